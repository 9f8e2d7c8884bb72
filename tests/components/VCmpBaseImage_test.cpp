// State pictures of fewer bits than the component memory: palette pictures
// drawn through their palette, with and without an alpha plane, and a
// conversion block the heap refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "components/VCmpBase.h"
#include "core/heap/VMemCtrl.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "tests/components/CmpWorld.h"

namespace {

using namespace cmptest;
using Bytes = ProjectBuilder::Bytes;

constexpr int kW = 5, kH = 3;  // odd width: partial bytes and padded rows
constexpr uint32_t kBack = 0x1111;

struct PicCase {
  int bpp;
  unsigned zero;  // the index whose palette word is 0 (the transparency key)
  std::vector<unsigned> idx;
};

const PicCase kCases[] = {
    {1, 0, {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1}},
    {4, 0, {1, 2, 3, 0, 15, 14, 0, 5, 6, 7, 8, 9, 10, 11, 12}},
    {8, 200, {0, 200, 1, 255, 128, 7, 254, 200, 3, 99, 17, 0, 250, 64, 33}},
};

// Upper bits set that a 16-bit pixel must not take.
uint32_t word(const PicCase& c, unsigned i) { return i == c.zero ? 0u : 0xAB000000u | (i << 8 | (255 - i)); }

ProjectBuilder::Picture picture(const PicCase& c, bool withAlpha) {
  ProjectBuilder::Picture p;
  p.width = kW;
  p.height = kH;
  p.bpp = static_cast<uint8_t>(c.bpp);
  const size_t stride = ((static_cast<size_t>(kW) * c.bpp + 31) / 32) * 4;
  p.pixels.assign(stride * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const unsigned v = c.idx[static_cast<size_t>(y) * kW + static_cast<size_t>(x)];
      const size_t bit = static_cast<size_t>(x) * c.bpp;
      p.pixels[y * stride + bit / 8] |= static_cast<unsigned char>(v << (bit % 8));
    }
  for (unsigned i = 0; i < (1u << c.bpp); ++i) p.palette.push_back(word(c, i));
  if (withAlpha) p.alpha.assign(static_cast<size_t>(kW) * kH, 0x80);
  return p;
}

// A source picture and its prepared picture at the source's size.
struct Prepared {
  Bytes rec;
  VTmpBgBuf src;
  VImage img;
  explicit Prepared(const ProjectBuilder::Picture& p) : rec(ProjectBuilder::pictureRecord(p, 16)) {
    src.setDepths(16, 16);
    src.setMemSource(rec.data(), rec.size());
    EXPECT_EQ(src.readBgData(0), 1);
    EXPECT_EQ(src.bpp(), p.bpp);
    EXPECT_EQ(img.prepare(&src, VRect(0, 0, kW, kH)), 1);
  }
};

// An 8 x 4 component whose 16-bit memory is the drawing target.
struct Face {
  TestCmp c;
  Face() {
    c.frame = VRect(0, 0, 8, 4);
    c.initObjMem();
    c.readyToRedraw();
    for (int y = 0; y < c.memory.height(); ++y) c.memory.setMemPixel(0, y, kBack, c.memory.width());
    drawObj.pMem = &c.memory;
  }
  ~Face() { drawObj.pMem = nullptr; }
  int draw(VImage& img) { return c.doImgDisp(&img, VSize(8, 4), 0, 0); }
};

// Expected pixel (x, y) of a memory the picture went to: its palette word's
// low 16 bits, keyColour where that is 0, untouched beyond the picture.
void expectFace(const PicCase& c, const VMemory& m, uint32_t keyColour, uint32_t beyond) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t want = beyond;
      if (x < kW && y < kH) {
        const uint32_t w = word(c, c.idx[static_cast<size_t>(y) * kW + static_cast<size_t>(x)]) & 0xFFFF;
        want = w == 0 ? keyColour : w;
      }
      EXPECT_EQ(m.getMemPixel(x, y), want) << "(" << x << ", " << y << ")";
    }
}

void expectBack(const VMemory& m) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(m.getMemPixel(x, y), kBack) << "(" << x << ", " << y << ")";
}

using CmpBaseImageTest = CmpWorld;

TEST_F(CmpBaseImageTest, PalettePictureIsDrawnInItsColoursSkippingTheKey) {
  for (const PicCase& pc : kCases) {
    SCOPED_TRACE(pc.bpp);
    Prepared p(picture(pc, false));
    ASSERT_EQ(p.img.bpp, pc.bpp);
    Face f;
    ASSERT_EQ(f.draw(p.img), 1);
    expectFace(pc, f.c.memory, kBack, kBack);
    EXPECT_FALSE(f.c.imgAlpha[0].hasAlpha());
  }
}

TEST_F(CmpBaseImageTest, PalettePictureWithAlphaGoesToThePairInItsColours) {
  for (const PicCase& pc : kCases) {
    SCOPED_TRACE(pc.bpp);
    Prepared p(picture(pc, true));
    ASSERT_NE(p.img.alphaMem(), nullptr);
    Face f;
    ASSERT_EQ(f.draw(p.img), 1);
    const VImgAlphaInf& a = f.c.imgAlpha[0];
    ASSERT_TRUE(a.hasAlpha());
    // A plain copy into the cleared pair: colour 0 is written as 0.
    expectFace(pc, *a.image, 0, 0);
    EXPECT_EQ(a.mask->getMemPixel(kW - 1, kH - 1), 0x80u);
    EXPECT_EQ(a.mask->getMemPixel(kW, 0), 0u);
    expectBack(f.c.memory);  // nothing on the own memory
  }
}

size_t refusedSize = 0;
bool refuseSized(size_t n) { return n == refusedSize; }

TEST_F(CmpBaseImageTest, RefusedConversionBlockDrawsNothing) {
  const PicCase& pc = kCases[1];
  refusedSize = static_cast<size_t>(kW) * kH * 2;  // the picture at 16 bits
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha);
    Prepared p(picture(pc, withAlpha));
    Face f;
    VHeapTest::setRefuseHook(refuseSized);
    const int r = f.draw(p.img);
    VHeapTest::setRefuseHook(nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_FALSE(f.c.imgAlpha[0].hasAlpha());
    expectBack(f.c.memory);

    // With the block granted the same picture is drawn.
    ASSERT_EQ(f.draw(p.img), 1);
    EXPECT_EQ(f.c.imgAlpha[0].hasAlpha(), withAlpha);
    if (!withAlpha) expectFace(pc, f.c.memory, kBack, kBack);
  }
}

}  // namespace
