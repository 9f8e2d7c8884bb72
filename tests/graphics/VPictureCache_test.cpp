#include "graphics/VPictureCache.h"

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/VMutex.h"
#include "core/base/VPanelSleep.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VHmiFile.h"
#include "graphics/VFrmPix.h"
#include "graphics/VGif.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"
#include "tests/graphics/GifOut.h"
#include "tests/graphics/ProjectScope.h"

namespace {

using Bytes = testkit::ProjectBuilder::Bytes;
using testkit::ProjectBuilder;
using testproject::ProjectScope;

constexpr int kW = 20, kH = 20;  // 800 bytes at 16 bits: a recorded heap block
constexpr int64_t kPixBytes = kW * kH * 2;

int64_t heapUsed() {
  VMutexLock lock(mutex_sysheap);
  return VSysHeapRecord::sysHeapUsedSize;
}
void setNormMark(int64_t v) {
  VMutexLock lock(mutex_sysheap);
  VSysHeapRecord::guiHeapMemNorm = v;
}

// A w x h GIF of n full-screen frames, frame k all index k + 1, delay 10.
Bytes makeGif(int w, int h, int n) {
  Bytes out;
  int err = 0;
  GifFileType* g = gifout::openInto(out, &err);
  if (!g) return {};
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, w, h, 2, 0, map);
  for (int k = 0; k < n; ++k) {
    const GifByteType gce[4] = {0, 10, 0, 0};
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> row(w, static_cast<GifPixelType>(k + 1));
    for (int y = 0; y < h; ++y) EGifPutLine(g, row.data(), w);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// A project of n raw 16-bit pictures, each its own colour, plus a cut-short
// record; frames 2, 3, 5 and 6 empty before and after, the marks restored.
class PictureCache : public testing::Test {
 protected:
  void SetUp() override {
    VPictureCache::dropAllForTest();
    for (int i = 0; i < 4; ++i) {
      ProjectBuilder::Picture p;
      p.width = kW;
      p.height = kH;
      p.bpp = 16;
      p.pixels.assign(kPixBytes, static_cast<unsigned char>(0x11 * (i + 1)));
      offsets_.push_back(project_.add(ProjectBuilder::pictureRecord(p, 16)));
    }
    Bytes broken = ProjectBuilder::pictureRecord(pic16(), 16);
    broken.resize(14);  // header promises pixels that are not there
    broken_ = project_.add(broken);
    gif_ = project_.add(ProjectBuilder::gifPictureRecord(6, 4, makeGif(6, 4, 2)));
    project_.open();
    VMutexLock lock(mutex_sysheap);
    oldNorm_ = VSysHeapRecord::guiHeapMemNorm;
  }
  void TearDown() override {
    VPictureCache::dropAllForTest();
    for (int s : {kReapImgBuf3, kReapFrmBuf, kReapImgBuf6, kReapBgBuf}) RegisterHeapReaper(s, nullptr);
    setNormMark(oldNorm_);
    project_.close();
  }
  static ProjectBuilder::Picture pic16() {
    ProjectBuilder::Picture p;
    p.width = kW;
    p.height = kH;
    p.bpp = 16;
    p.pixels.assign(kPixBytes, 0x22);
    return p;
  }
  // The frame's entries, least recently used first.
  static std::vector<void*> lruOrder(int index) {
    std::vector<void*> v;
    VListHead* const lru = hashFrmArr[index]->lruList();
    for (VListHead* l = lru->next; l != lru; l = l->next) v.push_back(VHashItem::getLruItem(l)->data);
    return v;
  }

  ProjectScope project_;
  std::vector<uint32_t> offsets_;
  uint32_t broken_ = 0;
  uint32_t gif_ = 0;
  int64_t oldNorm_ = 0;
};

TEST_F(PictureCache, SourceLookupsShareCountAndMoveToTheNewestEnd) {
  EXPECT_EQ(VPictureCache::lookupBgBufHashTab(0), nullptr);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kBgFrame), 0);

