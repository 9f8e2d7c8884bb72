// The shape base and the six basic shapes: records read and bounded by the
// file, the drawing calls each shape makes, paint through the dirty
// rectangles with colour 0 left out, the vector print part, and the rescale
// rules of rectangles and point lists.
//
// Ellipses, round rectangles, arcs and pies are compared with the drawing
// call the shape should make, drawn directly with the same pen and brush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VCmpGraphicShapes.h"
#include "components/VCmptInstall.h"
#include "screen/VCmptFactory.h"
#include "tests/components/ShapeWorld.h"

namespace {

using namespace shapetest;

class GraphicTest : public ShapeWorld {
 protected:
  template <class T>
  T make(const Shape& s) {
    const uint32_t at = add(s);
    open();
    return T(static_cast<int>(at));
  }
};

// The pen and brush a reference drawing uses: the shape's, with the pen rule.
void usePen(const VPen& p) {
  drawObj.pen = p;
  if (p.style == kPenNull) drawObj.pen.width = 0;
}

TEST_F(GraphicTest, RecordsGiveTheirPenAndClassParts) {
  Shape s = shape(0x101, 10, 5, 49, 24);
  s.pen = {3, 0x41, 6, 0x12345678};
  s.lastArrow = 2;
  s.firstArrow = 1;
  s.points = {{0, 0}, {39, 19}, {-5, 40}};
  const uint32_t line = add(s);
  Shape p = shape(0x105, 0, 0, 29, 19);
  p.brush = {1, kGreen, kBlue};
  p.start = -30;
  p.end = 200;
  const uint32_t pie = add(p);
  open();

  VCmpPolyLine l(static_cast<int>(line));
  EXPECT_EQ(l.frame, VRect::corners(10, 5, 49, 24));
  EXPECT_EQ(l.pen.style, 3);
  EXPECT_EQ(l.pen.style2, 0x41);
  EXPECT_EQ(l.pen.width, 6);
  EXPECT_EQ(l.pen.color.value, 0x12345678u);
  EXPECT_EQ(l.lastArrow(), 2);
  EXPECT_EQ(l.firstArrow(), 1);
  ASSERT_EQ(l.points.count(), 3);
  // Clamped at construction: pen 6, 40 x 20 -> [3, 37] x [3, 17].
  EXPECT_EQ(l.points.data()[0], VPoint(3, 3));
  EXPECT_EQ(l.points.data()[1], VPoint(37, 17));
  EXPECT_EQ(l.points.data()[2], VPoint(3, 17));

  VCmpPie q(static_cast<int>(pie));
  EXPECT_TRUE(q.brush == VBrush(1, kGreen, kBlue));
  EXPECT_EQ(q.start, -30);
  EXPECT_EQ(q.end, 200);
  EXPECT_TRUE(q.isDrawable());
}

TEST_F(GraphicTest, FactoryRowsBuildTheSixShapes) {
  VCmptFactory::clearRows();
  registerComponentRows();
  for (int32_t type = 0x101; type <= 0x106; ++type) {
    const VCmptFactory::Row* row = VCmptFactory::findRow(type);
    ASSERT_NE(row, nullptr) << type;
    EXPECT_EQ(row->install, VCmptInstall::Listed);
    const uint32_t at = add(shape(type, 1, 2, 30, 40));
    open();
    VCmptArgs a;
    a.type = type;
    a.offset = static_cast<int>(at);
    VUxWidget* w = row->make(a);
    ASSERT_NE(dynamic_cast<VCmpGraphic*>(w), nullptr) << type;
    EXPECT_EQ(w->frame, VRect::corners(1, 2, 30, 40));
    delete w;
  }
  VCmptFactory::clearRows();
}

// 30 x 90 with radius 20: 10 at construction, 9 when drawn; round corners
// while the radius reaches the drawing pen's width (style 0 draws with 0).
TEST_F(GraphicTest, RectangleRadiusAndCorners) {
  struct Case {
    VPen pen;
    bool round;
  } cases[] = {
      {{1, 0, 1, kRed}, true},
      {{1, 0, 9, kRed}, true},
      {{1, 0, 10, kRed}, false},
      {{0, 0, 10, kRed}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pen.width);
    Shape s = shape(0x103, 2, 3, 31, 92);
    s.pen = {k.pen.style, 0, k.pen.width, k.pen.color.value};
    s.brush = {1, kGreen, 0};
    s.radius = 20;
    const uint32_t at = add(s);
    open();
    VCmpRect r(static_cast<int>(at));
    EXPECT_EQ(r.radius, 10);
    const Pixels got = picture(40, 100, [&] { r.display(); });
    EXPECT_EQ(r.radius, 9);
    const VRect box = VRect::corners(2, 3, 31, 92);
    const Pixels round = picture(40, 100, [&] {
      usePen(k.pen);
      drawObj.brush = VBrush(1, kGreen, 0);
      drawObj.drawRoundRect(box, 9);
    });
    const Pixels square = picture(40, 100, [&] {
      usePen(k.pen);
      drawObj.brush = VBrush(1, kGreen, 0);
      drawObj.drawRect(2, 3, 30, 90);
    });
    EXPECT_EQ(got, k.round ? round : square);
    EXPECT_NE(got, k.round ? square : round);
  }
  // A radius below the limit stays.
  Shape s = shape(0x103, 0, 0, 29, 89);
  s.radius = 4;
  VCmpRect r = make<VCmpRect>(s);
  picture(40, 100, [&] { r.display(); });
  EXPECT_EQ(r.radius, 4);
}

// Equal angles or an end 360 past the start: the whole hollow ellipse;
// otherwise the arc. The brush a caller left is not used.
TEST_F(GraphicTest, ArcDrawsTheEllipseOrTheArc) {
  struct Case {
    int16_t start, end;
    bool whole;
  } cases[] = {
      {90, 90, true}, {0, 360, true}, {-90, 270, true}, {0, 359, false}, {0, 90, false}, {0, 720, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.start) + ".." + std::to_string(k.end));
    Shape s = shape(0x102, 4, 6, 43, 31);
    s.pen.width = 2;
    s.start = k.start;
    s.end = k.end;
    VCmpArc a = make<VCmpArc>(s);
    EXPECT_EQ(a.wholeEllipse(), k.whole);
    drawObj.brush = VBrush(1, kGreen, 0);
    const Pixels got = picture(50, 40, [&] { a.display(); });
    EXPECT_EQ(drawObj.brush.style, kBrushHollow);
    const Pixels want = picture(50, 40, [&] {
      usePen(a.pen);
      drawObj.brush = VBrush(kBrushHollow, 0, 0);
      if (k.whole)
        drawObj.drawEllipse(4, 6, 40, 26, VRect(), 0);
      else
        drawObj.drawArcPie(a.frame, k.start, k.end, false);
    });
    EXPECT_EQ(got, want);
  }
}

