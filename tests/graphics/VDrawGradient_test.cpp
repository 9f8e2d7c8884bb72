// Gradient brushes (styles 256..277) as fillinLine and fillRect paint them.
// tests/graphics/VDrawGradientOracle_host_test.cpp compares every style with
// an independent computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "graphics/VDraw.h"

namespace {

constexpr uint32_t kA = 0x001F;   // brush colour 1: blue
constexpr uint32_t kB = 0xF800;   // brush colour 2: red
constexpr uint32_t kBg = 0x0821;  // never a blend of the two (green 1)

uint32_t mix(int t, int den) { return CalScaleColor(kA, kB, t, den, 16); }

class GradientTest : public ::testing::Test {
 protected:
  void SetUp() override { use(16, 120, 80); }
  void use(int depth, int w, int h) {
    mem_.init(w, h, depth);
    for (int y = 0; y < h; ++y) mem_.setMemPixel(0, y, depth == 8 ? 0xFF : kBg, w);
    d_ = VDraw();
    d_.pMem = &mem_;
  }
  void brush(BrushStyle style, uint32_t c1 = kA, uint32_t c2 = kB) { d_.brush = VBrush(style, c1, c2); }
  // Every row of ref, each as one span over the reference's width.
  void fillRows(const VRect& ref, int shape) {
    for (int y = ref.y1; y <= ref.y2; ++y) d_.fillinLine(ref.x1, y, ref.width(), ref, shape);
  }
  uint32_t px(int x, int y) const { return mem_.getMemPixel(x, y); }
  std::set<std::pair<int, int>> drawn() const {
    std::set<std::pair<int, int>> s;
    const uint32_t bg = mem_.depth() == 8 ? 0xFF : kBg;
    for (int y = 0; y < mem_.height(); ++y)
      for (int x = 0; x < mem_.width(); ++x)
        if (px(x, y) != bg) s.insert({x, y});
    return s;
  }

