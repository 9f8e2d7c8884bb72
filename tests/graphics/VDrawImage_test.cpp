// Prepared pictures drawn into pixel memories: palette pictures on deeper
// targets, plain copies, the alpha plane, points outside the target,
// animations and the drawing object's target.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "testkit/ProjectBuilder.h"
#include "tests/graphics/GifOut.h"

namespace {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;

constexpr uint32_t kBack = 0x5A5A;

// Index pixels (rows of w) packed at bpp, the first pixel in the low bits.
ProjectBuilder::Picture indexed(int w, int h, int bpp, const std::vector<unsigned>& idx) {
  ProjectBuilder::Picture p;
  p.width = static_cast<uint16_t>(w);
  p.height = static_cast<uint16_t>(h);
  p.bpp = static_cast<uint8_t>(bpp);
  const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  p.pixels.assign(stride * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t bit = static_cast<size_t>(x) * bpp;
      p.pixels[y * stride + bit / 8] |= static_cast<unsigned char>(idx[y * w + x] << (bit % 8));
    }
  return p;
}

// 16-bit pixels, low byte first.
ProjectBuilder::Picture rgb(int w, int h, const std::vector<uint16_t>& px) {
  ProjectBuilder::Picture p;
  p.width = static_cast<uint16_t>(w);
  p.height = static_cast<uint16_t>(h);
  p.bpp = 16;
  const size_t stride = ((static_cast<size_t>(w) * 16 + 31) / 32) * 4;
  p.pixels.assign(stride * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      p.pixels[y * stride + 2 * x] = static_cast<unsigned char>(px[y * w + x]);
      p.pixels[y * stride + 2 * x + 1] = static_cast<unsigned char>(px[y * w + x] >> 8);
    }
  return p;
}

// A source read from its record in a 16-bit project on a 16-bit screen, and
// the picture prepared from it for a w x h rectangle.
struct Prepared {
  Bytes rec;
  VTmpBgBuf src;
  VImage img;
  Prepared(const ProjectBuilder::Picture& p, int w, int h) : rec(ProjectBuilder::pictureRecord(p, 16)) {
    src.setDepths(16, 16);
    src.setMemSource(rec.data(), rec.size());
    EXPECT_EQ(src.readBgData(0), 1);
    EXPECT_EQ(img.prepare(&src, VRect(0, 0, w, h)), 1);
  }
  explicit Prepared(const ProjectBuilder::Picture& p) : Prepared(p, p.width, p.height) {}
};

VMemory filled(int w, int h, int depth, uint32_t v) {
  VMemory m(w, h, depth);
  for (int y = 0; y < h; ++y) m.setMemPixel(0, y, v, w);
  return m;
}

std::vector<uint32_t> pixelsOf(const VMemory& m) {
  std::vector<uint32_t> v;
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) v.push_back(m.getMemPixel(x, y));
  return v;
}

class DrawImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = system_info;
    system_info.bitsPerPixel = 16;
  }
  void TearDown() override {
    system_info = saved_;
    drawObj.pMem = nullptr;
  }
  VSystemInfo saved_;
  VDraw draw_;
};

// Palette words with upper bits that no pixel may take; word 0 for index 0.
uint32_t word(unsigned i) { return i == 0 ? 0u : 0xC3000000u | (i * 0x0101u + 0x10u) << 8 | ((0xF0u - i) & 0xFFu); }

