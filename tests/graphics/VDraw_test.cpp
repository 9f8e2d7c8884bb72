/*
 * Draws pen lines, rectangles, frames, arrows, dots, grids and brush fills into a small in-memory
 * target and reads the pixels back to pin down exactly which ones change and to which colour. The
 * fixture's use() clears the target, matches the global depth settings to it, remakes the pen
 * stamps and starts a fresh drawing object, so pens and brushes have to be set after it. Tests
 * then call one drawing routine and compare single pixels, or the set of pixels that no longer
 * hold the background. Several also check what a routine leaves behind in the pen, brush, dash
 * phase and current point, since later drawing carries on from there.
 */
#include "graphics/VDraw.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "graphics/VPolygon.h"

namespace {

// Background of 16-bit targets. An 8-bit target holds 0xFF instead, so comparisons have to pick
// the value by depth, as set() does.
constexpr uint32_t kBg = 0xFFFF;

// A fresh drawing object on a cleared target, the stamps made at the
// target's depth; the globals it touches are put back afterwards.
class DrawTest : public ::testing::Test {
 protected:
  // The globals have to be saved before use() runs, because use() overwrites the screen size, the
  // depth and the project's colour bits.
  void SetUp() override {
    savedInfo_ = system_info;
    savedGlob_ = glob_append_info;
    savedVersion_ = glob_start_area.version_code;
    use(16, 120, 80);
  }
  void TearDown() override {
    drawObj = VDraw();
    system_info = savedInfo_;
    glob_append_info = savedGlob_;
    glob_start_area.version_code = savedVersion_;
    // Runs last, once the saved settings are back, so the shared stamps do not stay at the depth
    // of the test that just ended.
    VDraw::initPenTemplate();
  }
  // Can be called again inside a test to start over on an empty target. It replaces the drawing
  // object, so a pen, brush or phase set earlier is lost and must be set again afterwards.
  void use(int depth, int w, int h) {
    mem_.init(w, h, depth);
    // One call fills a whole row: the last argument is the run length in pixels.
    for (int y = 0; y < h; ++y) mem_.setMemPixel(0, y, depth == 8 ? 0xFF : kBg, w);
    system_info.width = w;
    system_info.height = h;
    system_info.bitsPerPixel = depth;
    glob_append_info.setU32(AppendGlobInfo::kColorBits, static_cast<uint32_t>(depth));
    // Has to follow the depth settings above and come before any drawing, since wide pens draw
    // with these stamps.
    VDraw::initPenTemplate();
    d_ = VDraw();
    d_.pMem = &mem_;
    d_.pen.color = 0xF800;
  }
  // Sets the three pen fields only; brush, dash phase and current point stay as they were.
  void pen(int style, int width, uint32_t colour = 0xF800) {
    d_.pen.style = static_cast<uint8_t>(style);
    d_.pen.width = static_cast<uint16_t>(width);
    d_.pen.color = colour;
  }
  uint32_t px(int x, int y) const { return mem_.getMemPixel(x, y); }
  // A pixel counts as drawn when it differs from the background, so something painted in the
  // background colour goes unseen here. Tests that expect such a colour compare px() directly.
  bool set(int x, int y) const { return px(x, y) != (mem_.depth() == 8 ? 0xFFu : kBg); }
  std::set<std::pair<int, int>> drawn() const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < mem_.height(); ++y)
      for (int x = 0; x < mem_.width(); ++x)
        if (set(x, y)) s.insert({x, y});
    return s;
  }
  std::vector<int> xsOnRow(int y) const {
    std::vector<int> v;
    for (int x = 0; x < mem_.width(); ++x)
      if (set(x, y)) v.push_back(x);
    return v;
  }
  std::set<int> rowsDrawn() const {
    std::set<int> r;
    for (auto& p : drawn()) r.insert(p.second);
    return r;
  }

  // The drawing object holds a pointer to this memory, so both live side by side in the fixture
  // and use() refills it in place.
  VMemory mem_;
  VDraw d_;
  VSystemInfo savedInfo_;
  AppendGlobInfo savedGlob_;
  int32_t savedVersion_ = 0;
};

