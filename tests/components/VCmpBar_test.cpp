// The bar graph and its straight scale in a window of the component world:
// labels against the oracle, the scale's rectangle, tick area and marks,
// fill boundaries by direction, bias, colours and blink, range and limit
// registers, the record by format, the arc, and damaged scale counts.
#include "components/VCmpBar.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/VCmptInstall.h"
#include "components/VGaugeLabel.h"
#include "components/VScalePart.h"
#include "testkit/SceneCheck.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

constexpr uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF, kYellow = 0xFFE0, kCyan = 0x07FF;

B::RegAddrBytes lw(uint32_t n, int16_t count = 1) { return B::regAddr(0, VRegAddr::kLW, n, count); }

// 30 x 100 at (100, 50): inner length 98 either way for a 100 x 100 bar.
B::CmpBar plainBar(uint8_t dir) {
  B::CmpBar b;
  b.direction = dir;
  b.fill = kGreen;
  b.background = kBlue;
  b.frame = kWhite;
  b.lowColour = kYellow;
  b.highColour = kRed;
  b.high = 1000;
  b.low = -1000;
  b.maximum = 98;
  b.minimum = 0;
  return b;
}

Rec barRecord(int32_t version, const B::CmpBar& b, uint32_t major = 100, int16_t w = 30, int16_t h = 100,
              int16_t x = 100, int16_t y = 50) {
  Rec r(version);
  r.head(x, y, static_cast<int16_t>(x + w - 1), static_cast<int16_t>(y + h - 1)).regAddr(lw(major));
  r.bar(b);
  return r;
}

struct Label {
  std::string text;
  VRect box;
  int align;
};
std::vector<Label>& labels() {
  static std::vector<Label> l;
  return l;
}

class Bars : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    labels().clear();
    vgauge::labelHooks().drawn = [](const std::string& t, const VRect& box, int align) {
      labels().push_back({t, box, align});
    };
  }
  void TearDown() override {
    vgauge::labelHooks() = vgauge::LabelHooks{};
    VFont::ttfCharSize = nullptr;
    CmpWorld::TearDown();
  }
  static void put(int n, int16_t v) { VLwObj::Instance()->writeLwDat(n, v); }
  void pass() {
    tick();
    win->invalidCount = 0;
    win->scaning();
  }
  void open(int32_t version, const std::vector<Rec>& recs) {
    std::vector<std::pair<int32_t, Rec>> v;
    for (const Rec& r : recs) v.push_back({VCmpBar::kType, r});
    openRecords(version, v);
  }
};

// Pixels of colour c along the bar's middle line, and where the run starts.
struct BarRun {
  int count = 0, first = -1;
};
BarRun run(const VCmpBar& b, uint32_t c) {
  BarRun r;
  const bool vertical = b.direction <= 1;
  const int n = (vertical ? b.frame.height() : b.frame.width()) - 2;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = vertical ? b.memory.getMemPixel(b.frame.width() / 2, 1 + i)
                                : b.memory.getMemPixel(1 + i, b.frame.height() / 2);
    if (p != c) continue;
    if (r.first < 0) r.first = i;
    ++r.count;
  }
  return r;
}

TEST(GaugeLabels, StraightLabelsEqualTheOracle) {
  std::ifstream in(testkit::sourcePath("tests/components/gauge_oracle.txt"));
  ASSERT_TRUE(in.good());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.rfind("straight ", 0) != 0) continue;
    std::istringstream s(line.substr(9));
    int64_t a = 0, b = 0, n = 0, d = 0;
    std::string colon;
    s >> a >> b >> n >> d >> colon;
    std::vector<std::string> want, got;
    for (std::string t; s >> t;) want.push_back(t);
    for (int64_t i = 0; i < n; ++i)
      got.push_back(
          vgauge::labelText(vgauge::straightLabelValue(static_cast<int32_t>(a), static_cast<int32_t>(b), n, i),
                            static_cast<int32_t>(d)));
    EXPECT_EQ(got, want) << line;
    ++cases;
  }
  EXPECT_GE(cases, 19);
}

