// The sound runtime over a project's sound map: clips in the file and on a
// medium, a missing one, numbers outside the map, two requests in a row, a
// stop while the device write is held, a clip that never starts dropping the
// next, and the mixer volume.
#include "graphics/VAudio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "tests/graphics/AudioWorld.h"

namespace {

using audiotest::Pcm;

class VAudioTest : public audiotest::AudioRoot {
 protected:
  void SetUp() override {
    AudioRoot::SetUp();
    ASSERT_TRUE(VAudio::Instance()->waitIdle(5000));
    VAudio::Instance()->finish();
  }
  void TearDown() override {
    board::holdSoundWrites(false);
    EXPECT_TRUE(VAudio::Instance()->waitIdle(10000));
    VAudio::Instance()->finish();
    delete pfile;
    pfile = nullptr;
    AudioMapLen = 0;
    pAudioMap = nullptr;
    AudioRoot::TearDown();
  }
  // A project file of some leading bytes, then the clips; the sound map
  // names each (offset, length), with extra records given as they are.
  void project(const std::vector<std::string>& clips, const std::vector<std::pair<uint32_t, uint32_t>>& extra = {}) {
    std::string file(100, 'P');
    map_.clear();
    for (const std::string& c : clips) {
      VAudioMapRecord r{};
      vbytes::storeU32Le(r.raw, static_cast<uint32_t>(c.size()));
      vbytes::storeU32Le(r.raw + 4, static_cast<uint32_t>(file.size()));
      map_.push_back(r);
      file += c;
    }
    file += std::string(64, 'T');  // the head read of a short last clip stays in the file
    for (const auto& [offset, length] : extra) {
      VAudioMapRecord r{};
      vbytes::storeU32Le(r.raw, length);
      vbytes::storeU32Le(r.raw + 4, offset);
      map_.push_back(r);
    }
    writeFile("HMI0.hmi", file);
    delete pfile;
    pfile = VHmiFile::open(path("HMI0.hmi").c_str());
    ASSERT_NE(pfile, nullptr);
    pAudioMap = map_.data();
    AudioMapLen = static_cast<int>(map_.size());
  }
  static std::string external(int storage, const char* name) {
    std::string r(44, '\0');
    std::memcpy(&r[4], "exfl", 4);
    r[8] = static_cast<char>(storage);
    std::snprintf(&r[12], 32, "%s", name);
    return r;
  }
  static std::string mp3(const char* name) { return audiotest::readAll(audiotest::clip(std::string(name) + ".mp3")); }
  void playAndWait(int32_t clip) {
    VAudio::GotoPlay(clip);
    ASSERT_TRUE(VAudio::Instance()->waitIdle(20000));
    EXPECT_EQ(VAudio::Instance()->flags() & VAudio::kPlaying, 0u);
  }
  std::vector<std::string> opens() const {
    std::vector<std::string> out;
    for (const std::string& l : board::dspLog())
      if (l.rfind("open /dev/dsp ", 0) == 0 || l.rfind("close", 0) == 0) out.push_back(l.substr(0, l.find(' ')));
    return out;
  }

