// The moving component and the path animation in a window of the component
// world: positions from register values and ranges, the limit register, the
// record parts by format, the points, repaints of both places, print.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "components/VCmpAnimate.h"
#include "components/VCmpMove.h"
#include "components/VCmptInstall.h"
#include "core/heap/VTempHeap.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

constexpr uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

B::Picture solid(uint16_t colour) { return cmptest::solidPicture(colour, 40, 20); }

// Three states: a blue, a red and a green picture.
B::CmpMultiState threeStates() {
  B::CmpMultiState m;
  m.pictures = B::CmpFaceList{
      {B::pictureFace(solid(kBlue), 16), B::pictureFace(solid(kRed), 16), B::pictureFace(solid(kGreen), 16)}};
  m.texts.assign(3, B::CmpFaceId{0});
  return m;
}

B::RegAddrBytes lw(uint32_t n, int16_t count) { return B::regAddr(0, VRegAddr::kLW, n, count); }

// A component at (x, y), 40 x 20, its major register LW major (count items).
Rec moveRecord(int32_t version, int16_t x, int16_t y, uint32_t major, int16_t count, const B::CmpMove& m) {
  Rec r(version);
  r.head(x, y, static_cast<int16_t>(x + 39), static_cast<int16_t>(y + 19)).regAddr(lw(major, count));
  r.multiState(threeStates()).move(m);
  return r;
}

Rec animateRecord(const B::CmpMultiState& states, const B::CmpAnimate& a, uint32_t major = 0) {
  Rec r(26);
  r.head(300, 200, 339, 219).regAddr(lw(major, 2)).multiState(states).animate(a);
  return r;
}

// The record position after the class part.
class SpyMove : public VCmpMove {
 public:
  explicit SpyMove(int offset) : VCmpMove(offset), after(recCursor().pos()) {}
  uint64_t after;
};

class Motion : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    VCmptFactory::Row row;
    row.type = cmptest::kTestType;
    row.make = [](const VCmptArgs& a) -> VUxWidget* { return new SpyMove(a.offset); };
    row.install = VCmptInstall::Prepared;
    ASSERT_TRUE(VCmptFactory::registerRow(row));
  }
  static void put(int n, const std::vector<int16_t>& words) {
    for (int16_t w : words) VLwObj::Instance()->writeLwDat(n++, w);
  }
  void pass() {
    tick();
    win->invalidCount = 0;
    win->scaning();
  }
  // The window's invalid rectangles after the pass.
  std::vector<VRect> invalid() const {
    std::vector<VRect> v;
    for (int i = 0; const VRect* r = win->getDirtyRect(i); ++i) v.push_back(*r);
    return v;
  }
};

