// Ellipses, rounded rectangles, arcs, pies, rings, scale ticks and the angle
// helpers of the drawing object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "graphics/VDraw.h"

namespace {

constexpr uint32_t kBg = 0xFFFF;
constexpr uint32_t kPenColour = 0xF800;
constexpr uint32_t kFill = 0x07E0;

using Pixels = std::set<std::pair<int, int>>;

// Euclidean distance of (u, v) from the ellipse of semi-axes a and b centred
// at the origin (robust bisection on the first quadrant).
double distToEllipse(double u, double v, double a, double b) {
  double y0 = std::abs(u), y1 = std::abs(v), e0 = a, e1 = b;
  if (e0 < e1) std::swap(y0, y1), std::swap(e0, e1);
  if (y1 > 0) {
    if (y0 > 0) {
      const double z0 = y0 / e0, z1 = y1 / e1, g = z0 * z0 + z1 * z1 - 1;
      if (g == 0) return 0;
      const double r0 = (e0 / e1) * (e0 / e1), n0 = r0 * z0;
      double s0 = z1 - 1, s1 = g < 0 ? 0 : std::hypot(n0, z1) - 1, s = 0;
      for (int i = 0; i < 200; ++i) {
        s = (s0 + s1) / 2;
        if (s1 - s0 < 1e-9) break;
        const double q0 = n0 / (s + r0), q1 = z1 / (s + 1), gs = q0 * q0 + q1 * q1 - 1;
        if (gs > 0)
          s0 = s;
        else if (gs < 0)
          s1 = s;
        else
          break;
      }
      return std::hypot(r0 * y0 / (s + r0) - y0, y1 / (s + 1) - y1);
    }
    return std::abs(y1 - e1);
  }
  const double numer0 = e0 * y0, denom0 = e0 * e0 - e1 * e1;
  if (numer0 < denom0) {
    const double xde0 = numer0 / denom0;
    return std::hypot(e0 * xde0 - y0, e1 * std::sqrt(1 - xde0 * xde0));
  }
  return std::abs(y0 - e0);
}

// A fresh drawing object on a cleared 16-bit target; the globals it touches
// are put back afterwards.
class DrawExtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedInfo_ = system_info;
    savedGlob_ = glob_append_info;
    savedVersion_ = glob_start_area.version_code;
    use(120, 80);
  }
  void TearDown() override {
    VHeapTest::setRefuseHook(nullptr);
    drawObj = VDraw();
    system_info = savedInfo_;
    glob_append_info = savedGlob_;
    glob_start_area.version_code = savedVersion_;
    VDraw::initPenTemplate();
  }
  void use(int w, int h) {
    mem_.init(w, h, 16);
    for (int y = 0; y < h; ++y) mem_.setMemPixel(0, y, kBg, w);
    system_info.width = w;
    system_info.height = h;
    system_info.bitsPerPixel = 16;
    glob_append_info.setU32(AppendGlobInfo::kColorBits, 16);
    VDraw::initPenTemplate();
    d_ = VDraw();
    d_.pMem = &mem_;
    d_.pen.color = kPenColour;
  }
  void pen(int style, int width, uint32_t colour = kPenColour) {
    d_.pen.style = static_cast<uint8_t>(style);
    d_.pen.style2 = 0;
    d_.pen.width = static_cast<uint16_t>(width);
    d_.pen.color = colour;
  }
  uint32_t px(int x, int y) const { return mem_.getMemPixel(x, y); }
  bool set(int x, int y) const { return x >= 0 && y >= 0 && x < mem_.width() && y < mem_.height() && px(x, y) != kBg; }
  Pixels drawn(uint32_t colour = 0) const {
    Pixels s;
    for (int y = 0; y < mem_.height(); ++y)
      for (int x = 0; x < mem_.width(); ++x)
        if (set(x, y) && (colour == 0 || px(x, y) == colour)) s.insert({x, y});
    return s;
  }
  static Pixels mirrored(const Pixels& s, int cx2, int cy2) {
    Pixels m;
    for (auto [x, y] : s) m.insert({cx2 < 0 ? x : cx2 - x, cy2 < 0 ? y : cy2 - y});
    return m;
  }

  VMemory mem_;
  VDraw d_;
  VSystemInfo savedInfo_;
  AppendGlobInfo savedGlob_;
  int32_t savedVersion_ = 0;
};

