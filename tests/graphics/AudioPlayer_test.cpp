// The clip player into the sound stand-in: format negotiation, the clips of
// the build (mono, stereo, dual channel, 8 and 22.05 kHz) against mpg123's
// decoding, device channel and rate answers, resampling, a clip under 8
// bytes, and a stop request while the device write is held.
#include "graphics/audio/AudioPlayer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/soundcard.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "graphics/audio/AudioMadOps.h"
#include "tests/graphics/AudioWorld.h"

namespace {

using audiotest::Pcm;

class AudioPlayer : public audiotest::AudioRoot {
 protected:
  // Plays file through the player; the one clip file the device got.
  Pcm play(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << file;
    const off_t n = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(PlayAudioFile(fd, static_cast<int>(n), nullptr), 1);
    ::close(fd);
    const std::vector<std::string> clips = board::dspClips();
    EXPECT_EQ(clips.size(), 1u);
    return clips.empty() ? Pcm{} : audiotest::readWav(clips.back());
  }
};

TEST_F(AudioPlayer, NegotiatesTheFormatWithTheDevice) {
  struct Case {
    int formats;
    bool refuse32;
    unsigned precision;
    int want;  // the format the converter was chosen for
    const char* name;
    std::vector<std::string> setfmt;  // the SETFMT lines of the log
  };
  const Case cases[] = {
      {AFMT_U8, false, 0, AFMT_U8, "u8", {"SETFMT 0x8 0x8"}},
      {AFMT_S16_LE, false, 0, AFMT_S16_LE, "s16le", {"SETFMT 0x10 0x10"}},
      {AFMT_S16_LE | board::kAfmtS32Le, true, 0, AFMT_S16_LE, "s16le", {"SETFMT 0x8000 -1", "SETFMT 0x10 0x10"}},
      {AFMT_S16_LE | board::kAfmtS32Le, false, 0, board::kAfmtS32Le, "s32le", {"SETFMT 0x8000 0x8000"}},
      {AFMT_S16_LE | board::kAfmtS32Le, false, 16, AFMT_S16_LE, "s16le", {"SETFMT 0x10 0x10"}},
      {AFMT_U8 | AFMT_S16_LE, false, 8, AFMT_U8, "u8", {"SETFMT 0x8 0x8"}},
      {AFMT_S16_BE | AFMT_U8, false, 0, AFMT_U8, "u8", {"SETFMT 0x8 0x8"}},  // s16be is never asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" of ") + std::to_string(c.formats));
    board::DspStandIn d;
    d.formats = c.formats;
    d.refuse32 = c.refuse32;
    makeDsp(d);
    audio_control ctl;
    audio_control_init(&ctl, AUDIO_COMMAND_INIT);
    ASSERT_EQ(audio_oss(&ctl), 0);
    audio_control_init(&ctl, AUDIO_COMMAND_CONFIG);
    ctl.config.channels = 2;
    ctl.config.speed = 44100;
    ctl.config.precision = c.precision;
    ASSERT_EQ(audio_oss(&ctl), 0) << audio_error();
    EXPECT_EQ(audio_oss_setup().format, c.want);
    EXPECT_STREQ(audio_oss_setup().name, c.name);
    EXPECT_EQ(ctl.config.channels, 2u);
    EXPECT_EQ(ctl.config.speed, 44100u);
    audio_control_init(&ctl, AUDIO_COMMAND_FINISH);
    ASSERT_EQ(audio_oss(&ctl), 0);
    std::vector<std::string> setfmt;
    for (const std::string& l : board::dspLog())
      if (l.rfind("SETFMT", 0) == 0) setfmt.push_back(l);
    EXPECT_EQ(setfmt, c.setfmt);
  }
}

TEST_F(AudioPlayer, DeviceErrorsLeaveTheirText) {
  audio_control ctl;
  makeDsp({false, false});
  audio_control_init(&ctl, AUDIO_COMMAND_INIT);
  EXPECT_EQ(audio_oss(&ctl), -1);
  EXPECT_STREQ(audio_error(), ":");
  board::DspStandIn d;
  d.formats = board::kAfmtS32Le;  // only a refused 32-bit format: 16 bits is not there either
  d.refuse32 = true;
  makeDsp(d);
  audio_control_init(&ctl, AUDIO_COMMAND_INIT);
  ASSERT_EQ(audio_oss(&ctl), 0);
  audio_control_init(&ctl, AUDIO_COMMAND_CONFIG);
  ctl.config.channels = 1;
  ctl.config.speed = 8000;
  EXPECT_EQ(audio_oss(&ctl), 0) << "the stand-in keeps its u8 for the unoffered 16 bits";
  EXPECT_STREQ(audio_oss_setup().name, "u8");
  audio_control_init(&ctl, AUDIO_COMMAND_FINISH);
  EXPECT_EQ(audio_oss(&ctl), 0);
  EXPECT_EQ(audio_oss(&ctl), -1);
  EXPECT_STREQ(audio_error(), ":close");
}

// Samples per channel equal mpg123's and the PCM lies within kPcmTolerance.
TEST_F(AudioPlayer, ClipsPlayAsMpg123DecodesThem) {
  struct Case {
    const char* name;
    int streamChannels;  // of the reference
    board::DspStandIn device;
    int channels, rate;
    std::vector<int> refChannel;  // the reference channel of each output channel
  };
  const board::DspStandIn asked;
  board::DspStandIn mono;
  mono.channels = 1;
  board::DspStandIn stereo;
  stereo.channels = 2;
  board::DspStandIn near;
  near.rate = 44500;  // within 2 %: no resampling
  board::DspStandIn u8only;
  u8only.formats = AFMT_U8;
  const Case cases[] = {
      {"mono44", 1, asked, 1, 44100, {0}},
      {"stereo44", 2, asked, 2, 44100, {0, 1}},
      {"dual44", 2, asked, 1, 44100, {0}},  // left only
      {"stereo22", 2, asked, 2, 22050, {0, 1}},
      {"mono8k", 1, asked, 1, 8000, {0}},
      {"speech", 1, asked, 1, 22050, {0}},
      {"stereo44", 2, mono, 1, 44100, {0}},     // a mono-only device gets the left channel
      {"mono44", 1, stereo, 2, 44100, {0, 0}},  // the left on both
      {"mono44", 1, near, 1, 44500, {0}},
      {"stereo44", 2, u8only, 2, 44100, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(c.device.rate) + "/" +
                 std::to_string(c.device.channels));
    makeDsp(c.device);
    const Pcm got = play(audiotest::clip(std::string(c.name) + ".mp3"));
    const Pcm ref = audiotest::readRef(c.name, c.streamChannels);
    ASSERT_EQ(got.channels, c.channels);
    EXPECT_EQ(got.rate, c.rate);
    EXPECT_EQ(got.bits, c.device.formats == AFMT_U8 ? 8 : 16);
    ASSERT_GT(ref.perChannel(), 0u);
    EXPECT_EQ(got.perChannel(), ref.perChannel());
    const int tolerance = c.device.formats == AFMT_U8 ? audiotest::kPcmTolerance8 : audiotest::kPcmTolerance;
    for (int ch = 0; ch < c.channels; ++ch)
      EXPECT_LE(audiotest::maxDiff(got, ch, ref, c.refChannel[static_cast<size_t>(ch)]), tolerance) << "channel " << ch;
    EXPECT_EQ(audioPlayer().output.stats.clipped_samples, 0u);
  }
}

// 22050 Hz on a device that answers 44100: twice the samples, the even ones
// the stream's own and the odd ones between their neighbours.
TEST_F(AudioPlayer, ResamplesWhenTheDeviceRateIsFarOff) {
  board::DspStandIn d;
  d.rate = 44100;
  makeDsp(d);
  const Pcm got = play(audiotest::clip("stereo22.mp3"));
  const Pcm ref = audiotest::readRef("stereo22", 2);
  ASSERT_EQ(got.rate, 44100);
  ASSERT_EQ(got.channels, 2);
  // The stream's last sample waits for a next block that never comes: it
  // and the half step before it are not sent.
  EXPECT_EQ(got.perChannel(), 2 * ref.perChannel() - 2);
  int worstEven = 0, worstOdd = 0;
  for (size_t i = 0; i + 1 < ref.perChannel(); ++i) {
    worstEven = std::max(worstEven, std::abs(got.at(2 * i, 0) - ref.at(i, 0)));
    const int mid = (ref.at(i, 0) + ref.at(i + 1, 0)) / 2;
    worstOdd = std::max(worstOdd, std::abs(got.at(2 * i + 1, 0) - mid));
  }
  EXPECT_LE(worstEven, audiotest::kPcmTolerance);
  EXPECT_LE(worstOdd, audiotest::kPcmTolerance);
}

// A device rate whose resampled frame cannot fit the buffer ends the clip
// instead of writing past it.
TEST_F(AudioPlayer, RefusesAResamplingThatOverflowsTheBuffer) {
  board::DspStandIn d;
  d.rate = 192000;
  makeDsp(d);
  const Pcm got = play(audiotest::clip("mono8k.mp3"));
  EXPECT_EQ(got.perChannel(), 0u);
  EXPECT_EQ(got.rate, 192000);
}

TEST_F(AudioPlayer, AClipUnderEightBytesDecodesToNothing) {
  const std::string file = path("short.mp3");
  writeFile("short.mp3", std::string("\xff\xfb\x90\x00\x00", 5));
  const Pcm got = play(file);
  EXPECT_EQ(got.perChannel(), 0u);
  const std::vector<std::string> log = board::dspLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "open /dev/sound/dsp -1");
  EXPECT_EQ(log[1].rfind("open /dev/dsp ", 0), 0u);
  EXPECT_EQ(log[2], "close clip-0001.wav");
}