// The scale's screen rectangle and tick area on each side, for 8 x 16 cells
// and for a TrueType face that does not measure (16 x size by 2 x size).
TEST_F(Bars, ScaleRectangleAndTickAreaBySide) {
  // Faces of number 1 measure 8 x 16; number 2 does not measure.
  VFont::ttfCharSize = [](const VFont& f, uint16_t) { return f.ttfNumber() == 1 ? VSize(8, 16) : VSize(); };
  struct Case {
    uint32_t side;
    bool ttf;
    VRect frame, tick;
  } cases[] = {
      {0, false, VRect(36, 24, 158, 26), VRect(65, 16, 29, 10)},
      {1, false, VRect(36, 150, 158, 26), VRect(65, 0, 29, 10)},
      {2, false, VRect(-38, 42, 138, 116), VRect(128, 9, 10, 99)},
      {3, false, VRect(130, 42, 138, 116), VRect(0, 9, 10, 99)},
      {3, true, VRect(130, 34, 266, 132), VRect(0, 17, 10, 99)},
  };
  std::vector<Rec> recs;
  for (const Case& c : cases) {
    B::CmpBar b = plainBar(0);
    b.scale = {0x1 | (c.side << 3), kWhite, 3, 1, 10, 4};
    b.labels.flags = 1;
    b.labels.font = {(c.ttf ? 0x02000000u : 0x01000000u) | kWhite, 16, 0, 0};
    recs.push_back(barRecord(26, b));
  }
  open(26, recs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto* s = widgetAt<VScalePart>(static_cast<int>(2 * i + 1));
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->owner, widgetAt<VCmpBar>(static_cast<int>(2 * i))) << i;
    EXPECT_EQ(s->frame, cases[i].frame) << i;
    EXPECT_EQ(s->tick, cases[i].tick) << i;
    EXPECT_FALSE(s->isShown()) << i;
  }
  VFont::ttfCharSize = nullptr;
}

// Main marks of width 2 across the depth, sub marks only in the strip on
// the owner side (side 0: the bottom 4 rows of 10); hiding follows the
// owner; direction 0's top label (left side) shows the maximum.
TEST_F(Bars, ScaleMarksLabelsAndVisibility) {
  B::CmpBar above = plainBar(0);
  above.scale = {0x1, kWhite, 3, 1, 10, 4};
  B::CmpBar left = plainBar(0);
  left.scale = {0x1 | (2u << 3), kWhite, 3, 0, 6, 6};
  left.labels.flags = 1;
  left.labels.font = {kWhite, 16, 0, 0};
  left.labels.digits = 1;
  open(26, {barRecord(26, above), barRecord(26, left, 100, 30, 100, 300, 50)});
  put(100, 10);
  pass();
  auto* s = widgetAt<VScalePart>(1);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->isShown());
  EXPECT_EQ(s->tick, VRect(1, 0, 29, 10));
  const auto painted = [s](int x, int y) { return s->memory.getMemPixel(x, y) == kWhite; };
  // Columns painted in a row: runs (start, width).
  const auto runs = [&](int y) {
    std::vector<std::pair<int, int>> r;
    for (int x = 0; x < s->frame.width(); ++x)
      if (painted(x, y)) {
        if (!r.empty() && r.back().first + r.back().second == x)
          ++r.back().second;
        else
          r.push_back({x, 1});
      }
    return r;
  };
  const auto top = runs(2), strip = runs(7);
  ASSERT_EQ(top.size(), 3u);  // main marks at 1, 15, 29
  for (const auto& [x, n] : top) EXPECT_LE(n, 2) << x;
  EXPECT_EQ(top[1].second, 2);
  EXPECT_EQ(strip.size(), 5u);  // and sub marks at 8 and 22
  EXPECT_TRUE(painted(8, 6));
  EXPECT_FALSE(painted(8, 5));
  // Labels of the left scale: label 0 at the top shows the maximum.
  ASSERT_EQ(labels().size(), 3u);
  EXPECT_EQ(labels()[0].text, "9.8");
  EXPECT_EQ(labels()[2].text, "0.0");
  EXPECT_EQ(labels()[0].align, 1);
  auto* ls = widgetAt<VScalePart>(3);
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(labels()[0].box.x2, ls->frame.width() - 1 - ls->tick.width());
  EXPECT_EQ(labels()[0].box.y1, ls->tick.y1 - 8);
  EXPECT_EQ(labels()[1].box.y1, ls->tick.y1 - 8 + 49);
  // The owner hidden by its condition hides the scale with a repaint.
  widgetAt<VCmpBar>(0)->flags |= VUxWidget::kCmpHidden;
  s->setDrawState(vcmp::kDrawNone);
  s->isRefreshCmp();
  EXPECT_FALSE(s->isShown());
  EXPECT_EQ(s->drawState(), vcmp::kDrawRepaint);
}