// A sweep of odd and even sizes with and without a pen: the picture is
// symmetric about its centre, the outline encloses the fill (no fill pixel
// touches the background), every outline pixel lies within a pixel of the
// true ellipse, and without a pen the fill takes the outline's place.
TEST_F(DrawExtTest, EllipseSweepIsSymmetricClosedAndTrue) {
  constexpr int kSide = 64, ox = 2, oy = 3;
  use(kSide, kSide);
  // Pixel classes of the target: 0 background, 1 fill, 2 outline.
  auto snapshot = [&] {
    std::vector<uint8_t> g(kSide * kSide);
    const auto* p = reinterpret_cast<const uint16_t*>(mem_.data());
    for (size_t i = 0; i < g.size(); ++i) g[i] = p[i] == kBg ? 0 : p[i] == kPenColour ? 2 : 1;
    return g;
  };
  auto clear = [&] {
    for (int y = 0; y < kSide; ++y) mem_.setMemPixel(0, y, kBg, kSide);
  };
  for (int w = 3; w <= 60; ++w)
    for (int h = 3; h <= 60; ++h) {
      const int cx = ox + (w - 1) / 2, cy = oy + (h - 1) / 2;
      const int ai = (w - 1) / 2, bi = (h - 1) / 2;
      const double a = ai, b = bi;
      // An even size draws one pixel smaller.
      const int x2 = ox + 2 * ((w - 1) / 2), y2 = oy + 2 * ((h - 1) / 2);
      // The box and its neighbours lie inside the memory: no bounds to check.
      auto check = [&](const std::vector<uint8_t>& grid, bool withPen) -> ::testing::AssertionResult {
        const uint8_t* const g = grid.data();
        auto at = [g](int x, int y) { return g[y * kSide + x]; };
        int bx1 = kSide, bx2 = -1, by1 = kSide, by2 = -1;
        // Nothing outside the box, then the box itself pixel by pixel.
        int outside = 0;
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x) outside += (x < ox || x > x2 || y < oy || y > y2) && at(x, y) != 0;
        if (outside != 0) return ::testing::AssertionFailure() << "pixels outside the box";
        for (int y = oy; y <= y2; ++y)
          for (int x = ox; x <= x2; ++x) {
            const uint8_t c = at(x, y);
            if (c != at(2 * cx - x, y) || c != at(x, 2 * cy - y))
              return ::testing::AssertionFailure() << "(" << x << ", " << y << ") not mirrored";
            if (c == 0) continue;
            bx1 = std::min(bx1, x), bx2 = std::max(bx2, x), by1 = std::min(by1, y), by2 = std::max(by2, y);
            if (withPen && c == 1 && (!at(x + 1, y) || !at(x - 1, y) || !at(x, y + 1) || !at(x, y - 1)))
              return ::testing::AssertionFailure() << "fill (" << x << ", " << y << ") touches the background";
            // The outline, and without a pen the fill beyond the true
            // ellipse, within a pixel of it.
            const double u = (x - cx) / a, v = (y - cy) / b;
            if ((c == 2 || (!withPen && u * u + v * v > 1)) && distToEllipse(x - cx, y - cy, a, b) > 0.85)
              return ::testing::AssertionFailure() << "(" << x << ", " << y << ") off the ellipse";
          }
        if (bx1 != ox || bx2 != x2 || by1 != oy || by2 != y2)
          return ::testing::AssertionFailure() << "box (" << bx1 << ", " << by1 << ", " << bx2 << ", " << by2
                                               << ") for (" << ox << ", " << oy << ", " << x2 << ", " << y2 << ")";
        return ::testing::AssertionSuccess();
      };
      clear();
      pen(kPenSolid, 1);
      d_.brush = VBrush(kBrushSolid, kFill, 0);
      d_.drawEllipse(ox, oy, w, h, VRect(), 0);
      const std::vector<uint8_t> outlined = snapshot();
      ASSERT_TRUE(check(outlined, true)) << w << " x " << h << " with a pen";
      clear();
      pen(kPenNull, 1);
      d_.drawEllipse(ox, oy, w, h, VRect(), 0);
      const std::vector<uint8_t> bare = snapshot();
      ASSERT_TRUE(check(bare, false)) << w << " x " << h << " without a pen";
      bool holds = true;
      for (size_t i = 0; i < bare.size(); ++i) holds = holds && (outlined[i] != 1 || bare[i] == 1);
      ASSERT_TRUE(holds) << w << " x " << h << ": the bare fill holds the outlined one";
    }
}

