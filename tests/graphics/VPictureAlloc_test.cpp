// Refused runtime-heap blocks while pictures are decoded and prepared: each
// block a decode or preparation asks for is refused in turn, and every
// refusal must leave the picture empty with all its memory given back.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "core/base/VMutex.h"
#include "core/base/VPLCErrInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VHmiFile.h"
#include "graphics/VBmpHead.h"
#include "graphics/VGif.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "testkit/ProjectBuilder.h"
#include "tests/graphics/GifOut.h"

namespace {

using Bytes = testkit::ProjectBuilder::Bytes;
using testkit::ProjectBuilder;

// Counts the blocks asked for while the hook is set. Sweep zeroes it before each counted run, so
// that its value lines up with g_refuseAt.
int g_calls = 0;
int g_refuseAt = 0;  // the block refused, from 1; 0: none
// Refuses a single block and grants the rest: with g_refuseAt 2, call 1 is granted, call 2
// refused, call 3 granted again. The count is raised before the comparison and so starts at 1,
// which is why a g_refuseAt of 0 matches nothing and the hook just counts.
bool refuseNth(size_t) { return ++g_calls == g_refuseAt; }

int64_t heapUsed() {
  VMutexLock lock(mutex_sysheap);
  return VSysHeapRecord::sysHeapUsedSize;
}

// A 12 x 10 GIF of n full-screen frames, the first with the given disposal.
Bytes makeGif(int n, int disposal) {
  Bytes out;
  int err = 0;
  GifFileType* g = gifout::openInto(out, &err);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Has to precede the screen descriptor, since that call writes the version stamp; graphics
  // control blocks belong to GIF89a.
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, 12, 10, 2, 0, map);
  for (int k = 0; k < n; ++k) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = k == 0 ? disposal : 1;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 0, 0, 12, 10, false, nullptr);
    // Frame k is one flat colour, index k + 1, so the four-entry map has room for n up to 3.
    std::vector<GifPixelType> row(12, static_cast<GifPixelType>(k + 1));
    for (int y = 0; y < 10; ++y) EGifPutLine(g, row.data(), 12);
  }
  EGifCloseFile(g, &err);
  // giflib took its own copy of the map with the screen descriptor, so this one is still ours to
  // free.
  GifFreeMapObject(map);
  return out;
}

ProjectBuilder::Picture picture(int bpp, int comp, bool alpha) {
  ProjectBuilder::Picture p;
  p.width = 40;
  p.height = 9;
  p.bpp = static_cast<uint8_t>(bpp);
  p.compression = static_cast<uint8_t>(comp);
  // Rows are padded to whole 32-bit words. At 4 bits: 160 bits, 5 words, 20 bytes a row, 180 in
  // all; at 16 bits: 80 bytes a row, 720 in all.
  p.pixels.resize((((40u * bpp + 31) >> 5) << 2) * 9);
  // The step of 13 makes neighbouring bytes differ, so the data is not one flat run.
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<unsigned char>(i * 13 + 1);
  // Only indexed depths carry a palette: 16 entries at 4 bits, 256 at 8.
  if (bpp < 16)
    for (uint32_t i = 0; i < (1u << bpp); ++i) p.palette.push_back(i + 1);
  if (alpha) p.alpha.assign(40 * 9, 0x80);
  return p;
}

// Checks each accessor as well as empty(), so a plane or size left behind by a half-finished
// decode is noticed.
bool sourceEmpty(const VTmpBgBuf& s) {
  return s.empty() && s.pixels() == nullptr && s.pixelBytes() == 0 && s.palette() == nullptr && s.alpha() == nullptr &&
         s.gifState() == nullptr && s.width() == 0 && s.height() == 0 && s.stride() == 0;
}

bool imageEmpty(const VImage& img) {
  return img.empty() && img.palette == nullptr && img.savedBk == nullptr && img.source == nullptr && !img.animated() &&
         img.width == 0 && img.height == 0 && img.stride == 0;
}

// Each test hands sweep a reset, an operation and an emptiness check; sweep finds out how many
// blocks the operation needs and then repeats it once per block.
class PictureAlloc : public testing::Test {
 protected:
  void TearDown() override {
    VHeapTest::setRefuseHook(nullptr);
    VPLCErrInfo::clearErrorInfo(0);
    // pfile goes back to the earlier file before file_ is deleted, so it is not left pointing at a
    // freed object.
    pfile = oldFile_;
    delete file_;
  }
  // The project file holding rec; its offset.
  uint32_t project(const Bytes& rec) {
    // Records pile up in image_ over a test's cases, so the file object is rebuilt over the whole
    // image each time and the new record is found by its offset.
    const uint32_t at = image_.append(rec);
    delete file_;
    file_ = VHmiFile::fromMemory(image_.bytes().data(), image_.bytes().size());
    pfile = file_;
    return at;
  }
  // After reset, op once with nothing refused (1: a full picture), then once
  // for each of its blocks refused (0, empty, the heap as before); the count
  // of blocks asked for. A first run makes the small-block slabs, so that
  // only the picture's own blocks are counted.
  static int sweep(const std::function<void()>& reset, const std::function<int()>& op,
                   const std::function<bool()>& isEmpty) {
    reset();
    EXPECT_EQ(op(), 1);
    VHeapTest::setRefuseHook(refuseNth);
    g_calls = 0;
    // Zero turns the second run into a pure count: the hook sees each request and refuses none.
    g_refuseAt = 0;
    reset();
    EXPECT_EQ(op(), 1);
    EXPECT_FALSE(isEmpty());
    const int blocks = g_calls;
    for (int k = 1; k <= blocks; ++k) {
      SCOPED_TRACE(testing::Message() << "block " << k << " of " << blocks << " refused");
      reset();
      // Taken after reset, so the baseline is the heap with an empty picture; a block kept by the
      // failed run shows up as a difference.
      const int64_t before = heapUsed();
      // Zeroed after reset, so that block k is the k-th one op itself asks for. With three blocks
      // and k = 2, the first is granted and has to be given back when the second fails.
      g_calls = 0;
      g_refuseAt = k;
      EXPECT_EQ(op(), 0);
      // Nothing is refused during the checks and the next reset.
      g_refuseAt = 0;
      EXPECT_TRUE(isEmpty());
      EXPECT_EQ(heapUsed(), before);
    }
    VHeapTest::setRefuseHook(nullptr);
    return blocks;
  }