TEST_F(DrawTest, PenStyleZeroDrawsNoLineButDrawRectStillFills) {
  pen(0, 1);
  d_.drawLine(0, 0, 50, 30);
  d_.drawLine(0, 5, 50, 5);
  const VPoint pts[3] = {{1, 1}, {40, 2}, {20, 30}};
  d_.drawPolyline(pts, 3, true);
  EXPECT_TRUE(drawn().empty());
  d_.brush = VBrush(kBrushSolid, 0x001F, 0);
  d_.drawRect(10, 10, 8, 6);
  // The rectangle is 8 x 6, so 7 x 5 = 35 pixels are filled. The outline's share is left out of
  // the fill even though pen style 0 draws no outline.
  EXPECT_EQ(drawn().size(), 7u * 5u) << "width 1: the interior is (w - 1) x (h - 1)";
}

// A step k is on unless (phase + k) % 4 is 3. From phase 1 that switches off k = 2 and k = 6,
// which leaves 0, 1, 3, 4, 5 and 7.
TEST_F(DrawTest, ThinDashPhaseOnEveryKindOfLine) {
  // Style 2 (3 on, 1 off) over 8 steps from phase 0 and from phase 1.
  struct Case {
    const char* kind;
    int x1, y1, x2, y2;
  };
  const Case cases[] = {{"horizontal", 0, 5, 7, 5}, {"vertical", 5, 0, 5, 7}, {"sloped", 0, 0, 7, 7}};
  const std::pair<uint32_t, std::vector<int>> phases[] = {{0, {0, 1, 2, 4, 5, 6}}, {1, {0, 1, 3, 4, 5, 7}}};
  for (const Case& c : cases)
    for (const auto& [phase, steps] : phases) {
      use(16, 20, 20);
      pen(kPenDash, 1);
      d_.phase = phase;
      d_.drawLine(c.x1, c.y1, c.x2, c.y2);
      std::vector<int> got;
      for (int k = 0; k < 8; ++k) {
        // Only an axis on which the line moves advances with k, so the same loop walks the
        // horizontal, the vertical and the diagonal line.
        const int x = c.x1 + (c.x2 > c.x1 ? k : 0), y = c.y1 + (c.y2 > c.y1 ? k : 0);
        if (set(x, y)) got.push_back(k);
      }
      EXPECT_EQ(got, steps) << c.kind << " from phase " << phase;
      // Eight pixels advance the phase by seven. The end pixel keeps its phase so that a joined
      // segment can start on it without shifting the pattern.
      EXPECT_EQ(d_.phase, phase + 7) << c.kind << ": no advance after the last pixel";
    }
}

TEST_F(DrawTest, JoinedDashedSegmentsShareTheEndPointPhase) {
  pen(kPenDot, 1);  // on at even phases
  d_.phase = 1;
  d_.moveTo(0, 0);
  // Column x has phase x + 1, so the even phases fall on columns 1, 3 and 5.
  d_.lineTo(5, 0);  // phases 1..6
  EXPECT_EQ(d_.phase, 6u);
  d_.lineTo(5, 5);  // phases 6..11: the shared end point starts it
  EXPECT_EQ(xsOnRow(0), (std::vector<int>{1, 3, 5}));
  // Row y has phase 6 + y, so even rows are on. The shared corner (5, 0) gets phase 6 from both
  // segments, and the two agree on it.
  for (int y = 1; y <= 5; ++y) EXPECT_EQ(set(5, y), y % 2 == 0) << y;
  EXPECT_EQ(d_.curPoint, VPoint(5, 5));
}

TEST_F(DrawTest, WideSolidHorizontalLineRowsAndCaps) {
  pen(kPenSolid, 4);
  d_.drawHorizontalLine(20, 40, 10);
  // An even width has no middle row: width 4 at y = 10 covers y - 2 to y + 1, one row more above
  // the line than below it.
  EXPECT_EQ(rowsDrawn(), (std::set<int>{8, 9, 10, 11}));
  // Round caps: the width-4 stamp at (18, 8) reaches column 18 on its middle rows only.
  EXPECT_TRUE(set(18, 9) && set(18, 10) && set(19, 8));
  EXPECT_FALSE(set(18, 8) || set(17, 9));
  // The right cap is the same stamp placed at column 38, so it ends at column 41 and is again
  // narrower on its outer rows.
  EXPECT_TRUE(set(41, 9) && !set(41, 8) && !set(42, 9));

  use(16, 120, 80);
  pen(kPenSolid, 2);
  d_.drawHorizontalLine(20, 40, 10);
  EXPECT_EQ(rowsDrawn(), (std::set<int>{9, 10}));
  EXPECT_EQ(xsOnRow(9).front(), 20);  // no caps
  EXPECT_EQ(xsOnRow(9).back(), 40);
}

