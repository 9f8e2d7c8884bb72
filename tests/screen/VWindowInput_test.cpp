// A window routing presses, double presses, the wheel, the cursor shape and
// the keypad to its components, and moving the key focus between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"
#include "tests/screen/WinCmpDouble.h"

namespace {

using wintest::callLog;
using wintest::CmpDouble;
using wintest::placeWindow;
using Log = std::vector<std::string>;

// A list entry whose record follows the list.
testkit::ProjectBuilder::WinEntry entryOf(int32_t type, testkit::ProjectBuilder::Bytes record) {
  testkit::ProjectBuilder::WinEntry e;
  e.type = type;
  e.record = std::move(record);
  return e;
}

// The window lies at (10, 20) on a 100 x 80 screen.
constexpr int kWinX = 10;
constexpr int kWinY = 20;

// The window is placed by hand, not opened from a project. A test puts a message in curMsg with
// at(), calls one window method, then checks the result, the doubles' shared log and the
// invalidated rectangles.
class WindowInputTest : public LocalRegsFixture {
 protected:
  // The screen size is set before UxHmiObj and the window get their memories. The log, current
  // message, queues and key hold are global, so they are cleared here. The window's number 7 is
  // what the entry messages carry in m.a.
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, uint8_t{0}));
    mapSegment(false);
    system_info = VSystemInfo{100, 80, 16, 100 * 80 * 2};
    UxHmiObj.initObjMem();
    placeWindow(win, VRect(kWinX, kWinY, 60, 40), 0, 7);
    win.invalidCount = 0;
    callLog().clear();
    curMsg = VMsg{};
    procMsgList.reset();
    lastMsgList.reset();
    VMsg::keyHoldProg.invalidateKeyHold();
  }
  void TearDown() override {
    win.destroy();
    curMsg = VMsg{};
    procMsgList.reset();
    lastMsgList.reset();
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.memory.freeMem();
    system_info = VSystemInfo{};
    LocalRegsFixture::TearDown();
  }
  // A message at (x, y) in window coordinates.
  static void at(int x, int y, uint32_t size = 0, const VUxWidget* target = nullptr) {
    // Starting from an empty message keeps an earlier size or target out of this one. at(15, 15)
    // becomes the screen point (25, 35).
    curMsg = VMsg{};
    curMsg.type = VMsg::kPress;
    curMsg.pos = VMsg::pack(kWinX + x, kWinY + y);
    curMsg.size = size;
    curMsg.target = target;
  }
  // The window owns what is added, so the returned pointer is dead after win.destroy(). A
  // component added later lies in front of earlier ones.
  CmpDouble* add(const char* name, const VRect& f) { return CmpDouble::addTo(win, name, f); }
  static int lw32(int n) { return VLwObj::Instance()->read2LwDat(n); }

  VManageWindow win;
};

