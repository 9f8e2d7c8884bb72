// The sound stand-in: which DSP path opens, the format, rate and channel
// answers, the log, one clip file per open..close (WAV, or raw PCM with its
// description for big-endian formats), the write gate, and the mixer word.
#include "board/PanelSound.h"

#include <gtest/gtest.h>
#include <linux/soundcard.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "testkit/PanelRootFixture.h"

namespace {

class PanelSound : public PanelRootFixture {
 protected:
  // ASSERT_ macros need a function that returns void. A failure here ends only this helper, and
  // the calling test runs on.
  void make(const board::DspStandIn& d) {
    std::string err;
    ASSERT_EQ(board::createDspStandIn(d, &err), 0) << err;
  }
  // Reads n bytes at offset at as a little-endian number, starting from the highest byte: 40 1F 00
  // 00 gives 0x1F40 = 8000. n may be at most 4, and at + n must lie inside s, which is why the
  // tests assert the file size first.
  static uint32_t le(const std::string& s, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
  }
};

TEST_F(PanelSound, OpensOnlyTheDescribedPathAndLogsTheTries) {
  EXPECT_EQ(board::dspOpen(board::kDspPathOld), -1) << "no description: no device";
  board::DspStandIn d;
  d.soundDsp = false;
  d.oldDsp = true;
  make(d);
  EXPECT_EQ(board::dspOpen(board::kDspPath), -1);
  const int fd = board::dspOpen(board::kDspPathOld);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(board::dspClose(fd), 0);
  const std::vector<std::string> log = board::dspLog();
  // The try made before the description existed left no line, so the log begins with the refused
  // /dev/sound/dsp.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "open /dev/sound/dsp -1");
  EXPECT_EQ(log[1], "open /dev/dsp " + std::to_string(fd));
  EXPECT_EQ(log[2], "close clip-0001.wav");
  // Never opened before any request: the OSS defaults.
  const std::string wav = readFile("dev/dsp/clip-0001.wav");
  // 44 bytes are the WAV header alone, since nothing was written. The fields read below are
  // channels at 22, rate at 24 and bits per sample at 34.
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le(wav, 22, 2), 1u);
  EXPECT_EQ(le(wav, 24, 4), 8000u);
  EXPECT_EQ(le(wav, 34, 2), 8u);
}

TEST_F(PanelSound, AnswersFormatsRatesAndChannelsAsDescribed) {
  struct Case {
    int formats;
    // The format stays in the GETFMTS mask, but setting it fails. This is how the third row gets
    // -1 for a format the device claims to offer.
    bool refuse32;
    // 0 lets the device take what is asked, here 22050 and 2. Other values are forced on the
    // caller, as in the row that gets 44100 and 1.
    int rate, channels;
    int setFmt;     // asked
    int fmtResult;  // -1: refused
    int gotRate, gotChannels;
  };
  const Case cases[] = {
      {AFMT_U8, false, 0, 0, AFMT_S16_LE, AFMT_U8, 22050, 2},  // unoffered: the device keeps its own
      {AFMT_U8 | AFMT_S16_LE, false, 44100, 1, AFMT_S16_LE, AFMT_S16_LE, 44100, 1},
      {AFMT_S16_LE | board::kAfmtS32Le, true, 0, 0, board::kAfmtS32Le, -1, 22050, 2},
      {AFMT_S16_LE | board::kAfmtS32Le, false, 0, 0, board::kAfmtS32Le, board::kAfmtS32Le, 22050, 2},
  };
  for (const Case& c : cases) {
    board::DspStandIn d;
    d.formats = c.formats;
    d.refuse32 = c.refuse32;
    d.rate = c.rate;
    d.channels = c.channels;
    make(d);
    const int fd = board::dspOpen(board::kDspPathOld);
    ASSERT_GE(fd, 0);
    int mask = 0;
    ASSERT_EQ(board::dspIoctl(fd, SNDCTL_DSP_GETFMTS, &mask), 0);
    EXPECT_EQ(mask, c.formats);
    // The request reads and writes this variable. In the first row it goes in as S16_LE and comes
    // back as U8 with result 0, so callers must look at the value and not only at the result.
    int fmt = c.setFmt;
    EXPECT_EQ(board::dspIoctl(fd, SNDCTL_DSP_SETFMT, &fmt), c.fmtResult < 0 ? -1 : 0) << c.formats;
    if (c.fmtResult >= 0) {
      EXPECT_EQ(fmt, c.fmtResult);
    }
    int ch = 2, rate = 22050;
    ASSERT_EQ(board::dspIoctl(fd, SNDCTL_DSP_CHANNELS, &ch), 0);
    ASSERT_EQ(board::dspIoctl(fd, SNDCTL_DSP_SPEED, &rate), 0);
    EXPECT_EQ(rate, c.gotRate);
    EXPECT_EQ(ch, c.gotChannels);
    board::dspClose(fd);
    if (c.rate == 44100) {
      const std::vector<std::string> log = board::dspLog();
      // An open, four requests and a close make six lines. The row before has run already, so
      // make() must have started a fresh log. Each request line shows the value asked and then the
      // value answered: the mask 0x18 is U8 (0x8) with S16_LE (0x10).
      ASSERT_EQ(log.size(), 6u);
      EXPECT_EQ(log[1], "GETFMTS 0x0 0x18");
      EXPECT_EQ(log[2], "SETFMT 0x10 0x10");
      EXPECT_EQ(log[3], "CHANNELS 2 1");
      EXPECT_EQ(log[4], "SPEED 22050 44100");
    }
    if (c.fmtResult < 0) {
      EXPECT_EQ(board::dspLog()[2], "SETFMT 0x8000 -1");
    }
  }
}

