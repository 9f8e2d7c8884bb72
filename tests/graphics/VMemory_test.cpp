/*
 * Exercises VMemory, a pixel buffer that either owns heap memory or is a view on someone else's,
 * at several depths. The tests write known pixels, run one operation, and compare pixels inside
 * and outside the affected area with values computed in the test. They cover geometry, ownership
 * through copies and init, clipping, grey conversion and binarising, shifts and moves of rows, and
 * turned copies. The turned copies depend on the global system_info and the hardware model, and
 * the threshold test on the global temporary heap, so those tests must mind the state they set.
 */
#include "graphics/VMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/heap/VTempHeap.h"

namespace {

// Large enough for the C heap (blocks above the slab sizes), so that
// LeakSanitizer and AddressSanitizer see every buffer.
constexpr int kW = 40;
constexpr int kH = 30;

// Packs one grey level into 565 by dropping the low 3 bits for red and blue but only 2 for green.
// Grey 6 therefore becomes 0x0020, with green 1 and the other channels 0.
uint16_t grey565(int g) { return static_cast<uint16_t>(((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3)); }

// Gives each pixel a different value, so a misplaced pixel shows up in a comparison; this holds
// while base + w * h stays within 16 bits. A 6 x 4 image with base 100 holds 100 to 123, row by
// row.
VMemory filled16(int w, int h, uint16_t base) {
  VMemory m(w, h, 16);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.setMemPixel(x, y, static_cast<uint16_t>(base + y * w + x));
  return m;
}

TEST(VMemoryTest, RowBytesAndAddresses) {
  struct Case {
    int w, h, depth, rowBytes, pixelBytes;
  };
  // Rows are not padded beyond whole bytes: 9 one-bit pixels take 2 bytes, 5 sixteen-bit pixels
  // take 10, and 3 pixels of 24 bits take 9.
  const Case cases[] = {{5, 3, 1, 1, 1}, {5, 3, 16, 10, 2}, {5, 3, 8, 5, 1}, {9, 2, 1, 2, 1}, {3, 1, 24, 9, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.depth);
    VMemory m(c.w, c.h, c.depth);
    EXPECT_EQ(m.rowBytes(), c.rowBytes);
    EXPECT_EQ(m.rowBytes(c.w), c.rowBytes);
    EXPECT_EQ(m.pixelBytes(), c.pixelBytes);
    ASSERT_NE(m.data(), nullptr);
    EXPECT_EQ(m.getCurBufPtr(0, 0), m.data());
    EXPECT_EQ(m.getCurBufPtr(c.w - 1, c.h - 1), m.data() + (c.w - 1) * c.pixelBytes + (c.h - 1) * c.rowBytes);
    EXPECT_EQ(m.getCurBufPtr(c.w, 0), nullptr);
    EXPECT_EQ(m.getCurBufPtr(0, c.h), nullptr);
    EXPECT_EQ(m.getCurBufPtr(-1, 0), nullptr);
    EXPECT_EQ(m.getCurBufPtr(0, -1), nullptr);
  }
  EXPECT_EQ(VMemory().getCurBufPtr(0, 0), nullptr);
  VMemory m(10, 6, 8);
  EXPECT_EQ(m.tranToRect(0), VRect(0, 0, 10, 6));
  // The margin comes off all four sides, and corners are inclusive: 10 x 6 less 2 ends at x = 10 -
  // 1 - 2 = 7 and y = 6 - 1 - 2 = 3.
  EXPECT_EQ(m.tranToRect(2), VRect::corners(2, 2, 7, 3));
}

TEST(VMemoryTest, OwnershipCopiesAndViews) {
  // Every path below runs under ASan and LSan: a double free, a view freed or
  // a buffer left behind fails the test program.
  std::vector<unsigned char> ext(kW * kH * 2, 0x5A);

  VMemory view(kW, kH, ext.data(), 16);
  EXPECT_FALSE(view.fromHeap());
  view.freeMem();  // a view is left alone
  EXPECT_EQ(view.data(), ext.data());

  VMemory alpha(kW, kH, 8);
  EXPECT_EQ(alpha.flags(), VMemory::kOwned);
  alpha.setAalpha();
  alpha.staticAlloc();  // own-state bits do not travel with copies
  alpha.heapAlloc();
  std::memset(alpha.data(), 7, static_cast<size_t>(alpha.bufferSize()));

  {
    VMemory copy(alpha);
    EXPECT_TRUE(copy.isAlpha());
    EXPECT_TRUE(copy.fromHeap());
    EXPECT_EQ(copy.flags(), VMemory::kAlpha | VMemory::kOwned);
    // Two owners must never share one buffer, since each frees its own; the contents are compared
    // separately below.
    ASSERT_NE(copy.data(), alpha.data());
    EXPECT_EQ(std::memcmp(copy.data(), alpha.data(), static_cast<size_t>(alpha.bufferSize())), 0);
  }
  {
    VMemory fromView(view);  // a copy of a view owns its pixels
    EXPECT_TRUE(fromView.fromHeap());
    EXPECT_NE(fromView.data(), ext.data());
    EXPECT_EQ(fromView.getMemPixel(3, 3), 0x5A5Au);
  }
  {
    // Width, depth and flags all differ from alpha's, so the assignment has to replace the
    // geometry along with the pixels.
    VMemory target(kW * 2, kH, 16);  // its own buffer goes first
    target = alpha;
    EXPECT_EQ(target.width(), kW);
    EXPECT_EQ(target.depth(), 8);
    EXPECT_EQ(target.flags(), VMemory::kAlpha | VMemory::kOwned);
    EXPECT_EQ(target.getMemPixel(1, 1), 7u);
    VMemory& same = target;
    target = same;  // self-assignment keeps the pixels
    EXPECT_EQ(target.getMemPixel(1, 1), 7u);
    VMemory overView(kW, kH, ext.data(), 16);
    overView = alpha;  // the view's buffer is not freed
    EXPECT_TRUE(overView.fromHeap());
    EXPECT_EQ(ext[0], 0x5A);
  }
  {
    VMemory m(kW, kH, 16);
    // Of the argument only 0x1200 survives; kOwned is in the result because init allocated a
    // buffer, not because the caller passed it.
    m.init(kW, kH * 2, 8, 0x1200 | 0xFF);  // own-state bits of the argument are dropped
    EXPECT_EQ(m.flags(), 0x1200u | VMemory::kOwned);
    EXPECT_EQ(m.rowBytes(), kW);
    ASSERT_NE(m.data(), nullptr);
    m.setMemPtr(ext.data());  // frees the owned buffer, becomes a view
    EXPECT_FALSE(m.fromHeap());
    EXPECT_EQ(m.data(), ext.data());
    m.init(kW, kH, 16);  // from a view: allocates, the view is untouched
    EXPECT_TRUE(m.fromHeap());
    EXPECT_NE(m.data(), ext.data());
  }
  {
    VMemory m;
    // Sets the geometry without allocating, so the row size is known while data() is still null.
    m.setMemParam(kW, kH, 16);
    EXPECT_EQ(m.rowBytes(), kW * 2);
    EXPECT_EQ(m.data(), nullptr);
    VMemory copy(m);  // no pixels to copy: no buffer either
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_FALSE(copy.fromHeap());
  }
  {
    // A refused allocation leaves a memory without data that does nothing.
    VMemory none(-4, 3, 16);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_FALSE(none.fromHeap());
    // None of these calls may touch the null buffer, and reading a pixel must give 0.
    none.setMemPixel(0, 0, 1);
    none.clrMemory();
    none.inverseRect(VRect(0, 0, 4, 3));
    none.thresholdVal(3);
    EXPECT_EQ(none.getMemPixel(0, 0), 0u);
  }
}

TEST(VMemoryTest, PixelRunsClipToTheRow) {
  struct Case {
    int depth, x, n;
    int written;  // pixels changed from x on
  };
  // A run that starts inside the row is cut at its end: from x = 8 with 5 pixels in a row of 10,
  // only 2 are written. Zero and negative counts write nothing.
  const Case cases[] = {{8, 2, 3, 3}, {8, 8, 5, 2}, {16, 0, 10, 10}, {16, 7, 100, 3}, {16, 3, 0, 0}, {16, 3, -2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " x " << c.x << " n " << c.n);
    VMemory m(10, 3, c.depth);
    m.clrMemory();
    m.setMemPixel(c.x, 1, 0x1234, c.n);
    // At 8 bits only the low byte of the value is stored, so 0x1234 reads back as 0x34.
    const uint32_t val = c.depth == 8 ? 0x34 : 0x1234;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 10; ++x)
        EXPECT_EQ(m.getMemPixel(x, y), (y == 1 && x >= c.x && x < c.x + c.written) ? val : 0u) << x << "," << y;
    // Inverts the same run, which must be clipped exactly as the write was: 0x34 becomes 0xCB at 8
    // bits and 0x1234 becomes 0xEDCB at 16, while the neighbours stay 0.
    m.inverseMemPixel(c.x, 1, c.n);
    const uint32_t inv = c.depth == 8 ? 0xFF : 0xFFFF;
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(m.getMemPixel(x, 1), (x >= c.x && x < c.x + c.written) ? (val ^ inv) : 0u) << x;
  }
  VMemory m(4, 2, 16);
  m.clrMemory();
  // A run starting left of the row is dropped whole, not cut to its visible part: 3 pixels from x
  // = -1 would otherwise reach columns 0 and 1.
  m.setMemPixel(-1, 0, 5, 3);
  m.setMemPixel(4, 0, 5);
  m.setMemPixel(0, 2, 5);
  m.inverseMemPixel(-1, 0, 5);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(m.getMemPixel(x, y), 0u);
  EXPECT_EQ(m.getMemPixel(-1, 0), 0u);
  VMemory one(8, 1, 1);
  one.clrMemory();
  one.setMemPixel(0, 0, 1);  // no pixel arithmetic on bit rows
  EXPECT_EQ(one.data()[0], 0);
}

TEST(VMemoryTest, RectOperationsClip) {
  struct Case {
    VRect rect;
    VRect inside;  // the part that changes
  };
  // The memory is 8 x 5. The second rectangle spans -5..2 by -5..1, so only 0..2 by 0..1 changes;
  // the fourth starts one column past the last, and the fifth has its corners reversed, so neither
  // changes a pixel.
  const Case cases[] = {
      {VRect(1, 1, 3, 2), VRect(1, 1, 3, 2)},
      {VRect(-5, -5, 8, 7), VRect::corners(0, 0, 2, 1)},
      {VRect(4, 3, 100, 100), VRect::corners(4, 3, 7, 4)},
      {VRect(8, 0, 3, 3), VRect()},
      {VRect::corners(3, 3, 2, 2), VRect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.x1 << "," << c.rect.y1 << "," << c.rect.x2 << "," << c.rect.y2);
    for (int depth : {8, 16}) {
      VMemory m(8, 5, depth);
      const uint32_t full = depth == 8 ? 0xFF : 0xFFFF;
      m.setMemPixel(0, 0, 0x0F0F);
      for (int y = 0; y < 5; ++y) m.setMemPixel(0, y, 0x0F0F, 8);
      // Read back instead of written as a constant, because the stored value depends on the depth.
      const uint32_t val = m.getMemPixel(0, 0);
      m.inverseRect(c.rect);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
          EXPECT_EQ(m.getMemPixel(x, y), c.inside.contains(VPoint(x, y)) ? (val ^ full) : val);
      // Runs on the already inverted rectangle, so a cleared pixel (0), an inverted one and an
      // untouched one all differ.
      m.clrMemRect(c.rect);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(m.getMemPixel(x, y), c.inside.contains(VPoint(x, y)) ? 0u : val);
    }
  }
}

TEST(VMemoryTest, GreyConversions) {
  struct Case {
    uint16_t in;
    int grey;  // (R8 + G8 + B8) / 3
  };
  const Case cases[] = {
      {0x0000, 0},
      {0xFFFF, (248 + 252 + 248) / 3},
      {0xF800, 248 / 3},
      {0x07E0, 252 / 3},
      {0x001F, 248 / 3},
      {0x0821, (8 + 4 + 8) / 3},
      {0x8410, (128 + 128 + 128) / 3},
      {0x0020, 1},
  };
  VMemory m(static_cast<int>(std::size(cases)), 2, 16);
  for (size_t i = 0; i < std::size(cases); ++i) {
    m.setMemPixel(static_cast<int>(i), 0, cases[i].in);
    // The 0xAB in the high byte must not influence the result, as the grey conversion reads only
    // the low byte.
    m.setMemPixel(static_cast<int>(i), 1, 0xAB00 | cases[i].grey);  // grey in the low byte
  }
  // Rectangles reaching outside are clipped to the memory.
  m.cvtColor2Gray16(VRect::corners(-3, -3, 100, 0));
  // This rectangle covers only row 1 and the one before it only row 0, so each row goes through
  // exactly one of the two conversions.
  m.cvtGray2Gray16(VRect::corners(-3, 1, 100, 9));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].in);
    EXPECT_EQ(m.getMemPixel(static_cast<int>(i), 0), grey565(cases[i].grey));
    EXPECT_EQ(m.getMemPixel(static_cast<int>(i), 1), grey565(cases[i].grey));
  }
  EXPECT_EQ(grey565(255), 0xFFFF);
}