// The window ORs the result bits of the components it reaches: 0x1 from the front and 0x10 from
// the back give 0x11. It stops at the front one if that has kKeepPress set and also returns true
// from buttonDowningCmp.
TEST_F(WindowInputTest, PressReachesOverlappingComponentsFrontFirst) {
  struct Case {
    const char* name;
    bool frontKeeps;
    bool frontTakes;
    Log order;
  };
  const Case cases[] = {
      {"no 0x8000: both", false, true, {"front:press", "back:press"}},
      {"0x8000 taken: front only", true, true, {"front:press"}},
      {"0x8000 refused: both", true, false, {"front:press", "back:press"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    win.destroy();
    placeWindow(win, VRect(kWinX, kWinY, 60, 40), 0, 7);
    add("back", VRect(0, 0, 20, 20))->pressBits = 0x10;
    CmpDouble* front = add("front", VRect(10, 10, 20, 20));
    front->pressBits = 0x1;
    front->takes = k.frontTakes;
    if (k.frontKeeps) front->flags |= VUxWidget::kKeepPress;
    callLog().clear();
    at(15, 15);
    const int r = win.dealButtonDown();
    EXPECT_EQ(callLog(), k.order);
    EXPECT_EQ(r, k.order.size() == 2 ? 0x11 : 0x1);
  }
}

// A shown disabled component under the point gives 2 without being called; 4 comes back when no
// bits were collected. With b in front of a, b is pressed but its pressBits is 0, and the search
// goes on to a, which adds the 2.
TEST_F(WindowInputTest, PressResultForDisabledAndEmptySpace) {
  // a (disabled) covers 20 x 20, b (enabled unless asked) its top-left 10 x 10.
  struct Case {
    const char* name;
    int x, y;
    bool aShown;
    bool bEnabled;
    int result;
    Log pressed;
  };
  const Case cases[] = {
      {"disabled shown", 5, 15, true, true, 2, {}},
      {"disabled hidden", 5, 15, false, true, 4, {}},
      {"enabled in front of disabled", 5, 5, true, true, 2, {"b:press"}},
      {"two disabled shown stay 2", 5, 5, true, false, 2, {}},
      {"empty space", 50, 15, true, true, 4, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    win.destroy();
    placeWindow(win, VRect(kWinX, kWinY, 60, 40), 0, 7);
    CmpDouble* a = add("a", VRect(0, 0, 20, 20));
    a->enabled = false;
    // The kShown flag decides between 2 and 4 here; the double's shows field stays true, so
    // isShow() still answers 1.
    if (!k.aShown) a->flags &= ~VUxWidget::kShown;
    add("b", VRect(0, 0, 10, 10))->enabled = k.bEnabled;
    callLog().clear();
    at(k.x, k.y);
    EXPECT_EQ(win.dealButtonDown(), k.result);
    EXPECT_EQ(callLog(), k.pressed);
  }
}

// A plain press is tested against the local rectangle moved to the frame's origin, here x 20 to
// 34, although the frame reaches 39. The 6 x 6 touch area runs from (15, 5) to (20, 10), so it
// meets the component in its first pixel.
TEST_F(WindowInputTest, HitNeedsLocalRectOrTouchAreaAndMatchingTarget) {
  CmpDouble* c = add("c", VRect(20, 10, 20, 10));
  c->localRect = VRect(0, 0, 15, 10);  // room for a bar at the right
  CmpDouble* other = add("other", VRect(0, 30, 5, 5));
  struct Case {
    const char* name;
    int x, y;
    uint32_t size;
    const VUxWidget* target;
    Log pressed;
  };
  const Case cases[] = {
      {"inside the local rectangle", 25, 12, 0, nullptr, {"c:press"}},
      {"in the bar's room", 37, 12, 0, nullptr, {}},
      {"touch area meets the frame", 15, 5, VMsg::pack(6, 6), nullptr, {"c:press"}},
      {"meant for another component", 25, 12, 0, other, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    callLog().clear();
    at(k.x, k.y, k.size, k.target);
    win.dealButtonDown();
    EXPECT_EQ(callLog(), k.pressed);
  }
}

// The component's position is written in window coordinates, (4, 6) and not the screen point (14,
// 26). Its size, the window's screen position and the window's size follow, each packed into one
// value.
TEST_F(WindowInputTest, TakenPressWritesGeometryAndInvalidates) {
  add("c", VRect(4, 6, 12, 8));
  at(5, 7);
  ASSERT_EQ(win.dealButtonDown(), 4);  // taken, but no result bits
  EXPECT_EQ(callLog(), Log{"c:press"});
  EXPECT_EQ(lw32(9540), static_cast<int>(VMsg::pack(4, 6)));
  EXPECT_EQ(lw32(9542), static_cast<int>(VMsg::pack(12, 8)));
  EXPECT_EQ(lw32(9544), static_cast<int>(VMsg::pack(kWinX, kWinY)));
  EXPECT_EQ(lw32(9546), static_cast<int>(VMsg::pack(60, 40)));
  ASSERT_EQ(win.invalidCount, 1);
  EXPECT_EQ(win.invalidRects[0], VRect(4, 6, 12, 8));
}

// The point (35, 15) is 15 pixels right of c's origin, outside its 5 x 5 local rectangle, and the
// message names another component, yet c is called. A single press with this message would not
// reach it.
TEST_F(WindowInputTest, DoublePressTestsTheFrameOnlyAndWritesNoRegisters) {
  CmpDouble* c = add("c", VRect(20, 10, 20, 10));
  c->localRect = VRect(0, 0, 5, 5);
  c->pressBits = 0x8;
  at(35, 15, 0, add("other", VRect(50, 30, 5, 5)));  // target and local rectangle ignored
  EXPECT_EQ(win.dealDblClick(), 0x8);
  EXPECT_EQ(callLog(), Log{"c:dbl"});
  EXPECT_EQ(lw32(9540), 0);
  at(1, 1);
  EXPECT_EQ(win.dealDblClick(), 4);
}

// A shown window answers 1 for a point inside it, even if the component refuses the wheel or a
// modal child keeps it from being asked. A rectangle is invalidated when the component itself
// takes the wheel.
TEST_F(WindowInputTest, WheelGoesToComponentsUnderThePoint) {
  VManageWindow modal(&win);
  modal.header.kindByte = VManageWindow::kKindModal;
  CmpDouble* c = add("c", VRect(0, 0, 20, 20));
  struct Case {
    const char* name;
    bool hidden;
    bool withModal;
    int x;
    int compResult;
    int expect;
    Log calls;
    int invalid;
  };
  const Case cases[] = {
      {"taken by the component", false, false, 5, 1, 1, {"c:wheel-1"}, 1},
      {"not taken: the window takes it", false, false, 5, 0, 1, {"c:wheel-1"}, 0},
      {"beside the component", false, false, 30, 1, 1, {}, 0},
      {"outside the window", false, false, 70, 1, 0, {}, 0},
      {"hidden window", true, false, 5, 1, 0, {}, 0},
      {"modal child open", false, true, 5, 1, 1, {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    callLog().clear();
    win.invalidCount = 0;
    c->wheelResult = k.compResult;
    if (k.hidden) win.flags &= ~VUxWidget::kShown;
    if (k.withModal) wintest::linkLast(modal, win.childList);
    at(k.x, 5);
    EXPECT_EQ(win.dealWheel(-1), k.expect);
    EXPECT_EQ(callLog(), k.calls);
    EXPECT_EQ(win.invalidCount, k.invalid);
    // Both changes are undone because the cases share win and modal; a hidden window or a linked
    // child would alter the next result.
    win.flags |= VUxWidget::kShown;
    modal.sibNode.unlink();
  }
}

// Shape 1 means a hot rectangle, 0 the rest of the window, and 3 a point outside it or a hidden
// window. With the modal child open, (3, 3) gives 0 although it lies in the first hot rectangle.
TEST_F(WindowInputTest, CursorShapeFromHotRectangles) {
  VManageWindow modal(&win);
  modal.header.kindByte = VManageWindow::kKindModal;
  add("c", VRect(0, 0, 30, 30))->hot = {VRect(2, 2, 4, 4), VRect(20, 20, 4, 4)};
  struct Case {
    const char* name;
    int x, y;
    bool hidden;
    bool withModal;
    int shape;
  };
  const Case cases[] = {
      {"second hot rectangle", 21, 21, false, false, 1}, {"between hot rectangles", 10, 10, false, false, 0},
      {"outside the window", 70, 10, false, false, 3},   {"hidden window", 3, 3, true, false, 3},
      {"modal child open", 3, 3, false, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.hidden) win.flags |= VUxWidget::kCmpHidden;
    if (k.withModal) wintest::linkLast(modal, win.childList);
    at(k.x, k.y);
    EXPECT_EQ(win.getMouseStatus(), k.shape);
    win.flags &= ~VUxWidget::kCmpHidden;
    modal.sibNode.unlink();
  }
  EXPECT_EQ(win.isCovered(), 0);
  wintest::linkLast(modal, win.childList);
  EXPECT_EQ(win.coverSubWin(), &modal);
}

TEST_F(WindowInputTest, KeysWithoutFocusDoNothing) {
  add("c", VRect(0, 0, 5, 5));
  // doNext is not in this list, because without a focus it picks a component, as the next test
  // shows. The empty log means that c is not even asked.
  for (auto key : {&VManageWindow::doUp, &VManageWindow::doDown, &VManageWindow::doExe, &VManageWindow::doEsc})
    EXPECT_EQ((win.*key)(), 0);
  EXPECT_EQ(callLog(), Log{});
}

// Steps follow the order in which the components were added, pass over b and wrap at both ends.
// The focused component is asked first, and the window moves the focus if that answers 0.
TEST_F(WindowInputTest, FocusStepsWrapOverFocusableComponents) {
  CmpDouble* a = add("a", VRect(0, 0, 5, 5));
  add("b", VRect(10, 0, 5, 5));  // cannot take the focus
  CmpDouble* c = add("c", VRect(20, 0, 5, 5));
  a->flags |= VUxWidget::kCanFocus;
  c->flags |= VUxWidget::kCanFocus;

  EXPECT_EQ(win.doNext(), 1);  // no focus yet: the first focusable one
  EXPECT_EQ(win.keyFocus, a);
  EXPECT_EQ(VMsg::keyHoldProg.kind(), 2);
  EXPECT_EQ(win.doNext(), 1);
  EXPECT_EQ(win.keyFocus, c);
  EXPECT_EQ(a->flags & VUxWidget::kHasFocus, 0u);
  EXPECT_NE(c->flags & VUxWidget::kHasFocus, 0u);
  EXPECT_EQ(win.doNext(), 1);  // wraps
  EXPECT_EQ(win.keyFocus, a);
  EXPECT_EQ(win.doPrev(), 1);  // wraps backwards
  EXPECT_EQ(win.keyFocus, c);
  // Four moves between the same two components leave two rectangles, not a new one for each move.
  EXPECT_EQ(win.invalidCount, 2);  // both lost or gained the focus

  c->keyResult = 1;  // the focused one steps inside itself
  EXPECT_EQ(win.doNext(), 1);
  EXPECT_EQ(win.keyFocus, c);

  // The search from c now finds no other candidate, so it returns 0 and leaves the focus in place
  // instead of clearing it.
  a->flags &= ~VUxWidget::kCanFocus;
  c->keyResult = 0;
  EXPECT_EQ(win.doNext(), 0);  // the only focusable one has the focus
  EXPECT_EQ(win.doPrev(), 0);
  EXPECT_EQ(win.keyFocus, c);
}

// The focused component is offered the key first. If it answers 0, doExe becomes a press and doEsc
// gives up the focus. Both return 1 either way, so the result does not tell who handled the key.
TEST_F(WindowInputTest, ExecuteAndEscapeOnTheFocus) {
  CmpDouble* c = add("c", VRect(0, 0, 5, 5));
  c->flags |= VUxWidget::kCanFocus;
  win.shiftCmpFocus(&c->cmpNode);
  ASSERT_EQ(win.keyFocus, c);

  callLog().clear();
  // No press message was set up, so this press finds the component by its focus and not by a
  // point.
  EXPECT_EQ(win.doExe(), 1);  // not handled: pressed instead
  EXPECT_EQ(callLog(), (Log{"c:exe", "c:press"}));
  c->keyResult = 1;
  callLog().clear();
  EXPECT_EQ(win.doExe(), 1);
  EXPECT_EQ(callLog(), Log{"c:exe"});
  EXPECT_EQ(win.doEsc(), 1);  // handled by the component: the focus stays
  EXPECT_EQ(win.keyFocus, c);
  EXPECT_EQ(win.doUp(), 1);
  EXPECT_EQ(win.doDown(), 1);

  c->keyResult = 0;
  EXPECT_EQ(win.doEsc(), 1);
  EXPECT_EQ(win.keyFocus, nullptr);
  EXPECT_EQ(c->flags & VUxWidget::kHasFocus, 0u);
}

// The low byte is the key code, stored at index key - 1, and the high byte is the function. 0x0205
// puts 2 at index 4, and 0x0305 leaves that entry alone. A high byte of 0, as in 0x0010, stores
// 0x80.
TEST_F(WindowInputTest, DefaultKeyTableKeepsTheFirstBinding) {
  struct Case {
    int value;
    int key;
    uint32_t entry;
  };
  const Case cases[] = {
      {0x0205, 5, 2},                      // default function 2
      {0x0305, 5, 2},                      // second binding of key 5 keeps the first
      {0x0010, 16, 0x80},                  // a component's own key
      {0, 0, 0},                           // key code 0: nothing
      {0x0600, 0, 0},     {0x0700, 0, 0},  // 0x700 and above: ignored
      {0x0720, 32, 0},    {-1, 255, 0},
  };
  // The table is not reset between cases: 0x0305 needs the binding that 0x0205 left behind.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    uint32_t before[VManageWindow::kDefKeys];
    std::copy(std::begin(win.defKeyTab), std::end(win.defKeyTab), before);
    win.setDefKeyFuncTab(k.value);
    for (int i = 0; i < VManageWindow::kDefKeys; ++i) {
      // Key 0 makes the skipped index -1, so the whole table is compared with its copy and must be
      // unchanged.
      if (i != k.key - 1) {
        ASSERT_EQ(win.defKeyTab[i], before[i]) << i;
      }
    }
    if (k.key > 0) {
      EXPECT_EQ(win.defKeyTab[k.key - 1], k.entry);
    }
  }
}

// The upper half of seq is the group, the lower half the place in it. The sorted order is c, a, b,
// so b follows a in the list, but b is in group 2 and the step from a goes back to c.
TEST_F(WindowInputTest, NextEntryStaysInTheInputGroup) {
  CmpDouble* a = add("a", VRect(0, 0, 5, 5));
  CmpDouble* b = add("b", VRect(10, 0, 5, 5));
  CmpDouble* c = add("c", VRect(20, 0, 5, 5));
  CmpDouble* loose = add("loose", VRect(30, 0, 5, 5));
  a->seq = 0x10002;
  b->seq = 0x20001;
  c->seq = 0x10001;
  for (CmpDouble* e : {a, b, c}) e->insertSeqNd(&win.inputList);

  struct Case {
    const char* name;
    const VUxWidget* from;
    const VListHead* to;  // null: nothing posted
  };
  const Case cases[] = {
      {"next in the group", c, &a->inputNode},
      {"wraps to the group's first", a, &c->inputNode},
      {"alone in its group", b, nullptr},
      {"not in the input order", loose, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    lastMsgList.reset();
    EXPECT_EQ(win.inputNext(k.from), k.to != nullptr ? 1 : 0);
    VProcMsg m;
    ASSERT_EQ(lastMsgList.take(&m), k.to != nullptr);
    if (k.to == nullptr) continue;
    // The target here is an inputNode in lastMsgList, whereas initEnterInput posts a cmpNode, and
    // to procMsgList.
    EXPECT_EQ(m.target, k.to);
    EXPECT_EQ(m.code, VManageWindow::kMsgStartEntry);
    EXPECT_EQ(m.a, 7);
  }
}

TEST_F(WindowInputTest, EntryStartsOnTheFirstInput) {
  EXPECT_EQ(win.initEnterInput(), 0);
  EXPECT_EQ(procMsgList.size(), 0);
  CmpDouble* c = add("c", VRect(0, 0, 5, 5));
  win.firstInput = c;
  EXPECT_EQ(win.initEnterInput(), 1);
  VProcMsg m;
  ASSERT_TRUE(procMsgList.take(&m));
  EXPECT_EQ(m.code, VManageWindow::kMsgStartEntry);
  EXPECT_EQ(m.a, 7);
  // The target travels as void*, so it is cast back to the list node type before the component is
  // worked out from it.
  EXPECT_EQ(VUxWidget::ofCmpNode(static_cast<VListHead*>(m.target)), c);
}

// A window opened from a project: its components composed onto the screen
// with the window's background, presses, the wheel and the focus keys
// reaching the component they are meant for.
class OpenedWindowTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, uint8_t{150}));
    mapSegment(false);
    system_info = VSystemInfo{100, 80, 16, 100 * 80 * 2};
    UxHmiObj.initObjMem();
    VCmptFactory::clearRows();
    testkit::RecordingCmpt::registerFor({kDouble});
    testkit::RecordingCmpt::resetLog();
    curMsg = VMsg{};
  }
  // The project data is released before the file object it was read from is deleted. The test's
  // window is a local and already gone, so curOperWindow is set to null rather than left pointing
  // at it.
  void TearDown() override {
    VCmptFactory::clearRows();
    testkit::RecordingCmpt::resetLog();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.memory.freeMem();
    system_info = VSystemInfo{};
    VManageWindow::curOperWindow = nullptr;
    LocalRegsFixture::TearDown();
  }
  static testkit::ProjectBuilder::Bytes dbl(int x, int y, uint32_t flags, int press, uint16_t colour) {
    testkit::ProjectBuilder::CmptDouble d;
    d.left = static_cast<int16_t>(x);
    d.top = static_cast<int16_t>(y);
    d.right = static_cast<int16_t>(x + 19);
    d.bottom = static_cast<int16_t>(y + 19);
    d.flags = flags;
    d.pressResult = press;
    d.color = colour;
    return testkit::ProjectBuilder::cmptDoubleRecord(d);
  }
  // A failed ASSERT ends load() but not the test, so the caller wraps it in
  // ASSERT_NO_FATAL_FAILURE. The second entry lies in front and overlaps the first by 10 x 10
  // pixels; their press results 1 and 2 are separate bits.
  void load() {
    testkit::ProjectBuilder b(26);
    testkit::ProjectBuilder::Window w;
    w.left = kWinX;
    w.top = kWinY;
    w.right = kWinX + 59;
    w.bottom = kWinY + 39;
    w.brushStyle = 1;
    w.brushColor1 = kBlue;
    w.entries.push_back(entryOf(kDouble, dbl(0, 0, 0x801, 1, kRed)));
    w.entries.push_back(entryOf(kDouble, dbl(10, 10, 0x801, 2, kGreen)));
    b.addWindow(w);
    image = b.build();
    pfile = VHmiFile::fromMemory(image.bytes().data(), image.bytes().size());
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    // The capture ends before the assertion, which may return early, and its text becomes the
    // failure message.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << err;
  }
  static testkit::RecordingCmpt* cmp(VManageWindow& w, int i) {
    // Takes i steps from the first node without testing for the end, so i must be below the number
    // of components.
    VListHead* l = w.cmpList.next;
    for (; i > 0; --i) l = l->next;
    return static_cast<testkit::RecordingCmpt*>(VUxWidget::ofCmpNode(l));
  }
  // The log lines of one kind of call.
  static Log calls(const std::string& op) {
    // Lines are matched by their ending, so "0 wheel 1" counts for "wheel 1"; something must stand
    // before the operation.
    Log out;
    for (const std::string& line : testkit::RecordingCmpt::log())
      if (line.size() > op.size() && line.compare(line.size() - op.size(), op.size(), op) == 0) out.push_back(line);
    return out;
  }

  static constexpr int32_t kDouble = 0x201;
  static constexpr uint16_t kRed = 0xF800;
  static constexpr uint16_t kGreen = 0x07E0;
  static constexpr uint16_t kBlue = 0x001F;
  testkit::ProjectBuilder::Image image;
};

TEST_F(OpenedWindowTest, ComposesAndRoutesInputToItsComponents) {
  ASSERT_NO_FATAL_FAILURE(load());
  VManageWindow w;
  ASSERT_EQ(w.open(0), 1);
  ASSERT_EQ(w.countedCmps, 2);

  VMemory& scr = UxHmiObj.memory;
  // The fill differs from the three colours used, so a pixel that still holds it was not painted,
  // as checked just left of the window.
  for (int y = 0; y < scr.height(); ++y) scr.setMemPixel(0, y, 0x5A5A, scr.width());
  UxHmiObj.invalidateAll();
  w.update();
  w.paint(&UxHmiObj);
  EXPECT_EQ(scr.getMemPixel(kWinX + 5, kWinY + 5), kRed);
  EXPECT_EQ(scr.getMemPixel(kWinX + 25, kWinY + 25), kGreen);  // the later one is in front
  EXPECT_EQ(scr.getMemPixel(kWinX + 15, kWinY + 15), kGreen);
  EXPECT_EQ(scr.getMemPixel(kWinX + 50, kWinY + 35), kBlue);
  EXPECT_EQ(scr.getMemPixel(kWinX - 1, kWinY), 0x5A5Au);

  testkit::RecordingCmpt::resetLog();
  curMsg.type = VMsg::kPress;
  curMsg.pos = VMsg::pack(kWinX + 15, kWinY + 15);
  EXPECT_EQ(w.dealButtonDown(), 3);
  EXPECT_EQ(calls("press"), (Log{"1 press", "0 press"}));
  // With kKeepPress on the front component, the same message gives 2 instead of 1 | 2 = 3.
  cmp(w, 1)->flags |= VUxWidget::kKeepPress;
  testkit::RecordingCmpt::resetLog();
  EXPECT_EQ(w.dealButtonDown(), 2);
  EXPECT_EQ(calls("press"), Log{"1 press"});

  testkit::RecordingCmpt::resetLog();
  curMsg.pos = VMsg::pack(kWinX + 5, kWinY + 5);
  EXPECT_EQ(w.dealWheel(1), 1);
  EXPECT_EQ(calls("wheel 1"), Log{"0 wheel 1"});

  testkit::RecordingCmpt::resetLog();
  EXPECT_EQ(w.doNext(), 1);  // the focus goes to the first
  EXPECT_EQ(w.doNext(), 1);  // ... asks it, then moves on
  EXPECT_EQ(w.keyFocus, cmp(w, 1));
  EXPECT_EQ(calls("doNext"), Log{"0 doNext"});
  // The window is closed while its project is still loaded; TearDown releases the project
  // afterwards.
  w.close();
}

}  // namespace