// Fill boundaries in directions 0..3 at the minimum, the middle, the
// maximum and above it.
TEST_F(Bars, FillBoundariesByDirection) {
  std::vector<Rec> recs;
  for (uint8_t d = 0; d < 4; ++d) recs.push_back(barRecord(26, plainBar(d), 100, 100, 100, 0, 0));
  open(26, recs);
  struct Step {
    int16_t v;
    int filled;
  } steps[] = {{0, 0}, {49, 49}, {98, 98}, {150, 98}};
  for (const Step& st : steps) {
    put(100, st.v);
    pass();
    for (int d = 0; d < 4; ++d) {
      auto* b = widgetAt<VCmpBar>(d);
      ASSERT_NE(b, nullptr);
      const BarRun r = run(*b, kGreen);
      EXPECT_EQ(r.count, st.filled) << "dir " << d << " v " << st.v;
      EXPECT_EQ(run(*b, kBlue).count, 98 - st.filled) << "dir " << d << " v " << st.v;
      // Upward and leftward fill from the far end.
      if (st.filled > 0) {
        EXPECT_EQ(r.first, d == 0 || d == 2 ? 98 - st.filled : 0) << d;
      }
    }
  }
  // The frame from display stays.
  EXPECT_EQ(widgetAt<VCmpBar>(0)->memory.getMemPixel(0, 50), kWhite);
}

// Bias 0 in -100..100 (inner length 98: the origin at 49): -40 fills toward
// the minimum end, +40 toward the maximum end. A maximum below the minimum:
// empty up to the minimum, full above it.
TEST_F(Bars, BiasAndReversedRange) {
  B::CmpBar bias = plainBar(3);
  bias.minimum = -100;
  bias.maximum = 100;
  bias.shapeFlags = VBarShape::kBias;
  B::CmpBar rev = plainBar(3);
  rev.minimum = 50;
  rev.maximum = 10;
  open(26, {barRecord(26, bias, 100, 100, 100, 0, 0), barRecord(26, rev, 101, 100, 100, 0, 100)});
  auto* b = widgetAt<VCmpBar>(0);
  auto* r = widgetAt<VCmpBar>(1);
  put(100, -40);
  put(101, 50);
  pass();
  EXPECT_EQ(run(*b, kGreen).first, 29);  // trunc(60 / 200 * 98) = 29 .. 49
  EXPECT_EQ(run(*b, kGreen).count, 20);
  EXPECT_EQ(run(*r, kGreen).count, 0);
  put(100, 40);
  put(101, 51);
  pass();
  EXPECT_EQ(run(*b, kGreen).first, 49);  // 49 .. trunc(140 / 200 * 98) = 68
  EXPECT_EQ(run(*b, kGreen).count, 19);
  EXPECT_EQ(run(*r, kGreen).count, 98);
}

