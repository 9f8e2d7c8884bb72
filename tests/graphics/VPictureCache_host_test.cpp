// External GIFs through the caches: the file each animation keeps open,
// counted through /proc/self/fd (host only).
#include <gtest/gtest.h>

#include <dirent.h>
#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VMutex.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VHmiFile.h"
#include "graphics/VGif.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "graphics/VPictureCache.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"
#include "tests/graphics/GifOut.h"
#include "tests/graphics/ProjectScope.h"

namespace {

using Bytes = testkit::ProjectBuilder::Bytes;
using testkit::ProjectBuilder;
using testproject::ProjectScope;

// The result includes ".", ".." and the descriptor opendir itself uses, so three open files give
// 6. That surplus is the same on each call, so only differences between two results mean anything.
int openFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A 6 x 4 GIF of two full-screen frames of one index each.
std::string makeGif(int index0, int index1) {
  std::string out;
  int err = 0;
  GifFileType* g = gifout::openInto(out, &err);
  if (!g) return {};
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, 6, 4, 2, 0, map);
  for (int index : {index0, index1}) {
    // No flags set, and a delay of 10 hundredths of a second, low byte first; the last byte, the
    // transparent index, is ignored while its flag is clear.
    const GifByteType gce[4] = {0, 10, 0, 0};
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(g, 0, 0, 6, 4, false, nullptr);
    std::vector<GifPixelType> row(6, static_cast<GifPixelType>(index));
    for (int y = 0; y < 4; ++y) EGifPutLine(g, row.data(), 6);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// The project holds just an external record naming anim.gif. The test writes the file itself, and
// can so replace it while the record stays the same.
class PictureCacheDisk : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    VPictureCache::dropAllForTest();
    VPictureCache::initPictureCaches();
    at_ = project_.add(ProjectBuilder::exflRecord(1, "anim.gif"));
    project_.open();
    VMutexLock lock(mutex_sysheap);
    oldNorm_ = VSysHeapRecord::guiHeapMemNorm;
    VSysHeapRecord::guiHeapMemNorm = INT64_MIN;  // every reap runs to the end
  }
  void TearDown() override {
    // Cached animations hold files open, so the caches are emptied before the project and the
    // panel root go away.
    VPictureCache::dropAllForTest();
    for (int s : {kReapImgBuf3, kReapFrmBuf, kReapImgBuf6, kReapBgBuf}) RegisterHeapReaper(s, nullptr);
    {
      // The inner block releases the heap mutex before the project is closed.
      VMutexLock lock(mutex_sysheap);
      VSysHeapRecord::guiHeapMemNorm = oldNorm_;
    }
    project_.close();
    PanelRootFixture::TearDown();
  }

  ProjectScope project_;
  uint32_t at_ = 0;
  int64_t oldNorm_ = 0;
};

TEST_F(PictureCacheDisk, ReapingClosesTheFileAndALaterOpenNeverShowsOldFrames) {
  writeFile("disk/sd/anim.gif", makeGif(1, 2));  // red, green
  const VRect r(0, 0, 6, 4);
  // Taken before the first lookup, as the baseline for the files the animation opens.
  const int fds = openFds();
  VImage* a = VPictureCache::lookupImgBufHashTab(at_, r, nullptr, 0x80000001u);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->animated());
  EXPECT_GT(openFds(), fds);
  ASSERT_EQ(a->checkFrameAt(-1, 1), 0);
  EXPECT_EQ(vbytes::loadU16Le(a->pixels), 0xF800);
  // Copied out now, because the source object is freed by the reaping below.
  const uint32_t oldId = VPictureCache::findBgBuf(at_)->gifState()->fileId;

  // The animation and its source go, the decoded frame stays cached.
  EXPECT_EQ(VPictureCache::reapImgBuf6(), 0);
  // Must follow reapImgBuf6: the animation holds a reference to its source, and a source in use is
  // not reaped. From here on a is no longer valid.
  EXPECT_EQ(VPictureCache::reapBgBuf(), 0);
  EXPECT_EQ(openFds(), fds);
  // reapFrmBuf was not called, so the red frame is still there to be confused with a new one.
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kFrmFrame), 1);

  // Another GIF under the same name: its own frames, never the cached ones.
  writeFile("disk/sd/anim.gif", makeGif(3, 1));  // blue, red
  // Both GIFs have the same layout, so their first frames lie at the same offset and only the file
  // number tells them apart. A wrong match would show red, 0xF800, where blue, 0x001F, is
  // expected.
  VImage* b = VPictureCache::lookupImgBufHashTab(at_, r, nullptr, 0x80000001u);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->animated());
  EXPECT_NE(VPictureCache::findBgBuf(at_)->gifState()->fileId, oldId);
  ASSERT_EQ(b->checkFrameAt(-1, 1), 0);
  EXPECT_EQ(vbytes::loadU16Le(b->pixels), 0x001F);
  // One frame from each GIF: the new decode was added beside the old entry.
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kFrmFrame), 2);
}

}  // namespace
