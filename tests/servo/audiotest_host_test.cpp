// The audio test with the MP3 decoder ("./lib/libmad.so"): the clip plays to
// the sound stand-in's WAV, as long as the clip (sox reads it), and a new test
// stops the one still playing first.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/PanelSound.h"
#include "servo/audiotest.h"
#include "servo/servo.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;
namespace fs = std::filesystem;

// Seconds of a WAV as sox reads it; negative when it cannot.
double soxSeconds(const std::string& wav) {
  std::string out;
  const int status = testkit::runProgram({PANEL_SOX, "--i", "-D", wav}, &out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::stod(out);
}

class AudioPlayTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
    ASSERT_TRUE(app.ok());
    ASSERT_EQ(app.populate(testkit::AppDir::Variant::kEmpty), "");
    std::error_code ec;
    fs::create_directories(app.path("lib"), ec);
    fs::create_symlink(PANEL_LIBMAD_SO, app.path("lib/libmad.so"), ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string err;
    ASSERT_EQ(board::createDspStandIn({}, &err), 0) << err;
    ASSERT_EQ(board::createMixerStandIn(0, false, &err), 0) << err;
  }
  void TearDown() override {
    board::holdSoundWrites(false);
    EXPECT_TRUE(wait_audio_test_idle(20000));
    reset_for_test();
    PanelRootFixture::TearDown();
  }
  testkit::AppDir app;
};

TEST_F(AudioPlayTest, TheClipPlaysAsLongAsItIsAndANewTestStopsTheOldOne) {
  ASSERT_TRUE(TestAudio(80));
  ASSERT_TRUE(wait_audio_test_idle(20000));
  std::vector<std::string> clips = board::dspClips();
  ASSERT_EQ(clips.size(), 1u);
  // espeak-ng's phrase as lame encoded it: 1.62 s of sound.
  const double whole = soxSeconds(clips[0]);
  EXPECT_GT(whole, 1.4) << clips[0];
  EXPECT_LT(whole, 1.8) << clips[0];

  // A test while one plays (its write held at the device): the first is
  // stopped, then the second plays whole.
  board::holdSoundWrites(true);
  ASSERT_TRUE(TestAudio(80));
  ASSERT_TRUE(board::waitDspWriteHeld(10000));
  ASSERT_TRUE(TestAudio(80));
  board::holdSoundWrites(false);
  ASSERT_TRUE(wait_audio_test_idle(20000));
  clips = board::dspClips();
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_LT(soxSeconds(clips[1]), whole / 2) << "stopped";
  EXPECT_NEAR(soxSeconds(clips[2]), whole, 0.05);
}

}  // namespace
