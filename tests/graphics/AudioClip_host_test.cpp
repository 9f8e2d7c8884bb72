// Outside checks of the sound path: sox reads the stand-in's WAV files as
// the rate, channels and sample count the player sent, and playclip plays
// the spoken clip to mpg123's sample count and answers bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/VBytes.h"
#include "graphics/audio/AudioPlayer.h"
#include "testkit/ProjectBuilder.h"
#include "tests/graphics/AudioWorld.h"

namespace {

// Standard output of a shell line, and its exit status.
std::string run(const std::string& line, int* status) {
  std::string out;
  FILE* p = ::popen(line.c_str(), "r");
  // When popen fails, *status keeps the caller's value, so the tests start theirs at -1.
  if (p == nullptr) return out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose returns a wait status, not an exit code; a shell that did not exit normally gives -1.
  const int st = ::pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class AudioClip : public audiotest::AudioRoot {};

TEST_F(AudioClip, SoxReadsTheWavAsThePlayerWroteIt) {
  for (const char* name : {"stereo44", "speech"}) {
    makeDsp({});
    const std::string mp3 = audiotest::clip(std::string(name) + ".mp3");
    const int fd = ::open(mp3.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PlayAudioFile(fd, static_cast<int>(audiotest::readAll(mp3).size()), nullptr), 1);
    ::close(fd);
    const std::string wav = board::dspClips().back();
    int st = -1;
    const std::string sox = PANEL_SOX;
    EXPECT_EQ(trim(run(sox + " --i -r '" + wav + "'", &st)), std::to_string(audio_oss_setup().speed)) << name;
    EXPECT_EQ(trim(run(sox + " --i -c '" + wav + "'", &st)), std::to_string(audio_oss_setup().channels)) << name;
    // sox counts samples per channel: one second of 44100 Hz stereo is 44100, not 88200, and the
    // player's count must follow the same rule.
    EXPECT_EQ(trim(run(sox + " --i -s '" + wav + "'", &st)), std::to_string(audioPlayer().samples)) << name;
    // Holds the last run's status only; an earlier sox failure shows as empty text in the
    // comparisons above.
    EXPECT_EQ(st, 0);
  }
}

TEST_F(AudioClip, PlayclipGivesMpg123sSampleCountAndRefusesBadInput) {
  const std::string tool = std::string(PANEL_PLAYCLIP) + " '" + root() + "' ";
  int st = -1;
  const std::string out = run(tool + "'" + audiotest::clip("speech.mp3") + "' 2>/dev/null", &st);
  EXPECT_EQ(st, 0) << out;
  const size_t ref = audiotest::readRef("speech", 1).perChannel();
  EXPECT_EQ(trim(out), "format s16le channels 1 rate 22050 samples " + std::to_string(ref) + " clipped 0");
  // The clip is mono at 22050, so this run converts format, rate and channels. Only the start of
  // the line is compared; the sample count is left open.
  const std::string u8 = run(tool + "--formats u8 --rate 44100 --channels 2 '" + audiotest::clip("speech.mp3") +
                                 "' 2>/dev/null",
                             &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(trim(u8).rfind("format u8 channels 2 rate 44100 samples ", 0), 0u) << u8;

  EXPECT_EQ(trim(run(tool + "'" + path("none.mp3") + "' 2>&1", &st)),
            "playclip: " + path("none.mp3") + ": cannot read");
  EXPECT_EQ(st, 1);
  // A readable file without any MPEG frame, as a frame starts with a 0xFF byte; the case before it
  // could not be read at all.
  writeFile("noise.mp3", std::string(3000, 'x'));
  EXPECT_EQ(trim(run(tool + "'" + path("noise.mp3") + "' 2>/dev/null", &st)), "");
  EXPECT_EQ(st, 1);
  // Bad arguments give status 2, while input that cannot be played gives 1.
  const std::string usage = trim(run(tool + "--rate x a.mp3 2>&1", &st));
  EXPECT_EQ(st, 2);
  EXPECT_EQ(usage.rfind("usage: playclip ROOT", 0), 0u) << usage;
  run(std::string(PANEL_PLAYCLIP) + " 2>&1", &st);
  EXPECT_EQ(st, 2);
}

// --project: clip 0 is MP3 bytes behind the built file, clip 1 an external
// record naming a file on the SD card.
TEST_F(AudioClip, PlayclipPlaysTheClipsOfAProject) {
  const std::string mp3 = audiotest::readAll(audiotest::clip("mono44.mp3"));
  writeFile("disk/sd/beep.mp3", audiotest::readAll(audiotest::clip("stereo44.mp3")));
  std::vector<unsigned char> image;
  // The second pass changes only values inside fixed-size records, so the image keeps its size and
  // the offsets stay right. With N built bytes and M bytes of MP3, clip 0 starts at N and the
  // external record at N + M.
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass learns the built size, where the clips then go.
    const uint32_t at = static_cast<uint32_t>(image.size());
    testkit::ProjectBuilder b;
    std::array<unsigned char, testkit::ProjectBuilder::kSoundSize> rec{};
    // A sound record starts with the length of its data and then its file offset, both
    // little-endian 32-bit.
    vbytes::storeU32Le(rec.data(), static_cast<uint32_t>(mp3.size()));
    vbytes::storeU32Le(rec.data() + 4, at);
    b.addSound(rec);
    // 44 is the size of the external record built as ex below, not of the MP3 it names; the two
    // must change together.
    vbytes::storeU32Le(rec.data(), 44);
    vbytes::storeU32Le(rec.data() + 4, at + static_cast<uint32_t>(mp3.size()));
    b.addSound(rec);
    image = b.build().bytes();
  }
  std::string file(image.begin(), image.end());
  // Filled with zeros, so the 8 bytes of the name copied to offset 12 are followed by a
  // terminator.
  std::string ex(44, '\0');
  std::memcpy(&ex[4], "exfl", 4);
  ex[8] = 1;
  std::memcpy(&ex[12], "beep.mp3", 8);
  // The order must match the offsets stored above: built file, MP3, external record.
  writeFile("HMI0.hmi", file + mp3 + ex);
  const std::string tool = std::string(PANEL_PLAYCLIP) + " '" + root() + "' --project '" + path("HMI0.hmi") + "' ";
  int st = -1;
  const std::string mono = std::to_string(audiotest::readRef("mono44", 1).perChannel());
  const std::string stereo = std::to_string(audiotest::readRef("stereo44", 2).perChannel());
  EXPECT_EQ(trim(run(tool + "0 2>/dev/null", &st)),
            "format s16le channels 1 rate 44100 samples " + mono + " clipped 0");
  EXPECT_EQ(st, 0);
  // Two channels show that the file on the card was played, since the MP3 inside the project is
  // mono.
  EXPECT_EQ(trim(run(tool + "1 2>/dev/null", &st)),
            "format s16le channels 2 rate 44100 samples " + stereo + " clipped 0");
  EXPECT_EQ(st, 0);
  // Clips count from 0, so 2 is the first number past the two added.
  EXPECT_EQ(trim(run(tool + "2 2>&1", &st)), "playclip: " + path("HMI0.hmi") + ": no clip 2");
  EXPECT_EQ(st, 1);
}

}  // namespace
