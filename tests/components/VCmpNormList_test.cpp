// The value lists through the factory: the list input (0x30F) and the
// drop-down list (0x310) following LW0 and writing LW10.
#include "components/VCmpNormList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VBrowseBar.h"
#include "components/VCmptInstall.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using B = testkit::ProjectBuilder;

// Value lists are built from generated records and checked through a real window: selection,
// frames, scrolling, writes and the limits of the pop-up height. A ListRec carries the settings of
// one list, listRecord turns it into record bytes, and openOne opens a window on them so that the
// factory creates the components. A test then feeds LW0 through pass, or puts a touch in the
// shared curMsg with at and calls the handler itself, and reads LW10 and the component fields.
// Components are picked by their position in the window's list, so their creation order matters to
// these tests.
struct ListRec {
  int32_t version = 26;
  int16_t left = 0, top = 0, right = 99, bottom = 99;
  std::vector<int32_t> values;
  int32_t popup = 0;
  uint32_t sel = 0x07E0, bg = 0xFFFF, frame = 0x0000;
  int32_t spacing = 0;
};

// Value table, write register LW10, sound, control record, pop-up height,
// colours, spacing as the version lays them out.
Rec listRecord(const ListRec& l) {
  // The parts are appended in the order a component reads them: frame and register, then states,
  // then the value list.
  Rec r(l.version);
  r.head(l.left, l.top, l.right, l.bottom).regAddr(cmptest::lwBytes(0));
  B::CmpMultiState m;
  m.textKind = 1;
  // One label per value gives the record as many states as values. The modulo keeps the label to a
  // single digit, so row 12 would read v2.
  for (size_t i = 0; i < l.values.size(); ++i)
    m.texts.push_back(B::labelFace({0, 0, 39, 19}, {0x001F, 16, 0, 0}, u"v" + std::u16string(1, u'0' + i % 10)));
  r.multiState(m);
  B::CmpValueList v;
  v.values = l.values;
  v.write = cmptest::lwBytes(10);
  // A nonzero fill makes a field taken from these bytes by mistake come out as an odd number
  // instead of a plausible 0.
  v.unread.fill(0xEE);
  v.popupHeight = l.popup;
  v.selColor = l.sel, v.bgColor = l.bg, v.frameColor = l.frame;
  v.spacing = l.spacing;
  r.valueList(v);
  return r;
}

class ValueLists : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
  }
  // The kit is set on the class, not on a window, so it would otherwise stay in place for the next
  // test.
  void TearDown() override {
    CmpWorld::TearDown();
    VUxWidget::setBrowseBarKit(nullptr);
  }
  void openOne(int32_t type, const ListRec& l) { openRecords(l.version, {{type, listRecord(l)}}); }
  // The order matters: the value must be in LW0 before the tick and the scan, because selRow and
  // topRow are checked right after the scan.
  void pass(int16_t value) {
    VLwObj::Instance()->writeLwDat(0, value);
    tick();
    win->scaning();
  }
  static void at(int x, int y) { curMsg.pos = VMsg::pack(x, y); }
  static int lw(int n) { return VLwObj::Instance()->readLwDat(n); }
  // Walks the circular list until it is back at the window's own head node. The pointers belong to
  // the window and dangle once it is deleted.
  std::vector<VUxWidget*> all() const {
    std::vector<VUxWidget*> v;
    for (VListHead* l = win->cmpList.next; l != &win->cmpList; l = l->next) v.push_back(VUxWidget::ofCmpNode(l));
    return v;
  }
};

TEST_F(ValueLists, TheRegisterSelectsTheFirstRowOfItsValue) {
  ListRec l;
  // 20 stands in rows 1 and 3, and 25 in none, which must clear the selection to -1.
  l.values = {10, 20, 30, 20};
  openOne(VCmpNormList::kListType, l);
  auto* list = widgetAt<VCmpSetList>(0);
  ASSERT_NE(list, nullptr);
  struct Case {
    int16_t value;
    int row;
  } cases[] = {{20, 1}, {25, -1}, {30, 2}, {10, 0}};
  for (const Case& k : cases) {
    pass(k.value);
    EXPECT_EQ(list->selRow, k.row) << k.value;
  }
  EXPECT_EQ(list->getMapIdx(20), 1);  // the duplicate's first row
}

