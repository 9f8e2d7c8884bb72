/*
 * Checks bitBlt, bitBltPen, stretchBlt and stretching pixel by pixel against tables and plain
 * loops that work out the expected picture. Sources mostly carry a pattern that is never 0 and
 * targets are mostly cleared first, so an untouched pixel differs from a copied one and a shifted
 * block shows. The global screen depth decides how many bytes count as one pixel when source and
 * target depths differ; the fixture sets it to 16 for each test and restores it. Where reads past
 * a row matter, the memories lie over buffers of exact size, so that ASan can catch a step beyond
 * the end.
 */
#include "graphics/VBitBlt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "graphics/VDraw.h"

namespace {

// Pixel (x, y) of a pattern that differs everywhere and is never 0.
uint32_t pat(int x, int y, int depth) {
  // Moving down a row adds 37, more than the widths used here, so neighbouring rows do not repeat
  // each other. At depth 8 the result is 1 to 255: (0, 0) gives v = 1 and pixel 2. At depth 16 the
  // product wraps at 32 bits, its high half is kept, and the set low bit rules out 0.
  const uint32_t v = static_cast<uint32_t>(1 + x + 37 * y);
  return depth == 8 ? (v % 255) + 1 : (v * 2654435761u >> 16) | 1;
}

// The seed shifts the pattern sideways, so two memories filled with different seeds hold different
// pixels.
void fill(VMemory& m, int seed) {
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) m.setMemPixel(x, y, pat(x + seed, y, m.depth()));
}

// A copy of the raw buffer, for comparing whole memories at once.
std::vector<unsigned char> bytes(const VMemory& m) {
  return std::vector<unsigned char>(m.data(), m.data() + m.bufferSize());
}

class BitBltTest : public ::testing::Test {
 protected:
  // Saves all of system_info, since a test may change the depth again while it runs.
  void SetUp() override {
    saved_ = system_info;
    system_info.bitsPerPixel = 16;
  }
  void TearDown() override { system_info = saved_; }
  VSystemInfo saved_;
};

TEST_F(BitBltTest, ClipsAgainstBothMemories) {
  struct Case {
    const char* name;
    VPoint srcPt, dstPt;
    int w, h;
    int result;
    int sx, sy, dx, dy, cw, ch;  // the block that is copied
  };
  // The source is 20 x 18 and the target 24 x 16. In the first case the target point (-3, -2) cuts
  // 3 columns and 2 rows, so the source start moves from (4, 5) to (7, 7) and 7 x 8 pixels remain.
  // A negative source point is not clipped like this but refused with kBltNoAddress.
  const Case cases[] = {
      {"negative destination moves the source", {4, 5}, {-3, -2}, 10, 10, kBltDone, 7, 7, 0, 0, 7, 8},
      {"inside", {1, 2}, {3, 4}, 5, 6, kBltDone, 1, 2, 3, 4, 5, 6},
      {"source right edge", {18, 0}, {0, 0}, 10, 3, kBltDone, 18, 0, 0, 0, 2, 3},
      {"destination bottom edge", {0, 0}, {0, 14}, 4, 10, kBltDone, 0, 0, 0, 14, 4, 2},
      {"w 0", {0, 0}, {0, 0}, 0, 5, kBltNothing, 0, 0, 0, 0, 0, 0},
      {"h negative", {0, 0}, {0, 0}, 5, -1, kBltNothing, 0, 0, 0, 0, 0, 0},
      {"clipped away left", {0, 0}, {-10, 0}, 10, 5, kBltNothing, 0, 0, 0, 0, 0, 0},
      {"destination beyond", {0, 0}, {30, 0}, 5, 5, kBltNothing, 0, 0, 0, 0, 0, 0},
      {"source beyond", {20, 0}, {0, 0}, 5, 5, kBltNothing, 0, 0, 0, 0, 0, 0},
      {"negative source has no address", {-1, 0}, {0, 0}, 5, 5, kBltNoAddress, 0, 0, 0, 0, 0, 0},
      {"negative source row", {0, -2}, {0, 0}, 5, 5, kBltNoAddress, 0, 0, 0, 0, 0, 0},
  };
  for (int depth : {8, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " depth " << depth);
      VMemory src(20, 18, depth);
      VMemory dst(24, 16, depth);
      fill(src, 0);
      dst.clrMemory();
      EXPECT_EQ(bitBlt(src, dst, c.srcPt, c.dstPt, c.w, c.h, kRopCopy), c.result);
      for (int y = 0; y < dst.height(); ++y) {
        for (int x = 0; x < dst.width(); ++x) {
          // An empty block has cw and ch 0, so this is false everywhere and the whole target must
          // still be 0.
          const bool in = x >= c.dx && x < c.dx + c.cw && y >= c.dy && y < c.dy + c.ch;
          ASSERT_EQ(dst.getMemPixel(x, y), in ? src.getMemPixel(x - c.dx + c.sx, y - c.dy + c.sy) : 0u)
              << x << "," << y;
        }
      }
    }
  }
}