// Modes 0..10 and another: the corner from the values, limited to their
// ranges and mapped rising or falling; a count-2 register keeps the second
// value at -1; coordinates wrap at 16 bits.
TEST_F(Motion, CornerFollowsTheValuesByMode) {
  const B::CmpMoveRange r100{100, 0, 200, 0};   // 0..100 -> 0..200
  const B::CmpMoveRange r10{10, 0, 50, 10};     // 0..10 -> 10..50
  const B::CmpMoveRange big{100, 0, 30000, 0};  // 0..100 -> 0..30000
  struct Case {
    const char* name;
    uint32_t mode;
    B::CmpMoveRange first, second;
    int16_t count, state, a, b;
    int16_t x0, y0;  // origin
    int x, y;        // corner
  } cases[] = {
      {"mode 3 at 50", 3, r100, {}, 3, 0, 50, 0, 100, 50, 200, 50},
      {"mode 3 at 150 limited", 3, r100, {}, 3, 0, 150, 0, 100, 50, 300, 50},
      {"mode 3 at -5 limited", 3, r100, {}, 3, 0, -5, 0, 100, 50, 100, 50},
      {"mode 5 at 50", 5, r100, {}, 3, 0, 50, 0, 100, 50, 200, 50},
      {"mode 5 at 0", 5, r100, {}, 3, 0, 0, 0, 100, 50, 300, 50},
      {"mode 0 at -20", 0, {}, {}, 3, 0, -20, 0, 100, 50, 80, 50},
      {"mode 1", 1, {}, {}, 3, 0, 7, 0, 100, 50, 100, 57},
      {"mode 2", 2, {}, {}, 3, 0, 7, -9, 100, 50, 107, 41},
      {"mode 2 count 2", 2, {}, {}, 2, 0, 7, 99, 100, 50, 107, 49},
      {"mode 4", 4, r100, {}, 3, 0, 25, 0, 100, 50, 100, 100},
      {"mode 6", 6, r100, {}, 3, 0, 25, 0, 100, 50, 100, 200},
      {"mode 7", 7, r100, r10, 3, 0, 50, 2, 100, 50, 200, 68},
      {"mode 8", 8, r100, r10, 3, 0, 50, 2, 100, 50, 200, 92},
      {"mode 9", 9, r100, r10, 3, 0, 25, 10, 100, 50, 250, 100},
      {"mode 10", 10, r100, r10, 3, 0, 25, 0, 100, 50, 250, 100},
      {"mode 11", 11, r100, r10, 3, 0, 25, 0, 100, 50, 0, 0},
      {"16-bit wrap", 3, big, {}, 3, 0, 100, 0, 10000, 50, -25536, 50},
      {"16-bit wrap of a pixel value", 0, {}, {}, 3, 0, 30000, 0, 10000, 50, -25536, 50},
      {"state 7 of 3", 0, {}, {}, 3, 7, 0, 0, 100, 50, 100, 50},
  };
  std::vector<std::pair<int32_t, Rec>> recs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    B::CmpMove m;
    m.mode = c.mode;
    m.first = c.first;
    m.second = c.second;
    recs.push_back({VCmpMove::kType, moveRecord(26, c.x0, c.y0, 10 * static_cast<uint32_t>(i), c.count, m)});
  }
  openRecords(26, recs);
  for (size_t i = 0; i < std::size(cases); ++i) put(10 * static_cast<int>(i), {cases[i].state, cases[i].a, cases[i].b});
  pass();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto* m = widgetAt<VCmpMove>(static_cast<int>(i));
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->frame, VRect(c.x, c.y, 40, 20)) << c.name;
    EXPECT_EQ(m->localRect, VRect(0, 0, 40, 20)) << c.name;
    EXPECT_EQ(m->getDispState(), c.state > 2 ? 2 : c.state) << c.name;
  }
  EXPECT_EQ(widgetAt<VCmpMove>(static_cast<int>(std::size(cases)) - 1)->memory.getMemPixel(5, 5), kGreen);
}

// The mapping in 64 bits: ranges near +-2^31 (UBSan would name an
// overflow), the low 32 bits of the quotient, truncation toward zero.
TEST_F(Motion, ScaledOffsetOfHugeRanges) {
  using R = VCmpMove::Range;
  struct Case {
    int32_t v;
    R r;  // upper, lower, upper offset, lower offset
    int32_t da;
  } cases[] = {
      {0, {INT32_MAX, INT32_MIN, INT32_MAX, 0}, 1073741823},
      {INT32_MAX, {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}, -1},  // 2^32 - 1 in the low 32 bits
      {INT32_MIN, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}, 0},
      {5, {INT32_MAX, INT32_MAX, 100, 0}, 0},  // upper repaired past INT32_MAX
      {INT32_MIN + 1, {INT32_MIN + 2, INT32_MIN, INT32_MAX, 0}, 1073741823},
      {50, {100, 0, 0, 200}, -100},
      {1, {3, 0, -2, 0}, 0},   // -2/3 toward zero
      {2, {3, 0, -2, 0}, -1},  // -4/3
      {7, {5, 5, 10, 0}, 10},  // 5..5 used as 5..6
  };
  for (const Case& c : cases) EXPECT_EQ(VCmpMove::scaledOffset(c.v, c.r), c.da) << c.v << " " << c.r.lower;
}

