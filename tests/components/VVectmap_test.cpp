// Vector symbols: the record read and bounded by the file, shapes scaled
// from the design size through every later size, drawing moved by an
// offset, reading again, and the symbol part of a face's print.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/VCmpBase.h"
#include "components/VCmpGraphicShapes.h"
#include "components/VVectmap.h"
#include "core/heap/VSysHeapRecord.h"
#include "tests/components/ShapeWorld.h"

namespace {

using namespace shapetest;
using Symbol = ProjectBuilder::Symbol;
using Entry = ProjectBuilder::SymbolEntry;

// A 100 x 50 design: an ellipse, a square-cornered rectangle, a polyline
// and a polygon (the last three draw with the primitives of today).
Symbol design() {
  Symbol s;
  s.width = 100;
  s.height = 50;
  Shape e = shape(0x106, 10, 10, 29, 19);
  e.brush = {1, kGreen, 0};
  Shape r = shape(0x103, 50, 20, 69, 39);
  r.brush = {1, kBlue, 0};
  Shape l = shape(0x101, 0, 0, 99, 49);
  l.points = {{5, 45}, {95, 30}};
  Shape p = shape(0x104, 0, 0, 99, 49);
  p.pen = {0, 0, 0, 0};
  p.brush = {1, kGreen, 0};
  p.points = {{70, 5}, {90, 5}, {90, 15}, {70, 15}};
  for (const Shape& x : {e, r, l, p}) s.entries.push_back(Entry{std::nullopt, x});
  return s;
}

class VectmapTest : public ShapeWorld {
 protected:
  std::vector<VRect> frames(const VVectmap& v) const {
    std::vector<VRect> f;
    for (int i = 0; i < v.count(); ++i) f.push_back(v.shape(i) != nullptr ? v.shape(i)->frame : VRect(-9, -9, 0, 0));
    return f;
  }
  // The symbol drawn at (dx, dy) into a cleared w x h memory.
  static Pixels shown(const VVectmap& v, int w, int h, int dx = 0, int dy = 0) {
    return picture(w, h, [&] { EXPECT_EQ(v.show(dx, dy), v.count()); });
  }
};

// 100 x 50 -> 200 x 100 at (10, 10) -> 50 x 25. The ellipse: (20, 20)
// 40 x 20, then (5, 5) 11 x 6; the point lists cover the container.
TEST_F(VectmapTest, ScalesFromTheDesignSizeThroughEachSize) {
  const uint32_t S = add(design());
  open();
  VVectmap v;
  v.init(S, VRect(10, 10, 200, 100));
  ASSERT_EQ(v.count(), 4);
  EXPECT_EQ(v.size(), VSize(200, 100));
  const std::vector<VRect> big = {VRect(20, 20, 40, 20), VRect(100, 40, 40, 40), VRect(0, 0, 200, 100),
                                  VRect(0, 0, 200, 100)};
  EXPECT_EQ(frames(v), big);
  auto* line = dynamic_cast<VCmpPolyLine*>(v.shape(2));
  ASSERT_NE(line, nullptr);
  // (5, 45) x 199 / 99, x 99 / 49: (10, 91).
  EXPECT_EQ(line->points.data()[0], VPoint(10, 91));

  v.modify(VRect::corners(0, 0, 49, 24));
  EXPECT_EQ(v.size(), VSize(50, 25));
  const std::vector<VRect> small = {VRect(5, 5, 11, 6), VRect(25, 10, 10, 10), VRect(0, 0, 50, 25),
                                    VRect(0, 0, 50, 25)};
  EXPECT_EQ(frames(v), small);
  for (int i = 0; i < v.count(); ++i)
    EXPECT_EQ(v.shape(i)->localRect, VRect(0, 0, small[i].width(), small[i].height()));
}

TEST_F(VectmapTest, ShowMovedIsShowShifted) {
  const uint32_t S = add(design());
  open();
  VVectmap v;
  v.init(S, VRect(0, 0, 60, 40));
  const std::vector<VRect> before = frames(v);
  const Pixels at0 = shown(v, 80, 60);
  const Pixels moved = shown(v, 80, 60, 5, 3);
  EXPECT_GT(std::count_if(at0.begin(), at0.end(), [](uint32_t p) { return p != 0; }), 100);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint32_t want = x >= 5 && y >= 3 ? at0[static_cast<size_t>((y - 3) * 80 + x - 5)] : 0u;
      ASSERT_EQ(moved[static_cast<size_t>(y * 80 + x)], want) << x << "," << y;
    }
  EXPECT_EQ(frames(v), before);
  EXPECT_EQ(shown(v, 80, 60, 0, 0), picture(80, 60, [&] { v.show(VPoint(0, 0)); }));
  EXPECT_EQ(moved, picture(80, 60, [&] { v.show(VPoint(5, 3)); }));
  for (int i = 0; i < v.count(); ++i)
    EXPECT_EQ(v.shape(i)->localRect, VRect(0, 0, before[static_cast<size_t>(i)].width(), before[i].height()));
}