TEST_F(BitBltTest, RasterFunctions) {
  struct Case {
    int rop;
    uint32_t d, s;
    uint32_t out8, out16;
  };
  // At depth 8 only the low bytes of d and s count: 0xF00F and 0x1FF1 under And give 0x0F & 0xF1 =
  // 0x01. A blend rounds by adding 50 before dividing by 100: 200 kept at 20 percent over 100 is
  // (4000 + 8000 + 50) / 100 = 120. At depth 16 it works on each channel: white at 50 percent over
  // black gives red 124, green 126 and blue 124, packed as 0x7BEF.
  const Case cases[] = {
      {kRopCopy, 0x5A, 0xC3, 0xC3, 0xC3},
      {kRopTransparent, 0x5A, 0x00, 0x5A, 0x5A},
      {kRopTransparent, 0x5A, 0x01, 0x01, 0x01},
      {kRopAnd, 0x5A, 0xC3, 0x42, 0x42},
      {kRopOr, 0x5A, 0xC3, 0xDB, 0xDB},
      {kRopXor, 0x5A, 0xC3, 0x99, 0x99},
      {kRopNotXor, 0x5A, 0xC3, 0x66, 0xFF66},
      {kRopAnd, 0xF00F, 0x1FF1, 0x01, 0x1001},
      {kRopOr, 0xF00F, 0x1FF1, 0xFF, 0xFFFF},
      {kRopXor, 0xF00F, 0x1FF1, 0xFE, 0xEFFE},
      {kRopNotXor, 0xF00F, 0x1FF1, 0x01, 0x1001},
      // Blends: rop is the percent of the destination kept.
      {50, 0xFFFF, 0x0000, 128, 0x7BEF},
      {20, 200, 100, 120, 0x0000},
      {100, 0x77, 0x11, 0x77, 0x0077},
      {80, 0xFFFF, 0x0000, (255 * 80 + 50) / 100, 0xC658},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rop " << c.rop << " d " << c.d << " s " << c.s);
    for (int depth : {8, 16}) {
      VMemory src(3, 2, depth);
      VMemory dst(3, 2, depth);
      const uint32_t s = c.s;
      const uint32_t d = c.d;
      for (int y = 0; y < 2; ++y) {
        // The last argument is a run length: one call sets all 3 pixels of the row.
        src.setMemPixel(0, y, s, 3);
        dst.setMemPixel(0, y, d, 3);
      }
      if (c.rop == 20 && depth == 16) continue;  // covered by the 16-bit row below
      ASSERT_EQ(bitBlt(src, dst, {0, 0}, {0, 0}, 3, 2, c.rop), kBltDone);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.getMemPixel(x, y), depth == 8 ? c.out8 : c.out16) << depth;
    }
  }
  // 16-bit blend per channel: d = 0xF800 (red 248), s = 0x07FF (green 252, blue 248).
  VMemory src(1, 1, 16), dst(1, 1, 16);
  // With 20 percent of the target kept, red becomes 5010 / 100 = 50, green 20210 / 100 = 202 and
  // blue 19890 / 100 = 198, before packing to 5, 6 and 5 bits.
  src.setMemPixel(0, 0, 0x07FF);
  dst.setMemPixel(0, 0, 0xF800);
  ASSERT_EQ(bitBlt(src, dst, {0, 0}, {0, 0}, 1, 1, 20), kBltDone);
  EXPECT_EQ(dst.getMemPixel(0, 0),
            VColor::pack565((248 * 20 + 50) / 100, (252 * 80 + 50) / 100, (248 * 80 + 50) / 100));
}

