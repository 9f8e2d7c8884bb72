// The placeholder the factory gives an entry it cannot build (a type code
// without a row, 0x30C without a video control), among the real component
// rows in the render kit: the window keeps every other component in entry
// order, the placeholder reads no record, is never painted and never takes
// a press, so a press on the unknown record's rectangle reaches what lies
// below.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/VCmpBitmodeSet.h"
#include "components/VCmpGraphicShapes.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"
#include "testkit/render/Render.h"

namespace {

using B = testkit::ProjectBuilder;
using testkit::Render;

constexpr uint32_t kWin = 0x8410, kRed = 0xF800, kGreen = 0x07E0;
constexpr int32_t kUnknown = 0x9999, kVideo = 0x30C;

// A polyline from (10, 10) to (69, 39).
B::WinEntry polyline() {
  B::Shape s;
  s.type = VCmpPolyLine::kType;
  s.left = 10, s.top = 10, s.right = 69, s.bottom = 39;
  s.pen.color = kRed;
  s.points = {{0, 0}, {59, 29}};
  return B::shapeEntry(s);
}

// A bit set button on LB0 (mode set) at (120, 20)-(179, 49).
B::WinEntry button() {
  B::CmpRecord r(26);
  r.head(120, 20, 179, 49).regAddr(B::regAddr(0, VRegAddr::kLB, 0, 1, 0)).twoState(B::CmpTwoState{}).bitSet({});
  return r.entry(VCmpBitmodeSet::kType);
}

// An entry of type whose record is a filled green rectangle over (100, 10)-(199, 89),
// the button's place: read as a shape it would paint and cover the button.
B::WinEntry over(int32_t type) {
  B::Shape s;
  s.type = VCmpRect::kType;
  s.left = 100, s.top = 10, s.right = 199, s.bottom = 89;
  s.brush = {1, kGreen, 0};
  return B::WinEntry{type, B::shapeRecord(s)};
}

class Placeholder : public SramFixture {
 protected:
  void TearDown() override {
    r_.reset();
    SramFixture::TearDown();
  }
  void open(const std::vector<B::WinEntry>& entries) {
    B b(26);
    b.settings().setStartWindow(0);
    B::Window w;
    w.right = 319;
    w.bottom = 239;
    w.brushStyle = 1;
    w.brushColor1 = kWin;
    w.entries = entries;
    b.addWindow(w);
    bytes_ = b.build().bytes();
    std::string err;
    ASSERT_TRUE(r_->openImage(bytes_.data(), bytes_.size(), {}, &err)) << err;
    r_->pass(2);
  }
  std::vector<VUxWidget*> components() const {
    std::vector<VUxWidget*> v;
    const VListHead& l = r_->window()->cmpList;
    for (const VListHead* n = l.next; n != &l; n = n->next)
      v.push_back(const_cast<VUxWidget*>(VUxWidget::ofCmpNode(n)));
    return v;
  }
  int32_t lb0() const {
    int32_t v = -1;
    EXPECT_TRUE(r_->read("LB0", &v, nullptr));
    return v;
  }
  static void expectPlaceholder(VUxWidget* c) {
    ASSERT_NE(dynamic_cast<VCmpDummy*>(c), nullptr);
    EXPECT_EQ(c->recordOffset, 0);
    EXPECT_EQ(c->flags & VUxWidget::kShown, 0u);
    EXPECT_TRUE(c->frame.isEmpty());
    EXPECT_EQ(c->memory.data(), nullptr);  // never drawn
  }

  B::Bytes bytes_;
  std::unique_ptr<Render> r_ = std::make_unique<Render>();
};

TEST_F(Placeholder, UnknownTypeKeepsTheOthersInOrderAndIsNeverPainted) {
  open({polyline(), over(kUnknown), button()});
  const auto c = components();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NE(dynamic_cast<VCmpPolyLine*>(c[0]), nullptr);
  expectPlaceholder(c[1]);
  EXPECT_NE(dynamic_cast<VCmpBitmodeSet*>(c[2]), nullptr);
  EXPECT_EQ(r_->pixel(11, 11), kRed);  // the first point held half a pen width in
  EXPECT_EQ(r_->pixel(69, 39), kRed);
  // The unknown record's rectangle shows the window.
  for (const VPoint p : {VPoint(100, 10), VPoint(110, 60), VPoint(199, 89), VPoint(150, 70)})
    EXPECT_EQ(r_->pixel(p.x, p.y), kWin) << p.x << "," << p.y;
}

// Both placeholders lie in front of the button (entered after it).
TEST_F(Placeholder, PressOnItsPlaceReachesWhatLiesBelow) {
  open({button(), over(kUnknown), over(kVideo)});
  const auto c = components();
  ASSERT_EQ(c.size(), 3u);
  expectPlaceholder(c[1]);
  expectPlaceholder(c[2]);
  // Where only the records' rectangles are, a press finds what it finds on
  // the bare window.
  const int bare = r_->press(300, 200);
  r_->release();
  EXPECT_EQ(r_->press(110, 80), bare);
  r_->release();
  r_->pass(2);
  EXPECT_EQ(lb0(), 0);
  // On the button it sets LB0.
  r_->press(150, 35);
  r_->release();
  r_->pass(2);
  EXPECT_EQ(lb0(), 1);
  EXPECT_EQ(r_->pixel(110, 80), kWin);
  for (VUxWidget* p : {c[1], c[2]}) EXPECT_EQ(p->memory.data(), nullptr);
}

}  // namespace