// A shape ahead of the record (negative offset), an unknown type and an
// entry outside the file (null, skipped), a count below 1.
TEST_F(VectmapTest, EntriesByTypeAndOffset) {
  Symbol s;
  s.width = 40;
  s.height = 40;
  Shape ahead = shape(0x103, 1, 2, 11, 12);
  ahead.brush = {1, kGreen, 0};
  s.entries.push_back(Entry{std::nullopt, ahead, true});
  s.entries.push_back(Entry{0x107, shape(0x106, 0, 0, 9, 9)});
  s.entries.push_back(Entry{0x106, std::nullopt, false, int16_t{30000}});
  s.entries.push_back(Entry{0x106, std::nullopt, false, int16_t{-32768}});
  const uint32_t S = add(s);
  open();
  // The ahead shape's record: 8 + 8 + 16 bytes before the symbol.
  EXPECT_EQ(static_cast<int16_t>(file[S + 10] | file[S + 11] << 8), -32);
  VVectmap v;
  v.init(S, VRect(0, 0, 40, 40));
  ASSERT_EQ(v.count(), 4);
  ASSERT_NE(dynamic_cast<VCmpRect*>(v.shape(0)), nullptr);
  EXPECT_EQ(v.shape(0)->frame, VRect::corners(1, 2, 11, 12));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(v.shape(i), nullptr) << i;
  EXPECT_TRUE(v.hasShapes());
  const Pixels p = shown(v, 40, 40);
  EXPECT_EQ(p[5 * 40 + 5], kGreen);
  v.modify(VRect(0, 0, 80, 80));
  EXPECT_EQ(v.shape(0)->frame, VRect(2, 4, 22, 22));

  file.assign(16, 0);
  Symbol none;
  none.width = 30;
  none.height = 20;
  for (uint32_t count : {0u, 0x80000000u}) {
    none.count = count;
    const uint32_t at = add(none);
    open();
    v.init(at, VRect(0, 0, 60, 40));
    EXPECT_EQ(v.count(), 0);
    EXPECT_FALSE(v.hasShapes());
    EXPECT_EQ(v.size(), VSize(30, 20));
    EXPECT_EQ(v.show(), 0);
  }
}

// Counts and offsets from a damaged file: the symbol is empty with one
// console line, or the entry stays null; nothing reads past the file.
TEST_F(VectmapTest, DamagedRecordsGiveEmptySymbols) {
  struct Case {
    const char* what;
    uint32_t count;  // stored count
    size_t cut;      // bytes cut off the end of the file
    int entries;     // count after init
    int lines;       // console lines
  } cases[] = {
      {"two entries, both in the file", 2, 0, 2, 0},
      {"three entries, two in the file", 3, 0, 0, 1},
      {"count of 2^30", 0x40000000u, 0, 0, 1},
      {"count of 2^31 - 1", 0x7FFFFFFFu, 0, 0, 1},
      {"second entry cut", 2, 3, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    file.assign(16, 0);
    const uint32_t first = add(shape(0x106, 0, 0, 9, 9));
    Symbol s;
    s.width = 10;
    s.height = 10;
    s.count = k.count;
    for (int i = 0; i < 2; ++i) s.entries.push_back(Entry{0x106, std::nullopt, false, int16_t{-28}});
    const uint32_t S = add(s);
    EXPECT_EQ(S - first, 28u);
    file.resize(file.size() - k.cut);
    open();
    VVectmap v;
    testing::internal::CaptureStderr();
    HeapCount heap;
    v.init(S, VRect(0, 0, 20, 20));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(HeapCount::largest(), kFarBelowTheCount);
    EXPECT_EQ(v.count(), k.entries);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), k.lines) << err;
    shown(v, 20, 20);
  }
  // A record outside the file, and one whose head is cut.
  open();
  for (uint32_t S : {static_cast<uint32_t>(file.size()), static_cast<uint32_t>(file.size() - 4), 0xFFFFFFF0u}) {
    SCOPED_TRACE(S);
    VVectmap v;
    testing::internal::CaptureStderr();
    v.init(S, VRect(0, 0, 20, 20));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(v.count(), 0);
  }
}