TEST_F(BitBltTest, UndefinedCodesDrawNothing) {
  // Codes beside and between the defined groups: raster functions, blends from 20 to 100, and the
  // two mask codes 200 and 201. The answer is kBltNothing and not kBltNoMask, and the target bytes
  // stay as they were.
  for (int rop : {-1, -200, 6, 19, 101, 150, 199, 202, 1000}) {
    SCOPED_TRACE(rop);
    VMemory src(4, 4, 16), dst(4, 4, 16);
    fill(src, 0);
    fill(dst, 9);
    const auto before = bytes(dst);
    EXPECT_EQ(bitBlt(src, dst, {0, 0}, {0, 0}, 4, 4, rop, &src), kBltNothing);
    EXPECT_EQ(bytes(dst), before);
  }
}

TEST_F(BitBltTest, MaskOperations) {
  const uint32_t pen = 0xF81F;
  struct Case {
    int depth;
    uint32_t d, s;
    int m;
    uint32_t out200, out201;
  };
  // Mask 0 keeps the target and 255 replaces it, by the pen under 200 or by the source under 201.
  // In the last row 201 gives (128 * 255 + 128) / 256 = 128.
  const Case cases[] = {
      {16, 0x07E0, 0x001F, 0, 0x07E0, 0x07E0},
      {16, 0x07E0, 0x001F, 255, pen, 0x001F},
      {16, 0x07E0, 0x001F, 128, CalScaleColor(0x07E0, pen, 128, 256, 16), CalScaleColor(0x07E0, 0x001F, 128, 256, 16)},
      {8, 200, 10, 0, 200, 200},
      {8, 200, 10, 255, pen & 0xFF, 10},
      {8, 0, 255, 128, 128, 128},  // half way, pen low byte 0x1F: (0 + (128 * 31 + 128) / 256) = 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " m " << c.m);
    VMemory src(4, 3, c.depth), mask(4, 3, 8);
    for (int y = 0; y < 3; ++y) {
      src.setMemPixel(0, y, c.s, 4);
      mask.setMemPixel(0, y, static_cast<uint32_t>(c.m), 4);
    }
    mask.setAalpha();
    for (int rop : {kRopPenMask, kRopSourceMask}) {
      // A new target for each code, because the blit before has already changed the old one.
      VMemory dst(4, 3, c.depth);
      for (int y = 0; y < 3; ++y) dst.setMemPixel(0, y, c.d, 4);
      ASSERT_EQ(bitBltPen(src, dst, {0, 0}, {0, 0}, 4, 3, rop, &mask, pen), kBltDone);
      uint32_t want = rop == kRopPenMask ? c.out200 : c.out201;
      // The table's out200 entry does not fit this row: the pen's low byte 31 at half strength
      // gives 16.
      if (c.depth == 8 && rop == kRopPenMask && c.m == 128) want = 16;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.getMemPixel(x, y), want) << "rop " << rop;
    }
  }
  // bitBlt takes the pen colour of the drawing object.
  const VPen saved = drawObj.pen;
  // drawObj is global, so its pen is saved before and put back after. The source is left unfilled,
  // as kRopPenMask lets only the pen colour through.
  drawObj.pen.color = 0x1234;
  VMemory src(2, 2, 16), dst(2, 2, 16), mask(2, 2, 8);
  std::memset(mask.data(), 255, 4);
  dst.clrMemory();
  EXPECT_EQ(bitBlt(src, dst, {0, 0}, {0, 0}, 2, 2, kRopPenMask, &mask), kBltDone);
  EXPECT_EQ(dst.getMemPixel(1, 1), 0x1234u);
  drawObj.pen = saved;

  // Without a usable mask: 3 and nothing drawn.
  VMemory mask16(2, 2, 16);
  dst.clrMemory();
  // A null mask and a 16-bit mask get the same answer, under both codes.
  for (int rop : {kRopPenMask, kRopSourceMask}) {
    EXPECT_EQ(bitBltPen(src, dst, {0, 0}, {0, 0}, 2, 2, rop, nullptr, 1), kBltNoMask);
    EXPECT_EQ(bitBltPen(src, dst, {0, 0}, {0, 0}, 2, 2, rop, &mask16, 1), kBltNoMask);
  }
  EXPECT_EQ(dst.getMemPixel(0, 0), 0u);
}