TEST(VMemoryTest, ThresholdValBinarises) {
  struct Case {
    int depth;
    uint32_t in;
    int t;
    uint32_t out;
  };
  // Level 0 is the key and stays 0. Any other grey up to and including t becomes the darkest value
  // that is not the key, 1 at 8 bits or 0x0821 at 16, and a grey above t becomes white. So 0x8410,
  // grey 128, turns white at t = 127 but 0x0821 at t = 128.
  const Case cases[] = {
      {8, 0, 10, 0},
      {8, 1, 10, 1},
      {8, 10, 10, 1},
      {8, 11, 10, 255},
      {8, 200, 255, 1},
      {16, 0x0000, 5, 0},
      {16, 0xFFFF, 5, 0xFFFF},
      {16, 0x0821, 6, 0x0821},
      {16, 0x0821, 5, 0xFFFF},  // grey 6
      {16, 0x0020, 1, 0x0821},  // grey 1, not the key
      {16, 0x8410, 127, 0xFFFF},
      {16, 0x8410, 128, 0x0821},
      {16, 0x8410, 0, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " in " << c.in << " t " << c.t);
    VMemory m(3, 2, c.depth);
    for (int y = 0; y < 2; ++y) m.setMemPixel(0, y, c.in, 3);
    m.thresholdVal(c.t);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(m.getMemPixel(x, y), c.out);
  }
}