// Colours: below low, above high, the target within its tolerance over the
// high limit; the blink alternates with the background every 8 ticks.
TEST_F(Bars, ColoursAndBlink) {
  B::CmpBar b = plainBar(3);
  b.high = 60;
  b.low = 20;
  b.flags = VCmpBar::kBlinkHigh;
  b.shapeFlags = VBarShape::kTarget;
  b.target = 90;
  b.tolerance = 3;
  b.targetColour = kCyan;
  open(26, {barRecord(26, b, 100, 100, 100, 0, 0)});
  auto* bar = widgetAt<VCmpBar>(0);
  const auto colour = [bar] { return bar->memory.getMemPixel(1, 50); };
  struct Step {
    int16_t v;
    uint32_t c;
  } steps[] = {{10, kYellow}, {40, kGreen}, {87, kCyan}, {93, kCyan}};
  for (const Step& s : steps) {
    put(100, s.v);
    pass();
    EXPECT_EQ(bar->fillColour(), s.c) << s.v;
    EXPECT_EQ(colour(), bar->blinkOn ? kBlue : s.c) << s.v;
  }
  put(100, 70);
  std::vector<int> toggles;
  bool was = bar->blinkOn;
  for (int i = 0; i < 40; ++i) {
    pass();
    EXPECT_EQ(colour(), bar->blinkOn ? kBlue : kRed) << i;
    if (bar->blinkOn != was) toggles.push_back(i);
    was = bar->blinkOn;
  }
  ASSERT_GE(toggles.size(), 4u);
  for (size_t i = 1; i < toggles.size(); ++i) EXPECT_EQ(toggles[i] - toggles[i - 1], 8);
  put(100, 40);
  pass();
  EXPECT_FALSE(bar->blinkOn);
  EXPECT_EQ(colour(), kGreen);
}

// A range register 50/50 gives maximum 51 (stable: no update on the next
// pass); a failing limit or range read puts the bar back to 0x100 without a
// repaint, and the next good read redraws.
TEST_F(Bars, RangeAndLimitRegisters) {
  B::CmpBar ranged = plainBar(3);
  ranged.flags = VCmpBar::kRangeReg | VCmpBar::kLimitReg;
  ranged.range = lw(200, 2);
  ranged.limit = lw(210, 2);
  B::CmpBar plc = plainBar(3);
  plc.flags = VCmpBar::kLimitReg;
  plc.limit = B::regAddr(0, 0, 0, 2, 2);
  B::CmpBar plcRange = plainBar(3);
  plcRange.flags = VCmpBar::kRangeReg;
  plcRange.range = B::regAddr(0, 0, 4, 2, 2);
  open(26, {barRecord(26, ranged, 100), barRecord(26, plc, 101, 30, 100, 200, 50),
            barRecord(26, plcRange, 102, 30, 100, 300, 50)});
  auto* a = widgetAt<VCmpBar>(0);
  put(200, 50);
  put(201, 50);
  put(210, 52);
  put(211, 55);
  put(100, 53);
  pass();
  EXPECT_EQ(a->minimum, 50);
  EXPECT_EQ(a->maximum, 51);
  EXPECT_EQ(a->lowLimit, 52);
  EXPECT_EQ(a->highLimit, 55);
  a->isRefreshCmp();
  EXPECT_EQ(a->drawState(), vcmp::kDrawNone);
  for (int i : {1, 2}) {
    auto* p = widgetAt<VCmpBar>(i);
    ASSERT_NE(p, nullptr);
    link.status = 1;
    pass();
    EXPECT_EQ(p->drawState(), vcmp::kDrawNone) << i;
    link.status = 0;
    pass();
    EXPECT_EQ(p->drawState(), vcmp::kDrawInitial) << i;
    EXPECT_EQ(win->invalidCount, 0) << i;
    link.status = 1;
    pass();
    EXPECT_EQ(p->drawState(), vcmp::kDrawNone) << i;
    EXPECT_GT(win->invalidCount, 0) << i;
  }
}

