// The N-state base, the multi-state lamp and the date display's faces, in a
// window of the component world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VCmpDateTimeDisp.h"
#include "components/VCmpGraphic.h"
#include "components/VCmpMultimodeDisp.h"
#include "components/VCmptInstall.h"
#include "core/heap/VTempHeap.h"
#include "graphics/VText.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

constexpr uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

// The base as built, with the record position its part left.
class SpyMulti : public VCmpMultimode {
 public:
  explicit SpyMulti(int offset) : VCmpMultimode(offset), after(recCursor().pos()) {}
  uint64_t after;
};

B::Picture solid(uint16_t colour) { return cmptest::solidPicture(colour, 40, 20); }

B::CmpFaceId label(const std::u16string& text) { return B::labelFace({0, 0, 39, 19}, {0xFFFF, 16, 0, 0}, text); }

B::CmpFaceId box(uint32_t colour) {
  B::Symbol s;
  s.width = 40;
  s.height = 20;
  B::Shape r;
  r.type = 0x103;
  r.left = 10;
  r.top = 5;
  r.right = 29;
  r.bottom = 14;
  r.pen = {1, 0, 1, colour};
  r.brush = {1, colour, 0};
  s.entries.push_back({std::nullopt, r});
  return B::symbolFace(s);
}

Rec multiRecord(const B::CmpMultiState& m, const std::vector<int32_t>& values = {}) {
  Rec r(26);
  r.head(10, 10, 49, 29).regAddr(cmptest::lwBytes(0)).multiState(m);
  r.multiLamp({values, {}});
  return r;
}

class MultiState : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    VCmptFactory::Row row;
    row.type = cmptest::kTestType;
    row.make = [](const VCmptArgs& a) -> VUxWidget* { return new SpyMulti(a.offset); };
    row.install = VCmptInstall::Prepared;
    ASSERT_TRUE(VCmptFactory::registerRow(row));
  }
  void pass(int16_t value) {
    VLwObj::Instance()->writeLwDat(0, value);
    tick();
    win->scaning();
  }
  static bool blank(const VMemory& m) {
    for (int y = 0; y < m.height(); ++y)
      for (int x = 0; x < m.width(); ++x)
        if (m.getMemPixel(x, y) != 0) return false;
    return true;
  }
};

// State selection from the value, the record position behind the part, and
// every state index checked against N.
TEST_F(MultiState, StatesAreSelectedAndBoundedByN) {
  B::CmpMultiState three;
  three.textKind = 1;
  three.key = 0x21;
  three.texts = {label(u"A"), label(u"B"), label(u"C")};
  B::CmpMultiState none;  // N = 0
  none.textKind = 1;
  B::CmpMultiState bare;  // N = 2, nothing to show
  bare.states = 2;
  B::CmpMultiState cut;  // 36 + 4 x 65535 bytes are not in the file
  cut.states = 65535;
  cut.textKind = 1;
  cut.texts = {label(u"X")};
  const Rec r3 = multiRecord(three);
  openRecords(26, {{cmptest::kTestType, r3},
                   {cmptest::kTestType, multiRecord(none)},
                   {cmptest::kTestType, multiRecord(bare)},
                   {cmptest::kTestType, multiRecord(cut)}});
  auto* c = widgetAt<SpyMulti>(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->states, 3);
  EXPECT_EQ(c->after, static_cast<uint64_t>(c->recordOffset) + 36 + 4 * 3);
  EXPECT_EQ(c->isKeyMatch(0x21), 1);
  EXPECT_EQ(c->isKeyMatch(0x22), 0);
  ASSERT_NE(dynamic_cast<const VLabeltext*>(c->text(2)), nullptr);
  EXPECT_FALSE(c->neverShown);
  struct Row {
    int32_t major;
    int state;
  } rows[] = {{7, 2}, {3, 2}, {2, 2}, {1, 1}, {0, 0}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 2}};
  for (const Row& r : rows) {
    c->lastMajor = r.major;
    EXPECT_EQ(c->getDispState(), r.state) << r.major;
  }
  // n >= N: no picture, symbol or text, and nothing drawn.
  for (int n : {3, 4, 65535}) {
    EXPECT_EQ(c->text(n), nullptr);
    EXPECT_EQ(c->vect(n), nullptr);
    EXPECT_EQ(c->getImageBuf(n), nullptr);
    EXPECT_EQ(c->dispState(n), 0);
    ASSERT_NE(c->memory.data(), nullptr);
    EXPECT_TRUE(blank(c->memory)) << n;
  }

  for (int i : {1, 2, 3}) {
    auto* e = widgetAt<SpyMulti>(i);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_TRUE(e->neverShown) << i;
    EXPECT_EQ(e->flags & vcmp::kFlagShown, 0u) << i;
    EXPECT_EQ(e->dispState(0), 0);
    EXPECT_EQ(e->text(0), nullptr);
  }
  EXPECT_EQ(widgetAt<SpyMulti>(1)->getDispState(), -1);
  EXPECT_EQ(widgetAt<SpyMulti>(3)->states, 0);  // the cut record
  EXPECT_EQ(widgetAt<SpyMulti>(3)->getDispState(), -1);
}

