// The straight and curved tick scales: their records, the lines and ticks
// they paint into a window (row and column probes, tick clusters counted),
// the arc span shared by every component that maps angles, and damaged
// records.
#include "components/VCmpScales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "components/VCmpArcSpan.h"
#include "components/VCmptInstall.h"
#include "screen/VCmptFactory.h"
#include "tests/components/ShapeWorld.h"

namespace {

using namespace shapetest;

ProjectBuilder::Bytes linearRecord(int l, int t, int r, int b, uint16_t n, uint16_t dir) {
  ProjectBuilder::Bytes rec = ProjectBuilder::cmpRecHead(26, static_cast<int16_t>(l), static_cast<int16_t>(t),
                                                         static_cast<int16_t>(r), static_cast<int16_t>(b));
  ProjectBuilder::LinearScale s;
  s.pen.color = kRed;
  s.divisions = n;
  s.direction = dir;
  const ProjectBuilder::Bytes part = ProjectBuilder::linearScalePart(s);
  rec.insert(rec.end(), part.begin(), part.end());
  return rec;
}

ProjectBuilder::Bytes curveRecord(int l, int t, int r, int b, uint16_t n, uint16_t len, int16_t start, int16_t end) {
  ProjectBuilder::Bytes rec = ProjectBuilder::cmpRecHead(26, static_cast<int16_t>(l), static_cast<int16_t>(t),
                                                         static_cast<int16_t>(r), static_cast<int16_t>(b));
  ProjectBuilder::CurveScale s;
  s.pen.color = kRed;
  s.divisions = n;
  s.tickLength = len;
  s.start = start;
  s.end = end;
  const ProjectBuilder::Bytes part = ProjectBuilder::curveScalePart(s);
  rec.insert(rec.end(), part.begin(), part.end());
  return rec;
}

// Groups of painted pixels touching each other (8-neighbourhood).
int clusters(const VMemory& m, uint32_t back) {
  const int w = m.width(), h = m.height();
  std::vector<char> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  auto at = [w](int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x); };
  int n = 0;
  for (int y0 = 0; y0 < h; ++y0)
    for (int x0 = 0; x0 < w; ++x0) {
      if (seen[at(x0, y0)] != 0 || m.getMemPixel(x0, y0) == back) continue;
      ++n;
      std::vector<VPoint> todo{VPoint(x0, y0)};
      seen[at(x0, y0)] = 1;
      while (!todo.empty()) {
        const VPoint p = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int x = p.x + dx, y = p.y + dy;
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            char& s = seen[at(x, y)];
            if (s != 0 || m.getMemPixel(x, y) == back) continue;
            s = 1;
            todo.push_back(VPoint(x, y));
          }
      }
    }
  return n;
}

class ScaleTest : public ShapeWorld {
 protected:
  // The component painted into a w x h window wholly dirty.
  template <class T>
  void paint(T& c, Target& win) {
    win.dirty = {VRect(0, 0, win.memory.width(), win.memory.height())};
    c.paint(&win);
  }
};

TEST(ArcSpan, FullTurnsHalfTurnsAndDamagedPairs) {
  struct Case {
    int start, end, span;
  } cases[] = {
      {0, 0, 360},    {90, 90, 360},   {0, 360, 360},        {10, 370, 360},      {0, 180, 180}, {270, 90, 180},
      {90, 270, 180}, {0, 359, 359},   {359, 0, 1},          {0, -90, 270},       {0, 720, 0},   {0, -360, 0},
      {0, -3600, 0},  {0, -3601, 359}, {32767, -32768, 345}, {-32768, 32767, 15},
  };
  for (const Case& k : cases) EXPECT_EQ(arcSpan(k.start, k.end), k.span) << k.start << ".." << k.end;
  // Within 3600 of each other the plain remainder holds.
  for (int d = -3600; d <= 3600; ++d) {
    const int plain = d == 0 || d == 360 ? 360 : (d + 3600) % 360;
    ASSERT_EQ(arcSpan(100, 100 + d), plain) << d;
  }
}