TEST_F(BitBltTest, MaskSmallerThanTheSourceClips) {
  // The mask is an exact-size heap block: a read past it fails under ASan.
  for (int rop : {kRopPenMask, kRopSourceMask}) {
    SCOPED_TRACE(rop);
    std::vector<unsigned char> maskBytes(3 * 2, 255);
    VMemory mask(3, 2, maskBytes.data(), 8);
    VMemory src(8, 6, 16), dst(8, 6, 16);
    fill(src, 0);
    dst.clrMemory();
    // The source point also indexes the mask: starting at column 1 of a 3 x 2 mask leaves 2 x 2
    // pixels, although 8 x 6 are asked for.
    ASSERT_EQ(bitBltPen(src, dst, {1, 0}, {0, 0}, 8, 6, rop, &mask, 0x4321), kBltDone);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool in = x < 2 && y < 2;  // mask columns 1..2, rows 0..1
        const uint32_t want = rop == kRopPenMask ? 0x4321 : src.getMemPixel(x + 1, y);
        EXPECT_EQ(dst.getMemPixel(x, y), in ? want : 0u) << x << "," << y;
      }
    }
    // Column 3 is just past the mask's last column, so nothing is left to draw.
    EXPECT_EQ(bitBltPen(src, dst, {3, 0}, {0, 0}, 8, 6, rop, &mask, 0x4321), kBltNothing);
  }
}