TEST_F(DrawImageTest, PalettePicturesOnDeeperTargetsCopyTheLowBytesOfTheirWords) {
  struct Case {
    int bpp, depth;
    std::vector<unsigned> idx;  // 5 x 3
  } cases[] = {
      // Two pixels a byte: the low nibble is the left one.
      {4, 16, {1, 2, 3, 0, 15, 14, 13, 12, 11, 10, 4, 5, 6, 7, 8}},
      {1, 16, {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1}},
      {8, 16, {0, 200, 1, 255, 128, 7, 254, 200, 3, 99, 17, 0, 250, 64, 33}},
      {4, 8, {1, 2, 3, 0, 15, 14, 13, 12, 11, 10, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " on " << c.depth);
    ProjectBuilder::Picture p = indexed(5, 3, c.bpp, c.idx);
    for (unsigned i = 0; i < (1u << c.bpp); ++i) p.palette.push_back(word(i));
    Prepared pic(p);
    ASSERT_EQ(pic.img.bpp, c.bpp);
    ASSERT_NE(pic.img.palette, nullptr);
    const uint32_t mask = c.depth == 16 ? 0xFFFFu : 0xFFu;
    // At (2, 1) the picture is cut by the right edge of the 6 x 5 target.
    VMemory t = filled(6, 5, c.depth, kBack & mask);
    draw_.drawImage(2, 1, pic.img, &t, nullptr);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        uint32_t want = kBack & mask;
        if (x >= 2 && y >= 1 && y < 4) want = word(c.idx[(y - 1) * 5 + (x - 2)]) & mask;  // 0 copied as 0
        EXPECT_EQ(t.getMemPixel(x, y), want) << "(" << x << ", " << y << ")";
      }
  }
}

TEST_F(DrawImageTest, PicturesOfTheTargetDepthAreCopiedWholeAndClipped) {
  const std::vector<uint16_t> px = {0xF800, 0x0000, 0x07E0, 0x001F, 0x1234, 0xFFFF};  // 3 x 2
  Prepared pic(rgb(3, 2, px));
  struct Case {
    int x, y;
  } cases[] = {{0, 0}, {1, 1}, {3, 2}};  // the last one cut at both far edges
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    VMemory t = filled(5, 3, 16, kBack);
    draw_.drawImage(VPoint(c.x, c.y), pic.img, &t, nullptr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const int u = x - c.x, v = y - c.y;
        const uint32_t want = u >= 0 && u < 3 && v >= 0 && v < 2 ? px[v * 3 + u] : kBack;
        EXPECT_EQ(t.getMemPixel(x, y), want) << "(" << x << ", " << y << ")";
      }
  }
}

TEST_F(DrawImageTest, AlphaPlaneIsScaledOntoAlphaOut) {
  ProjectBuilder::Picture p = rgb(2, 2, {0x1111, 0x2222, 0x3333, 0x4444});
  p.alpha = {0x10, 0x20, 0x30, 0x40};
  // Prepared at 4 x 4: stretched pixels, the plane stays the source's 2 x 2.
  Prepared pic(p, 4, 4);
  ASSERT_NE(pic.img.alphaMem(), nullptr);
  VMemory t = filled(4, 4, 16, kBack);
  VMemory a = filled(4, 4, 8, 0);
  a.setAalpha();
  draw_.drawImage(pic.img, &t, &a);
  // Nearest neighbour 2 -> 4 takes source columns (and rows) 0, 1, 1, 1.
  const auto src = [](int i) { return std::min((2 + 2 * i) / 4, 1); };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int i = src(y) * 2 + src(x);
      EXPECT_EQ(a.getMemPixel(x, y), p.alpha[i]) << "(" << x << ", " << y << ")";
      EXPECT_EQ(t.getMemPixel(x, y), 0x1111u * (1 + i)) << "(" << x << ", " << y << ")";
    }
  // Without an alpha memory the picture alone is drawn.
  VMemory t2 = filled(4, 4, 16, kBack);
  draw_.drawImage(pic.img, &t2, nullptr);
  EXPECT_EQ(pixelsOf(t2), pixelsOf(t));
}