TEST(VMemoryTest, ThresholdFindsTheTwoMeansLevel) {
  // Dark 40 and light 200 in two halves, plus the key 0: the threshold lies
  // between them, so dark becomes the opaque black and light white.
  for (bool useTemp : {false, true}) {
    SCOPED_TRACE(useTemp ? "scratch from the temporary heap" : "scratch from the system heap");
    // The pass on the system heap has to come first, since the temporary heap created here is not
    // taken down again by this test.
    if (useTemp) {
      ASSERT_EQ(tempHeapObj.create(4096), 1);
    }
    VMemory m8(kW, kH, 8);
    VMemory m16(kW, kH, 16);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // Column 0 is the key, columns 1 to 19 are dark and 20 to 39 light. Both 40 and 200 are
        // multiples of 8, so they pass through 565 and back unchanged, and the two depths see the
        // same levels.
        const int g = x == 0 ? 0 : (x < kW / 2 ? 40 : 200);
        m8.setMemPixel(x, y, static_cast<uint32_t>(g));
        m16.setMemPixel(x, y, grey565(g));
      }
    }
    m8.threshold();
    m16.threshold();
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        EXPECT_EQ(m8.getMemPixel(x, y), x == 0 ? 0u : (x < kW / 2 ? 1u : 255u));
        EXPECT_EQ(m16.getMemPixel(x, y), x == 0 ? 0u : (x < kW / 2 ? 0x0821u : 0xFFFFu));
      }
    }
    if (useTemp) {
      // The scratch memory must have been given back by the time threshold returns.
      EXPECT_EQ(tempHeapObj.usedBytes(), 0);
    }
  }
}