TEST_F(DrawExtTest, EllipseLimits) {
  use(40, 40);
  pen(kPenSolid, 1);
  d_.brush = VBrush(kBrushSolid, kFill, 0);
  for (auto [w, h] : {std::pair{2, 20}, {20, 2}, {2, 2}, {1, 30}, {0, 0}, {-5, 10}}) {
    d_.drawEllipse(5, 5, w, h, VRect(), 0);
    EXPECT_TRUE(drawn().empty()) << w << " x " << h;
  }
  // An even size draws one pixel smaller: 5 and 6 both centre on (2, 2)
  // with semi-axes 2.
  d_.brush.style = kBrushHollow;
  d_.drawCircle(0, 0, 5, VRect(), 0);
  const Pixels five = drawn();
  EXPECT_EQ(five,
            (Pixels{{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 4}, {2, 0}, {2, 4}, {3, 0}, {3, 4}, {4, 1}, {4, 2}, {4, 3}}));
  use(40, 40);
  pen(kPenSolid, 1);
  d_.brush.style = kBrushHollow;
  d_.drawCircle(0, 0, 6, VRect(), 0);
  EXPECT_EQ(drawn(), five);
  // Semi-axis b beyond the 4096-row table: refused, never an overrun (the
  // sanitizer watches); 4094 still draws. Without a pen b is one more.
  use(12, 8200);
  pen(kPenSolid, 1);
  d_.brush = VBrush(kBrushSolid, kFill, 0);
  d_.drawEllipse(0, 0, 11, 8191, VRect(), 0);
  EXPECT_TRUE(drawn().empty()) << "b = 4095";
  pen(kPenNull, 1);
  d_.drawEllipse(0, 0, 11, 8189, VRect(), 0);
  EXPECT_TRUE(drawn().empty()) << "b = 4094 + 1 without a pen";
  pen(kPenSolid, 1);
  d_.drawEllipse(0, 0, 11, 8189, VRect(), 0);
  EXPECT_TRUE(set(5, 0) && set(5, 8188) && set(5, 4094)) << "b = 4094";
  use(20, 20);
  pen(kPenSolid, 1);
  d_.drawEllipse(0, 0, 1 << 20, 11, VRect(), 0);
  EXPECT_TRUE(drawn().empty()) << "a beyond 65535";
}

TEST_F(DrawExtTest, TinyCircles) {
  use(10, 10);
  d_.drawTinyCircle(3, 4, 1);
  EXPECT_EQ(drawn(), (Pixels{{3, 4}}));
  d_.drawTinyCircle(-1, 6, 1);
  EXPECT_EQ(drawn().size(), 1u) << "a negative column draws nothing";
  use(10, 10);
  d_.drawTinyCircle(5, 5, 2);
  EXPECT_EQ(drawn(), (Pixels{{5, 5}, {6, 5}, {5, 6}, {6, 6}}));
  use(10, 10);
  d_.drawTinyCircle(-1, 2, 2);
  EXPECT_EQ(drawn(), (Pixels{{0, 2}, {0, 3}})) << "clipped at column 0";
  use(10, 10);
  d_.drawTinyCircle(0, 0, 5);
  VMemory ref = mem_;
  use(10, 10);
  d_.drawEllipse(0, 0, 5, 5, VRect(), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(x, y), ref.getMemPixel(x, y)) << x << ", " << y;
}

// Wide pens stamp along the outline, symmetric for odd widths and inside
// the box; dashed pens run their pattern round the ellipse (a quarter of
// the outline off for style 2, every other pixel for dots).
TEST_F(DrawExtTest, WideAndDashedOutlines) {
  use(80, 80);
  pen(kPenSolid, 1);
  d_.brush.style = kBrushHollow;
  d_.drawEllipse(10, 10, 51, 41, VRect(), 0);
  const size_t solid = drawn().size();
  for (int width : {3, 5, 7}) {
    use(80, 80);
    pen(kPenSolid, width);
    d_.brush.style = kBrushHollow;
    d_.drawEllipse(10, 10, 51, 41, VRect(), 0);
    const Pixels s = drawn();
    EXPECT_EQ(mirrored(s, 2 * 35, -1), s) << width;
    EXPECT_EQ(mirrored(s, -1, 2 * 30), s) << width;
    for (auto [x, y] : s) EXPECT_TRUE(x >= 10 && x <= 60 && y >= 10 && y <= 50) << width;
    EXPECT_TRUE(set(10, 30) && set(60, 30) && set(35, 10) && set(35, 50)) << width << ": the outer edge on the box";
    EXPECT_FALSE(set(10 + width, 30)) << width << ": hollow inside the pen";
  }
  struct Dash {
    int style;
    double share;
  };
  for (const Dash& dash : {Dash{kPenDash, 0.75}, Dash{kPenDot, 0.5}}) {
    use(80, 80);
    pen(dash.style, 1);
    d_.brush.style = kBrushHollow;
    d_.drawEllipse(10, 10, 51, 41, VRect(), 0);
    const Pixels s = drawn();
    EXPECT_NEAR(static_cast<double>(s.size()) / static_cast<double>(solid), dash.share, 0.03) << dash.style;
  }
  // Dots: along the walk of a quadrant every other step is drawn, so on the
  // steep part of the right edge (column 70, rows 41..45 below the centre)
  // the rows alternate.
  use(80, 80);
  pen(kPenDot, 1);
  d_.brush.style = kBrushHollow;
  d_.drawCircle(10, 10, 61, VRect(), 0);
  for (int y = 41; y <= 45; ++y) EXPECT_EQ(set(70, y), y % 2 == 0) << "right edge row " << y;
  // Wide dashes scale with the pen: fewer units than pixels.
  use(80, 80);
  pen(kPenDash, 3);
  d_.brush.style = kBrushHollow;
  d_.drawEllipse(10, 10, 51, 41, VRect(), 0);
  const Pixels wideDash = drawn();
  use(80, 80);
  pen(kPenSolid, 3);
  d_.brush.style = kBrushHollow;
  d_.drawEllipse(10, 10, 51, 41, VRect(), 0);
  const Pixels wideSolid = drawn();
  EXPECT_TRUE(std::includes(wideSolid.begin(), wideSolid.end(), wideDash.begin(), wideDash.end()));
  EXPECT_LT(wideDash.size(), wideSolid.size());
  EXPECT_GT(wideDash.size(), wideSolid.size() / 2);
}

