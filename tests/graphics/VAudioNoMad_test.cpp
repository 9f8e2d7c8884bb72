// Without "./lib/libmad.so" in the working directory the player plays
// nothing and returns 0, a clip request ends at once, and the runtime goes
// on: the device is never opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VAudio.h"
#include "graphics/audio/AudioMadOps.h"
#include "graphics/audio/AudioPlayer.h"
#include "testkit/AppDirFixture.h"
#include "tests/graphics/AudioWorld.h"

namespace {

class VAudioNoMad : public audiotest::AudioRoot {};

TEST_F(VAudioNoMad, PlaysNothingAndTheRuntimeGoesOn) {
  testkit::AppDir app;  // an empty working directory: no lib/libmad.so
  ASSERT_TRUE(app.ok());
  ASSERT_EQ(app.populate(testkit::AppDir::Variant::kEmpty), "");
  const std::string mp3 = audiotest::clip("mono44.mp3");
  const int fd = ::open(mp3.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(PlayAudioFile(fd, 1000, nullptr), 0);
  EXPECT_EQ(LoadMadOps(nullptr), 0) << "the same answer every time";
  ::close(fd);

  std::string file(64, 'P');
  file += audiotest::readAll(mp3);
  writeFile("HMI0.hmi", file);
  VAudioMapRecord rec{};
  vbytes::storeU32Le(rec.raw, static_cast<uint32_t>(file.size() - 64));
  vbytes::storeU32Le(rec.raw + 4, 64);
  pfile = VHmiFile::open(path("HMI0.hmi").c_str());
  ASSERT_NE(pfile, nullptr);
  pAudioMap = &rec;
  AudioMapLen = 1;
  for (int i = 0; i < 2; ++i) {
    VAudio::GotoPlay(0);
    EXPECT_TRUE(VAudio::Instance()->waitIdle(10000));
    EXPECT_EQ(VAudio::Instance()->flags() & VAudio::kPlaying, 0u);
  }
  EXPECT_TRUE(board::dspLog().empty());
  VAudio::Instance()->finish();
  delete pfile;
  pfile = nullptr;
  pAudioMap = nullptr;
  AudioMapLen = 0;
}

}  // namespace