TEST(VMemoryTest, BitRunShifts) {
  const unsigned char in[3] = {0x81, 0x42, 0xF0};
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    // Reference: the three bytes as one run, byte 0 holding bits 0..7.
    const uint32_t run = in[0] | (in[1] << 8) | (in[2] << 16);
    unsigned char l[3], r[3];
    std::memcpy(l, in, 3);
    std::memcpy(r, in, 3);
    leftShiftLineMem(l, 3, n);
    rightShiftLineMem(r, 3, n);
    const uint32_t ls = (run << n) & 0xFFFFFF;
    const uint32_t rs = run >> n;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(l[i], (ls >> (8 * i)) & 0xFF) << i;
      EXPECT_EQ(r[i], (rs >> (8 * i)) & 0xFF) << i;
    }
  }
  unsigned char keep[2] = {0x12, 0x34};
  // Only shifts of 1 to 7 bits do anything; 0 and 8 leave the bytes as they were.
  leftShiftLineMem(keep, 2, 0);
  rightShiftLineMem(keep, 2, 8);
  EXPECT_EQ(keep[0], 0x12);
  EXPECT_EQ(keep[1], 0x34);

  VMemory m(16, 2, 1);  // two rows of two bytes: the carry stays in its row
  const unsigned char rows[4] = {0xFF, 0x00, 0x01, 0x80};
  std::memcpy(m.data(), rows, 4);
  // Row 1 is 0x8001 as a run: shifted left it loses its top bit and becomes 0x0002, with nothing
  // carried into another row. The right shift below then gives 0x0001, so the lost bit does not
  // come back, while row 0 returns to 0x00FF.
  m.leftshiftMem(1);
  EXPECT_EQ(std::vector<unsigned char>(m.data(), m.data() + 4), (std::vector<unsigned char>{0xFE, 0x01, 0x02, 0x00}));
  m.rightshiftMem(1);
  EXPECT_EQ(std::vector<unsigned char>(m.data(), m.data() + 4), (std::vector<unsigned char>{0xFF, 0x00, 0x01, 0x00}));
  m.leftshiftMem(0);
  EXPECT_EQ(m.data()[0], 0xFF);
}