  ProjectBuilder::Image image_ = ProjectBuilder().build();
  // Read when the fixture is constructed, before project() can replace pfile.
  VHmiFile* oldFile_ = pfile;
  VHmiFile* file_ = nullptr;
};

TEST_F(PictureAlloc, SourceDecodesRefusedBlockByBlockStayEmpty) {
  struct Case {
    const char* kinds;
    Bytes record;
    int project, screen;
    // A lower bound, not an exact count: it proves that the sweep reached the blocks named in
    // kinds, and leaves a decoder free to ask for more.
    int minBlocks;
  };
  const Case cases[] = {
      {"palette, packed data, pixels, alpha plane", ProjectBuilder::pictureRecord(picture(4, 1, true), 8), 8, 8, 4},
      {"run-length, pixels, alpha, a new 256-entry palette for the screen",
       ProjectBuilder::pictureRecord(picture(8, 2, true), 8), 8, 16, 4},
      {"pixels, then the 8-bit copy for the screen", ProjectBuilder::pictureRecord(picture(16, 0, false), 16), 16, 8,
       2},
      {"a 4-bit repack of 8-bit pixels", ProjectBuilder::pictureRecord(picture(8, 0, false), 8), 8, 4, 2},
      {"GIF still pixels", ProjectBuilder::gifPictureRecord(12, 10, makeGif(1, 0)), 16, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds);
    const uint32_t at = project(c.record);
    VTmpBgBuf pic;
    pic.setDepths(c.project, c.screen);
    const int blocks = sweep([&] { pic.clear(); }, [&] { return pic.readBgData(at); },
                             [&] { return sourceEmpty(pic); });
    EXPECT_GE(blocks, c.minBlocks);
  }
}

TEST_F(PictureAlloc, BmpFileRefusedStaysEmpty) {
  VBmpFileHead fh;
  VBmpInfoHead ih;
  ih.setWidth(30);
  ih.setHeight(20);
  ih.setBitCount(24);
  Bytes b(fh.raw, fh.raw + 14);
  b.insert(b.end(), ih.raw, ih.raw + 40);
  // 30 pixels of 24 bits are 90 bytes, padded to 92 a row; 20 rows follow the 54 header bytes.
  b.insert(b.end(), 92u * 20, 0x40);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  VTmpBgBuf pic;
  pic.setDepths(16, 16);
  // The stream stands at its end after the write and is not rewound between runs, so this relies
  // on loadBmp to position it.
  EXPECT_GE(sweep([&] { pic.clear(); }, [&] { return pic.loadBmp(f); }, [&] { return sourceEmpty(pic); }), 2);
  std::fclose(f);
}

TEST_F(PictureAlloc, PreparedPicturesRefusedBlockByBlockStayEmpty) {
  struct Case {
    const char* kinds;
    Bytes record;
    int project;
    int width, height;
    int minBlocks;
    bool savedBk;
  };
  const Case cases[] = {
      {"stretched pixels and palette copy", ProjectBuilder::pictureRecord(picture(4, 0, false), 8), 8, 21, 5, 2, false},
      {"stretched pixels of a source with alpha", ProjectBuilder::pictureRecord(picture(16, 0, true), 16), 16, 7, 3, 1,
       false},
      {"frame buffer and saved background (disposal 3)", ProjectBuilder::gifPictureRecord(12, 10, makeGif(2, 3)), 16,
       12, 10, 2, true},
      {"frame buffer", ProjectBuilder::gifPictureRecord(12, 10, makeGif(2, 1)), 16, 12, 10, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinds);
    const uint32_t at = project(c.record);
    VTmpBgBuf src;
    src.setDepths(c.project, 16);
    // Decoded once, outside the sweep, so that only the blocks of prepare are counted and refused.
    ASSERT_EQ(src.readBgData(at), 1);
    // Declared after src and therefore destroyed first, while the source it may refer to still
    // exists.
    VImage img;
    const VRect rect(0, 0, c.width, c.height);
    // Preparing from a null source serves as the reset. The check also wants src.refCount back at
    // 1: a refused preparation must not keep its reference to the source.
    const int blocks = sweep([&] { img.prepare(nullptr, rect); }, [&] { return img.prepare(&src, rect); },
                             [&] { return imageEmpty(img) && src.refCount == 1; });
    EXPECT_GE(blocks, c.minBlocks);
    // Whole again; an animation with disposal 3 has its saved background
    // before its first frame.
    ASSERT_EQ(img.prepare(&src, rect), 1);
    EXPECT_EQ(img.savedBk != nullptr, c.savedBk);
  }
}

}  // namespace