// 8 rows of pitch 20 in 100 px: row 6 becomes the last whole visible row.
TEST_F(ValueLists, ListInputIsNarrowedGetsItsBarAndScrollsToTheSelection) {
  ListRec l;
  l.left = 10, l.top = 10, l.right = 109, l.bottom = 109;
  l.values = {0, 1, 2, 3, 4, 5, 6, 7};
  openOne(VCmpNormList::kListType, l);
  const auto c = all();
  ASSERT_EQ(c.size(), 4u);
  auto* list = dynamic_cast<VCmpSetList*>(c[0]);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(dynamic_cast<VBrowseVBar*>(c[1]), nullptr);
  EXPECT_NE(dynamic_cast<VBrowseUp*>(c[2]), nullptr);
  EXPECT_NE(dynamic_cast<VBrowseDown*>(c[3]), nullptr);
  // The bar takes 20 of the 100 px: the list keeps x 10 to 89 and the bar starts at 90, with 20 px
  // left above and below it.
  EXPECT_EQ(list->frame, VRect::corners(10, 10, 89, 109));
  EXPECT_EQ(c[1]->frame, VRect(90, 30, 20, 60));
  EXPECT_EQ(list->pitch(), 20);
  pass(6);
  // Five whole rows fit, so rows 2 to 6 are in view.
  EXPECT_EQ(list->topRow, 2);
  pass(0);
  EXPECT_EQ(list->topRow, 0);
}

TEST_F(ValueLists, BarNeedFollowsPitchAndRows) {
  ListRec four;
  four.bottom = 79;
  four.values = {1, 2, 3, 4};
  // Opened under the test type, the record only supplies an offset. The list under test is built
  // on it by hand, so its state count can be changed before asking again.
  openRecords(26, {{cmptest::kTestType, listRecord(four)}});
  VCmpNormList a(static_cast<int>(widgetAt(0)->recordOffset), 0, VRect());
  EXPECT_EQ(a.hasVBrows(), 1);  // 80 < 20 x 5
  a.states = 3;
  EXPECT_EQ(a.hasVBrows(), 0);  // 80 = 20 x 4
}

TEST_F(ValueLists, TouchedRowIsWrittenAndBelowTheLastNothing) {
  ListRec l;
  l.values = {10, 20, 30};
  openOne(VCmpNormList::kListType, l);
  auto* list = widgetAt<VCmpSetList>(0);
  ASSERT_NE(list, nullptr);
  pass(10);
  // 5 px into row 2, whose value is 30.
  at(5, 2 * 20 + 5);
  EXPECT_EQ(list->dealButtonDown(), 1);
  EXPECT_EQ(lw(10), 30);
  EXPECT_EQ(list->selRow, 0);  // follows the read-back, not the touch
  EXPECT_TRUE(list->isShown());
  // LW10 is cleared first, so a write by the second touch would show.
  VLwObj::Instance()->writeLwDat(10, 0);
  at(5, 3 * 20 + 5);
  EXPECT_EQ(list->dealButtonDown(), 2);
  EXPECT_EQ(lw(10), 0);
}