TEST_F(PanelSound, WritesOneWavPerOpenAndBigEndianAsRawPcm) {
  board::DspStandIn d;
  d.formats = AFMT_S16_LE | AFMT_S16_BE;
  make(d);
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int format : {AFMT_S16_LE, AFMT_S16_BE}) {
    const int fd = board::dspOpen(board::kDspPathOld);
    ASSERT_GE(fd, 0);
    // The requests overwrite their arguments, so each open starts from fresh copies.
    int f = format, ch = 2, rate = 44100;
    board::dspIoctl(fd, SNDCTL_DSP_SETFMT, &f);
    board::dspIoctl(fd, SNDCTL_DSP_CHANNELS, &ch);
    board::dspIoctl(fd, SNDCTL_DSP_SPEED, &rate);
    EXPECT_EQ(board::dspWrite(fd, bytes, sizeof bytes), 8);
    EXPECT_EQ(board::dspIoctl(fd, SNDCTL_DSP_RESET, nullptr), 0);
    board::dspClose(fd);
  }
  const std::vector<std::string> clips = board::dspClips();
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0], path("dev/dsp/clip-0001.wav"));
  // Clip numbers run on across opens, and the ending follows the format set during that open.
  EXPECT_EQ(clips[1], path("dev/dsp/clip-0002.pcm"));
  const std::string wav = readFile("dev/dsp/clip-0001.wav");
  // 44 header bytes and 8 bytes of sound. The data length at offset 40 must be 8 as well.
  ASSERT_EQ(wav.size(), 52u);
  EXPECT_EQ(le(wav, 22, 2), 2u);
  EXPECT_EQ(le(wav, 24, 4), 44100u);
  EXPECT_EQ(le(wav, 34, 2), 16u);
  EXPECT_EQ(le(wav, 40, 4), 8u);
  EXPECT_EQ(wav.substr(44), std::string(reinterpret_cast<const char*>(bytes), 8));
  EXPECT_EQ(readFile("dev/dsp/clip-0002.pcm"), std::string(reinterpret_cast<const char*>(bytes), 8));
  // Raw PCM has no header, so the format, rate and channels stand in this file beside it.
  EXPECT_EQ(readFile("dev/dsp/clip-0002.pcm.info"), "format s16be rate 44100 channels 2\n");
  const std::vector<std::string> log = board::dspLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "write 8"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "RESET"), log.end());
}

TEST_F(PanelSound, HeldWriteWaitsForReleaseOrWake) {
  make({});
  const unsigned char b[4] = {};
  for (bool wake : {false, true}) {
    const int fd = board::dspOpen(board::kDspPathOld);
    ASSERT_GE(fd, 0);
    // The gate is closed before the thread starts, otherwise the write could be through before the
    // test looks.
    board::holdSoundWrites(true);
    // -2 is neither the 4 of a done write nor the -1 of a failed one, so it shows that the writer
    // has not returned yet.
    std::atomic<long> result{-2};
    std::atomic<int> err{0};
    std::thread writer([&] {
      result = board::dspWrite(fd, b, sizeof b);
      // errno belongs to the thread, so it must be copied here to be seen by the test.
      err = errno;
    });
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that was not joined,
    // which ends the program.
    EXPECT_TRUE(board::waitDspWriteHeld(5000));
    EXPECT_EQ(result.load(), -2);
    if (wake) {
      EXPECT_EQ(board::dspWakeWriter(fd), 0);
    } else {
      board::holdSoundWrites(false);
    }
    writer.join();
    // A wake does not open the gate. Opening it now means that the write below can only fail
    // because the descriptor was woken, not wait at the gate.
    board::holdSoundWrites(false);
    if (wake) {
      EXPECT_EQ(result.load(), -1);
      EXPECT_EQ(err.load(), EINTR);
      EXPECT_EQ(board::dspWrite(fd, b, sizeof b), -1) << "a woken descriptor stays woken";
    } else {
      EXPECT_EQ(result.load(), 4);
    }
    board::dspClose(fd);
  }
}

TEST_F(PanelSound, MixerKeepsTheLastWordRefusesOrIsMissing) {
  EXPECT_EQ(board::mixerOpen(), -1);
  EXPECT_EQ(board::mixerWord(), -1);
  ASSERT_EQ(board::createMixerStandIn(0x3232, false), 0);
  int fd = board::mixerOpen();
  ASSERT_GE(fd, 0);
  // 100 * 257 = 25700 = 0x6464 puts the same level, 100, into the low and the high byte of the
  // word.
  int w = 100 * 257;
  EXPECT_EQ(board::mixerIoctl(fd, SOUND_MIXER_WRITE_VOLUME, &w), 0);
  board::mixerClose(fd);
  EXPECT_EQ(board::mixerWord(), 25700);
  ASSERT_EQ(board::createMixerStandIn(0x3232, true), 0);
  fd = board::mixerOpen();
  ASSERT_GE(fd, 0);
  w = 51 * 257;
  EXPECT_EQ(board::mixerIoctl(fd, SOUND_MIXER_WRITE_VOLUME, &w), -1);
  board::mixerClose(fd);
  EXPECT_EQ(board::mixerWord(), 0x3232);
  EXPECT_EQ(board::mixerLog(), (std::vector<std::string>{"WRITE_VOLUME 13107 -1"}));
}

}  // namespace