TEST_F(DrawExtTest, RowTables) {
  int table[64];
  for (int r = 1; r <= 50; ++r) {
    VDraw::scanCircle(table, r);
    EXPECT_EQ(table[0], r);
    EXPECT_EQ(table[r], 0);
    for (int k = 0; k <= r; ++k) EXPECT_LE(std::abs(std::hypot(table[k], k) - r), 0.75) << r << " row " << k;
  }
  for (auto [a, b] : {std::pair{1, 1}, {10, 1}, {1, 10}, {20, 5}, {5, 20}, {30, 30}, {60, 3}}) {
    VDraw::scanEllipse(table, a, b);
    EXPECT_EQ(table[0], a) << a << " x " << b;
    EXPECT_EQ(table[b], 0) << a << " x " << b;
    EXPECT_GE(table[b + 1], 0);
    EXPECT_LE(table[b + 1], b + 1);
    for (int k = 1; k <= b; ++k) EXPECT_LE(table[k], table[k - 1]) << a << " x " << b << " row " << k;
  }
}

// Which quadrants around the centre a drawing touches (bit 0 lower right,
// 1 lower left, 2 upper left, 3 upper right), with slack pixels of the
// axes ignored.
int quadrants(const Pixels& s, int cx, int cy, int slack) {
  int q = 0;
  for (auto [x, y] : s) {
    if (std::abs(x - cx) <= slack || std::abs(y - cy) <= slack) continue;
    q |= x > cx ? (y > cy ? 1 : 8) : (y > cy ? 2 : 4);
  }
  return q;
}

// Pies from start clockwise to end, through both paths (a thin pen: the
// polygon of drawArcPie2; a wide dashed pen: the mask of drawArcPie1).
TEST_F(DrawExtTest, PieQuadrants) {
  struct Case {
    int start, end, quadrants;
  };
  const Case cases[] = {{0, 90, 1},         {90, 180, 2},     {180, 270, 4},    {270, 360, 8}, {-90, 0, 8},
                        {90, 0, 2 | 4 | 8}, {45, 135, 1 | 2}, {350, 10, 1 | 8}, {0, 360, 15}};
  for (const Case& c : cases)
    for (int style : {kPenSolid, kPenDash}) {
      SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " style " << style);
      use(60, 60);
      pen(style, style == kPenSolid ? 1 : 3);
      d_.brush = VBrush(kBrushSolid, kFill, 0);
      d_.drawArcPie(VRect(5, 5, 41, 41), c.start, c.end, true);
      const Pixels s = drawn();
      EXPECT_EQ(quadrants(s, 25, 25, style == kPenSolid ? 0 : 1), c.quadrants);
      for (auto [x, y] : s) EXPECT_TRUE(x >= 5 && x <= 45 && y >= 5 && y <= 45) << x << ", " << y;
    }
  // The quarter slice reaches both ends of its arc and the centre.
  use(60, 60);
  pen(kPenSolid, 1);
  d_.brush = VBrush(kBrushSolid, kFill, 0);
  d_.drawArcPie(VRect(5, 5, 41, 41), 0, 90, true);
  EXPECT_TRUE(set(45, 25) && set(25, 45) && set(25, 25) && set(35, 35));
  // 0..360 takes the masking path: the whole ellipse.
  for (int style : {kPenSolid, kPenDash}) {
    use(60, 60);
    pen(style, 1);
    d_.brush = VBrush(kBrushSolid, kFill, 0);
    d_.drawEllipse(5, 5, 41, 41, VRect(), 0);
    const Pixels whole = drawn();
    use(60, 60);
    pen(style, 1);
    d_.brush = VBrush(kBrushSolid, kFill, 0);
    d_.drawArcPie(VRect(5, 5, 41, 41), 0, 360, true);
    EXPECT_EQ(drawn(), whole) << style;
    use(60, 60);
    pen(style, 1);
    d_.brush = VBrush(kBrushSolid, kFill, 0);
    d_.drawArcPie(VRect(5, 5, 41, 41), 30, 30, false);
    EXPECT_EQ(drawn(), whole) << style << ": an arc of no sweep";
  }
  // Arcs keep only the outline between their ends.
  use(60, 60);
  pen(kPenSolid, 1);
  d_.brush.style = kBrushHollow;
  d_.drawArcPie(VRect(5, 5, 41, 41), 0, 90, false);
  const Pixels arc = drawn();
  EXPECT_EQ(quadrants(arc, 25, 25, 0), 1);
  EXPECT_FALSE(set(25, 25)) << "no radii";
  EXPECT_GT(arc.size(), 25u);
}