TEST_F(BitBltTest, DifferentDepthsStayInsideBothBuffers) {
  // Exact-size buffers (ASan): an 8-bit source of 10 x 3 read as 16-bit
  // pixels at the screen depth has 5 of them per row.
  std::vector<unsigned char> s8(10 * 3);
  for (size_t i = 0; i < s8.size(); ++i) s8[i] = static_cast<unsigned char>(i + 1);
  VMemory src8(10, 3, s8.data(), 8);
  VMemory dst16(20, 4, 16);
  dst16.clrMemory();
  ASSERT_EQ(bitBlt(src8, dst16, {0, 0}, {0, 0}, 10, 3, kRopCopy), kBltDone);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 20; ++x) {
      // Two neighbouring source bytes form one pixel, low byte first: bytes 1 and 2 give 0x0201 at
      // (0, 0).
      const uint32_t want = (x < 5 && y < 3) ? (s8[y * 10 + 2 * x] | (s8[y * 10 + 2 * x + 1] << 8)) : 0u;
      EXPECT_EQ(dst16.getMemPixel(x, y), want) << x << "," << y;
    }
  }
  // From column 7 only 3 source bytes are left in the row: one pixel.
  dst16.clrMemory();
  ASSERT_EQ(bitBlt(src8, dst16, {7, 0}, {0, 0}, 10, 3, kRopTransparent), kBltDone);
  EXPECT_NE(dst16.getMemPixel(0, 0), 0u);
  EXPECT_EQ(dst16.getMemPixel(1, 0), 0u);
  // From column 9 a single byte is left, less than one 16-bit pixel.
  EXPECT_EQ(bitBlt(src8, dst16, {9, 0}, {0, 0}, 10, 3, kRopCopy), kBltNothing);

  // A 16-bit source into an 8-bit target: the target row is the limit.
  std::vector<unsigned char> d8(6 * 2, 0);
  VMemory dst8(6, 2, d8.data(), 8);
  VMemory src16(12, 2, 16);
  fill(src16, 0);
  // From column 2 the 6-byte target row has room for two 2-byte pixels, though 12 are asked for. A
  // blend reads the target as well as writing it, so both accesses must keep to that limit.
  ASSERT_EQ(bitBlt(src16, dst8, {0, 0}, {2, 0}, 12, 2, 50), kBltDone);
  EXPECT_EQ(d8[0], 0);
  EXPECT_EQ(d8[1], 0);

  // At an 8-bit screen depth the copy is bytewise.
  system_info.bitsPerPixel = 8;
  dst16.clrMemory();
  // Ten source bytes now go over as ten bytes and fill five 16-bit target pixels, so pixel 5 stays
  // 0.
  ASSERT_EQ(bitBlt(src8, dst16, {0, 0}, {0, 0}, 10, 3, kRopCopy), kBltDone);
  EXPECT_EQ(dst16.getMemPixel(0, 0), (s8[0] | (s8[1] << 8)));
  EXPECT_EQ(dst16.getMemPixel(4, 0), (s8[8] | (s8[9] << 8)));
  EXPECT_EQ(dst16.getMemPixel(5, 0), 0u);
}

TEST_F(BitBltTest, DepthZeroViewCopiesWholeRows) {
  // Picture rows of 6 RGB565 pixels with a padded stride of 14 bytes.
  constexpr int kStride = 14;
  std::vector<unsigned char> rows(kStride * 3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(i * 7 + 1);
  VMemory view(6, 3, rows.data(), 0);
  // Six pixels take 12 bytes; the stride of 14 has to be set, or the second row would start 2
  // bytes early.
  view.setRowStride(kStride);
  VMemory dst(10, 5, 16);
  dst.clrMemory();
  ASSERT_EQ(bitBlt(view, dst, {0, 0}, {2, 1}, 6, 3, kRopCopy), kBltDone);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(dst.getMemPixel(x + 2, y + 1), rows[y * kStride + 2 * x] | (rows[y * kStride + 2 * x + 1] << 8));
  // Column 8 is the first one right of the block. The 2 padding bytes of a row would land here if
  // they were copied along.
  EXPECT_EQ(dst.getMemPixel(8, 1), 0u);
}

TEST_F(BitBltTest, StretchNearestNeighbour) {
  VMemory src(2, 2, 16), dst(4, 4, 16);
  src.setMemPixel(0, 0, 1);
  src.setMemPixel(1, 0, 2);
  src.setMemPixel(0, 1, 3);
  src.setMemPixel(1, 1, 4);
  stretchBlt(src, dst, src.tranToRect(0), dst.tranToRect(0));
  // Adding half the target size rounds to the nearest source pixel: j = 0 to 3 gives 0, 1, 1 and
  // 2, and 2 is past the last index.
  const int idx[4] = {0, 1, 1, 1};  // (j * 2 + 2) / 4 clamped to 1
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.getMemPixel(x, y), src.getMemPixel(idx[x], idx[y])) << x << "," << y;

  // 8-bit, 3 -> 7 columns through stretching directly.
  unsigned char s[3] = {10, 20, 30};
  unsigned char d[7] = {};
  VStretchInf info;
  info.src = s;
  info.dst = d;
  info.srcWidth = 3;
  info.srcHeight = 1;
  info.dstWidth = 7;
  info.dstHeight = 1;
  info.srcStride = 3;
  info.dstStride = 7;
  info.pixelBytes = 1;
  stretching(info);
  // (7 / 2 + j * 3) / 7 = 0, 0, 1, 1, 2, 2, 3 -> 2
  EXPECT_EQ(std::vector<unsigned char>(d, d + 7), (std::vector<unsigned char>{10, 10, 20, 20, 30, 30, 30}));
  // The target size is the divisor of the mapping, so a height of 0 has to return before any
  // division. d[0] is cleared to show that nothing was written.
  info.dstHeight = 0;
  d[0] = 0;
  stretching(info);
  EXPECT_EQ(d[0], 0);
}