  std::vector<VAudioMapRecord> map_;
};

TEST_F(VAudioTest, PlaysProjectAndMediumClipsAndNothingForAMissingFile) {
  writeFile("disk/sd/sounds/beep.mp3", mp3("stereo44"));
  project({mp3("mono44"), external(1, "sounds/beep.mp3"), external(1, "sounds/none.mp3")});
  playAndWait(0);
  playAndWait(1);
  EXPECT_STREQ(VAudio::Instance()->path(), "/disk/sd/sounds/beep.mp3");
  playAndWait(2);
  const std::vector<std::string> clips = board::dspClips();
  ASSERT_EQ(clips.size(), 3u);
  const Pcm mono = audiotest::readWav(clips[0]);
  const Pcm ext = audiotest::readWav(clips[1]);
  EXPECT_EQ(mono.perChannel(), audiotest::readRef("mono44", 1).perChannel());
  EXPECT_LE(audiotest::maxDiff(mono, 0, audiotest::readRef("mono44", 1), 0), audiotest::kPcmTolerance);
  ASSERT_EQ(ext.channels, 2);
  EXPECT_EQ(ext.perChannel(), audiotest::readRef("stereo44", 2).perChannel());
  EXPECT_EQ(audiotest::readWav(clips[2]).perChannel(), 0u) << "a missing file plays nothing";
}

TEST_F(VAudioTest, NumbersOutsideTheMapAndClipsPastTheFileEndPlayNothing) {
  project({mp3("mono44")}, {{100, 1u << 30}, {1u << 30, 10}});
  for (int32_t clip : {VAudio::kNoClip, AudioMapLen, AudioMapLen + 5, -2}) {
    VAudio::GotoPlay(clip);
    EXPECT_EQ(VAudio::Instance()->flags() & VAudio::kPlaying, 0u) << clip;
  }
  // Clips 1 and 2 pass the file's end.
  for (unsigned clip : {1u, 2u}) EXPECT_EQ(VAudio::Instance()->init(pfile->path(), clip), 0) << clip;
  VAudio::GotoPlay(1);
  VAudio::GotoPlay(2);
  EXPECT_EQ(VAudio::Instance()->flags() & VAudio::kPlaying, 0u);
  EXPECT_TRUE(board::dspLog().empty());
}

// The second request stops the first clip, whose write the gate holds: the
// first ends with no audio and its device closes before the second opens.
TEST_F(VAudioTest, TheSecondOfTwoRequestsIsTheOneThatPlays) {
  project({mp3("speech"), mp3("stereo44")});
  board::holdSoundWrites(true);
  VAudio::GotoPlay(0);
  ASSERT_TRUE(board::waitDspWriteHeld(10000));
  VAudio::GotoPlay(1);
  board::holdSoundWrites(false);
  ASSERT_TRUE(VAudio::Instance()->waitIdle(20000));
  const std::vector<std::string> clips = board::dspClips();
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(audiotest::readWav(clips[0]).perChannel(), 0u);
  EXPECT_EQ(audiotest::readWav(clips[1]).perChannel(), audiotest::readRef("stereo44", 2).perChannel());
  EXPECT_EQ(opens(), (std::vector<std::string>{"open", "close", "open", "close"}));
}

TEST_F(VAudioTest, StopWhileTheWriteIsHeldEndsWithinTheBound) {
  project({mp3("stereo44")});
  board::holdSoundWrites(true);
  VAudio::GotoPlay(0);
  ASSERT_TRUE(board::waitDspWriteHeld(10000));
  EXPECT_EQ(VAudio::Instance()->flags() & VAudio::kPlaying, VAudio::kPlaying);
  EXPECT_EQ(VAudio::Instance()->stop(), 1);
  EXPECT_EQ(VAudio::Instance()->flags() & VAudio::kPlaying, 0u);
  const std::vector<std::string> log = board::dspLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "wake"), log.end());
  EXPECT_EQ(log.back().rfind("close", 0), 0u);
}

// A clip whose file never opens (a FIFO without a writer) keeps its thread:
// the next request waits the bound, is dropped, and no second player starts.
TEST_F(VAudioTest, AClipThatDoesNotEndDropsTheNext) {
  writeFile("disk/usb1/keep", "");
  ASSERT_EQ(::mkfifo(path("disk/usb1/stuck.mp3").c_str(), 0644), 0);
  project({external(2, "stuck.mp3"), mp3("mono44")});
  VAudio::GotoPlay(0);
  VAudio::GotoPlay(1);
  EXPECT_EQ(VAudio::Instance()->flags() & VAudio::kPlaying, VAudio::kPlaying);
  EXPECT_TRUE(board::dspLog().empty()) << "the second clip never opened the device";
  // A writer lets the first thread run on: the FIFO is empty and ends.
  const int w = ::open(path("disk/usb1/stuck.mp3").c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  const bool ended = VAudio::Instance()->waitIdle(20000);
  ::close(w);
  ASSERT_TRUE(ended);
  EXPECT_EQ(board::dspClips().size(), 1u);
}

TEST_F(VAudioTest, TurnVolSetsBothChannelsAndFailsOnARefusingOrMissingMixer) {
  EXPECT_EQ(VAudio::turnVol(50), 0) << "no mixer";
  ASSERT_EQ(board::createMixerStandIn(7, false), 0);
  for (const auto& [v, level] : std::vector<std::pair<int, int>>{{0, 0}, {1, 51}, {99, 100}, {100, 100}, {50, 75}}) {
    EXPECT_EQ(VAudio::turnVol(v), 1) << v;
    EXPECT_EQ(board::mixerWord(), level * 257) << v;
  }
  ASSERT_EQ(board::createMixerStandIn(0x4B4B, true), 0);
  EXPECT_EQ(VAudio::turnVol(30), 0);
  EXPECT_EQ(board::mixerWord(), 0x4B4B);
}

}  // namespace