// The limit register: {lower, upper, lower offset, upper offset} per range,
// 4 items below mode 7 and 8 from it, repaired; unreadable it freezes the
// position while the state still follows.
TEST_F(Motion, LimitRegisterGivesTheRanges) {
  B::CmpMove one;
  one.mode = 3;
  one.first = {10, 0, 10, 0};
  one.options = VCmpMove::kOptLimitReg;
  one.limit = lw(200, 4);
  B::CmpMove two = one;
  two.mode = 7;
  two.limit = lw(300, 8);
  B::CmpMove plc = one;
  plc.mode = 0;
  plc.limit = B::regAddr(0, 0, 0, 4, 2);
  openRecords(26, {{VCmpMove::kType, moveRecord(26, 100, 50, 0, 3, one)},
                   {VCmpMove::kType, moveRecord(26, 100, 50, 10, 3, two)},
                   {VCmpMove::kType, moveRecord(26, 100, 50, 20, 3, plc)}});
  auto* a = widgetAt<VCmpMove>(0);
  auto* b = widgetAt<VCmpMove>(1);
  auto* p = widgetAt<VCmpMove>(2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(p, nullptr);
  put(200, {0, 100, 0, 50});
  put(300, {0, 100, 0, 50, 0, 10, 20, 40});
  put(0, {0, 50, 0});
  put(10, {0, 50, 5});
  put(20, {0, 5, 0});
  pass();
  EXPECT_EQ(a->first, (VCmpMove::Range{100, 0, 50, 0}));
  EXPECT_EQ(a->frame.topLeft(), VPoint(125, 50));
  EXPECT_EQ(b->second, (VCmpMove::Range{10, 0, 40, 20}));
  EXPECT_EQ(b->frame.topLeft(), VPoint(125, 80));
  EXPECT_EQ(p->frame.topLeft(), VPoint(105, 50));
  EXPECT_EQ(a->getLimits(), 1);  // unchanged
  // Upper values and offsets not above their lower ones become lower + 1.
  put(200, {50, 10, 30, 20});
  pass();
  EXPECT_EQ(a->first, (VCmpMove::Range{51, 50, 31, 30}));
  EXPECT_EQ(a->frame.topLeft(), VPoint(130, 50));
  // Unreadable: the position stays, the state follows.
  link.status = 0;
  put(20, {2, 40, 0});
  pass();
  pass();
  EXPECT_EQ(p->frame.topLeft(), VPoint(105, 50));
  EXPECT_EQ(p->getDispState(), 2);
  EXPECT_EQ(p->memory.getMemPixel(5, 5), kGreen);
  link.status = 1;
  pass();
  EXPECT_EQ(p->frame.topLeft(), VPoint(140, 50));
}

// The part ends after 20 bytes at format 24, 48 at 25 and 64 at 26; at 25
// modes 7..10 keep the second coordinate at the origin.
TEST_F(Motion, RecordPartFollowsTheFormat) {
  for (int32_t version : {24, 25, 26}) {
    SCOPED_TRACE(version);
    B::CmpMove m;
    m.mode = 7;
    m.first = {100, 0, 200, 0};
    m.second = {10, 0, 50, 10};
    openRecords(version, {{cmptest::kTestType, moveRecord(version, 100, 50, 0, 3, m)}});
    auto* c = widgetAt<SpyMove>(0);
    ASSERT_NE(c, nullptr);
    const uint64_t part = version == 24 ? 20 : version == 25 ? 48 : 64;
    EXPECT_EQ(c->after, static_cast<uint64_t>(c->recordOffset) + 36 + 4 * 3 + part);
    EXPECT_EQ(c->first, (VCmpMove::Range{100, 0, 200, 0}));
    put(0, {1, 50, 5});
    pass();
    EXPECT_EQ(c->frame.topLeft(), VPoint(200, version == 26 ? 80 : 50));
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

// A move repaints the old and the new place; a pass that does not move
// repaints one; print gives the current state's picture.
TEST_F(Motion, MoveRepaintsBothPlacesAndPrintsItsState) {
  B::CmpMove m;
  m.mode = 0;
  openRecords(26, {{VCmpMove::kType, moveRecord(26, 100, 50, 0, 3, m)}});
  auto* c = widgetAt<VCmpMove>(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->firstValue, -1);
  put(0, {1, 0, 0});
  pass();
  put(0, {1, 60, 0});
  pass();
  EXPECT_EQ(c->frame, VRect(160, 50, 40, 20));
  ASSERT_NE(c->getDirtyRect(1), nullptr);
  EXPECT_EQ(*c->getDirtyRect(1), VRect(100, 50, 40, 20));
  EXPECT_EQ(c->getDirtyRect(2), nullptr);
  const std::vector<VRect> inv = invalid();
  auto covers = [&inv](const VRect& r) {
    for (const VRect& d : inv)
      if (d.contains(r)) return true;
    return false;
  };
  EXPECT_TRUE(covers(VRect(100, 50, 40, 20)));
  EXPECT_TRUE(covers(VRect(160, 50, 40, 20)));
  put(0, {2, 60, 0});  // the state only
  pass();
  EXPECT_EQ(c->getDirtyRect(1), nullptr);
  EXPECT_EQ(c->memory.getMemPixel(0, 0), kGreen);
  ASSERT_EQ(tempHeapObj.create(1 << 20), 1);
  VMemory print(400, 300, 16);
  EXPECT_EQ(c->collectPrintData(print, 0x19), 1);
  EXPECT_EQ(print.getMemPixel(165, 55), kGreen);
}

// Points {(10, 10), (100, 10), (100, 80)}: point 0 at the start, an index
// of 5 or -1 the last point, both places repainted until the next jump; no
// points keep the record place; points not in the file count as none.
TEST_F(Motion, AnimationJumpsBetweenItsPoints) {
  B::CmpAnimate a;
  a.points = {{10, 10}, {100, 10}, {100, 80}};
  B::CmpAnimate none;
  B::CmpAnimate cut;
  cut.count = 65535;
  testing::internal::CaptureStderr();
  openRecords(26, {{VCmpAnimate::kType, animateRecord(threeStates(), a, 0)},
                   {VCmpAnimate::kType, animateRecord(threeStates(), none, 10)},
                   {VCmpAnimate::kType, animateRecord(threeStates(), cut, 20)}});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("65535 points lie outside the project file"), std::string::npos) << err;
  auto* c = widgetAt<VCmpAnimate>(0);
  auto* n = widgetAt<VCmpAnimate>(1);
  auto* k = widgetAt<VCmpAnimate>(2);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(c->frame, VRect(10, 10, 40, 20));
  EXPECT_EQ(k->pointCount(), 0);
  struct Step {
    int16_t state, point;
    VPoint at;
    int shown;  // state drawn
    bool both;  // the previous place repainted too
  } steps[] = {
      {0, 0, {10, 10}, 0, false}, {0, 5, {100, 80}, 0, true},  {1, 5, {100, 80}, 1, true},
      {1, 1, {100, 10}, 1, true}, {1, -1, {100, 80}, 1, true}, {-1, 0, {10, 10}, 2, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.state) + " " + std::to_string(s.point));
    put(0, {s.state, s.point});
    put(10, {s.state, s.point});
    put(20, {s.state, s.point});
    pass();
    EXPECT_EQ(c->frame, VRect(s.at.x, s.at.y, 40, 20));
    EXPECT_EQ(c->localRect, VRect(0, 0, 40, 20));
    EXPECT_EQ(c->getDispState(), s.shown);
    EXPECT_EQ(c->memory.getMemPixel(3, 3), s.shown == 0 ? kBlue : s.shown == 1 ? kRed : kGreen);
    EXPECT_EQ(c->getDirtyRect(1) != nullptr, s.both);
    EXPECT_EQ(n->frame, VRect(300, 200, 40, 20));
    EXPECT_EQ(k->frame, VRect(300, 200, 40, 20));
    EXPECT_EQ(n->getDirtyRect(1), nullptr);
    EXPECT_EQ(n->getDispState(), s.shown);
  }
  // From (100, 80) to (10, 10): the old place is the previous rectangle.
  ASSERT_NE(c->getDirtyRect(1), nullptr);
  EXPECT_EQ(*c->getDirtyRect(1), VRect(100, 80, 40, 20));
  ASSERT_EQ(tempHeapObj.create(1 << 20), 1);
  VMemory print(400, 300, 16);
  EXPECT_EQ(c->collectPrintData(print, 0x19), 1);
  EXPECT_EQ(print.getMemPixel(12, 12), kGreen);
}

}  // namespace