// A quarter ring of 41 x 41 with the inner 21 x 21 ellipse cut out: its
// straight ends run from the outer ellipse to the inner one, and ring and
// hole share the centre.
TEST_F(DrawExtTest, QuarterRingEndsRunBetweenTheEllipses) {
  use(60, 60);
  pen(kPenSolid, 1, 0x001F);
  d_.brush = VBrush(kBrushSolid, kFill, 0);
  d_.drawArcPie1(VRect(0, 0, 41, 41), 0, 90, true, VSize(21, 21));
  const Pixels s = drawn();
  EXPECT_EQ(quadrants(s, 20, 20, 0), 1);
  for (auto [x, y] : s) {
    EXPECT_TRUE(x >= 20 && x <= 40 && y >= 20 && y <= 40) << x << ", " << y;
    EXPECT_GE(std::hypot(x - 20, y - 20), 10 - 0.5) << x << ", " << y << " inside the hole";
  }
  // The ends: pen pixels along both axes from the hole to the outer edge.
  for (int r = 11; r <= 20; ++r) {
    EXPECT_EQ(px(20, 20 + r), 0x001Fu) << "end at 90, radius " << r;
    EXPECT_EQ(px(20 + r, 20), 0x001Fu) << "end at 0, radius " << r;
  }
  for (int r = 0; r <= 9; ++r) EXPECT_FALSE(set(20, 20 + r) || set(20 + r, 20)) << "hole at radius " << r;
  EXPECT_EQ(px(28, 28), kFill);
  // The whole ring is symmetric top to bottom (its radii lie on row 20).
  use(60, 60);
  pen(kPenSolid, 1, 0x001F);
  d_.brush = VBrush(kBrushSolid, kFill, 0);
  d_.drawArcPie1(VRect(0, 0, 41, 41), 0, 360, true, VSize(21, 21));
  const Pixels ring = drawn();
  EXPECT_EQ(mirrored(ring, -1, 40), ring);
  EXPECT_FALSE(set(20, 20) || set(20, 12) || set(20, 28));
  EXPECT_TRUE(set(20, 0) && set(20, 40) && set(20, 9) && set(20, 31));
  // Without an inner size both radii meet at the centre.
  use(60, 60);
  pen(kPenSolid, 1, 0x001F);
  d_.brush = VBrush(kBrushSolid, kFill, 0);
  d_.drawArcPie1(VRect(0, 0, 41, 41), 0, 90, true, VSize(0, 0));
  for (int r = 0; r <= 20; ++r) EXPECT_TRUE(px(20, 20 + r) == 0x001F && px(20 + r, 20) == 0x001F) << r;
}