  VTmpBgBuf* a = VPictureCache::lookupBgBufHashTab(offsets_[0]);
  VTmpBgBuf* b = VPictureCache::lookupBgBufHashTab(offsets_[1]);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->width(), kW);
  EXPECT_EQ(a->pixels()[0], 0x11);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(lruOrder(VPictureCache::kBgFrame), (std::vector<void*>{a, b}));

  EXPECT_EQ(VPictureCache::lookupBgBufHashTab(offsets_[0]), a);
  EXPECT_EQ(lruOrder(VPictureCache::kBgFrame), (std::vector<void*>{b, a}));
  EXPECT_EQ(a->refCount, 1);  // a lookup takes no reference

  // A broken record is cached empty and not read again.
  VTmpBgBuf* e = VPictureCache::lookupBgBufHashTab(broken_);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->empty());
  EXPECT_EQ(VPictureCache::lookupBgBufHashTab(broken_), e);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kBgFrame), 3);

  // Holding and releasing never takes the cache's own count away.
  VPictureCache::holdBgBuf(a);
  EXPECT_EQ(a->refCount, 2);
  VPictureCache::releaseBgBuf(a);
  VPictureCache::releaseBgBuf(a);
  EXPECT_EQ(a->refCount, 1);
}

TEST_F(PictureCache, BuiltInRecordIsCachedUnderTheCallersNumber) {
  ProjectBuilder::Picture p = pic16();
  p.pixels.assign(kPixBytes, 0x5A);
  const Bytes rec = ProjectBuilder::pictureRecord(p, 16);
  // No offset of the project file: the record comes from memory only.
  const unsigned kNumber = static_cast<unsigned>(project_.size()) + 0x1000;
  VTmpBgBuf* s = VPictureCache::lookupBgBufHashTab(kNumber, rec.data(), rec.size());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->width(), kW);
  EXPECT_EQ(s->pixels()[0], 0x5A);
  EXPECT_EQ(VPictureCache::findBgBuf(kNumber), s);
  EXPECT_EQ(VPictureCache::lookupBgBufHashTab(kNumber), s);  // the number alone finds it

  const VRect same(0, 0, kW, kH);
  VImage* img = VPictureCache::lookupImgBufHashTab(kNumber, same, rec.data(), 0x80000001u, rec.size());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->pixels, s->pixels());
  EXPECT_EQ(s->refCount, 2);
  EXPECT_EQ(VPictureCache::lookupImgBufHashTab(kNumber, same, rec.data(), 0x80000002u, rec.size()), img);
  // init, which does not know the record's length, takes the cached source.
  auto* half = new VImage;
  half->init(static_cast<int>(kNumber), VRect(0, 0, kW / 2, kH), rec.data(), 0x80000001u);
  EXPECT_EQ(half->width, kW / 2);
  ASSERT_NE(half->pixels, nullptr);
  EXPECT_EQ(half->pixels[0], 0x5A);
  EXPECT_EQ(VPictureCache::findImage(VPictureCache::kImgFrame, kNumber, VPictureCache::stillKey(kW / 2, kH)), half);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kBgFrame), 1);
}

TEST_F(PictureCache, SourceReaperFreesUnheldOldestFirstAndStopsAtTheNorm) {
  struct Case {
    const char* name;
    int freesToNorm;  // 0: the norm is never reached
    bool holdSecond;
    std::vector<int> survivors;  // indices into the four sources
    int result;
  };
  const Case cases[] = {
      {"one free reaches the norm", 1, false, {1, 2, 3}, 1},
      {"two frees, nothing held", 2, false, {2, 3}, 1},
      {"two frees, the second oldest held", 2, true, {1, 3}, 1},
      {"norm never reached", 0, true, {1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VPictureCache::dropAllForTest();
    std::vector<VTmpBgBuf*> src;
    for (uint32_t off : offsets_) src.push_back(VPictureCache::lookupBgBufHashTab(off));
    if (c.holdSecond) VPictureCache::holdBgBuf(src[1]);
    setNormMark(c.freesToNorm ? heapUsed() - c.freesToNorm * kPixBytes + 1 : INT64_MIN);
    EXPECT_EQ(VPictureCache::reapBgBuf(), c.result);
    std::vector<void*> want;
    for (int i : c.survivors) want.push_back(src[i]);
    EXPECT_EQ(lruOrder(VPictureCache::kBgFrame), want);
    if (c.holdSecond) VPictureCache::releaseBgBuf(src[1]);
  }
}

TEST_F(PictureCache, GifFramesAreKeyedByFileNumberAndOffset) {
  const uint32_t id1 = nextGifFileId(), id2 = nextGifFileId();
  ASSERT_NE(id1, id2);
  auto* f = new VFrmPix;
  f->pixels = static_cast<unsigned char*>(VMallocSysHeap(kPixBytes));
  ASSERT_NE(f->pixels, nullptr);
  f->length = kPixBytes;
  ASSERT_EQ(VPictureCache::insertFrmPix(f, id1, 0x300), 1);
  EXPECT_EQ(VPictureCache::findFrmPix(id1, 0x300), f);
  // The same offset in a GIF opened later (a new number) is another frame.
  EXPECT_EQ(VPictureCache::findFrmPix(id2, 0x300), nullptr);
  EXPECT_EQ(VPictureCache::findFrmPix(id1, 0x301), nullptr);
  EXPECT_EQ(VPictureCache::findFrmPix(id1, 0), nullptr);

  f->refCount = 2;  // in use: not reaped
  setNormMark(INT64_MIN);
  EXPECT_EQ(VPictureCache::reapFrmBuf(), 0);
  EXPECT_EQ(VPictureCache::findFrmPix(id1, 0x300), f);
  f->refCount = 1;
  setNormMark(heapUsed() - kPixBytes + 1);
  EXPECT_EQ(VPictureCache::reapFrmBuf(), 1);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kFrmFrame), 0);
}