TEST_F(GraphicTest, PieAndEllipseDrawWithTheirBrush) {
  Shape p = shape(0x105, 3, 2, 40, 30);
  p.brush = {1, kGreen, 0};
  p.start = 30;
  p.end = 300;
  const uint32_t pie = add(p);
  Shape e = shape(0x106, 1, 1, 20, 11);
  e.pen = {2, 0, 1, kBlue};
  e.brush = {2, kGreen, kRed};
  const uint32_t ell = add(e);
  open();
  VCmpPie q(static_cast<int>(pie));
  EXPECT_EQ(picture(50, 40, [&] { q.display(); }), picture(50, 40, [&] {
              usePen(q.pen);
              drawObj.brush = q.brush;
              drawObj.drawArcPie(VRect::corners(3, 2, 40, 30), 30, 300, true);
            }));
  VCmpElips el(static_cast<int>(ell));
  EXPECT_EQ(picture(50, 40, [&] { el.display(); }), picture(50, 40, [&] {
              usePen(el.pen);
              drawObj.brush = el.brush;
              drawObj.drawEllipse(1, 1, 20, 11, VRect(), 0);
            }));
}

// The scan fill leaves the lowest row out; the runs on it are filled from
// its first point to the last point. The closing edge is not walked.
TEST_F(GraphicTest, PolygonFillsItsLowestRow) {
  struct Case {
    const char* what;
    std::vector<ProjectBuilder::ShapePoint> pts;
    std::string row12;  // columns 0..24 of row 12
  } cases[] = {
      {"lowest edge right to left", {{2, 2}, {20, 2}, {20, 12}, {2, 12}}, "..###################...."},
      {"lowest edge left to right", {{2, 2}, {2, 12}, {20, 12}, {20, 2}}, "..###################...."},
      {"lowest edge is the closing edge", {{2, 12}, {2, 2}, {20, 2}, {20, 12}}, "..#.................#...."},
      {"a tip", {{2, 2}, {20, 2}, {11, 12}}, "...........#............."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Shape s = shape(0x104, 0, 0, 29, 19);
    s.pen = {0, 0, 0, kRed};
    s.brush = {1, kGreen, 0};
    s.points = k.pts;
    VCmpPolyg g = make<VCmpPolyg>(s);
    VMemory m(30, 20, 16);
    m.clrMemory();
    drawObj.pMem = &m;
    g.display();
    std::string row;
    for (int x = 0; x < 25; ++x) row += m.getMemPixel(x, 12) == kGreen ? '#' : '.';
    EXPECT_EQ(row, k.row12);
    EXPECT_EQ(m.getMemPixel(11, 5), kGreen);
  }
  // Hollow: no fill at all, only the outline.
  Shape s = shape(0x104, 0, 0, 29, 19);
  s.brush = {0, kGreen, 0};
  s.points = {{2, 2}, {20, 2}, {20, 12}, {2, 12}};
  VCmpPolyg g = make<VCmpPolyg>(s);
  const Pixels got = picture(30, 20, [&] { g.display(); });
  EXPECT_EQ(std::count(got.begin(), got.end(), kGreen), 0);
  EXPECT_EQ(got[12 * 30 + 10], kRed);
}

// Points are relative to the shape's corner; arrow heads need two points and
// are solid on a dashed line.
TEST_F(GraphicTest, PolylineAtItsCornerWithArrowHeads) {
  auto line = [&](uint8_t style, uint8_t last, uint8_t first, std::vector<ProjectBuilder::ShapePoint> pts) {
    Shape s = shape(0x101, 10, 5, 59, 34);
    s.pen = {style, 0, 3, kRed};
    s.lastArrow = last;
    s.firstArrow = first;
    s.points = std::move(pts);
    VCmpPolyLine l = make<VCmpPolyLine>(s);
    return picture(70, 40, [&] { l.display(); });
  };
  const Pixels plain = line(1, 0, 0, {{2, 10}, {40, 10}});
  EXPECT_EQ(plain[15 * 70 + 30], kRed);  // (10 + 20, 5 + 10)
  EXPECT_EQ(plain[10 * 70 + 30], 0u);

  EXPECT_EQ(line(1, 2, 2, {{20, 10}}), line(1, 0, 0, {{20, 10}}));
  EXPECT_NE(line(1, 2, 0, {{2, 10}, {40, 10}}), plain);
  EXPECT_NE(line(1, 0, 2, {{2, 10}, {40, 10}}), plain);

  // Dashed: the head's pixels are those of a solid head.
  const Pixels dashed = line(2, 2, 0, {{2, 10}, {40, 10}});
  const Pixels dashedBare = line(2, 0, 0, {{2, 10}, {40, 10}});
  const Pixels head = picture(70, 40, [] {
    drawObj.pen = VPen{};
    drawObj.pen.width = 3;
    drawObj.pen.color = kRed;
    drawObj.drawArrows(VPoint(12, 15), VPoint(50, 15), 2);
  });
  int headPixels = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] != 0) {
      ++headPixels;
      EXPECT_EQ(dashed[i], kRed) << i;
    } else {
      EXPECT_EQ(dashed[i], dashedBare[i]) << i;
    }
  }
  EXPECT_GT(headPixels, 6);
}

