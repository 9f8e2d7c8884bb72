// The audio test without the MP3 decoder in the working directory: the clip
// file, the mixer and the answer; nothing plays.
#include "servo/audiotest.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "board/PanelSound.h"
#include "servo/hostslave.h"
#include "servo/pclink.h"
#include "servo/servo.h"
#include "testkit/AppDirFixture.h"
#include "testkit/PanelRootFixture.h"
#include "tests/servo/HostSlaveRig.h"

namespace {

using namespace servo;
using hostslave::Bytes;

// A file that cannot be opened reads as an empty string, so a comparison with the clip fails
// without a crash.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// TestAudio returns before its work has ended, so cases call wait_audio_test_idle before they look
// at the result or change the clip file.
class AudioTestTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
    ASSERT_TRUE(app.ok());
    ASSERT_EQ(app.populate(testkit::AppDir::Variant::kEmpty), "");  // no lib/libmad.so
    std::string err;
    ASSERT_EQ(board::createDspStandIn({}, &err), 0) << err;
    // 4242 matches none of the words the volumes below produce, so finding it again shows that the
    // mixer was left alone.
    ASSERT_EQ(board::createMixerStandIn(4242, false, &err), 0) << err;
  }
  void TearDown() override {
    // A test still running would use the state that reset_for_test clears, so the wait comes
    // first.
    EXPECT_TRUE(wait_audio_test_idle(10000));
    reset_for_test();
    PanelRootFixture::TearDown();
  }
  testkit::AppDir app;
};

TEST_F(AudioTestTest, TheEmbeddedClipIsTheCommittedFile) {
  const std::string clip = readAll(PANEL_AUDBUF_MP3);
  ASSERT_EQ(clip.size(), static_cast<size_t>(kAudBufBytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(AudBuf), sizeof AudBuf), clip);
  // An MPEG audio frame header first.
  EXPECT_EQ(AudBuf[0], 0xFF);
  // The frame sync is eleven set bits: the whole first byte and the top three bits of the second.
  EXPECT_EQ(AudBuf[1] & 0xE0, 0xE0);
}

// Only the size decides: a file of the right length stays even though it is filled with 'x'.
TEST_F(AudioTestTest, AFileOfAnotherSizeIsReplacedByTheClip) {
  const std::string clip(reinterpret_cast<const char*>(AudBuf), sizeof AudBuf);
  struct Case {
    const char* what;
    int size;  // -1: no file
    bool replaced;
  };
  const Case cases[] = {
      {"missing", -1, true},
      {"empty", 0, true},
      {"shorter", 100, true},
      {"longer", kAudBufBytes + 1, true},
      {"the clip's size", kAudBufBytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = app.path(kTestAudioFile);
    // Takes away the file of the case before, so that "missing" really starts without one.
    std::remove(file.c_str());
    const std::string old = c.size < 0 ? "" : std::string(static_cast<size_t>(c.size), 'x');
    if (c.size >= 0) std::ofstream(file, std::ios::binary) << old;
    ASSERT_TRUE(makeAudFile(kTestAudioFile));
    EXPECT_EQ(readAll(file), c.replaced ? clip : old);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mode is checked only where makeAudFile had to create the file; an existing one was made
    // by this test with its own mode.
    if (c.size < 0) {
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
  // A file that cannot be written fails.
  EXPECT_FALSE(makeAudFile("no-such-dir/test.mp3"));
}

TEST_F(AudioTestTest, TheVolumeSetsTheMixerAndTheTestStillStarts) {
  struct Case {
    int volume;
    int word;  // -1: no mixer call
  };
  // Multiplying by 257 puts the same level in both bytes, one for each stereo channel: 51 * 257 is
  // 0x3333. Volumes 1 and 99 give levels 51 and 100; above 100 the mixer is not called.
  const Case cases[] = {{0, 0}, {1, 51 * 257}, {99, 100 * 257}, {100, 100 * 257}, {101, -1}, {150, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    std::string err;
    ASSERT_EQ(board::createMixerStandIn(4242, false, &err), 0) << err;
    EXPECT_TRUE(TestAudio(c.volume));
    EXPECT_TRUE(wait_audio_test_idle(10000));
    const std::vector<std::string> log = board::mixerLog();
    if (c.word < 0) {
      // The streamed log.front() is evaluated only on failure, when the log has an entry.
      EXPECT_TRUE(log.empty()) << log.front();
      EXPECT_EQ(board::mixerWord(), 4242);
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(board::mixerWord(), c.word);
    }
  }
  // A mixer that refuses does not stop the test.
  std::string err;
  ASSERT_EQ(board::createMixerStandIn(4242, true, &err), 0) << err;
  EXPECT_FALSE(turnVol(50));
  EXPECT_TRUE(TestAudio(50));
  EXPECT_TRUE(wait_audio_test_idle(10000));
  // Without the decoder the device is never opened.
  EXPECT_TRUE(board::dspLog().empty());
  EXPECT_TRUE(board::dspClips().empty());
}

TEST_F(AudioTestTest, CommandA7AnswersTheResult) {
  fill_hostslave_hooks();
  hostslave::UdpPair udp;
  const auto frame = [](const Bytes& data) {
    // The length counts the whole frame: five bytes up to the command, the data and the sum. One
    // data byte gives 7.
    Bytes f = {0x5A, 0xA5, 0, static_cast<uint8_t>(data.size() + 6), 0xA7};
    f.insert(f.end(), data.begin(), data.end());
    return hostslave::withSum(f);
  };
  const Bytes started = frame({1});
  ASSERT_EQ(process_command(started.data(), kChanUdp), 1);
  // Request and answer have the same form, so here the 1 is the result, while in the request it
  // was the volume.
  EXPECT_EQ(udp.next(), frame({1}));
  EXPECT_EQ(board::mixerWord(), 51 * 257);
  // A frame without the volume byte answers 0 and plays nothing.
  ASSERT_TRUE(wait_audio_test_idle(10000));
  const Bytes shortFrame = frame({});
  ASSERT_EQ(process_command(shortFrame.data(), kChanUdp), 1);
  EXPECT_EQ(udp.next(), frame({0}));
  // Without the clip file the test does not start.
  ASSERT_TRUE(wait_audio_test_idle(10000));
  std::remove(app.path(kTestAudioFile).c_str());
  // A removed file would simply be written again; a directory of that name makes creating it fail.
  ASSERT_EQ(mkdir(app.path(kTestAudioFile).c_str(), 0755), 0);
  ASSERT_EQ(process_command(started.data(), kChanUdp), 1);
  EXPECT_EQ(udp.next(), frame({0}));
  rmdir(app.path(kTestAudioFile).c_str());
}

}  // namespace