// A pie of half width 300: the 32-bit square root of step 6 overflows there.
// Its radii end on the ellipse within a pixel of a double computation, and
// so do the ends of a ring whose hole is 401 wide.
TEST_F(DrawExtTest, LargePieRadiiEndOnTheEllipse) {
  use(640, 420);
  const VRect box(10, 10, 601, 401);  // a = 300, b = 200
  const double cx = 310, cy = 210;
  struct Case {
    int start, end;
    VSize inner;
  };
  for (const Case& c : {Case{30, 120, VSize(0, 0)}, Case{200, 330, VSize(0, 0)}, Case{30, 120, VSize(401, 261)}}) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " inner " << c.inner.width);
    use(640, 420);
    pen(kPenSolid, 3);
    d_.brush.style = kBrushHollow;
    d_.drawArcPie1(box, c.start, c.end, true, c.inner);
    for (int angle : {c.start, c.end}) {
      // The ray through the box point that the routine aims at.
      VPoint p;
      VDraw::calCrossPoint(300, 200, angle, p);
      const double len = std::hypot(p.x, p.y), ux = p.x / len, uy = p.y / len;
      auto along = [&](double ao, double bo) { return ao * bo / std::hypot(uy * ao, ux * bo); };
      const double outer = along(299, 199);
      const double inner = c.inner.width > 0 ? along(c.inner.width / 2.0, c.inner.height / 2.0) : 0;
      auto onRay = [&](double r) {
        return set(static_cast<int>(std::lround(cx + r * ux)), static_cast<int>(std::lround(cy + r * uy)));
      };
      for (double r = inner + 2; r <= outer - 1; r += 1) EXPECT_TRUE(onRay(r)) << angle << " at " << r;
      for (double r = outer + 2; r <= outer + 40; r += 1) EXPECT_FALSE(onRay(r)) << angle << " beyond, at " << r;
      for (double r = 3; r <= inner - 2; r += 1) EXPECT_FALSE(onRay(r)) << angle << " in the hole, at " << r;
    }
  }
}

TEST_F(DrawExtTest, CurveScaleTicks) {
  struct Case {
    int start, end;
    std::vector<int> majors, minors;
  };
  const Case cases[] = {
      {0, 360, {0, 90, 180, 270}, {45, 135, 225, 315}},
      {0, 180, {0, 60, 120, 180}, {30, 90, 150}},
      {90, 90, {90, 180, 270, 0}, {135, 225, 315, 45}},  // no sweep: a full circle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
    use(220, 220);
    pen(kPenSolid, 1);
    VArc arc;
    arc.start = static_cast<int16_t>(c.start);
    arc.end = static_cast<int16_t>(c.end);
    d_.drawCurveScale(VRect(10, 10, 201, 201), arc, 4, 20, 1, 1, 10, 1, false);
    // Radius 95 crosses every tick, radius 85 only the majors.
    auto hit = [&](double deg, double r) {
      const double t = deg * std::numbers::pi / 180;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (set(static_cast<int>(std::lround(110 + r * std::cos(t))) + dx,
                  static_cast<int>(std::lround(110 + r * std::sin(t))) + dy))
            return true;
      return false;
    };
    std::vector<int> all = c.majors;
    all.insert(all.end(), c.minors.begin(), c.minors.end());
    for (int t : c.majors) EXPECT_TRUE(hit(t, 85)) << "major " << t;
    for (int t : c.minors) EXPECT_TRUE(hit(t, 95) && !hit(t, 85)) << "minor " << t;
    for (int deg = 0; deg < 360; ++deg) {
      bool near = false;
      for (int t : all) near = near || std::abs(((deg - t) % 360 + 540) % 360 - 180) <= 4;
      EXPECT_TRUE(near || !hit(deg, 95)) << "nothing at " << deg;
    }
  }
  // Widths per kind; the pen keeps the last one; withArc draws the arc with
  // a hollow brush and leaves it so.
  use(220, 220);
  pen(kPenSolid, 1);
  d_.brush = VBrush(kBrushSolid, kFill, 0);
  VArc half;
  half.start = 0;
  half.end = 180;
  d_.drawCurveScale(VRect(10, 10, 201, 201), half, 4, 20, 3, 1, 10, 1, true);
  EXPECT_EQ(d_.pen.width, 3) << "the last tick is major";
  EXPECT_EQ(d_.brush.style, kBrushHollow);
  EXPECT_TRUE(set(110, 210) && !set(110, 10)) << "the lower half arc";
  EXPECT_TRUE(set(110 + 85, 109) && set(110 + 85, 111)) << "a wide major at 0";
  EXPECT_FALSE(drawn(kFill).size()) << "nothing filled";
  use(40, 40);
  pen(kPenSolid, 1);
  for (auto [majors, minors] : {std::pair{0, 1}, {-1, 1}, {4, -1}, {1 << 20, 1 << 20}}) {
    d_.drawCurveScale(VRect(0, 0, 30, 30), half, majors, 5, 1, minors, 3, 1, false);
    EXPECT_TRUE(drawn().empty()) << majors << " majors, " << minors << " minors";
  }
}