// Shapes whose own records are damaged stay empty inside a symbol.
TEST_F(VectmapTest, DamagedShapesInsideASymbolDrawNothing) {
  Symbol s;
  s.width = 40;
  s.height = 40;
  Shape line = shape(0x101, 0, 0, 39, 39);
  line.points = {{1, 1}, {30, 30}};
  line.count = 0xFFFF;
  s.entries.push_back(Entry{std::nullopt, line});
  const uint32_t S = add(s);
  open();
  VVectmap v;
  HeapCount heap;
  v.init(S, VRect(0, 0, 80, 80));
  EXPECT_LT(HeapCount::largest(), kFarBelowTheCount);
  ASSERT_EQ(v.count(), 1);
  ASSERT_NE(v.shape(0), nullptr);
  EXPECT_EQ(shown(v, 80, 80), Pixels(80 * 80, 0));
}

// Reading again frees the first set: the heap total stays where it was
// after the first reading.
TEST_F(VectmapTest, InitAgainFreesTheFirstSet) {
  const uint32_t S = add(design());
  open();
  VVectmap v;
  v.init(S, VRect(0, 0, 50, 50));
  v.init(S, VRect(0, 0, 50, 50));
  const int64_t used = VSysHeapRecord::sysHeapUsedSize;
  for (int i = 0; i < 200; ++i) v.init(S, VRect(0, 0, 50 + i % 3, 50));
  EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, used);
  EXPECT_EQ(v.count(), 4);
  v.freeGraphics();
  EXPECT_EQ(v.count(), 0);
  EXPECT_EQ(v.shape(0), nullptr);
}

class SymbolPrintCmp : public VCmpBase {
 public:
  explicit SymbolPrintCmp(const VRect& r) {
    frame = r;
    localRect = VRect(0, 0, r.width(), r.height());
  }
  int collectPrintData(VMemory& dst, int mode) override {
    return outputBmpVectTextPrintData(dst, mode, nullptr, &symbol, nullptr);
  }
  VVectmap symbol;
};

// A face's symbol prints with the vector bit only, at the component's place.
TEST_F(VectmapTest, FacePrintDrawsTheSymbolPart) {
  Symbol s;
  s.width = 20;
  s.height = 20;
  Shape r = shape(0x103, 0, 0, 19, 19);
  r.brush = {1, kGreen, 0};
  s.entries.push_back(Entry{std::nullopt, r});
  const uint32_t S = add(s);
  open();
  SymbolPrintCmp c(VRect(10, 5, 20, 20));
  c.symbol.init(S, VRect(0, 0, 20, 20));
  VMemory page(60, 40, 16);
  fill(page, kBack);
  EXPECT_EQ(c.collectPrintData(page, 0x1 | 0x8), 0);
  EXPECT_EQ(countNot(page, kBack), 0);
  EXPECT_EQ(c.collectPrintData(page, 0x10), 1);
  EXPECT_EQ(countNot(page, kBack), 400);
  EXPECT_EQ(page.getMemPixel(10, 5), kRed);
  EXPECT_EQ(page.getMemPixel(20, 15), kGreen);
  EXPECT_EQ(tempHeapObj.usedBytes(), 0);
  // Without shapes nothing prints.
  c.symbol.freeGraphics();
  EXPECT_EQ(c.collectPrintData(page, 0x10), 0);
}

}  // namespace