TEST_F(PictureCache, StillPicturesShareOneObjectPerSize) {
  const VRect same(0, 0, kW, kH), other(5, 5, kW / 2, kH);
  EXPECT_EQ(VPictureCache::lookupImgBufHashTab(0, same, nullptr, 0x80000001u), nullptr);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kImgFrame), 0);

  VImage* a = VPictureCache::lookupImgBufHashTab(offsets_[0], same, nullptr, 0x80000001u);
  VImage* b = VPictureCache::lookupImgBufHashTab(offsets_[1], same, nullptr, 0x80000001u);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(lruOrder(VPictureCache::kImgFrame), (std::vector<void*>{a, b}));
  // Another component of the same size gets the same picture, now the newest.
  EXPECT_EQ(VPictureCache::lookupImgBufHashTab(offsets_[0], VRect(40, 40, kW, kH), nullptr, 0x80000002u), a);
  EXPECT_EQ(lruOrder(VPictureCache::kImgFrame), (std::vector<void*>{b, a}));
  VImage* c = VPictureCache::lookupImgBufHashTab(offsets_[0], other, nullptr, 0x80000001u);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_EQ(c->width, kW / 2);

  // The shared source is held by its sharing picture, and the preparation's
  // extra count is gone again.
  VTmpBgBuf* s0 = VPictureCache::findBgBuf(offsets_[0]);
  ASSERT_NE(s0, nullptr);
  EXPECT_EQ(a->pixels, s0->pixels());
  EXPECT_EQ(s0->refCount, 2);

  // A broken record gives an empty picture that is still cached.
  VImage* e = VPictureCache::lookupImgBufHashTab(broken_, same, nullptr, 0x80000001u);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->empty());
  EXPECT_EQ(VPictureCache::lookupImgBufHashTab(broken_, same, nullptr, 0x80000001u), e);
}

TEST_F(PictureCache, ReapersRunInOrderAndFreeSourcesOncePicturesAreGone) {
  VPictureCache::initPictureCaches();
  const VRect same(0, 0, kW, kH);
  // Oldest first: source 0 with its sharing picture, then source 1 alone.
  VImage* img = VPictureCache::lookupImgBufHashTab(offsets_[0], same, nullptr, 0x80000001u);
  ASSERT_NE(img, nullptr);
  VTmpBgBuf* s0 = VPictureCache::findBgBuf(offsets_[0]);
  VTmpBgBuf* s1 = VPictureCache::lookupBgBufHashTab(offsets_[1]);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(lruOrder(VPictureCache::kBgFrame), (std::vector<void*>{s0, s1}));
  ASSERT_EQ(s0->refCount, 2);

  // One freed source is enough. The prepared picture goes first (it frees no
  // pixels of its own), which lets the source reaper take the oldest source.
  setNormMark(heapUsed() - kPixBytes + 1);
  EXPECT_EQ(ReapMemorys(), 1);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kImgFrame), 0);
  EXPECT_EQ(lruOrder(VPictureCache::kBgFrame), (std::vector<void*>{s1}));

  // A decoded frame goes before any source.
  auto* f = new VFrmPix;
  f->pixels = static_cast<unsigned char*>(VMallocSysHeap(kPixBytes));
  ASSERT_NE(f->pixels, nullptr);
  f->length = kPixBytes;
  ASSERT_EQ(VPictureCache::insertFrmPix(f, nextGifFileId(), 0x40), 1);
  setNormMark(heapUsed() - kPixBytes + 1);
  EXPECT_EQ(ReapMemorys(), 1);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kFrmFrame), 0);
  EXPECT_EQ(lruOrder(VPictureCache::kBgFrame), (std::vector<void*>{s1}));
}