TEST_F(ScaleTest, RecordsGiveTheirClassPartsAndCutOnesDrawNothing) {
  const uint32_t lin = add(linearRecord(10, 20, 49, 119, 3, 1));
  const uint32_t cur = add(curveRecord(0, 0, 99, 49, 12, 7, -90, 270));
  open();
  {
    VCmpLinearScale l(static_cast<int>(lin));
    EXPECT_EQ(l.frame, VRect::corners(10, 20, 49, 119));
    EXPECT_EQ(l.pen.color.value, kRed);
    EXPECT_EQ(l.divisions, 3);
    EXPECT_EQ(l.direction, 1);
    EXPECT_TRUE(l.isDrawable());
    VCmpCurveScale c(static_cast<int>(cur));
    EXPECT_EQ(c.divisions, 12);
    EXPECT_EQ(c.tickLength, 7);
    EXPECT_EQ(c.start, -90);
    EXPECT_EQ(c.end, 270);
    EXPECT_TRUE(c.isDrawable());
  }
  // The file ends inside the class part (the straight scale's, then the
  // curved scale's): nothing is drawn.
  for (bool straight : {true, false}) {
    SCOPED_TRACE(straight);
    file.resize(16);
    const ProjectBuilder::Bytes rec = straight ? linearRecord(0, 0, 39, 39, 4, 0)
                                               : curveRecord(0, 0, 39, 39, 4, 5, 0, 90);
    const uint32_t at = add(ProjectBuilder::Bytes(rec.begin(), rec.end() - 3));
    open();
    Target win(40, 40);
    if (straight) {
      VCmpLinearScale t(static_cast<int>(at));
      EXPECT_FALSE(t.isDrawable());
      paint(t, win);
    } else {
      VCmpCurveScale t(static_cast<int>(at));
      EXPECT_FALSE(t.isDrawable());
      paint(t, win);
    }
    EXPECT_EQ(countNot(win.memory, kBack), 0);
  }
}

// 100 pixels across with N = 3: lines at 0, 33, 66 and 99, each spanning the
// rectangle, in rows or (direction bit 0) in columns; N = 0 nothing. The
// scale sits at (10, 20) of the window and draws in its own coordinates.
TEST_F(ScaleTest, StraightScaleDrawsItsLinesAcrossTheRectangle) {
  struct Case {
    uint16_t n, direction;
    bool columns;
    std::vector<int> lines;
  } cases[] = {
      {3, 0, false, {0, 33, 66, 99}},
      {3, 2, false, {0, 33, 66, 99}},
      {3, 1, true, {0, 33, 66, 99}},
      {3, 3, true, {0, 33, 66, 99}},
      {1, 0, false, {0, 99}},
      {0, 0, false, {}},
      {0, 1, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.n) + " dir " + std::to_string(k.direction));
    file.resize(16);
    const int w = k.columns ? 100 : 40, h = k.columns ? 40 : 100;
    const uint32_t at = add(linearRecord(10, 20, 10 + w - 1, 20 + h - 1, k.n, k.direction));
    open();
    VCmpLinearScale s(static_cast<int>(at));
    Target win(130, 140);
    paint(s, win);
    for (int i = 0; i < 100; ++i) {
      const bool line = std::find(k.lines.begin(), k.lines.end(), i) != k.lines.end();
      int painted = 0;
      for (int j = 0; j < 40; ++j) {
        const int x = k.columns ? 10 + i : 10 + j, y = k.columns ? 20 + j : 20 + i;
        painted += win.memory.getMemPixel(x, y) == kRed ? 1 : 0;
      }
      ASSERT_EQ(painted, line ? 40 : 0) << (k.columns ? "column " : "row ") << i;
    }
    EXPECT_EQ(countNot(win.memory, kBack), 40 * static_cast<int>(k.lines.size()));
  }
}