TEST_F(DrawExtTest, AngleHelpers) {
  float out[2];
  struct Point {
    int angle, w, h;
    float x, y;
  };
  for (const Point& p : {Point{90, 40, 20, 0, 10}, Point{180, 40, 20, -20, 0}, Point{0, 40, 20, 20, 0},
                         Point{360, 40, 20, 20, 0}, Point{270, 40, 20, 0, -10}, Point{-90, 40, 20, 0, -10},
                         Point{45, 40, 40, 14.142f, 14.142f}, Point{30, 0, 20, 0, 0}, Point{30, 20, -1, 0, 0}}) {
    VDraw::CvtAngle2Coord(p.angle, p.w, p.h, out);
    EXPECT_NEAR(out[0], p.x, 0.01) << p.angle << " on " << p.w << " x " << p.h;
    EXPECT_NEAR(out[1], p.y, 0.01) << p.angle << " on " << p.w << " x " << p.h;
  }
  for (int angle = 0; angle < 360; ++angle) {
    VDraw::CvtAngle2Coord(angle, 300, 100, out);
    const double q = std::pow(out[0] / 150.0, 2) + std::pow(out[1] / 50.0, 2);
    EXPECT_NEAR(q, 1.0, 0.002) << angle << " lies on the ellipse";
    const double t = std::atan2(out[1], out[0]) * 180 / std::numbers::pi;
    EXPECT_NEAR(std::fmod(t + 360 - angle + 180, 360) - 180, 0, 0.05) << angle << " on its ray";
    VDraw::CvtAngle2Coord(angle, 100, 100, out);
    EXPECT_EQ(VDraw::CvtCoord2Angle(out, 100, 100), angle == 0 ? 0 : angle) << "round trip on a circle";
  }
  const float left[2] = {-5, 0}, right[2] = {5, 0}, beyond[2] = {80, 1}, below[2] = {5, 1};
  EXPECT_EQ(VDraw::CvtCoord2Angle(left, 10, 10), 180);
  EXPECT_EQ(VDraw::CvtCoord2Angle(right, 10, 10), 0);
  EXPECT_EQ(VDraw::CvtCoord2Angle(beyond, 10, 10), 0) << "held to the ellipse";
  EXPECT_EQ(VDraw::CvtCoord2Angle(below, 0, 10), 90) << "no width";

  struct Cross {
    int a, b, angle, side;
    VPoint at;
  };
  for (const Cross& c :
       {Cross{10, 10, 45, 0, {10, 10}}, Cross{10, 10, 0, 0, {10, 0}}, Cross{10, 10, 90, 1, {0, 10}},
        Cross{10, 10, 46, 1, {10, 10}}, Cross{10, 10, 135, 1, {-9, 10}}, Cross{10, 10, 180, 2, {-10, 0}},
        Cross{10, 10, 270, 3, {0, -10}}, Cross{10, 10, 315, 3, {10, -10}}, Cross{10, 10, 316, 0, {10, -9}},
        Cross{10, 10, -90, 3, {0, -10}}, Cross{10, 10, 405, 0, {10, 10}}, Cross{300, 200, 30, 0, {300, 173}},
        Cross{300, 200, 120, 1, {-114, 200}}, Cross{10, 0, 180, 1, {0, 0}}, Cross{0, 10, 0, 0, {0, 0}}}) {
    VPoint p;
    EXPECT_EQ(VDraw::calCrossPoint(c.a, c.b, c.angle, p), c.side) << c.a << " x " << c.b << " at " << c.angle;
    EXPECT_EQ(p, c.at) << c.a << " x " << c.b << " at " << c.angle << ": (" << p.x << ", " << p.y << ")";
  }
}

// The scratch memories of rounded rectangles and of the masking path: too
// large or refused, nothing is drawn and the caller's pen, brush and target
// stay; otherwise the caller's brush comes back too.
bool refuseAll(size_t) { return true; }