// A picture list shorter than N, symbols and texts: each face kind drawn.
TEST_F(MultiState, EachFaceKindIsDrawn) {
  B::CmpMultiState m;
  m.textKind = 1;
  m.pictures = B::CmpFaceList{{B::pictureFace(solid(kBlue), 16), B::pictureFace(solid(kRed), 16)}};  // 2 of 4
  m.symbols = B::CmpFaceList{{B::CmpFaceId{0}, B::CmpFaceId{0}, box(kGreen)}};
  m.texts = {B::CmpFaceId{0}, B::CmpFaceId{0}, B::CmpFaceId{0}, label(u"WWWW")};
  openRecords(26, {{cmptest::kTestType, multiRecord(m)}});
  auto* c = widgetAt<SpyMulti>(0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->states, 4);
  EXPECT_NE(c->getImageBuf(1), nullptr);
  EXPECT_EQ(c->pictureId(2), 0u);
  EXPECT_EQ(c->getImageBuf(2), nullptr);
  EXPECT_EQ(c->getImageBuf(3), nullptr);
  EXPECT_EQ(c->vect(2)->count(), 1);
  EXPECT_EQ(c->vect(3)->count(), 0);
  EXPECT_EQ(c->dispState(0), 1);
  EXPECT_EQ(c->memory.getMemPixel(0, 0), kBlue);
  EXPECT_EQ(c->dispState(1), 1);
  EXPECT_EQ(c->memory.getMemPixel(39, 19), kRed);
  EXPECT_EQ(c->dispState(2), 0);
  EXPECT_EQ(c->memory.getMemPixel(15, 10), kGreen);
  EXPECT_EQ(c->memory.getMemPixel(5, 10), 0u);
  c->dispState(3);  // the text face (drawn in the render test)
  EXPECT_NE(c->memory.getMemPixel(15, 10), kGreen);
  EXPECT_NE(c->memory.getMemPixel(0, 0), kBlue);
  // Rescaled to half the size: the box moves with it.
  c->remodifyVects(VRect(0, 0, 20, 10));
  EXPECT_EQ(c->vect(2)->shape(0)->frame, VRect(5, 3, 10, 5));
}

// The lamp: the first state of the value, hidden while none matches, print
// only while a state matches; no states hide it for every value.
TEST_F(MultiState, LampShowsTheFirstMatchingStateOrHides) {
  B::CmpMultiState m;
  m.pictures = B::CmpFaceList{
      {B::pictureFace(solid(kBlue), 16), B::pictureFace(solid(kRed), 16), B::pictureFace(solid(kGreen), 16)}};
  m.texts.assign(3, B::CmpFaceId{0});
  B::CmpMultiState empty;
  openRecords(26, {{VCmpMultimodeDispEx::kType, multiRecord(m, {10, 20, 10})},
                   {VCmpMultimodeDispEx::kType, multiRecord(empty, {})}});
  auto* c = widgetAt<VCmpMultimodeDispEx>(0);
  auto* e = widgetAt<VCmpMultimodeDispEx>(1);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(c->lastMajor, 10);  // state 0's value until the first read
  EXPECT_EQ(c->getMapIdx(20), 1);
  ASSERT_EQ(tempHeapObj.create(1 << 20), 1);
  VMemory print(400, 300, 16);
  struct Step {
    int16_t value;
    int state;  // -1 hidden
    uint32_t colour;
  } steps[] = {{10, 0, kBlue}, {20, 1, kRed}, {30, -1, 0}, {0, -1, 0}, {10, 0, kBlue}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    pass(s.value);
    EXPECT_EQ(c->getDispState(), s.state);
    EXPECT_EQ((c->flags & vcmp::kFlagShown) != 0, s.state >= 0);
    if (s.state >= 0) {
      EXPECT_EQ(c->memory.getMemPixel(5, 5), s.colour);
    }
    EXPECT_EQ(c->collectPrintData(print, 0x19) != 0, s.state >= 0);
    EXPECT_EQ(e->flags & vcmp::kFlagShown, 0u);
    EXPECT_EQ(e->collectPrintData(print, 0x19), 0);
  }
}

// The date display draws its state-0 faces under the clock text.
TEST_F(MultiState, DateDisplayDrawsItsStateFaces) {
  B::CmpMultiState m;
  m.pictures = B::CmpFaceList{{B::pictureFace(solid(kBlue), 16)}};
  m.texts.assign(1, B::CmpFaceId{0});
  B::CmpDateTime d;
  d.states = 0;
  d.textRect = {0, 0, 39, 19};
  d.font = {0xFFFF, 16, 0, 0};
  d.timeMode = VCmpDateTimeDisp::kTimeHm;
  const B::Bytes part = B::dateTimePart(26, d);
  Rec r(26);
  r.head(10, 10, 49, 29).regAddr(cmptest::lwBytes(0)).multiState(m);
  r.raw(B::Bytes(part.begin() + 12, part.end())).dispCtrl({});
  openRecords(26, {{VCmpDateTimeDisp::kType, r}});
  auto* c = widgetAt<VCmpDateTimeDisp>(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->states, 1);
  EXPECT_EQ(c->timeMode, VCmpDateTimeDisp::kTimeHm);
  EXPECT_NE(c->flags & vcmp::kFlagShown, 0u);
  EXPECT_EQ(c->dispState(0), 1);
  EXPECT_EQ(c->memory.getMemPixel(39, 19), kBlue);
}

}  // namespace