// A 201 x 201 ellipse (centre 100, 100), ticks 10 long: N over a full
// circle, N + 1 over a part, on the side the arc runs clockwise through.
// A damaged pair far apart draws as its span from the same start.
TEST_F(ScaleTest, CurvedScaleDrawsItsTicksAlongTheArc) {
  struct Case {
    int16_t start, end;
    uint16_t n;
    int ticks;
    const char* side;  // where every painted pixel lies
  } cases[] = {
      {0, 360, 12, 12, "all"}, {90, 90, 12, 12, "all"}, {0, 180, 12, 13, "lower"},      {270, 90, 12, 13, "right"},
      {0, 90, 0, 1, "all"},    {0, 360, 0, 0, "all"},   {32767, -32768, 12, 13, "all"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.start) + ".." + std::to_string(k.end) + " N " + std::to_string(k.n));
    file.resize(16);
    const uint32_t at = add(curveRecord(0, 0, 200, 200, k.n, 10, k.start, k.end));
    open();
    VCmpCurveScale s(static_cast<int>(at));
    EXPECT_EQ(s.ticks(), k.ticks);
    Target win(201, 201);
    fill(win.memory, kBack);
    paint(s, win);
    EXPECT_EQ(clusters(win.memory, kBack), k.ticks);
    const std::string side = k.side;
    for (int y = 0; y < 201; ++y)
      for (int x = 0; x < 201; ++x) {
        if (win.memory.getMemPixel(x, y) == kBack) continue;
        if (side == "lower") {
          ASSERT_GE(y, 99) << x << "," << y;
        }
        if (side == "right") {
          ASSERT_GE(x, 99) << x << "," << y;
        }
      }
  }
}

// Start 32767, end -32768: span 345, drawn as the scale from 7 to 352 (the
// same start direction), which a plain C++ remainder would turn into -15.
TEST_F(ScaleTest, CurvedScaleOfADamagedPairDrawsItsSpanInRange) {
  const uint32_t damaged = add(curveRecord(0, 0, 200, 200, 12, 10, 32767, -32768));
  const uint32_t plain = add(curveRecord(0, 0, 200, 200, 12, 10, 7, 352));
  open();
  VCmpCurveScale d(static_cast<int>(damaged));
  VCmpCurveScale p(static_cast<int>(plain));
  EXPECT_EQ(d.span(), 345);
  Target a(201, 201), b(201, 201);
  paint(d, a);
  paint(p, b);
  EXPECT_EQ(pixels(a.memory), pixels(b.memory));
  EXPECT_GT(countNot(a.memory, kBack), 0);
}

TEST_F(ScaleTest, FactoryRowsListBothScales) {
  VCmptFactory::clearRows();
  registerComponentRows();
  const uint32_t lin = add(linearRecord(1, 2, 30, 40, 2, 0));
  const uint32_t cur = add(curveRecord(1, 2, 30, 40, 2, 3, 0, 90));
  open();
  for (auto [type, at] : {std::pair{VCmpLinearScale::kType, lin}, std::pair{VCmpCurveScale::kType, cur}}) {
    SCOPED_TRACE(type);
    const VCmptFactory::Row* row = VCmptFactory::findRow(type);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->install, VCmptInstall::Listed);
    VCmptArgs a;
    a.type = type;
    a.offset = static_cast<int>(at);
    VUxWidget* w = row->make(a);
    EXPECT_EQ(w->frame, VRect::corners(1, 2, 30, 40));
    EXPECT_EQ(type == VCmpLinearScale::kType, dynamic_cast<VCmpLinearScale*>(w) != nullptr);
    EXPECT_EQ(type == VCmpCurveScale::kType, dynamic_cast<VCmpCurveScale*>(w) != nullptr);
    delete w;
  }
  VCmptFactory::clearRows();
}

}  // namespace