TEST_F(DrawExtTest, RoundRectAndScratchFailures) {
  use(80, 60);
  pen(kPenSolid, 1, 0x001F);
  d_.brush = VBrush(kBrushSolid, kFill, 0);
  d_.drawRoundRect(VRect(5, 5, 60, 40), 10);
  const Pixels s = drawn();
  EXPECT_EQ(mirrored(s, 2 * 5 + 59, -1), s);
  EXPECT_EQ(mirrored(s, -1, 2 * 5 + 39), s);
  EXPECT_FALSE(set(5, 5) || set(64, 44)) << "corners cut";
  EXPECT_EQ(px(35, 5), 0x001Fu);
  EXPECT_EQ(px(5, 25), 0x001Fu);
  EXPECT_EQ(px(35, 25), kFill);
  EXPECT_EQ(px(8, 8), 0x001Fu) << "on the corner arc";
  EXPECT_EQ(d_.brush, VBrush(kBrushSolid, kFill, 0));
  // The developer's call: a hollow brush erases inside the scratch and is
  // the caller's hollow brush again afterwards.
  use(80, 60);
  mem_.setMemPixel(35, 25, 0x1234);
  pen(kPenSolid, 1, 0x001F);
  d_.brush = VBrush(kBrushHollow, 0x5555, 0x6666);
  d_.drawRoundRect(VRect(5, 5, 60, 40), 10);
  EXPECT_EQ(d_.brush, VBrush(kBrushHollow, 0x5555, 0x6666));
  EXPECT_EQ(px(35, 25), 0x1234u) << "the erased inside is transparent";
  EXPECT_EQ(px(35, 5), 0x001Fu);
  EXPECT_EQ(px(8, 8), 0x001Fu);
  EXPECT_EQ(px(10, 10), kBg) << "the inner part of the corner circle is erased";

  auto unchanged = [&](const char* what, auto draw, bool refused = false) {
    use(80, 60);
    pen(kPenDash, 3, 0x001F);
    d_.brush = VBrush(kBrushSolid, kFill, 0);
    d_.phase = 7;
    if (refused) VHeapTest::setRefuseHook(refuseAll);
    draw();
    VHeapTest::setRefuseHook(nullptr);
    EXPECT_TRUE(drawn().empty()) << what;
    EXPECT_EQ(d_.pMem, &mem_) << what;
    EXPECT_EQ(d_.brush, VBrush(kBrushSolid, kFill, 0)) << what;
    EXPECT_EQ(d_.pen.style, kPenDash) << what;
    EXPECT_EQ(d_.pen.width, 3) << what;
    EXPECT_EQ(d_.phase, 7u) << what;
  };
  const VRect wide = VRect::corners(-20000, 0, 20000, 30), tall = VRect::corners(0, -20000, 30, 20000);
  unchanged("round rect wider than 16 bits", [&] { d_.drawRoundRect(wide, 5); });
  unchanged("round rect taller than 16 bits", [&] { d_.drawRoundRect(tall, 5); });
  unchanged("ring wider than 16 bits", [&] { d_.drawArcPie1(wide, 0, 90, true, VSize()); });
  unchanged("ring taller than 16 bits", [&] { d_.drawArcPie1(tall, 0, 90, true, VSize()); });
  // Within 16 bits, but past the scratch bound (16 Mi pixels).
  const VRect huge = VRect::corners(-16000, -16000, 16000, 16000);
  unchanged("round rect past the scratch bound", [&] { d_.drawRoundRect(huge, 5); });
  unchanged("ring past the scratch bound", [&] { d_.drawArcPie1(huge, 0, 90, true, VSize()); });
  unchanged(
      "round rect refused", [&] { d_.drawRoundRect(VRect(5, 5, 60, 40), 10); }, true);
  unchanged(
      "ring refused", [&] { d_.drawArcPie1(VRect(5, 5, 41, 41), 0, 90, true, VSize(21, 21)); }, true);
  unchanged(
      "thin pie refused",
      [&] {
        d_.pen.style = kPenSolid;
        d_.drawArcPie2(VRect(5, 5, 41, 41), 0, 90);
        d_.pen.style = kPenDash;
      },
      true);
  // A null target draws nothing anywhere.
  d_.pMem = nullptr;
  d_.drawRoundRect(VRect(5, 5, 60, 40), 10);
  d_.drawArcPie1(VRect(5, 5, 41, 41), 0, 90, true, VSize(21, 21));
  d_.drawEllipse(5, 5, 41, 41, VRect(), 0);
  EXPECT_EQ(d_.pMem, nullptr);
}

// The forbidden-operation sign now has its ring: pen width 2 in the sign
// colour round the box, hollow inside, the bar across.
TEST_F(DrawExtTest, ForbidSignRing) {
  use(60, 60);
  glob_start_area.version_code = 25;
  d_.drawForbidSign(VRect::corners(0, 0, 59, 59));
  const Pixels ring = drawn(0xF800);
  // An even size draws one pixel smaller, and the 2-pixel stamps hang to
  // the upper left of the outline: the ring spans 0..57.
  EXPECT_TRUE(set(0, 29) && set(57, 29) && set(29, 0) && set(29, 57)) << "the ring on the box";
  EXPECT_TRUE(set(1, 29) && set(29, 1) && set(56, 29) && set(29, 56)) << "two pixels wide";
  EXPECT_FALSE(set(58, 29) || set(29, 58));
  EXPECT_FALSE(set(3, 29) || set(45, 15) || set(15, 45)) << "hollow";
  EXPECT_TRUE(set(30, 30)) << "the bar";
  EXPECT_EQ(ring, drawn()) << "all in the sign colour";
  size_t onRing = 0;
  for (auto [x, y] : ring) onRing += std::abs(std::hypot(x - 29, y - 29) - 28.5) <= 1.5;
  EXPECT_GT(onRing, 300u);
}

}  // namespace