  VMemory mem_;
  VDraw d_;
};

TEST_F(GradientTest, RowStylesOneColourPerRow) {
  struct Case {
    BrushStyle style;
    int height;
    int t[11];
    int den;
  };
  // 256 on height 11: v / H. 258 on height 10: min(v, H - 1 - v) / (H / 2).
  const Case cases[] = {{256, 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11},
                        {258, 10, {0, 1, 2, 3, 4, 4, 3, 2, 1, 0}, 5}};
  for (const Case& c : cases) {
    use(16, 120, 80);
    brush(c.style);
    d_.fillRect(3, 4, 25, c.height);
    for (int row = 0; row < c.height; ++row)
      for (int x = 3; x < 28; ++x) ASSERT_EQ(px(x, 4 + row), mix(c.t[row], c.den)) << c.style << " row " << row;
    EXPECT_EQ(px(3, 4), kA) << c.style;
    EXPECT_EQ(drawn().size(), 25u * c.height);
  }
  // Row 10 of 11 with the channels rounded each their own way.
  use(16, 120, 80);
  brush(256);
  d_.fillRect(3, 4, 25, 11);
  EXPECT_EQ(px(10, 14), 0xE002u);
  // The odd style of a pair starts from colour 2.
  brush(257);
  d_.fillRect(3, 4, 25, 11);
  EXPECT_EQ(px(10, 4), kB);
  brush(259);
  d_.fillRect(3, 4, 25, 10);
  EXPECT_EQ(px(10, 4), kB);
  EXPECT_EQ(px(10, 8), CalScaleColor(kB, kA, 4, 5, 16));
}

TEST_F(GradientTest, CornerBandsWhateverTheSpanStarts) {
  use(16, 220, 100);
  const VRect ref = VRect::corners(100, 0, 199, 99);
  struct Case {
    BrushStyle style;
    int row;
    uint32_t at150, at170;  // 150 lies inside the row's band (u <= k = 60), 170 outside
  };
  const Case cases[] = {
      {272, 60, mix(60, 100), mix(70, 100)},  // top-left: row colour, then column colour
      {275, 39, mix(60, 100), mix(70, 100)},  // bottom-left: d = y2 - y = 60
      {274, 60, mix(49, 100), mix(39, 100)},  // bottom-right: (x2 - x) / W, then (H - 1 - d) / H
      {273, 39, mix(49, 100), mix(39, 100)},  // top-right: d = 60
  };
  for (const Case& c : cases)
    for (int start : {0, 100, 130, 150, 160, 161, 165, 170}) {
      SCOPED_TRACE(testing::Message() << c.style << " from column " << start);
      brush(c.style);
      d_.fillinLine(start, c.row, 200 - start, ref, 1);
      if (start <= 150) {
        EXPECT_EQ(px(150, c.row), c.at150);
      }
      EXPECT_EQ(px(170, c.row), c.at170);
      // The band ends at u = k = 60.
      if (start <= 160 && c.style == 272) {
        EXPECT_EQ(px(160, c.row), mix(60, 100));
        EXPECT_EQ(px(161, c.row), mix(61, 100));
      }
    }
}

TEST_F(GradientTest, RadialRings) {
  const VRect square = VRect::corners(0, 0, 40, 40);  // centre (20, 20), W / 2 = 20
  brush(276);
  fillRows(square, 0);
  EXPECT_EQ(px(20, 20), kA);
  for (int y = 0; y <= 40; ++y)
    for (int x = 0; x <= 40; ++x) {
      const int dx = x - 20, dy = y - 20;
      if (dx * dx + dy * dy >= 400) {
        ASSERT_EQ(px(x, y), kB) << x << "," << y;
      }
      // Round rings: mirrored and transposed pixels agree.
      ASSERT_EQ(px(x, y), px(40 - x, y));
      ASSERT_EQ(px(x, y), px(x, 40 - y));
      ASSERT_EQ(px(x, y), px(y, x));
    }
  for (int r = 0; r <= 20; ++r) EXPECT_EQ(px(20 + r, 20), mix(r, 20)) << r;

  // Shape 1: square rings by the larger offset.
  fillRows(square, 1);
  for (int y = 0; y <= 40; ++y)
    for (int x = 0; x <= 40; ++x)
      ASSERT_EQ(px(x, y), mix(2 * std::max(std::abs(x - 20), std::abs(y - 20)), 41)) << x << "," << y;

  // 61 x 31 (centre (30, 15)): elliptical rings reach colour 2 at both
  // axes' ends; rectangular ones are constant along each ring side.
  use(16, 120, 80);
  brush(276);
  const VRect wide = VRect::corners(0, 0, 60, 30);
  fillRows(wide, 0);
  EXPECT_EQ(px(30, 15), kA);
  for (auto [x, y] : {std::pair{0, 15}, {60, 15}, {30, 0}, {30, 30}, {0, 0}}) EXPECT_EQ(px(x, y), kB) << x << "," << y;
  // kx = 4: one row counts as two columns.
  EXPECT_EQ(px(50, 15), mix(20, 30));
  EXPECT_EQ(px(30, 5), mix(20, 30));
  fillRows(wide, 1);
  for (int x = 1; x <= 59; ++x) EXPECT_EQ(px(x, 0), mix(30, 31)) << x;
  for (int y = 0; y <= 30; ++y) EXPECT_EQ(px(0, y), mix(60, 61)) << y;

  // Any other shape paints nothing.
  use(16, 120, 80);
  brush(277);
  fillRows(wide, 2);
  EXPECT_TRUE(drawn().empty());
}

TEST_F(GradientTest, OnePixelReferencesTakeTheStartColour) {
  struct Case {
    BrushStyle style;
    int shape;
    VRect ref;
  };
  const VRect tall = VRect::corners(7, 0, 7, 20), flat = VRect::corners(0, 5, 30, 5);
  const Case cases[] = {
      {258, 1, flat},
      {259, 1, flat},
      {262, 1, tall},
      {263, 1, tall},
      {276, 0, tall},
      {276, 0, flat},
      {277, 0, tall},
      {277, 0, VRect::corners(7, 5, 7, 5)},
      // No width and height at all (the empty rectangle): the start colour too.
      {264, 1, VRect()},
      {272, 1, VRect()},
      {276, 0, VRect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " shape " << c.shape << " on " << c.ref.width() << " x "
                                    << c.ref.height());
    use(16, 120, 80);
    brush(c.style);
    for (int y = 0; y <= 10; ++y) d_.fillinLine(0, y, 31, c.ref, c.shape);
    const uint32_t start = (c.style % 2 == 0) ? kA : kB;
    for (int y = 0; y <= 10; ++y)
      for (int x = 0; x <= 30; ++x) ASSERT_EQ(px(x, y), start) << x << "," << y;
  }
}

TEST_F(GradientTest, SteppedSpansOnEightBits) {
  // Low bytes only: 16 to 240.
  use(8, 120, 20);
  brush(260, 0x1210, 0x34F0);
  const VRect ref = VRect::corners(0, 0, 31, 19);
  d_.fillinLine(0, 0, 60, ref, 1);
  for (int x = 0; x < 32; ++x) {
    EXPECT_NEAR(static_cast<int>(px(x, 0)), static_cast<int>(CalScaleColor(0x10, 0xF0, x, 32, 8)), 1) << x;
    if (x > 0) {
      EXPECT_GE(px(x, 0), px(x - 1, 0));
    }
  }
  for (int x = 32; x < 60; ++x) EXPECT_EQ(px(x, 0), 0xF0u) << "held at colour 2 past the reference: " << x;
  // A span from inside the reference starts at its own column's colour.
  d_.fillinLine(13, 1, 10, ref, 1);
  EXPECT_EQ(px(13, 1), CalScaleColor(0x10, 0xF0, 13, 32, 8));
  EXPECT_EQ(px(12, 1), 0xFFu);

  // 262 on an odd width: forward up to the centre column 16, back after it.
  brush(262, 0x1210, 0x34F0);
  const VRect odd = VRect::corners(0, 0, 32, 19);
  d_.fillinLine(0, 2, 33, odd, 1);
  for (int x = 0; x <= 32; ++x) {
    EXPECT_EQ(px(x, 2), px(32 - x, 2)) << x;
    EXPECT_NEAR(static_cast<int>(px(x, 2)), static_cast<int>(CalScaleColor(0x10, 0xF0, std::min(x, 32 - x), 16, 8)), 1)
        << x;
  }
  EXPECT_EQ(px(16, 2), 0xF0u);
}

TEST_F(GradientTest, SpansClipAndKeepThePenColour) {
  // Every style and both shapes, on a reference beyond the target and on the
  // whole 16-bit range (whose products pass 32 bits).
  for (const VRect& ref : {VRect::corners(-10, -4, 150, 90), VRect::corners(-32768, -32768, 32767, 32767)})
    for (BrushStyle style = 256; style <= 277; ++style)
      for (int shape : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << style << " shape " << shape << " reference x1 " << ref.x1);
        use(16, 120, 80);
        brush(style);
        d_.pen.color = 0x1234;
        d_.fillinLine(-3, 5, 20, ref, shape);   // columns 0..16
        d_.fillinLine(110, 6, 50, ref, shape);  // columns 110..119
        d_.fillinLine(120, 7, 5, ref, shape);   // right of the target
        d_.fillinLine(0, 80, 10, ref, shape);   // below it
        d_.fillinLine(-20, 8, 20, ref, shape);  // nothing left after clipping
        d_.fillinLine(0, -1, 10, ref, shape);
        EXPECT_EQ(d_.pen.color.value, 0x1234u);
        std::set<std::pair<int, int>> want;
        if (style < 276 || shape != 2) {
          for (int x = 0; x <= 16; ++x) want.insert({x, 5});
          for (int x = 110; x < 120; ++x) want.insert({x, 6});
        }
        EXPECT_EQ(drawn(), want);
      }
}

}  // namespace