// Records of formats 5, 18 and 19 (flag bit 0 clear: both addresses read
// past), 25 and 26 (arc spans and the counter-clockwise fill).
TEST_F(Bars, RecordsByFormat) {
  B::CmpBar b = plainBar(1);
  b.high = 77;
  b.low = 11;
  b.highColour = kCyan;
  b.range = lw(300, 2);
  for (int32_t version : {5, 18, 19, 25}) {
    SCOPED_TRACE(version);
    open(version, {barRecord(version, b)});
    auto* bar = widgetAt<VCmpBar>(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->highLimit, 77);
    EXPECT_EQ(bar->lowLimit, 11);
    EXPECT_EQ(bar->maximum, 98);
    EXPECT_EQ(bar->highColour, version < 6 ? kYellow : kCyan);
    EXPECT_EQ(bar->slotReg(VCmpBar::kSlotRange), nullptr);
    EXPECT_EQ(bar->scalePart, nullptr);
    put(100, 49);
    pass();
    EXPECT_EQ(run(*bar, kGreen).count, 49);
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
  // Format 18 with flag bit 0: elements 1 and 2 of the major register.
  B::CmpBar old = plainBar(1);
  old.flags = VCmpBar::kLimitReg;
  Rec r(18);
  r.head(0, 0, 29, 99).regAddr(lw(400, 3)).bar(old);
  openRecords(18, {{VCmpBar::kType, r}});
  put(400, 5);
  put(401, 3);
  put(402, 9);
  pass();
  EXPECT_EQ(widgetAt<VCmpBar>(0)->lowLimit, 3);
  EXPECT_EQ(widgetAt<VCmpBar>(0)->highLimit, 9);
}

TEST_F(Bars, ArcSpanAndCounterClockwiseFill) {
  B::CmpBar arc = plainBar(0);
  arc.shapeFlags = 1;
  arc.start = 300;
  arc.end = 60;
  arc.minimum = 0;
  arc.maximum = 120;
  arc.scale = {0x1, kWhite, 3, 1, 10, 4};
  B::CmpBar full = arc;
  full.start = full.end = 0;
  full.shapeFlags = 1 | VBarShape::kCounterClockwise;
  full.maximum = 360;
  open(26, {barRecord(26, arc, 100, 100, 100, 0, 0), barRecord(26, full, 101, 100, 100, 200, 0)});
  auto* a = widgetAt<VCmpBar>(0);
  auto* s = widgetAt<VScalePart>(1);
  auto* f = widgetAt<VCmpBar>(2);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(a->barLength(), 120);
  EXPECT_EQ(f->barLength(), 360);
  put(100, 30);
  put(101, 90);
  pass();
  int from = 0, to = 0;
  a->fillBand(&from, &to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 30);
  f->fillBand(&from, &to);
  EXPECT_EQ(from, 270);
  EXPECT_EQ(to, 360);
  // The scale of an arc bar is listed and draws nothing.
  EXPECT_EQ(s->scale.flags & VScaleRec::kEnabled, 0u);
  for (int y = 0; y < s->memory.height(); ++y)
    for (int x = 0; x < s->memory.width(); ++x) ASSERT_EQ(s->memory.getMemPixel(x, y), 0u);
}

// Damaged scale counts: N = 2^31 - 1, S = -5, d = 99 draw with divisions at
// most the tick length and no labels; the full i32 range maps.
TEST_F(Bars, DamagedScaleCountsAndFullRange) {
  EXPECT_EQ(VScalePart::capDivisions(int64_t{INT32_MAX} * 6, 98), 98);
  EXPECT_EQ(VScalePart::capDivisions(-4, 98), 0);
  EXPECT_EQ(VScalePart::capDivisions(3, 98), 3);
  B::CmpBar b = plainBar(0);
  b.minimum = INT32_MIN;
  b.maximum = INT32_MAX;
  b.scale = {0x1 | (3u << 3), kWhite, INT32_MAX, -5, INT32_MAX, INT32_MIN};
  b.labels.flags = 1;
  b.labels.font = {kWhite, 16, 0, 0};
  b.labels.digits = 99;
  open(26, {barRecord(26, b)});
  put(100, 0);
  pass();
  auto* bar = widgetAt<VCmpBar>(0);
  EXPECT_EQ(bar->calPos(0), 98 - 49);  // trunc(2^31 / (2^32 - 1) x 98)
  EXPECT_EQ(bar->calPos(INT32_MIN), 98);
  EXPECT_EQ(bar->calPos(INT32_MAX), 0);
  auto* s = widgetAt<VScalePart>(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->tick.width(), VScalePart::kMaxDepth);
  EXPECT_TRUE(labels().empty());
}

}  // namespace