// The rule of every shape but the rectangle, the rectangle's own, and the
// arc and pie not clipped to the container.
TEST_F(GraphicTest, RescaleRules) {
  struct Case {
    const char* what;
    int32_t type;
    VRect from;
    int b, c;
    VRect to;  // the new container
    VRect want;
  } cases[] = {
      {"shrink 100 -> 50", 0x106, VRect(20, 20, 10, 10), 100, 100, VRect(0, 0, 50, 50), VRect(10, 10, 6, 6)},
      {"grow 100 -> 200", 0x106, VRect(20, 20, 10, 10), 100, 100, VRect(7, 9, 200, 200), VRect(40, 40, 20, 20)},
      {"clipped to the container", 0x106, VRect(90, 90, 20, 20), 100, 100, VRect(0, 0, 50, 50),
       VRect::corners(45, 45, 49, 49)},
      {"arc not clipped", 0x102, VRect(90, 90, 20, 20), 100, 100, VRect(0, 0, 50, 50), VRect(45, 45, 11, 11)},
      {"pie not clipped", 0x105, VRect(90, 90, 20, 20), 100, 100, VRect(0, 0, 50, 50), VRect(45, 45, 11, 11)},
      {"rectangle scales its size whole", 0x103, VRect(20, 20, 10, 10), 100, 100, VRect(0, 0, 50, 50),
       VRect(10, 10, 5, 5)},
      {"rectangle keeps one pixel", 0x103, VRect(20, 20, 1, 1), 100, 100, VRect(0, 0, 10, 10), VRect(2, 2, 1, 1)},
      {"container 0 counts as 1", 0x102, VRect(2, 3, 4, 5), 0, -7, VRect(0, 0, 3, 2), VRect(6, 6, 12, 10)},
      {"rectangle: container 0 counts as 1", 0x103, VRect(2, 3, 4, 5), 0, -7, VRect(0, 0, 30, 20),
       VRect::corners(60, 60, 29, 19)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Shape s = shape(k.type, k.from.x1, k.from.y1, k.from.x2, k.from.y2);
    const uint32_t at = add(s);
    open();
    VCmpGraphic* g = newBasicShape(k.type, static_cast<int>(at));
    ASSERT_NE(g, nullptr);
    g->modifyRect(k.to, k.b, k.c);
    EXPECT_EQ(g->frame, k.want);
    EXPECT_EQ(g->localRect, VRect(0, 0, k.want.width(), k.want.height()));
    delete g;
  }
}

// Points scale corner to corner from the container's corners; the shape
// then covers the container and the points are clamped again.
TEST_F(GraphicTest, PointListsRescaleCornerToCorner) {
  Shape s = shape(0x104, 10, 5, 100, 50);
  s.pen = {1, 0, 0, kRed};
  s.points = {{0, 0}, {90, 45}, {40, 15}};
  VCmpPolyg g = make<VCmpPolyg>(s);
  g.modifyRect(VRect(3, 3, 51, 26), 101, 51);
  EXPECT_EQ(g.frame, VRect(0, 0, 51, 26));
  EXPECT_EQ(g.localRect, VRect(0, 0, 51, 26));
  // (10, 5) -> (5, 3), (100, 50) -> (50, 25), (50, 20) -> (25, 10).
  EXPECT_EQ(g.points.data()[0], VPoint(5, 3));
  EXPECT_EQ(g.points.data()[1], VPoint(50, 25));
  EXPECT_EQ(g.points.data()[2], VPoint(25, 10));
  // A container of 1 divides by 1.
  g.modifyRect(VRect(0, 0, 5, 5), 1, 0);
  EXPECT_EQ(g.points.data()[1], VPoint(5, 5));
}

// Pen 0 clamps into [0, w], pen 1 into [1, w - 1], pen 4 into [2, w - 2].
TEST_F(GraphicTest, VertexesClampByHalfThePen) {
  struct Case {
    uint16_t pen;
    std::vector<VPoint> want;
  } cases[] = {
      {0, {VPoint(0, 10), VPoint(5, 5), VPoint(10, 0)}},
      {1, {VPoint(1, 9), VPoint(5, 5), VPoint(9, 1)}},
      {4, {VPoint(2, 8), VPoint(5, 5), VPoint(8, 2)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pen);
    Shape s = shape(0x106, 0, 0, 9, 9);
    s.pen.width = k.pen;
    VCmpElips e = make<VCmpElips>(s);
    VPoint pts[3] = {VPoint(-5, 20), VPoint(5, 5), VPoint(10, -1)};
    e.detectVertexs(pts, 3);
    EXPECT_EQ(std::vector<VPoint>(pts, pts + 3), k.want);
  }
}

// Counts, brushes and pens cut off by the end of the file: the shape draws
// nothing and no block is asked beyond the bytes the file holds.
TEST_F(GraphicTest, CutRecordsDrawNothing) {
  struct Case {
    const char* what;
    Shape s;
    size_t keep;  // bytes of the record in the file
  };
  Shape line = shape(0x101, 0, 0, 39, 29);
  line.points = {{1, 1}, {30, 20}};
  line.count = 0xFFFF;
  Shape polygon = shape(0x104, 0, 0, 39, 29);
  polygon.brush = {1, kGreen, 0};
  polygon.points = {{1, 1}, {30, 1}, {30, 20}};
  polygon.count = 0xFFFFFFFFu;
  Shape big = polygon;
  big.count = 0x40000000u;
  Shape rect = shape(0x103, 0, 0, 39, 29);
  rect.brush = {1, kGreen, 0};
  const Case cases[] = {
      {"polyline count past the end", line, 8 + 8 + 4 + 8},
      {"polygon count past the end", polygon, 8 + 8 + 16 + 12},
      {"polygon count of 2^30", big, 8 + 8 + 16 + 12},
      {"rectangle without its radius", rect, 8 + 8 + 12 + 2},
      {"rectangle without its brush", rect, 8 + 8 + 6},
      {"pen cut", rect, 8 + 5},
      {"head cut", rect, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    file.assign(16, 0);
    Bytes r = ProjectBuilder::shapeRecord(k.s);
    r.resize(k.keep);
    const uint32_t at = add(r);
    open();
    HeapCount heap;
    VCmpGraphic* g = newBasicShape(k.s.type, static_cast<int>(at));
    EXPECT_LT(HeapCount::largest(), kFarBelowTheCount);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->isDrawable());
    const Pixels got = picture(40, 30, [&] { g->display(); });
    EXPECT_EQ(got, Pixels(40 * 30, 0));
    g->modifyRect(VRect(0, 0, 80, 60), 40, 30);
    EXPECT_EQ(picture(80, 60, [&] { g->display(); }), Pixels(80 * 60, 0));
    delete g;
  }
  // Points that end exactly at the end of the file are read.
  file.assign(16, 0);
  Shape exact = polygon;
  exact.count.reset();
  const uint32_t at = add(exact);
  open();
  VCmpPolyg g(static_cast<int>(at));
  EXPECT_EQ(g.points.count(), 3);
  EXPECT_TRUE(g.isDrawable());
}

class PaintTest : public GraphicTest {
 protected:
  // A filled rectangle at (10, 10) of 20 x 20, red outline, green fill.
  VCmpRect rect(uint32_t fillColour = kGreen) {
    Shape s = shape(0x103, 10, 10, 29, 29);
    s.brush = {1, fillColour, 0};
    return make<VCmpRect>(s);
  }
};

TEST_F(PaintTest, OnlyVisibleShapesInsideDirtyRectanglesTakeAnImage) {
  Target win(60, 50);
  VCmpRect r = rect();
  const Pixels before = pixels(win.memory);
  {
    win.dirty = {VRect(40, 35, 10, 10), VRect(0, 0, 10, 50)};  // next to it, not on it
    HeapCount heap;
    r.paint(&win);
    EXPECT_EQ(HeapCount::count(), 0);
  }
  EXPECT_EQ(pixels(win.memory), before);
  for (uint32_t flags : {0u, VUxWidget::kShown | VUxWidget::kCmpHidden}) {
    SCOPED_TRACE(flags);
    r.flags = flags;
    win.dirty = {VRect(0, 0, 60, 50)};
    HeapCount heap;
    r.paint(&win);
    EXPECT_EQ(HeapCount::count(), 0);
    EXPECT_EQ(pixels(win.memory), before);
  }
  r.flags = VUxWidget::kShown;
  {
    win.dirty = {VRect(0, 0, 15, 15), VRect(25, 25, 10, 10)};
    HeapCount heap;
    r.paint(&win);
    EXPECT_GT(HeapCount::count(), 0);
  }
  EXPECT_EQ(r.memory.data(), nullptr);
  EXPECT_EQ(r.frame, VRect(10, 10, 20, 20));
  EXPECT_EQ(r.localRect, VRect(0, 0, 20, 20));
  // Only the parts of the shape inside a dirty rectangle changed.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool inShape = x >= 10 && x <= 29 && y >= 10 && y <= 29;
      const bool dirty = (x < 15 && y < 15) || (x >= 25 && x < 35 && y >= 25 && y < 35);
      const uint32_t p = win.memory.getMemPixel(x, y);
      if (inShape && dirty)
        EXPECT_NE(p, kBack) << x << "," << y;
      else
        EXPECT_EQ(p, kBack) << x << "," << y;
    }
  EXPECT_EQ(win.memory.getMemPixel(10, 10), kRed);
  EXPECT_EQ(win.memory.getMemPixel(12, 12), kGreen);
}

// The fill in colour 0 leaves the window's pixels; the frame of 8 cuts
// the right and lower edges.
TEST_F(PaintTest, ColourZeroAndTheWindowFrameStayOut) {
  Target win(35, 35, 8);
  VCmpRect r = rect(0);
  win.dirty = {VRect(0, 0, 35, 35)};
  r.paint(&win);
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < 35; ++x) {
      const bool seen = x >= 10 && y >= 10 && x <= 26 && y <= 26;
      const uint32_t want = seen && (x == 10 || y == 10) ? kRed : kBack;
      EXPECT_EQ(win.memory.getMemPixel(x, y), want) << x << "," << y;
    }
}

TEST_F(PaintTest, PrintsOnlyTheVectorPart) {
  VMemory page(60, 50, 16);
  VCmpRect r = rect();
  for (int mode : {0, 0x1 | 0x8 | 0x20000, 0x7FFFFFEF}) {
    SCOPED_TRACE(mode);
    fill(page, kBack);
    EXPECT_EQ(r.collectPrintData(page, mode), 0);
    EXPECT_EQ(countNot(page, kBack), 0);
  }
  fill(page, kBack);
  EXPECT_EQ(r.collectPrintData(page, 0x10), 1);
  EXPECT_EQ(r.memory.data(), nullptr);
  EXPECT_EQ(r.frame, VRect(10, 10, 20, 20));
  EXPECT_EQ(page.getMemPixel(10, 10), kRed);
  EXPECT_EQ(page.getMemPixel(15, 15), kGreen);
  EXPECT_EQ(countNot(page, kBack), 400);
}

}  // namespace