// Width 0 depends on style and direction: solid horizontal and vertical lines vanish, while solid
// sloped lines and dotted lines come out one pixel wide.
TEST_F(DrawTest, WidthZeroPens) {
  pen(kPenSolid, 0);
  d_.drawLine(0, 5, 50, 5);
  d_.drawLine(5, 0, 5, 50);
  EXPECT_TRUE(drawn().empty()) << "solid width 0 draws no horizontal or vertical line";
  d_.drawLine(0, 0, 10, 5);
  EXPECT_EQ(drawn().size(), 11u) << "a one-pixel sloped line";

  // All three lines have 24 steps, 0 to 23, and a dot on every second one gives 12 pixels.
  for (auto [x1, y1, x2, y2] : {std::tuple{0, 5, 23, 5}, {5, 0, 5, 23}, {0, 0, 23, 11}}) {
    use(16, 40, 40);
    pen(kPenDot, 0);
    d_.drawLine(x1, y1, x2, y2);
    EXPECT_EQ(drawn().size(), 12u) << "one-pixel dots every other step";
  }
}

TEST_F(DrawTest, DrawRectOutlineStaysInside) {
  struct Case {
    int width, lo, hi;  // outline centre lines
  };
  // The centre lines move inwards so that the stroke fits in 0 to 9. Width 3 covers one pixel on
  // both sides, so 1 and 8 give rows 0-2 and 7-9. Width 2 covers the centre and the one before it,
  // so 1 and 9 give 0-1 and 8-9.
  for (const Case& c : {Case{3, 1, 8}, Case{2, 1, 9}, Case{1, 0, 9}}) {
    use(16, 30, 30);
    pen(kPenSolid, c.width);
    d_.brush.style = kBrushHollow;
    d_.drawRect(0, 0, 10, 10);
    const auto pts = drawn();
    // Start values outside the 30 x 30 target, so the first drawn pixel replaces them; if nothing
    // were drawn, the checks below would fail.
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (auto [x, y] : pts) {
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    EXPECT_EQ(minX, 0) << c.width;
    EXPECT_EQ(maxX, 9) << c.width;
    EXPECT_EQ(minY, 0) << c.width;
    EXPECT_EQ(maxY, 9) << c.width;
    // The centre lines of the outline: rows/columns lo and hi are solid along the middle.
    for (int k = 3; k <= 6; ++k) {
      EXPECT_TRUE(set(c.lo, k) && set(c.hi, k) && set(k, c.lo) && set(k, c.hi)) << c.width << " at " << k;
    }
    EXPECT_FALSE(set(5, 5)) << c.width << ": interior stays clear";
    // Where the outline ends matters to callers that go on with lineTo(), which starts from the
    // current point.
    EXPECT_EQ(d_.curPoint, VPoint(c.lo, c.hi)) << "back at the bottom-left corner";
  }
}

TEST_F(DrawTest, FillinLineClipsAtColumnZero) {
  d_.brush = VBrush(kBrushSolid, 0x001F, 0);
  // Ten pixels from column -5 end at column 4, so the clipped half must shorten the run and not
  // shift it to the right.
  d_.fillinLine(-5, 3, 10, VRect(), 1);
  EXPECT_EQ(xsOnRow(3), (std::vector<int>{0, 1, 2, 3, 4}));
  d_.fillinLine(-10, 4, 10, VRect(), 1);
  d_.fillinLine(3, -1, 10, VRect(), 1);
  // The two later calls add nothing: a run from -10 ends at column -1, and row -1 is above the
  // target.
  EXPECT_EQ(drawn().size(), 5u);
}

// The pattern is tied to the target's columns and not to the start of the span, so neighbouring
// spans join without a seam. Set bits take the brush's second colour, clear bits the first.
TEST_F(DrawTest, PatternSpansTakeTheBitOfTheirColumn) {
  // dense1 row 4 is 0x08080808: bit 3 (and 11, 19, ...) set.
  d_.brush = VBrush(2, 0x0001, 0x07E0);
  // The starts cover an aligned one, two inside a byte of the pattern, and 31 and 33 on either
  // side of a 32-bit word boundary.
  for (int start : {0, 3, 5, 31, 33}) {
    use(16, 120, 10);
    // Needed again on each pass, because use() has just replaced the drawing object and its brush.
    d_.brush = VBrush(2, 0x0001, 0x07E0);
    d_.fillinLine(start, 4, 100 - start, VRect(), 1);
    for (int x = start; x < 100; ++x) EXPECT_EQ(px(x, 4), x % 8 == 3 ? 0x07E0u : 0x0001u) << start << " " << x;
    // The span ends before start + length, here 100, so that column keeps the background.
    EXPECT_EQ(px(100, 4), kBg);
  }
}

TEST_F(DrawTest, PatternTableMatchesTheEightByEightTiles) {
  // The 8-pixel rows of styles 2..27 (bit 0 leftmost).
  static const uint8_t kRows[26][8] = {
      {0x80, 0, 0, 0, 0x08, 0, 0, 0},                    // dense1
      {0x80, 0, 0x08, 0, 0x80, 0, 0x08, 0},              // dense2
      {0x88, 0, 0x22, 0, 0x88, 0, 0x22, 0},              // dense3
      {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},  // dense4
      {0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55},  // cross1
      {0x15, 0xAA, 0x55, 0xAA, 0x51, 0xAA, 0x55, 0xAA},  // cross2
      {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},  // cross3
      {0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD, 0xAA},  // cross4
      {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD},  // dense8
      {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF},  // dense7
      {0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF},  // dense6
      {0x7F, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF},  // dense5
      {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},  // rightdiag1
      {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},  // leftdiag1
      {0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99, 0x33},  // rightdiag2
      {0x99, 0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33},  // leftdiag2
      {0x38, 0x70, 0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C},  // rightdiag3
      {0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83, 0xC1, 0xE0},  // leftdiag3
      {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11},  // vert1
      {0, 0, 0, 0xFF, 0, 0, 0, 0xFF},                    // horiz1
      {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55},  // vert2
      {0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF},              // horiz2
      {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33},  // vert3
      {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF},              // horiz3
      {0x20, 0x10, 0x08, 0x04, 0x06, 0x09, 0x90, 0x60},  // skewblock1
      {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},  // vertblock1
  };
  for (int style = 2; style <= 27; ++style) {
    use(8, 8, 8);
    // Colours 10 and 200 both differ from the 8-bit background 0xFF, so an unpainted pixel cannot
    // pass for either of them.
    d_.brush = VBrush(static_cast<BrushStyle>(style), 10, 200);
    d_.fillRect(0, 0, 8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(px(x, y), (kRows[style - 2][y] >> x) & 1 ? 200u : 10u)
            << "style " << style << " (" << x << ", " << y << ")";
    // Multiplying by 0x01010101 repeats the row byte in all four bytes of the word: 0x08 becomes
    // 0x08080808. A table entry therefore covers 32 columns.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pat_tbl[style][y], kRows[style - 2][y] * 0x01010101u) << style;
  }
  // These styles have no pattern rows, so code that indexes the table must check for null first.
  for (int style : {0, 1, 28, 29, 30, 31}) EXPECT_EQ(pat_tbl[style], nullptr) << style;
}

// The border is two rings wide, an outer one at 0 and 19 and an inner one at 1 and 18. As an
// example of a 16-bit shade, red 248 * 19 / 20 is 235, which keeps its top five bits as 29, the
// red part of 0xEF7D.
TEST_F(DrawTest, Draw3DRectShades) {
  struct Case {
    int depth;
    uint32_t colour, face, light0, light1, dark0, dark1;
  };
  const Case cases[] = {
      {8, 200, 160, 200, 190, 30, 60},
      // Above 0xFF on 8 bits: the shades come from the low byte, which is all the target keeps.
      {8, 0x1C8, 160, 200, 190, 30, 60},
      // 16-bit shades per channel: 19/20, 12/20 and 13/20, 4/5 of (248, 252, 248).
      {16, 0xFFFF, 0xC658, 0xFFFF, 0xEF7D, 0x94B2, 0xA514},
  };
  for (const Case& c : cases)
    for (int style : {0, 1}) {
      use(c.depth, 40, 40);
      // Deliberately unusual pen and brush values, so that the checks at the end can tell a real
      // restore from a reset to defaults.
      pen(kPenDash, 5, 0x1234);
      d_.brush = VBrush(7, 3, 4);
      d_.draw3DRect(VRect::corners(0, 0, 19, 19), c.colour, style);
      // Style 0 puts the light shades at the top and left and the dark ones at the bottom and
      // right; style 1 swaps them.
      const uint32_t topOuter = style == 0 ? c.light0 : c.dark0, topInner = style == 0 ? c.light1 : c.dark1;
      const uint32_t botOuter = style == 0 ? c.dark0 : c.light0, botInner = style == 0 ? c.dark1 : c.light1;
      EXPECT_EQ(px(10, 10), c.face) << c.depth << " style " << style;
      EXPECT_EQ(px(10, 0), topOuter) << c.depth << " style " << style;
      EXPECT_EQ(px(0, 10), topOuter);
      EXPECT_EQ(px(10, 1), topInner);
      EXPECT_EQ(px(1, 10), topInner);
      EXPECT_EQ(px(10, 19), botOuter);
      EXPECT_EQ(px(19, 10), botOuter);
      EXPECT_EQ(px(10, 18), botInner);
      EXPECT_EQ(px(18, 10), botInner);
      EXPECT_FALSE(set(20, 10) || set(10, 20));
      EXPECT_EQ(d_.pen.style, kPenDash) << "pen restored";
      EXPECT_EQ(d_.pen.width, 5);
      EXPECT_EQ(d_.pen.color.value, 0x1234u);
      EXPECT_EQ(d_.brush, VBrush(7, 3, 4)) << "brush restored";
    }
}

TEST_F(DrawTest, DrawFrameDepthsAndShades) {
  // 8-bit project: s[i] = i * (200 / d); ring 0 is s[d] top-left, s[1] bottom-right.
  struct Case {
    int depth;
    uint32_t outerTop, outerBottom, innerTop, innerBottom;
    int rings;
  };
  // At depth 16 the step is 200 / 16 = 12, so s[16] = 192 and s[1] = 12. The innermost ring has
  // the two swapped. Depth 40 gives the same picture as 16, so no more than 16 rings appear.
  for (const Case& c :
       {Case{1, 200, 200, 200, 200, 1}, Case{16, 192, 12, 12, 192, 16}, Case{40, 192, 12, 12, 192, 16}}) {
    use(8, 40, 40);
    pen(kPenDash, 3, 200);
    d_.drawFrame(40, 40, c.depth);
    EXPECT_EQ(px(20, 0), c.outerTop) << c.depth;
    EXPECT_EQ(px(0, 20), c.outerTop) << c.depth;
    EXPECT_EQ(px(20, 39), c.outerBottom) << c.depth;
    EXPECT_EQ(px(39, 20), c.outerBottom) << c.depth;
    EXPECT_EQ(px(20, c.rings - 1), c.innerTop) << c.depth;
    EXPECT_EQ(px(20, 40 - c.rings), c.innerBottom) << c.depth;
    EXPECT_EQ(px(20, c.rings), 0xFFu) << c.depth << ": nothing inside the rings";
    EXPECT_EQ(d_.pen.style, kPenSolid);
    EXPECT_EQ(d_.pen.width, 1);
    // Unlike draw3DRect, drawFrame does not put the pen back: it leaves a solid pen of width 1 in
    // the colour of the last bottom-right edge, so callers must set their own pen again.
    EXPECT_EQ(d_.pen.color.value, c.innerBottom) << "the last colour stays";
  }
  // 16-bit project: channel steps of 0xFFFF over 16 are 15, so s[16] = (240, 240, 240).
  use(16, 40, 40);
  pen(kPenSolid, 1, 0xFFFF);
  d_.drawFrame(40, 40, 16);
  // 240 keeps 30 in the five-bit channels and 60 in the six-bit one, which packs to 0xF79E.
  EXPECT_EQ(px(20, 0), 0xF79Eu);
  // A computed 0 becomes 1; depth 0 draws nothing.
  use(8, 40, 40);
  pen(kPenSolid, 1, 5);
  // 5 / 16 is 0 in whole numbers, so every shade would be 0 without the replacement by 1.
  d_.drawFrame(40, 40, 16);
  EXPECT_EQ(px(20, 0), 1u);
  use(8, 40, 40);
  d_.drawFrame(40, 40, 0);
  EXPECT_TRUE(drawn().empty());
}

// The drawn pixel farthest from p.
std::pair<int, int> farthest(const std::set<std::pair<int, int>>& pts, VPoint p) {
  // With no pixels the result is p itself. On equal distances the first in set order wins, lowest
  // x and then lowest y.
  std::pair<int, int> best{p.x, p.y};
  long bestD = -1;
  for (auto [x, y] : pts) {
    const long d = long(x - p.x) * (x - p.x) + long(y - p.y) * (y - p.y);
    if (d > bestD) bestD = d, best = {x, y};
  }
  return best;
}

TEST_F(DrawTest, ArrowKinds) {
  // The line runs straight to the right, so the head must lie left of x = 90 and spread evenly
  // above and below row 40.
  const VPoint from(10, 40), to(90, 40);
  // Kinds outside 0..2 draw nothing.
  for (int kind : {-1, 3, 255, INT_MIN, INT_MAX}) {
    pen(kPenSolid, 3);
    d_.drawArrows(from, to, kind);
    EXPECT_TRUE(drawn().empty()) << kind;
  }
  // Kind 0: the three points coincide with the tip.
  pen(kPenSolid, 1);
  d_.drawArrows(from, to, 0);
  EXPECT_EQ(drawn(), (std::set<std::pair<int, int>>{{90, 40}}));

  // Kind 1: two strokes of arrowLens[1] = 8 at +-30 degrees, meeting at the tip.
  use(16, 120, 80);
  pen(kPenSolid, 1);
  d_.brush = VBrush(5, 6, 7);
  d_.drawArrows(from, to, 1);
  auto pts = drawn();
  EXPECT_TRUE(pts.count({90, 40}));
  EXPECT_FALSE(set(84, 40)) << "open head: nothing between the barbs";
  int above = 0, below = 0;
  for (auto [x, y] : pts) {
    EXPECT_LE(x, 90);
    // 8 * cos 30 is about 6.9, so the barbs reach back 7 columns, to 83.
    EXPECT_GE(x, 83);
    if (y < 40) ++above;
    if (y > 40) ++below;
  }
  EXPECT_GE(above, 3);
  EXPECT_GE(below, 3);
  EXPECT_EQ(d_.brush, VBrush(5, 6, 7));

  // Kind 2: a filled triangle, sides 16 long (width 3) at +-30 degrees.
  use(16, 120, 80);
  pen(kPenSolid, 3, 0x001F);
  d_.brush = VBrush(5, 6, 7);
  d_.drawArrows(from, to, 2);
  EXPECT_TRUE(set(82, 40)) << "filled inside";
  const double len = 16, a = 30 * M_PI / 180;
  // Two sides of 16 with 60 degrees between them enclose about 111 pixels. The outline drawn with
  // the width-3 pen adds to that, so the area is the lower bound, and three sides of 16 times the
  // pen width are allowed on top.
  const double area = 0.5 * len * len * std::sin(2 * a);
  pts = drawn();
  EXPECT_GT(pts.size(), area);
  EXPECT_LT(pts.size(), area + 3 * len * 3);
  for (auto [x, y] : pts) {
    // The slack of 2 covers rounding and the half width of the pen: 16 * cos 30 rounds to 14, so
    // the leftmost column allowed is 74.
    EXPECT_GE(x, 90 - std::lround(len * std::cos(a)) - 2);
    EXPECT_LE(x, 91);
    EXPECT_LE(std::abs(y - 40), std::lround(len * std::sin(a)) + 2);
  }
  EXPECT_EQ(d_.brush, VBrush(5, 6, 7)) << "brush style and colour 1 restored";
}

TEST_F(DrawTest, ArrowFromFarAwayNeedsWideIntermediates) {
  // L * (c dx + s dy) is about 1e11 here: a 32-bit product would throw the barbs anywhere.
  use(16, 160, 160);
  pen(kPenSolid, 8, 0x001F);
  const VPoint to(100, 100);
  // The start lies far outside the 160 x 160 target. It only gives the direction, here the
  // diagonal, while the head keeps its size at the tip.
  d_.drawArrows(VPoint(-32768, -32768), to, 1);
  const auto pts = drawn();
  ASSERT_FALSE(pts.empty());
  for (auto [x, y] : pts) {
    EXPECT_LE(x, 104);
    EXPECT_LE(y, 104);
    // The barbs for width 8 are 36 long and the pen adds 4 on its outer side, so nothing may lie
    // before 60.
    EXPECT_GE(x, 100 - 36 - 4);
    EXPECT_GE(y, 100 - 36 - 4);
  }
  auto [fx, fy] = farthest(pts, to);
  EXPECT_NEAR(std::hypot(fx - 100, fy - 100), 36, 6);
}

// Below format 26 the sign has a fixed colour; from 26 on it takes kForbidColor. That setting is
// filled in for both, so the cases at 25 also show that it is ignored there.
TEST_F(DrawTest, ForbidSignColourByFormat) {
  struct Case {
    int depth;
    int32_t version;
    uint32_t expected;
  };
  for (const Case& c : {Case{16, 25, 0xF800}, Case{8, 25, 0xFF}, Case{16, 26, 0x07E0}, Case{8, 26, 0x5A}}) {
    use(c.depth, 60, 60);
    glob_start_area.version_code = c.version;
    glob_append_info.setU32(AppendGlobInfo::kForbidColor, c.depth == 16 ? 0x07E0 : 0x5A);
    pen(kPenDot, 5, 0x1234);
    d_.brush = VBrush(kBrushSolid, 1, 2);
    d_.drawForbidSign(VRect::corners(0, 0, 59, 59));
    // The bar from (10, 10) to (49, 49) in the sign colour.
    EXPECT_EQ(px(30, 30), c.expected) << c.depth << " format " << c.version;
    EXPECT_EQ(d_.pen.style, kPenSolid);
    EXPECT_EQ(d_.pen.width, 2);
    // The pen keeps the full 0xFFFF for old formats on 8 bits, while the target stores only its
    // low byte, 0xFF.
    EXPECT_EQ(d_.pen.color.value, c.depth == 16 || c.version >= 26 ? c.expected : 0xFFFFu);
    EXPECT_EQ(d_.brush.style, kBrushHollow) << "left hollow";
  }
}

TEST_F(DrawTest, UndefinedPenStylesDrawSolidAndWideWidthsAsEight) {
  // Returns which pixels were drawn, not their colours. Starting with use() gives both pictures of
  // a pair the same empty target and the same dash phase, so they differ only by pen.
  auto picture = [&](int style, int width, auto draw) {
    use(16, 120, 80);
    pen(style, width);
    draw();
    return drawn();
  };
  auto lines = [&] {
    d_.drawLine(10, 10, 100, 60);
    d_.drawLine(10, 70, 100, 70);
    d_.drawLine(5, 5, 5, 60);
  };
  for (int style : {6, 9, 15})
    for (int width : {0, 1, 3})
      EXPECT_EQ(picture(style, width, lines), picture(kPenSolid, width, lines)) << style << " " << width;
  // 0x12 & 0x0F is 2, the dash style.
  EXPECT_EQ(picture(0x12, 1, lines), picture(kPenDash, 1, lines)) << "only the low 4 bits count";
  for (int width : {9, 12, 65535}) {
    EXPECT_EQ(picture(kPenSolid, width, lines), picture(kPenSolid, 8, lines)) << width;
    EXPECT_EQ(picture(kPenDash, width, lines), picture(kPenDash, 8, lines)) << width;
    auto arrow = [&] { d_.drawArrows(VPoint(10, 40), VPoint(100, 40), 2); };
    EXPECT_EQ(picture(kPenSolid, width, arrow), picture(kPenSolid, 8, arrow)) << width;
  }
}

TEST_F(DrawTest, BrushStylesWithoutFillPaintNothing) {
  // The larger values catch a style that is cut down before it is looked up: 278 has the low byte
  // 22 and 34 has the low five bits 2, both of which are pattern styles. The whole value has to be
  // compared.
  for (BrushStyle style : {0u, 28u, 31u, 34u, 100u, 255u, 278u, 0xFFFFFFFFu}) {
    use(16, 60, 10);
    d_.brush = VBrush(style, 0x001F, 0xF800);
    d_.fillinLine(0, 2, 50, VRect(0, 0, 50, 10), 1);
    d_.fillRect(0, 4, 50, 3);
    EXPECT_TRUE(drawn().empty()) << style;
  }
}

TEST_F(DrawTest, DrawDotNeedsAStamp) {
  // There are no stamps for widths 0 and 1, so drawDot leaves the target alone; one-pixel lines do
  // not depend on it.
  for (int width : {0, 1}) {
    pen(kPenSolid, width);
    d_.drawDot(10, 10);
    EXPECT_TRUE(drawn().empty()) << width;
  }
  // Width 8: rows of 2, 6, 6, 8, 8, 6, 6, 2 pixels; a new colour redraws the stamp.
  pen(kPenSolid, 8, 0x001F);
  d_.drawDot(10, 10);
  pen(kPenSolid, 8, 0x07E0);
  // The stamp is shared between the dots, so the counts below also show that recolouring it leaves
  // the first dot, already copied to the target, as it was.
  d_.drawDot(30, 10);
  const int counts[8] = {2, 6, 6, 8, 8, 6, 6, 2};
  for (int y = 0; y < 8; ++y) {
    int a = 0, b = 0;
    for (int x = 0; x < 60; ++x) {
      if (px(x, 10 + y) == 0x001F) ++a;
      if (px(x, 10 + y) == 0x07E0) ++b;
    }
    EXPECT_EQ(a, counts[y]) << y;
    EXPECT_EQ(b, counts[y]) << y;
  }
  // A stamp has 2 + 6 + 6 + 8 + 8 + 6 + 6 + 2 = 44 pixels, and the two dots do not overlap.
  EXPECT_EQ(drawn().size(), 2u * 44u);
}

TEST_F(DrawTest, TransparentDrawSkipsColourZero) {
  VTransparentDraw t;
  t.pMem = &mem_;
  t.brush = VBrush(23, 0, 0x07E0);  // horiz2: rows alternate 0 and all set
  t.fillRect(0, 0, 10, 4);
  // Row 0 takes the first colour, 0, throughout. Had it been written, all ten pixels would differ
  // from the background and show up here.
  EXPECT_EQ(xsOnRow(0), std::vector<int>{});
  EXPECT_EQ(xsOnRow(1).size(), 10u);
  EXPECT_EQ(px(3, 1), 0x07E0u);
}

TEST_F(DrawTest, GridLinesAtEvenShares) {
  pen(kPenSolid, 1);
  d_.drawGrids(VRect::corners(0, 0, 20, 9), 3, 0);
  // Three shares of the height 9 put lines at 0, 3, 6 and 9, both borders included. With 0 for the
  // other count no vertical line is drawn, or the rows between would show up too.
  EXPECT_EQ(rowsDrawn(), (std::set<int>{0, 3, 6, 9}));
  use(16, 120, 80);
  pen(kPenSolid, 1);
  d_.drawGrids(VRect::corners(0, 0, 9, 20), 0, 0);
  EXPECT_TRUE(drawn().empty());
}

TEST_F(DrawTest, FillPolygonFillsRowsToTheEdgeEnd) {
  d_.brush = VBrush(kBrushSolid, 0x001F, 0);
  VPolygon poly;
  const VPoint tri[3] = {{0, 0}, {10, 0}, {0, 10}};
  ASSERT_TRUE(poly.setPointArr(tri, 3));
  d_.fillPolygon(poly, VRect(), 1);
  std::set<int> rows = rowsDrawn();
  // Row 10, where the triangle ends in a point, is left out, while row 0 includes its right end:
  // columns 0 to 10 make 11 pixels.
  EXPECT_EQ(rows, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(xsOnRow(0).size(), 11u);
  d_.brush.style = kBrushHollow;
  VPolygon poly2;
  const VPoint sq[4] = {{30, 30}, {40, 30}, {40, 40}, {30, 40}};
  ASSERT_TRUE(poly2.setPointArr(sq, 4));
  d_.fillPolygon(poly2, VRect(), 1);
  EXPECT_FALSE(set(35, 35)) << "hollow brush";
}

}  // namespace