// A pipe cannot seek: the player reopens the path and reads from it when a
// read of the first descriptor fails (here the pipe's writing end).
TEST_F(AudioPlayer, ReadsThroughAnUnseekableDescriptor) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  const std::string mp3 = audiotest::clip("mono44.mp3");
  const int fdIn = p[1];
  const off_t n = static_cast<off_t>(audiotest::readAll(mp3).size());
  EXPECT_EQ(PlayAudioFile(fdIn, static_cast<int>(n), const_cast<char*>(mp3.c_str())), 1);
  ::close(fdIn);
  const Pcm got = audiotest::readWav(board::dspClips().back());
  EXPECT_EQ(got.perChannel(), audiotest::readRef("mono44", 1).perChannel());
}

TEST_F(AudioPlayer, StopWhileTheWriteIsHeldEndsTheClip) {
  const std::string mp3 = audiotest::clip("stereo44.mp3");
  const int fd = ::open(mp3.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const int n = static_cast<int>(::lseek(fd, 0, SEEK_END));
  ::lseek(fd, 0, SEEK_SET);
  board::holdSoundWrites(true);
  auto done = std::async(std::launch::async, [&] { return PlayAudioFile(fd, n, nullptr); });
  ASSERT_TRUE(board::waitDspWriteHeld(10000));
  audioRequestStop();
  const bool ended = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  board::holdSoundWrites(false);
  ASSERT_TRUE(ended);
  EXPECT_EQ(done.get(), 1);
  ::close(fd);
  EXPECT_EQ(audiotest::readWav(board::dspClips().back()).perChannel(), 0u);
  const std::vector<std::string> log = board::dspLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "wake"), log.end());
  EXPECT_EQ(log.back(), "close clip-0001.wav");
}

}  // namespace