TEST_F(DrawImageTest, PointWithoutPixelAddressDrawsNothing) {
  ProjectBuilder::Picture p = rgb(2, 2, {0x1111, 0x2222, 0x3333, 0x4444});
  p.alpha = {0x10, 0x20, 0x30, 0x40};
  Prepared pic(p);
  const VPoint outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-100, -100}};
  for (const VPoint& at : outside) {
    SCOPED_TRACE(testing::Message() << at.x << ", " << at.y);
    VMemory t = filled(4, 3, 16, kBack);
    VMemory a = filled(4, 3, 8, 0);
    draw_.drawImage(at, pic.img, &t, &a);
    EXPECT_EQ(pixelsOf(t), std::vector<uint32_t>(12, kBack));
    EXPECT_EQ(pixelsOf(a), std::vector<uint32_t>(12, 0));
  }
  // A picture without pixels draws nothing either.
  VImage none;
  VMemory t = filled(4, 3, 16, kBack);
  draw_.drawImage(none, &t, nullptr);
  EXPECT_EQ(pixelsOf(t), std::vector<uint32_t>(12, kBack));
}

// A 4 x 2 GIF of two frames: red, then the right half blue.
Bytes twoFrames() {
  std::vector<GifByteType> out;
  int err = 0;
  GifFileType* g = gifout::openInto(out, &err);
  GifColorType cols[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, cols);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, 4, 2, 2, 0, map);
  const GifPixelType rows[2][4] = {{1, 1, 1, 1}, {1, 1, 3, 3}};
  for (const auto& row : rows) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = 1;
    gcb.DelayTime = 10;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 0, 0, 4, 2, false, nullptr);
    for (int y = 0; y < 2; ++y) EGifPutLine(g, const_cast<GifPixelType*>(row), 4);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return Bytes(out.begin(), out.end());
}

TEST_F(DrawImageTest, AnimationDrawsItsFrameOverTheWholeTarget) {
  const Bytes gif = twoFrames();
  VTmpBgBuf src;
  src.setDepths(16, 16);
  src.setMemSource(gif.data(), gif.size());
  ASSERT_EQ(src.loadGif(nullptr, 0, static_cast<unsigned>(gif.size())), 1);
  VImage img;
  ASSERT_EQ(img.prepare(&src, VRect(0, 0, 4, 2)), 1);
  ASSERT_EQ(img.nFrms(), 2);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(img.sw2Next(), 1);
    // Stretched 4 x 2 -> 8 x 6 whatever the point, as loadOneFrame does.
    VMemory t = filled(8, 6, 16, kBack);
    draw_.drawImage(5, 4, img, &t, nullptr);
    VMemory want = filled(8, 6, 16, kBack);
    ASSERT_EQ(img.loadOneFrame(want, want.tranToRect()), 1);
    EXPECT_EQ(pixelsOf(t), pixelsOf(want));
    const uint32_t red = 0xF800, blue = 0x001F;
    EXPECT_EQ(t.getMemPixel(0, 0), red);
    EXPECT_EQ(t.getMemPixel(7, 5), frame == 0 ? red : blue);
    // A point outside still draws nothing.
    VMemory u = filled(8, 6, 16, kBack);
    draw_.drawImage(8, 0, img, &u, nullptr);
    EXPECT_EQ(pixelsOf(u), std::vector<uint32_t>(48, kBack));
  }
}

TEST_F(DrawImageTest, NullTargetMeansTheDrawingTargetWhichIsRestored) {
  Prepared pic(rgb(2, 1, {0x1111, 0x2222}));
  VMemory own = filled(3, 2, 16, kBack);
  VMemory other = filled(3, 2, 16, kBack);
  draw_.pMem = &own;
  draw_.drawImage(1, 1, pic.img, nullptr, nullptr);
  EXPECT_EQ(pixelsOf(own), (std::vector<uint32_t>{kBack, kBack, kBack, kBack, 0x1111, 0x2222}));
  draw_.drawImage(pic.img, &other, nullptr);
  EXPECT_EQ(draw_.pMem, &own);
  EXPECT_EQ(pixelsOf(other), (std::vector<uint32_t>{0x1111, 0x2222, kBack, kBack, kBack, kBack}));
  // Without any target nothing happens.
  draw_.pMem = nullptr;
  draw_.drawImage(pic.img, nullptr, nullptr);
  EXPECT_EQ(draw_.pMem, nullptr);
}

}  // namespace