TEST_F(BitBltTest, StretchClipsBothRectanglesFirst) {
  struct Case {
    const char* name;
    VRect srcRect, dstRect;
  };
  // After clipping, source and target have the same size. In the second case the source (-3, -2)
  // of 8 x 6 shrinks to 5 x 4 at (0, 0); in the third the target at (6, 7) keeps 4 x 3 of its 10 x
  // 10.
  const Case cases[] = {
      {"equal sizes", VRect(2, 1, 5, 4), VRect(3, 3, 5, 4)},
      {"equal after clipping", VRect(-3, -2, 8, 6), VRect(1, 2, 5, 4)},
      {"destination clipped to the source size", VRect(0, 0, 4, 3), VRect(6, 7, 10, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VMemory src(9, 7, 16), a(10, 10, 16), b(10, 10, 16);
    fill(src, 0);
    a.clrMemory();
    b.clrMemory();
    stretchBlt(src, a, c.srcRect, c.dstRect);
    const VRect sr = c.srcRect & src.tranToRect(0);
    const VRect dr = c.dstRect & a.tranToRect(0);
    // Equal clipped sizes are the condition for the comparison: only then is the stretch a plain
    // copy that bitBlt can repeat.
    ASSERT_EQ(sr.width(), dr.width());
    ASSERT_EQ(sr.height(), dr.height());
    ASSERT_EQ(bitBlt(src, b, sr.topLeft(), dr.topLeft(), sr.width(), sr.height(), kRopCopy), kBltDone);
    EXPECT_EQ(bytes(a), bytes(b));
  }
  // Scaling uses the clipped source: (-4, 0)..(1, 1) is columns 0..1, rows 0..1.
  VMemory src(2, 2, 8), dst(4, 4, 8);
  for (int i = 0; i < 4; ++i) src.setMemPixel(i % 2, i / 2, static_cast<uint32_t>(i + 1));
  dst.clrMemory();
  // The corners are inclusive. The source clips to 2 x 2 and the target's rows 0..7 to 0..3, so
  // (3, 3) takes the last source pixel, 4.
  stretchBlt(src, dst, VRect::corners(-4, 0, 1, 1), VRect::corners(0, 0, 3, 7));
  EXPECT_EQ(dst.getMemPixel(0, 0), 1u);
  EXPECT_EQ(dst.getMemPixel(3, 3), 4u);
  // An empty clipped rectangle draws nothing.
  dst.clrMemory();
  // The rectangle at (5, 5) lies wholly outside the 2 x 2 source.
  stretchBlt(src, dst, VRect(5, 5, 2, 2), dst.tranToRect(0));
  EXPECT_EQ(dst.getMemPixel(0, 0), 0u);
}

TEST_F(BitBltTest, StretchAcrossDepthsStaysInside) {
  // An 8-bit 4 x 2 source scaled into a 16-bit target at screen depth 16
  // reads 2-byte pixels: only 2 fit in a source row (ASan checks).
  std::vector<unsigned char> s8(4 * 2, 0x11);
  VMemory src(4, 2, s8.data(), 8);
  VMemory dst(8, 4, 16);
  dst.clrMemory();
  stretchBlt(src, dst, src.tranToRect(0), dst.tranToRect(0));
  // Every source byte is 0x11, so whichever pixel the scaling picks reads 0x1111. The check shows
  // that the last target pixel was reached.
  EXPECT_EQ(dst.getMemPixel(7, 3), 0x1111u);
}

}  // namespace