TEST(VMemoryTest, RowMoves) {
  struct Case {
    int depth, n;
    bool left;
    std::vector<uint32_t> row;  // pixels of each row after the move (row y adds 10 * y)
  };
  // The left move fills byte by byte, so filler 9 appears as 0x0909 in a 16-bit pixel; the right
  // move fills with 0. Moving by 7 in a row of 5 leaves nothing but filler.
  const Case cases[] = {
      {8, 2, true, {3, 4, 5, 9, 9}},   {8, 2, false, {0, 0, 1, 2, 3}}, {16, 1, true, {2, 3, 4, 5, 0x0909}},
      {16, 3, false, {0, 0, 0, 1, 2}}, {8, 7, true, {9, 9, 9, 9, 9}},  {16, 0, true, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " n " << c.n << (c.left ? " left" : " right"));
    VMemory m(5, 2, c.depth);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) m.setMemPixel(x, y, static_cast<uint32_t>(x + 1 + 10 * y));
    if (c.left) {
      m.left_mov_clear_Memory(c.n, 9);
    } else {
      m.right_mov_clear_Memory(c.n);
    }
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 5; ++x) {
        const uint32_t want = c.row[x];
        // Filler is the same in both rows, while a moved pixel carries its row's 10 * y. The test
        // by value works because the moved pixels in the table are 1 to 5, never 0 or 9.
        const bool filler = want == 0 || want == 9 || want == 0x0909;
        EXPECT_EQ(m.getMemPixel(x, y), filler ? want : want + 10 * y) << x << "," << y;
      }
    }
  }
}