TEST_F(PictureCache, EveryComponentAnimatesItsOwnPictureOverSharedFrames) {
  VPictureCache::initPictureCaches();
  const VRect r(0, 0, 6, 4);
  VImage* a = VPictureCache::lookupImgBufHashTab(gif_, r, nullptr, 0x80000001u);
  VImage* b = VPictureCache::lookupImgBufHashTab(gif_, r, nullptr, 0x80000002u);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(a->animated());
  EXPECT_NE(a, b);
  EXPECT_EQ(VPictureCache::lookupImgBufHashTab(gif_, r, nullptr, 0x80000001u), a);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kAnimFrame), 2);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kImgFrame), 0);
  VTmpBgBuf* src = VPictureCache::findBgBuf(gif_);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->refCount, 3);

  // Both draw frame 0 from one cached decode; a goes on to frame 1 alone.
  EXPECT_EQ(a->checkFrameAt(-1, 100), 0);
  EXPECT_EQ(b->checkFrameAt(-1, 100), 0);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kFrmFrame), 1);
  EXPECT_EQ(a->checkFrameAt(0, 101), 1);
  EXPECT_EQ(b->frameIdx, 0);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kFrmFrame), 2);

  // With the norm out of reach everything unheld goes: the animations give
  // their references back, so the source goes too.
  setNormMark(INT64_MIN);
  EXPECT_EQ(ReapMemorys(), 0);
  for (int i : {VPictureCache::kImgFrame, VPictureCache::kFrmFrame, VPictureCache::kAnimFrame, VPictureCache::kBgFrame})
    EXPECT_EQ(VPictureCache::entryCountForTest(i), 0) << "frame " << i;
  // An embedded GIF leaves the project file open: it is read again.
  VTmpBgBuf* again = VPictureCache::lookupBgBufHashTab(gif_);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->gifState(), nullptr);
}

int g_opens = 0;
FILE* countingOpen(const char* path) {
  ++g_opens;
  return std::fopen(path, "rb");
}
void noSleep(uint32_t) {}

// An external record whose file is missing, through the caches.
class PictureCacheFiles : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    VPictureCache::dropAllForTest();
    at_ = project_.add(ProjectBuilder::exflRecord(1, "late.gif"));
    project_.open();
    oldOpen_ = setPictureOpenHook(countingOpen);
    oldSleep_ = setPanelSleepHook(noSleep);
    g_opens = 0;
    VMutexLock lock(mutex_sysheap);
    oldNorm_ = VSysHeapRecord::guiHeapMemNorm;
  }
  void TearDown() override {
    VPictureCache::dropAllForTest();
    setPictureOpenHook(oldOpen_);
    setPanelSleepHook(oldSleep_);
    setNormMark(oldNorm_);
    project_.close();
    PanelRootFixture::TearDown();
  }

  ProjectScope project_;
  uint32_t at_ = 0;
  PictureOpenFn oldOpen_ = nullptr;
  PanelSleepFn oldSleep_ = nullptr;
  int64_t oldNorm_ = 0;
};

TEST_F(PictureCacheFiles, FailedSourceIsNotReadAgainUntilReaped) {
  const VRect r(0, 0, 6, 4);
  VTmpBgBuf* e = VPictureCache::lookupBgBufHashTab(at_);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->empty());
  EXPECT_EQ(g_opens, 7);
  // The file appears, but the cached empty source stands: no further open.
  const Bytes gif = makeGif(6, 4, 1);
  writeFile("disk/sd/late.gif", std::string(gif.begin(), gif.end()));
  EXPECT_EQ(VPictureCache::lookupBgBufHashTab(at_), e);
  VImage* img = VPictureCache::lookupImgBufHashTab(at_, r, nullptr, 0x80000001u);
  ASSERT_NE(img, nullptr);
  EXPECT_TRUE(img->empty());
  EXPECT_EQ(g_opens, 7);

  // Reaped (the empty picture first, then its source): read once more.
  setNormMark(INT64_MIN);
  EXPECT_EQ(VPictureCache::reapImgBuf3(), 0);
  EXPECT_EQ(VPictureCache::reapBgBuf(), 0);
  EXPECT_EQ(VPictureCache::entryCountForTest(VPictureCache::kBgFrame), 0);
  VTmpBgBuf* again = VPictureCache::lookupBgBufHashTab(at_);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(g_opens, 8);
  EXPECT_FALSE(again->empty());
  EXPECT_EQ(again->width(), 6);
  EXPECT_EQ(VPictureCache::lookupBgBufHashTab(at_), again);
  EXPECT_EQ(g_opens, 8);
}

}  // namespace
