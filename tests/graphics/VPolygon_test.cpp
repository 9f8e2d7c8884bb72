#include "graphics/VPolygon.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"

namespace {

using Spans = std::map<int, std::vector<std::pair<int, int>>>;

// The fill's calling order: spans between pairs of active edges per line.
Spans scan(VPolygon& poly, const VPoint* pts, int n) {
  Spans out;
  poly.setPointArr(pts, n);
  poly.initPolygon();
  for (int y = poly.curLine(); y < poly.curLine() + 100000; ++y) {
    poly.updateAET(y);
    const VPolygon::VLine* e = poly.activeEdges();
    if (e == nullptr) break;
    for (; e != nullptr && e->next != nullptr; e = e->next->next) out[y].push_back({e->getXVal(), e->next->getXVal()});
    poly.updateXCoord();
  }
  return out;
}

class PolygonTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(VAutoSweep::pCurAutoSweep, nullptr); }
};

TEST_F(PolygonTest, TriangleSkipsTheHorizontalEdge) {
  VPolygon poly;
  EXPECT_NE(VAutoSweep::pCurAutoSweep, nullptr);
  const VPoint tri[] = {{0, 0}, {10, 0}, {0, 10}};
  const Spans s = scan(poly, tri, 3);
  ASSERT_NE(poly.edgeTable(), nullptr);
  int edges = 0;
  for (const VPolygon::VLine* e = poly.edgeTable()->edges; e; e = e->next) ++edges;
  EXPECT_EQ(edges, 2);
  EXPECT_EQ(poly.edgeTable()->next, nullptr);
  ASSERT_EQ(s.size(), 10u);
  for (int y = 0; y < 10; ++y) {
    ASSERT_EQ(s.count(y), 1u) << y;
    EXPECT_EQ(s.at(y), (std::vector<std::pair<int, int>>{{0, 10 - y}})) << y;
  }
  EXPECT_EQ(s.count(10), 0u);
}

TEST_F(PolygonTest, SelfCrossingPolygon) {
  // A bow tie: the two diagonals cross at row 5 and the active list re-sorts.
  VPolygon poly;
  const VPoint tie[] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  const Spans s = scan(poly, tie, 4);
  ASSERT_EQ(s.size(), 10u);
  for (int y = 0; y < 10; ++y) {
    const int a = y < 10 - y ? y : 10 - y;
    const int b = 10 - a;
    EXPECT_EQ(s.at(y), (std::vector<std::pair<int, int>>{{0, a}, {b, 10}})) << y;
  }
  // Buckets by ascending y; a rebuild frees the previous table.
  const VPoint steps[] = {{0, 5}, {4, 1}, {8, 3}, {6, 9}};
  const Spans s2 = scan(poly, steps, 4);
  int lastY = -1;
  for (const VPolygon::VBucket* b = poly.edgeTable(); b; b = b->next) {
    EXPECT_GT(b->y, lastY);
    lastY = b->y;
  }
  EXPECT_EQ(s2.begin()->first, 1);
  EXPECT_EQ(s2.rbegin()->first, 8);
}

TEST_F(PolygonTest, EdgeWiderThan32767) {
  // One line from x = -30000 to 30000: the step is 60000 << 16, past 32 bits.
  VPolygon poly;
  const VPoint pts[] = {{-30000, 0}, {30000, 1}, {30000, 2}, {-30000, 2}};
  poly.setPointArr(pts, 4);
  ASSERT_NE(poly.edgeTable(), nullptr);
  bool found = false;
  for (const VPolygon::VLine* e = poly.edgeTable()->edges; e; e = e->next) {
    if (e->yEnd == 1) {
      EXPECT_EQ(e->step, int64_t{60000} * 65536);
      EXPECT_EQ(e->getXVal(), -29999);  // the rounding truncates toward zero
      found = true;
    }
  }
  EXPECT_TRUE(found);
  poly.initPolygon();
  poly.updateAET(0);
  poly.updateXCoord();
  int maxX = -99999;
  for (const VPolygon::VLine* e = poly.activeEdges(); e; e = e->next) maxX = std::max(maxX, e->getXVal());
  EXPECT_EQ(maxX, 30000);
  const Spans s = scan(poly, pts, 4);
  EXPECT_EQ(s.at(0), (std::vector<std::pair<int, int>>{{-29999, -29999}}));
  EXPECT_EQ(s.at(1), (std::vector<std::pair<int, int>>{{-29999, 30000}}));
  EXPECT_EQ(s.count(2), 0u);
}

TEST_F(PolygonTest, StoppedEarlyAndEmptyInputsFreeEverything) {
  // Edges and buckets are small runtime-heap blocks (slabs, which LSan does
  // not see): after a warm-up, repeating every path must not grow the heap.
  VHeapTest::reset();
  const VPoint tie[] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  const VPoint tri[] = {{0, 0}, {10, 0}, {0, 10}};
  auto once = [&] {
    VPolygon poly;
    scan(poly, tie, 4);
    poly.setPointArr(tri, 3);  // rebuild frees the previous table
    poly.initPolygon();
    poly.updateAET(0);  // stopped early: the active copies go with the polygon
  };
  once();
  const int64_t warm = VSysHeapRecord::sysHeapUsedSize;
  for (int i = 0; i < 500; ++i) once();
  EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, warm);
  VHeapTest::reset();
  {
    VPolygon poly;
    const VPoint tri[] = {{0, 0}, {10, 0}, {0, 10}};
    poly.setPointArr(tri, 3);
    poly.initPolygon();
    poly.updateAET(0);  // active copies are left for the destructor
    EXPECT_NE(poly.activeEdges(), nullptr);
  }
  {
    VPolygon poly;
    EXPECT_TRUE(poly.setPointArr(nullptr, 0));
    poly.initPolygon();
    EXPECT_EQ(poly.activeEdges(), nullptr);
    const VPoint flat[] = {{0, 3}, {9, 3}};
    EXPECT_TRUE(scan(poly, flat, 2).empty());
  }
  // Nested polygons put the outer arena back.
  VPolygon outer;
  VAutoSweep* mine = VAutoSweep::pCurAutoSweep;
  {
    VPolygon inner;
    EXPECT_NE(VAutoSweep::pCurAutoSweep, mine);
  }
  EXPECT_EQ(VAutoSweep::pCurAutoSweep, mine);
}

}  // namespace