// Makes the screen 6 x 4 for the turned copies. system_info and the hardware model are global, so
// TearDown puts back the saved copy and model 0, or later tests would run with these settings.
class TurnedCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = system_info;
    system_info.width = 6;
    system_info.height = 4;
  }
  void TearDown() override {
    system_info = saved_;
    setHwModelForTest(0);
  }
  VSystemInfo saved_;
};

TEST_F(TurnedCopyTest, EveryPixelLandsAtItsTransform) {
  // A 6 x 4 landscape image into a 4 x 6 portrait one and back; flipped in place.
  for (uint8_t model : {uint8_t{0}, uint8_t{52}}) {
    SCOPED_TRACE(static_cast<int>(model));
    setHwModelForTest(model);
    const VMemory land = filled16(6, 4, 100);
    VMemory port(4, 6, 16);
    port.clrMemory();
    // Transformed portrait coordinates of the landscape pixel (x, y).
    port.copyBlockMemVerticalMode(land, VRect::corners(-40, -40, 40, 40));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        // Model 52 turns the opposite way from model 0: landscape pixel (0, 0) lands at (3, 0) on
        // model 0 and at (0, 5) on model 52. The copy's rectangle reaches far outside the image,
        // which must not disturb any pixel.
        const VPoint t = model == 52 ? VPoint(y, 6 - 1 - x) : VPoint(4 - 1 - y, x);
        EXPECT_EQ(port.getMemPixel(t.x, t.y), land.getMemPixel(x, y)) << x << "," << y;
      }
    }
  }
  setHwModelForTest(0);
  const VMemory src = filled16(6, 4, 1);
  VMemory flip(6, 4, 16);
  // A half turn within the same size: (0, 0) goes to (5, 3).
  flip.copyBlockMemFlipMode(src, VRect::corners(0, 0, 5, 3));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(flip.getMemPixel(5 - x, 3 - y), src.getMemPixel(x, y));

  // Pixels of the rectangle outside the source are written as 0.
  VMemory turned(4, 7, 16);
  for (int y = 0; y < 7; ++y) turned.setMemPixel(0, y, 0x7777, 4);
  turned.verticalRotate(src, VRect::corners(2, 0, 6, 3));  // column 6 is outside src
  // The size of the rectangle, 2..6 by 0..3. Columns keep their own number as the target row, not
  // one relative to the rectangle, so rows 2 to 6 of turned are written, and row 6 gets 0 over the
  // old 0x7777.
  const VSize size(5, 4);
  for (int y = 0; y <= 3; ++y) {
    for (int x = 2; x <= 6; ++x) {
      const VPoint t(size.height - 1 - y, x);
      EXPECT_EQ(turned.getMemPixel(t.x, t.y), x < 6 ? src.getMemPixel(x, y) : 0u);
    }
  }
  EXPECT_EQ(turned.getMemPixel(0, 0), 0x7777u);  // (0, 0) is no transformed position

  VMemory other(4, 6, 8);  // depths differ: nothing
  other.clrMemory();
  other.copyBlockMemFlipMode(src, VRect::corners(0, 0, 5, 3));
  EXPECT_EQ(other.getMemPixel(3, 5), 0u);
}

}  // namespace