TEST_F(ValueLists, DropDownListOpensWritesAndCloses) {
  ListRec l;
  l.bottom = 119;
  l.values = {10, 20, 30};
  l.popup = 80;
  openOne(VCmpNormList::kDropType, l);
  const auto c = all();
  ASSERT_EQ(c.size(), 3u);
  // With 80 px for three rows of 20 no bar is needed, so just the display, the pop-up and the
  // button exist, in this order.
  auto* display = dynamic_cast<VCmpNormList*>(c[0]);
  auto* popup = dynamic_cast<VCmpSetList*>(c[1]);
  auto* button = dynamic_cast<VCmpDropList*>(c[2]);
  ASSERT_TRUE(display != nullptr && popup != nullptr && button != nullptr);
  // The 120 px of the record are split: 80 go to the pop-up at the bottom, 40 stay for the display
  // and the button beside it.
  EXPECT_EQ(display->frame, VRect::corners(0, 0, 79, 39));
  EXPECT_EQ(button->frame, VRect::corners(80, 0, 99, 39));
  EXPECT_EQ(popup->frame, VRect::corners(0, 40, 99, 119));
  // The pop-up starts hidden: of the two masked flags only kKeepPress may be set.
  EXPECT_EQ(popup->flags & (VUxWidget::kShown | VUxWidget::kKeepPress), VUxWidget::kKeepPress);
  EXPECT_EQ(button->popup, popup);
  int result = 0;
  at(10, 10);
  EXPECT_TRUE(display->buttonDowningCmp(result));
  EXPECT_TRUE(popup->isShown());
  // Touches are in window coordinates, so the pop-up's top edge at 40 is added to reach its row 2.
  at(10, 40 + 2 * 20 + 5);
  EXPECT_EQ(popup->dealButtonDown(), 1);
  EXPECT_EQ(lw(10), 30);
  EXPECT_FALSE(popup->isShown());
  // The button toggles the pop-up, opening it on one press and closing it on the next.
  button->dealButtonDown();
  EXPECT_TRUE(popup->isShown());
  button->dealButtonDown();
  EXPECT_FALSE(popup->isShown());
}

TEST_F(ValueLists, PopUpHeightIsBoundedAndAScrollingPopUpGetsItsBar) {
  struct Case {
    int32_t h;
    // The height is held between 1 and 119, one less than the record's 120 px, so the display
    // keeps at least one row of pixels.
    int bounded;
  } cases[] = {{0, 1}, {-1, 1}, {120, 119}, {1000000, 119}, {60, 60}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.h);
    // Each round opens its own project, so the previous window goes first and then the file it was
    // opened from.
    delete win;
    win = nullptr;
    delete pfile;
    pfile = nullptr;
    ListRec l;
    l.bottom = 119;
    l.values = {1, 2, 3, 4, 5, 6, 7, 8};
    l.popup = k.h;
    openOne(VCmpNormList::kDropType, l);
    const auto c = all();
    auto* button = dynamic_cast<VCmpDropList*>(c.back());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->popupHeight, k.bounded);
    EXPECT_EQ(c[0]->frame.height(), 120 - k.bounded);
    EXPECT_EQ(c[1]->frame.height(), k.bounded);
    EXPECT_EQ(c[1]->frame.y1, 120 - k.bounded);
    // 8 rows of 20 need a bar in any pop-up: narrowed, bar with kKeepPress.
    EXPECT_EQ(c[1]->frame.x2, 79);
    // Display, pop-up, three bar parts and the button, which is why the button is taken from the
    // back of the list.
    ASSERT_EQ(c.size(), 6u);
    EXPECT_NE(dynamic_cast<VBrowseVBar*>(c[2]), nullptr);
    EXPECT_NE(c[2]->flags & VUxWidget::kKeepPress, 0u);
  }
}

// Colours, spacing and the pop-up height at each layout.
TEST_F(ValueLists, RecordsOfFormats23To26ReadTheirTail) {
  for (int32_t version : {23, 24, 25, 26}) {
    SCOPED_TRACE(version);
    delete win;
    win = nullptr;
    delete pfile;
    pfile = nullptr;
    ListRec l;
    l.version = version;
    l.bottom = 119;
    l.values = {10, 20, 30};
    l.popup = 50;
    // Three different colours make a swapped or shifted read visible.
    l.sel = 0x1111, l.bg = 0x2222, l.frame = 0x3333;
    l.spacing = 4;
    openOne(VCmpNormList::kDropType, l);
    const auto c = all();
    auto* popup = dynamic_cast<VCmpSetList*>(c[1]);
    auto* button = dynamic_cast<VCmpDropList*>(c.back());
    ASSERT_TRUE(popup != nullptr && button != nullptr);
    EXPECT_EQ(popup->selColour, 0x1111u);
    EXPECT_EQ(popup->bgColour, 0x2222u);
    EXPECT_EQ(popup->frameColour, 0x3333u);
    // The spacing of 4 arrives only from version 26; the older layouts must leave it at 0.
    EXPECT_EQ(popup->rowSpacing, version > 25 ? 4 : 0);
    EXPECT_EQ(button->popupHeight, 50);
    EXPECT_EQ(popup->values, (std::vector<int32_t>{10, 20, 30}));
  }
}

}  // namespace
