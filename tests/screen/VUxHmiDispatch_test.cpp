// The input rings and their dispatch: capacities, the trigger pair, two
// writers at once, routing to the windows front to back, the wake press,
// turned points, the key ring, the deferred codes of entry, pulse and print,
// and the window drag.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/dev/VBeeper.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "screen/VMWinKinds.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VMsgRings.h"
#include "screen/VPopUpMWin.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"
#include "testkit/SramFixture.h"
#include "tests/screen/WinCmpDouble.h"

namespace {

using wintest::callLog;
using wintest::CmpDouble;
using wintest::placeWindow;
using Log = std::vector<std::string>;

// The expected points of the turning test depend on these two figures.
constexpr int kW = 100;
constexpr int kH = 80;

// A size of 0 makes the message a point; any other size makes it an area, which finds windows by
// overlap and is not turned with the screen.
VMsg msg(int type, int x, int y, uint32_t size = 0) {
  VMsg m;
  m.type = type;
  m.pos = VMsg::pack(x, y);
  m.size = size;
  return m;
}

// The key code sits in the second byte of pos, where key1() reads it: code 0x41 gives pos 0x4100.
VMsg key(int code, int type = VMsg::kPress) {
  VMsg m;
  m.type = type;
  m.pos = static_cast<uint32_t>(code) << 8;
  return m;
}

// A window that logs which handler saw the press.
class LogWindow : public VManageWindow {
 public:
  LogWindow(const char* name, VManageWindow* parent = nullptr) : VManageWindow(parent), name_(name) {}
  int dealButtonDown() override {
    callLog().push_back(name_ + ":down");
    return downResult;
  }
  int dealDblClick() override {
    callLog().push_back(name_ + ":dbl");
    return downResult;
  }
  // Asked for when a press ends with code 4; a 1 here turns that code into 5.
  int readyToZoom() override { return zoomable ? 1 : 0; }
  int doUp() override {
    callLog().push_back(name_ + ":up");
    return upResult;
  }
  int doPrev() override {
    callLog().push_back(name_ + ":prev");
    return 1;
  }
  int doNext() override {
    callLog().push_back(name_ + ":next");
    return 1;
  }

  // Given back for presses and double presses alike. It ends up in touchState, and its lowest set
  // bit chooses the beep.
  int downResult = 1;
  // On model 233, key 100 goes on to doPrev() when this is 0 and stops after doUp() otherwise.
  int upResult = 0;
  bool zoomable = false;

 private:
  std::string name_;
};

// Later services, recorded.
class InputsDouble : public VInputServices {
 public:
  // Answers 1 only when the light really changed, so a caller can tell a press that woke the panel
  // from one on a lit screen.
  int backLight(int on) override {
    const int changed = light != on ? 1 : 0;
    light = on;
    return changed;
  }
  void loadLogTm() override { ++logTm; }
  void updateMouseState(int shape) override { shapes.push_back(shape); }
  void keyboardInput(int type, uint32_t word) override { keyboard.emplace_back(type, word); }
  void resetPulse(void* target) override { pulses.push_back(target); }
  // Decides whether a started entry also takes the key focus or is just pressed.
  bool hasKeypadThread() override { return keypad; }

  int light = 1;
  int logTm = 0;
  std::vector<int> shapes;
  std::vector<std::pair<int, uint32_t>> keyboard;
  std::vector<void*> pulses;
  bool keypad = false;
};

// The hook set in SetUp captures nothing, so its list has to be reachable without the fixture
// object.
std::vector<int>& pinWrites() {
  static std::vector<int> w;
  return w;
}

// The rings, records, services and window trees are globals, so SetUp and TearDown both put them
// back. Tests fill a ring and call the lookup themselves on one thread, which makes the order of
// calls predictable.
class DispatchTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, model()));
    mapSegment(false);
    // These figures must stand before initObjMem(), which sizes the screen memory by them.
    system_info = VSystemInfo{kW, kH, 16, kW * kH * 2};
    UxHmiObj.initObjMem();
    UxHmiObj.popUpList.selfLink();
    curScreenWinType = 0;
    UxHmiObj.setCurManageWinTree();
    setWinServices(&scr);
    setInputServices(&inputs);
    resetMsgRings();
    procMsgList.reset();
    lastMsgList.reset();
    curMsg = VMsg{};
    oldMovCtrMsg = VDragMsg{};
    oldTouchMovMsg = VDragMsg{};
    VMsg::touchMoveStep.store(0);
    UxHmiObj.scrFlags = 0;
    callLog().clear();
    pinWrites().clear();
    setBeepGpioHook([](int pin, int level) {
      // Only writes that switch a pin on are noted, so switching it off again adds no second entry
      // for the same beep.
      if (level != 0) pinWrites().push_back(pin);
    });
    VLwObj::Instance()->writeLwDat(10012, 1);
    // No dispatch in these tests is expected to leave -1, so a code that was never set cannot pass
    // for a result.
    touchState = -1;
  }
  void TearDown() override {
    // The loop depends on unlink() taking the node out of the ring; each round then finds a new
    // first node until the tree is empty.
    for (VListHead& t : UxHmiObj.winTrees)
      while (!t.isEmpty()) t.next->unlink();
    UxHmiObj.popUpList.selfLink();
    setBeepGpioHook(nullptr);
    // The services are members of this fixture, so the global pointers to them are cleared before
    // the fixture goes away.
    setWinServices(nullptr);
    setInputServices(nullptr);
    resetMsgRings();
    procMsgList.reset();
    lastMsgList.reset();
    oldMovCtrMsg = VDragMsg{};
    oldTouchMovMsg = VDragMsg{};
    VMsg::touchMoveStep.store(0);
    VMsg::keyHoldProg.invalidateKeyHold();
    // Portrait mode lies in the global settings and would turn the points of every test that
    // follows.
    vbytes::storeU32Le(glob_append_info.raw + AppendGlobInfo::kPortrait, 0);
    UxHmiObj.scrFlags = 0;
    UxHmiObj.dirtyCount = 0;
    UxHmiObj.memory.freeMem();
    system_info = VSystemInfo{};
    LocalRegsFixture::TearDown();
  }
  // SetUp() calls this when the object is complete, so a derived fixture can choose the model
  // before the registers are created.
  virtual uint8_t model() const { return 0; }

  // A top-level window at f, in front of those added before.
  void top(VManageWindow& w, const VRect& f, int number) {
    placeWindow(w, f, 0, number);
    // Inserting before the list head puts the window at the tail of the ring, and the tail is the
    // front. Tests therefore add windows from back to front.
    w.sibNode.insertBefore(UxHmiObj.curTree);
  }
  // A child window of parent at f (screen coordinates), in front of its
  // siblings.
  static void child(VManageWindow& w, VManageWindow& parent, const VRect& f, int number) {
    placeWindow(w, f, 0, number);
    // Linking into childList alone does not tell the window who its parent is, so this is set by
    // hand.
    w.parentWin = &parent;
    w.sibNode.insertBefore(&parent.childList);
  }
  static int lw32(int n) { return VLwObj::Instance()->read2LwDat(n); }
  // The mask keeps the one bit asked for, whatever else the read brings along.
  static int lb(int n) { return VLwObj::Instance()->readLBDat(n, 1) & 1; }
  void touch(const VMsg& m) {
    // Posts and dispatches in one step. The lookup handles all waiting triggers and touches, so
    // the results are those of this message only if the rings were empty before.
    ASSERT_EQ(touchMsgList.post(m), 1);
    UxHmiObj.LookupTouchMsgQueue();
  }

  VScrWinServices scr;
  InputsDouble inputs;
};

// Runs the same fixture with model 233, whose default keys behave differently.
class Model233Test : public DispatchTest {
 protected:
  uint8_t model() const override { return 233; }
};

// --- rings -------------------------------------------------------------------------

template <class Ring>
void fillAndDrain(Ring& ring, int slots) {
  SCOPED_TRACE(slots);
  ring.reset();
  // A ring holds one message less than it has slots, so 63 go into one of 64 and the next post
  // answers 0.
  for (int i = 0; i < slots - 1; ++i) ASSERT_EQ(ring.post(msg(VMsg::kPress, i, 0)), 1) << i;
  EXPECT_EQ(ring.size(), slots - 1);
  EXPECT_EQ(ring.post(msg(VMsg::kPress, 9999, 0)), 0) << "the N-th message is dropped";
  VMsg m;
  for (int i = 0; i < slots - 1; ++i) {
    ASSERT_TRUE(ring.take(&m));
    // Messages come out in the order they went in. Reading 0 first also shows that the refused
    // message did not push out the oldest.
    EXPECT_EQ(m.x(), i);
  }
  EXPECT_FALSE(ring.take(&m));
  // Across the wrap: room again.
  EXPECT_EQ(ring.post(msg(VMsg::kRelease, 1, 2)), 1);
  ASSERT_TRUE(ring.take(&m));
  EXPECT_EQ(m.type, VMsg::kRelease);
  // The rings are global, so messages left here would be dispatched by a later test.
  ring.reset();
}

template <class List>
void fillAndDrainProc(List& list, int slots) {
  SCOPED_TRACE(slots);
  list.reset();
  // The running number travels in field a, so the drain below can check the order.
  for (int i = 0; i < slots - 1; ++i) ASSERT_EQ(list.post({nullptr, 1, i, 0}), 1);
  EXPECT_EQ(list.post({nullptr, 1, 99, 0}), 0);
  VProcMsg m;
  for (int i = 0; i < slots - 1; ++i) {
    ASSERT_TRUE(list.take(&m));
    EXPECT_EQ(m.a, i);
  }
  EXPECT_FALSE(list.take(&m));
  list.reset();
}

TEST(MsgRings, EachHoldsNMinusOneAndDropsTheNext) {
  fillAndDrain(trigMsgList, 64);
  fillAndDrain(touchMsgList, 256);
  fillAndDrain(mouseMsgList, 256);
  fillAndDrain(keyMsgList, 64);
  fillAndDrain(keybdMsgList, 64);
  fillAndDrainProc(procMsgList, 16);
  fillAndDrainProc(lastMsgList, 32);
}

// A trigger needs two slots, one for the press and one for the release. With one slot free the
// press is still queued but the answer is 0, so a caller that gets 0 cannot assume that nothing
// was sent.
TEST_F(DispatchTest, TriggerQueuesPressAndReleaseOrOnlyThePress) {
  VManageWindow w;
  placeWindow(w, VRect(10, 20, 30, 30), 0, 7);
  CmpDouble target("t", VRect(0, 0, 5, 5));
  struct Case {
    int room;  // free slots before
    int result;
    Log types;
  };
  const Case cases[] = {{63, 1, {"1", "2"}}, {2, 1, {"1", "2"}}, {1, 0, {"1"}}, {0, 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    trigMsgList.reset();
    // The ring holds 63, so 63 - room blank messages leave exactly the wanted number of free
    // slots.
    for (int i = 0; i < 63 - c.room; ++i) trigMsgList.post(VMsg{});
    EXPECT_EQ(VManageWindow::MakeTrigMsg(&w, VRect(3, 4, 5, 6), &target), c.result);
    VMsg m;
    // The blanks went in first and come out first; what stays behind is the trigger's own.
    for (int i = 0; i < 63 - c.room; ++i) trigMsgList.take(&m);
    Log types;
    while (trigMsgList.take(&m)) {
      types.push_back(std::to_string(m.type));
      // Window to screen coordinates; the size and the target kept.
      EXPECT_EQ(m.x(), 13);
      EXPECT_EQ(m.y(), 24);
      EXPECT_EQ(m.width(), 5);
      EXPECT_EQ(m.height(), 6);
      EXPECT_EQ(m.window, 7);
      EXPECT_EQ(m.target, &target);
    }
    EXPECT_EQ(types, c.types);
  }
  // Without a window the point is taken as a screen point, and the message carries -1, which lets
  // it go to any window.
  EXPECT_EQ(VManageWindow::MakeTrigMsg(nullptr, VRect(3, 4, 1, 1), nullptr), 1);
  VMsg m;
  ASSERT_TRUE(trigMsgList.take(&m));
  EXPECT_EQ(m.window, -1);
  EXPECT_EQ(m.x(), 3);
}

// Two writers and the reader at once: every message arrives once and in its
// writer's order; a trigger's release directly follows its press.
TEST(MsgRingsConcurrent, TwoWritersLoseNothingAndDoubleNothing) {
  constexpr int kEach = 3000;
  resetMsgRings();
  std::atomic<int> finished{0};
  auto keyWriter = [&](int id) {
    for (int i = 0; i < kEach;) {
      // The number moves on only after the ring has accepted it, so a full ring delays a message
      // but leaves no gap in the sequence.
      if (keyMsgList.post(msg(VMsg::kPress, id, i)) == 1)
        ++i;
      else
        std::this_thread::yield();
    }
    // Counted after the writer's last post, so once the reader sees 2, everything has been queued.
    finished.fetch_add(1);
  };
  std::thread a(keyWriter, 0);
  std::thread b(keyWriter, 1);
  std::set<std::pair<int, int>> seen;
  int next[2] = {0, 0};
  VMsg m;
  // The finished count is read before the ring. The other way round, a writer could post and
  // finish between the two reads, and the reader would stop with messages still waiting.
  while (finished.load() < 2 || !keyMsgList.empty()) {
    if (!keyMsgList.take(&m)) continue;
    EXPECT_TRUE(seen.insert({m.x(), m.y()}).second) << "doubled " << m.x() << "," << m.y();
    // Each writer sends 0, 1, 2 and so on. The readers' next number is set from the message
    // itself, so one gap is reported once and not for all that follow.
    EXPECT_EQ(m.y(), next[m.x()]);
    next[m.x()] = m.y() + 1;
  }
  a.join();
  b.join();
  EXPECT_EQ(seen.size(), 2u * kEach);

  // Triggers: call i of a writer is the point (id + 2 (i >> 15), i & 0x7FFF),
  // so a writer that meets a full ring often still fits 16-bit points. A
  // call that answers 1 queued its pair; one that answers 0 its press at most.
  finished = 0;
  std::vector<int> results[2];
  auto pairWriter = [&](int id) {
    int whole = 0;
    for (int i = 0; whole < kEach; ++i) {
      // Call 40000 of writer 1 becomes x = 1 + 2 * 1 = 3 and y = 40000 - 32768 = 7232, so each
      // call still has a point of its own.
      const int r = VManageWindow::MakeTrigMsg(nullptr, VRect(id + 2 * (i >> 15), i & 0x7FFF, 1, 1), nullptr);
      // Each writer appends to its own vector, and the lists are read after both threads are
      // joined, so they need no lock.
      results[id].push_back(r);
      if (r == 1)
        ++whole;
      else
        std::this_thread::yield();
    }
    finished.fetch_add(1);
  };
  std::thread c(pairWriter, 0);
  std::thread d(pairWriter, 1);
  std::vector<VMsg> got;
  while (finished.load() < 2 || !trigMsgList.empty())
    if (trigMsgList.take(&m)) got.push_back(m);
  c.join();
  d.join();
  std::set<uint32_t> pairs, lone;
  int last[2] = {-1, -1};
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].type, VMsg::kPress) << i;
    // Undoes the packing: x = 3 and y = 7232 give writer 1 and (1 << 15) | 7232 = 40000, which is
    // also the index into that writer's results.
    const int id = got[i].x() & 1, call = ((got[i].x() >> 1) << 15) | got[i].y();
    // Numbers of one writer must rise. Gaps are allowed, since a call that met a full ring may
    // have queued nothing.
    EXPECT_GT(call, last[id]) << "order or a double";
    last[id] = call;
    if (i + 1 < got.size() && got[i + 1].type == VMsg::kRelease) {
      // Equal points mean that press and release come from the same call, so no message of the
      // other writer got in between.
      EXPECT_EQ(got[i + 1].pos, got[i].pos) << "a release of another call";
      EXPECT_EQ(results[id][static_cast<size_t>(call)], 1);
      pairs.insert(got[i].pos);
      // Steps over the release, so that the next round starts at a press again.
      ++i;
    } else {
      // A press without a release behind it is accepted only where the call had answered 0.
      EXPECT_EQ(results[id][static_cast<size_t>(call)], 0) << "a pair's release lost";
      lone.insert(got[i].pos);
    }
  }
  EXPECT_EQ(pairs.size(), 2u * kEach) << "every answered 1 arrived whole";
  resetMsgRings();
}

// --- presses -----------------------------------------------------------------------

TEST_F(DispatchTest, PressGoesToTheFrontWindowChildrenFirst) {
  // a back (0,0)-(59,59) with child ac at (0,0)-(19,19); b front at
  // (30,30)-(89,69) with child bc at (70,50)-(89,69); hidden h over all.
  LogWindow a("a"), ac("ac"), b("b"), bc("bc"), h("h");
  top(a, VRect(0, 0, 60, 60), 1);
  child(ac, a, VRect(0, 0, 20, 20), 2);
  top(b, VRect(30, 30, 60, 40), 3);
  child(bc, b, VRect(70, 50, 20, 20), 4);
  top(h, VRect(0, 0, kW, kH), 5);
  // The window lies over all the others, so it would take each press if hidden windows were not
  // passed over.
  h.flags &= ~VUxWidget::kShown;
  struct Case {
    int x, y;
    // With -1 any window may take the press; another value limits it to the window with that
    // number.
    int window;  // word 2
    Log order;
  };
  const Case cases[] = {
      {5, 5, -1, {"ac:down"}},                             // a's child before a
      {25, 25, -1, {"a:down"}},                            // a only
      {40, 40, -1, {"b:down"}},                            // b in front of a
      {75, 55, -1, {"bc:down"}}, {40, 40, 1, {"a:down"}},  // meant for window 1: b does not match
      {95, 75, -1, {}},                                    // no window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    callLog().clear();
    procMsgList.reset();
    VMsg m = msg(VMsg::kPress, c.x, c.y);
    m.window = c.window;
    touch(m);
    EXPECT_EQ(callLog(), c.order);
    // The taker is raised later in the pass.
    VProcMsg p;
    // A raise is queued only when some window took the press, so the list stays empty for (95,
    // 75).
    EXPECT_EQ(procMsgList.take(&p), !c.order.empty());
    // LB 9053 and the point at LW 9030 follow the pen even where no window is hit.
    EXPECT_EQ(lb(9053), 1);
    EXPECT_EQ(lw32(9030), static_cast<int>(VMsg::pack(c.x, c.y)));
  }
  // An area meets a window without holding its corner.
  callLog().clear();
  // The point lies below a, which ends at row 59, and left of b, which begins at column 30.
  touch(msg(VMsg::kPress, 20, 62));
  EXPECT_EQ(callLog(), Log{});
  // The area covers columns 20 to 34 and rows 62 to 66, so it overlaps b, whose corner is at (30,
  // 30) and which reaches down to row 69.
  touch(msg(VMsg::kPress, 20, 62, VMsg::pack(15, 5)));
  EXPECT_EQ(callLog(), Log{"b:down"});
  touch(msg(VMsg::kRelease, 20, 62));
  EXPECT_EQ(lb(9053), 0);
}

// The code a window gives back is stored in touchState, and its lowest set bit selects the beep: 6
// is 4 + 2 and sounds the pin for 2. Code 4 has no pin, but if the window can zoom it becomes 5,
// whose lowest bit is 1.
TEST_F(DispatchTest, ResultCodeSoundsItsLowestBitAndZoomGivesFive) {
  LogWindow a("a");
  top(a, VRect(0, 0, 50, 50), 1);
  struct Case {
    int down;
    bool zoomable;
    int type;
    int code;
    std::vector<int> pins;
  };
  const int one = beepPin(0, 1), two = beepPin(0, 2);
  // Guards the cases below: without a pin for 1, or with one for 4, the expected lists would prove
  // nothing.
  ASSERT_NE(one, 0);
  ASSERT_EQ(beepPin(0, 4), 0);
  const Case cases[] = {
      {4, true, VMsg::kPress, 5, {one}},     {4, false, VMsg::kPress, 4, {}},    {3, true, VMsg::kPress, 3, {one}},
      {2, false, VMsg::kDblPress, 2, {two}}, {6, false, VMsg::kPress, 6, {two}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    a.downResult = c.down;
    a.zoomable = c.zoomable;
    pinWrites().clear();
    callLog().clear();
    touch(msg(c.type, 5, 5));
    EXPECT_EQ(touchState, c.code);
    EXPECT_EQ(pinWrites(), c.pins);
    EXPECT_EQ(callLog(), Log{c.type == VMsg::kPress ? "a:down" : "a:dbl"});
  }
}

// While a window has a modal child, a press on the window itself goes to neither handler. It just
// makes the child blink, without a beep or a raise, so the user sees what has to be closed first.
TEST_F(DispatchTest, ModalChildBlinksSilentlyAndTakesThePress) {
  LogWindow a("a"), modal("m");
  top(a, VRect(0, 0, 60, 60), 1);
  child(modal, a, VRect(40, 40, 10, 10), 2);
  // This byte alone makes the window modal to its parent for the dispatch.
  modal.header.kindByte = VManageWindow::kKindModal;
  touch(msg(VMsg::kPress, 5, 5));
  EXPECT_EQ(callLog(), Log{}) << "the window's handler is not asked";
  EXPECT_EQ(modal.counter, 2);
  EXPECT_NE(modal.flags & VManageWindow::kBlinking, 0u);
  EXPECT_EQ(touchState, 0);
  EXPECT_EQ(pinWrites(), std::vector<int>{});
  EXPECT_EQ(procMsgList.size(), 0) << "no raise";
  // On the modal child itself the press is the child's.
  touch(msg(VMsg::kPress, 45, 45));
  EXPECT_EQ(callLog(), Log{"m:down"});
}

// With LB 9051 set, the press that lights a dark panel is used up by the wake. With the bit clear,
// or with the light already on, the press goes through to the window.
TEST_F(DispatchTest, PressOnADarkPanelWakesItOnlyWithLb9051) {
  LogWindow a("a");
  top(a, VRect(0, 0, 60, 60), 1);
  struct Case {
    int light;
    int lb9051;
    bool reaches;
  };
  const Case cases[] = {{0, 1, false}, {0, 0, true}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.light) + std::to_string(c.lb9051));
    inputs.light = c.light;
    VLwObj::Instance()->writeLBDat(9051, c.lb9051, 1);
    callLog().clear();
    // Taken before the press, so the check below sees the increase of this one message.
    const int logTm = inputs.logTm;
    touch(msg(VMsg::kPress, 5, 5));
    EXPECT_EQ(!callLog().empty(), c.reaches);
    EXPECT_EQ(inputs.light, 1);
    EXPECT_EQ(inputs.logTm, logTm + 1) << "the countdowns restart either way";
    // Keys likewise.
    inputs.light = c.light;
    callLog().clear();
    // The table is indexed by key code minus one, and entry 5 leads to doUp().
    a.defKeyTab[99] = 5;  // key 100: doUp
    VMsg k = msg(VMsg::kPress, 0, 0);
    k.pos = 100u << 8;
    keyMsgList.post(k);
    UxHmiObj.LookupKeyMsgQueue();
    EXPECT_EQ(callLog() == Log{"a:up"}, c.reaches);
  }
  VLwObj::Instance()->writeLBDat(9051, 0, 1);
}

TEST_F(DispatchTest, PointsTurnForPortraitAndFlipButAreasDoNot) {
  struct Case {
    bool portrait, flip;
    uint32_t size;
    int x, y;
  };
  // (10, 20) on 100 x 80.
  const Case cases[] = {
      {false, false, 0, 10, 20},
      {true, false, 0, 20, 69},
      {false, true, 0, 89, 59},
      {true, true, 0, 79, 10},
      {true, true, VMsg::pack(4, 4), 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.portrait) + std::to_string(c.flip) + std::to_string(c.size));
    // The setting is one 32-bit little-endian word in the raw block, so it is stored bytewise and
    // not through a field.
    vbytes::storeU32Le(glob_append_info.raw + AppendGlobInfo::kPortrait, c.portrait ? 1 : 0);
    UxHmiObj.scrFlags = c.flip ? VUxHmiScr::kScrTurned : 0;
    touch(msg(VMsg::kPress, 10, 20, c.size));
    EXPECT_EQ(lw32(9030), static_cast<int>(VMsg::pack(c.x, c.y)));
    // A trigger is turned the same way.
    trigMsgList.post(msg(VMsg::kMove, 10, 20, c.size));
    UxHmiObj.LookupTouchMsgQueue();
    EXPECT_EQ(lw32(9030), static_cast<int>(VMsg::pack(c.x, c.y)));
  }
}

TEST_F(DispatchTest, RingsDrainTriggersFirstThenOneKeyboardMessage) {
  LogWindow a("a"), b("b");
  top(a, VRect(0, 0, 10, 10), 1);
  top(b, VRect(20, 20, 10, 10), 2);
  touchMsgList.post(msg(VMsg::kPress, 1, 1));
  // Posted after the first touch, yet handled before it, since the trigger ring is emptied first.
  trigMsgList.post(msg(VMsg::kPress, 22, 22));
  touchMsgList.post(msg(VMsg::kMove, 3, 3));
  // Keyboard: 265 ignored, 266 a stroke, 257 to the keyboard entry.
  VMsg k1 = msg(265, 0, 0), k2 = msg(266, 0, 0), k3 = msg(257, 0, 0);
  k2.pos = 0x4100;
  k3.pos = 0x1234;
  // Three messages wait, and each lookup takes one. The first call drops type 265, the second
  // turns 266 into a key press and release, the third hands 257 on.
  keybdMsgList.post(k1);
  keybdMsgList.post(k2);
  keybdMsgList.post(k3);
  UxHmiObj.LookupTouchMsgQueue();
  // Trigger first, then the touches; the move left its point.
  EXPECT_EQ(callLog(), (Log{"b:down", "a:down"}));
  EXPECT_EQ(lw32(9030), static_cast<int>(VMsg::pack(3, 3)));
  EXPECT_EQ(keybdMsgList.size(), 2) << "one keyboard message per call";
  EXPECT_TRUE(keyMsgList.empty());
  UxHmiObj.LookupTouchMsgQueue();
  VMsg m;
  ASSERT_TRUE(keyMsgList.take(&m));
  EXPECT_EQ(m.type, VMsg::kPress);
  EXPECT_EQ(m.key1(), 0x41);
  ASSERT_TRUE(keyMsgList.take(&m));
  EXPECT_EQ(m.type, VMsg::kRelease);
  EXPECT_TRUE(inputs.keyboard.empty());
  UxHmiObj.LookupTouchMsgQueue();
  ASSERT_EQ(inputs.keyboard.size(), 1u);
  // The keyboard entry gets the type and the whole word, not just a key code.
  EXPECT_EQ(inputs.keyboard[0], std::make_pair(257, 0x1234u));
}

TEST_F(DispatchTest, MouseMovesTheCursorAndAsksTheShape) {
  // The cursor is one shared object, so its frame and flags are saved here and put back at the end
  // for the tests that follow.
  VMouseMWin* cursor = VMouseMWin::Instance();
  const VRect saved = cursor->frame;
  const uint32_t savedFlags = cursor->flags;
  cursor->frame = VRect(10, 10, 24, 24);
  cursor->flags &= ~VUxWidget::kShown;
  LogWindow a("a");
  top(a, VRect(0, 0, 60, 60), 1);
  inputs.light = 0;
  // Mouse messages carry distances, not points: (5, -3) moves the cursor from (10, 10) to (15, 7).
  mouseMsgList.post(msg(VMsg::kPress, 5, -3));
  mouseMsgList.post(msg(VMsg::kHover, 0, 0));
  UxHmiObj.LookupTouchMsgQueue();
  EXPECT_EQ(cursor->frame.x1, 15);
  EXPECT_EQ(cursor->frame.y1, 7);
  // The hot spot: one pixel above the corner.
  EXPECT_EQ(lw32(9030), static_cast<int>(VMsg::pack(15, 6)));
  EXPECT_EQ(callLog(), Log{"a:down"});
  // A mouse message lights a dark panel too, and here its press still reaches the window.
  EXPECT_EQ(inputs.light, 1);
  EXPECT_TRUE(inputs.shapes.empty()) << "the cursor is hidden";
  cursor->flags |= VUxWidget::kShown;
  mouseMsgList.post(msg(VMsg::kHover, 0, 0));
  UxHmiObj.LookupTouchMsgQueue();
  EXPECT_EQ(inputs.shapes, std::vector<int>{0});
  cursor->frame = saved;
  cursor->flags = savedFlags;
}

// Touches and keys are handled inside a window's scan, between its components, so a long scan does
// not hold up the user. The press must still arrive just once, although the lookup runs after each
// of the two components.
TEST_F(DispatchTest, AWindowsScanDispatchesAfterEachComponent) {
  LogWindow a("a");
  top(a, VRect(0, 0, 50, 50), 1);
  CmpDouble::addTo(a, "c1", VRect(0, 0, 5, 5));
  CmpDouble::addTo(a, "c2", VRect(10, 0, 5, 5));
  touchMsgList.post(msg(VMsg::kPress, 30, 30));
  keyMsgList.post(key(0x31, VMsg::kRelease));
  // Starts a key repeat, so that the release queued above has something to end.
  VMsg::keyHoldProg.validateKeyHold(1);
  a.scaning();
  EXPECT_EQ(callLog(), Log{"a:down"});
  EXPECT_TRUE(touchMsgList.empty());
  EXPECT_TRUE(keyMsgList.empty());
  EXPECT_EQ(VMsg::keyHoldProg.kind(), 0);
}

// --- keys --------------------------------------------------------------------------

TEST_F(DispatchTest, KeyGoesToMatchingComponentsThenTheDefaultTable) {
  // A key is offered to the windows from front to back. In each one the matching components come
  // first, then the default table.
  LogWindow back("back"), front("front");
  top(back, VRect(0, 0, 50, 50), 1);
  top(front, VRect(0, 0, 50, 50), 2);
  struct KeyCmp : CmpDouble {
    using CmpDouble::CmpDouble;
    // The dispatcher asks each component whether the key is its own; this one answers for a single
    // code.
    int isKeyMatch(int k) override { return k == code ? 1 : 0; }
    int code = 0;
  };
  auto* own = new KeyCmp("own", VRect(0, 0, 5, 5));
  own->insert(&front.cmpList);
  own->code = 0x31;
  own->pressBits = 0x1;
  // The focus can move only to a component that may have it, which the check after the loop relies
  // on.
  own->flags |= VUxWidget::kCanFocus;
  // Set in the back window only, so key 0x32 reaches it after the front window found no use for
  // it.
  back.defKeyTab[0x32 - 1] = 2;  // doNext
  struct Case {
    int key;
    Log order;
    int state;
  };
  const Case cases[] = {
      {0x31, {"own:press"}, 1},  // front's component
      {0x32, {"back:next"}, 1},  // nothing in front: the back window's table
      {0x33, {}, 4},             // nobody
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    callLog().clear();
    keyMsgList.post(key(c.key));
    UxHmiObj.LookupKeyMsgQueue();
    EXPECT_EQ(callLog(), c.order);
    EXPECT_EQ(touchState, c.state);
  }
  EXPECT_EQ(front.keyFocus, own) << "a taken key moves the focus";
  // A disabled component is passed over; a modal child takes the key silently.
  own->enabled = false;
  callLog().clear();
  keyMsgList.post(key(0x31));
  UxHmiObj.LookupKeyMsgQueue();
  EXPECT_EQ(callLog(), Log{});
  own->enabled = true;
  LogWindow modal("m");
  // Key 0x32 reached the back window earlier; with this child in front's list it must stop there,
  // and nothing blinks or beeps in the log.
  child(modal, front, VRect(40, 40, 5, 5), 3);
  modal.header.kindByte = VManageWindow::kKindModal;
  callLog().clear();
  keyMsgList.post(key(0x32));
  UxHmiObj.LookupKeyMsgQueue();
  EXPECT_EQ(callLog(), Log{}) << "front's modal child stops the key before the back window";
  EXPECT_EQ(touchState, 4);
  // Takes the modal child out of the tree, so that it no longer stops keys.
  modal.sibNode.unlink();
  // A release ends the key repeat.
  VMsg::keyHoldProg.validateKeyHold(1);
  keyMsgList.post(key(0x31, VMsg::kRelease));
  UxHmiObj.LookupKeyMsgQueue();
  EXPECT_EQ(VMsg::keyHoldProg.kind(), 0);
}

TEST_F(Model233Test, Key100CallsUpThenPrevOnModel233) {
  LogWindow a("a");
  top(a, VRect(0, 0, 50, 50), 1);
  struct Case {
    int key;
    int up;
    Log order;
  };
  const Case cases[] = {
      {100, 0, {"a:up", "a:prev"}},
      {100, 1, {"a:up"}},
      {101, 0, {"a:next"}},
      {103, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    a.upResult = c.up;
    callLog().clear();
    // exeDefKeyFunc() reads the key from curMsg, so no ring is needed to try the table alone.
    curMsg = key(c.key);
    // The answer is 1 when a function was called for the key and 0 when the key has none, as with
    // 103.
    EXPECT_EQ(a.exeDefKeyFunc(), c.order.empty() ? 0 : 1);
    EXPECT_EQ(callLog(), c.order);
  }
}

// The counterpart on model 0: the same key without a table entry calls nothing.
TEST_F(DispatchTest, Key100DoesNothingOnOtherModels) {
  LogWindow a("a");
  top(a, VRect(0, 0, 50, 50), 1);
  curMsg = key(100);
  EXPECT_EQ(a.exeDefKeyFunc(), 0);
  EXPECT_EQ(callLog(), Log{});
}

// --- deferred codes ------------------------------------------------------------------

TEST_F(DispatchTest, StartEntryPressesTheComponentOfAnOpenWindow) {
  VManageWindow w;
  top(w, VRect(0, 0, 50, 50), 7);
  CmpDouble* e = CmpDouble::addTo(w, "e", VRect(0, 0, 5, 5));
  e->flags |= VUxWidget::kCanFocus;
  // The message names this node, and it counts only while it is linked into the input order of the
  // window.
  e->insertSeqNd(&w.inputList);
  // Has an input node that is in no window's list, as a component would that went away after the
  // message was posted.
  CmpDouble stray("stray", VRect(0, 0, 5, 5));
  struct Case {
    const char* name;
    VListHead* node;
    int window;
    bool keypad;
    Log order;
    bool focus;
  };
  const Case cases[] = {
      {"keypad: focus and press", &e->inputNode, 7, true, {"e:press"}, true},
      {"touch only: press", &e->inputNode, 7, false, {"e:press"}, false},
      {"window not open: dropped", &e->inputNode, 8, true, {}, false},
      {"not in the input order: dropped", &stray.inputNode, 7, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    callLog().clear();
    // The loop shares one window, so the focus of the case before is taken off, both the flag and
    // the pointer.
    if (w.keyFocus != nullptr) w.keyFocus->flags &= ~VUxWidget::kHasFocus;
    w.keyFocus = nullptr;
    inputs.keypad = c.keypad;
    // Carries the window number beside the node, so the handler can drop the message when that
    // window is no longer open.
    postProcMsg(c.node, VManageWindow::kMsgStartEntry, c.window, 0);
    disposeProcMsg();
    EXPECT_EQ(callLog(), c.order);
    EXPECT_EQ(w.keyFocus == e, c.focus);
    // A message that cannot be carried out is dropped for good, not kept for another try.
    EXPECT_EQ(lastMsgList.size(), 0);
  }
  e->inputNode.unlink();
}

TEST_F(DispatchTest, PulseResetWaitsForTheNextTick) {
  int reg = 0;
  timer_info = 500;
  // The message carries the tick it was posted at. While timer_info still shows 500 the reset is
  // put off, so the pulse stays on until the tick has changed.
  postProcMsg(&reg, kMsgPulseReset, 500, 0);
  disposeProcMsg();
  EXPECT_TRUE(inputs.pulses.empty());
  // A message that has to wait moves from procMsgList to lastMsgList and is looked at again by the
  // next call.
  EXPECT_EQ(lastMsgList.size(), 1) << "waits";
  disposeProcMsg();
  EXPECT_TRUE(inputs.pulses.empty()) << "same tick: still waits";
  timer_info = 501;
  disposeProcMsg();
  EXPECT_EQ(inputs.pulses, std::vector<void*>{&reg});
  EXPECT_EQ(lastMsgList.size(), 0);
  // The tick counter is global, so it goes back to 0 for the tests that follow.
  timer_info = 0;
}

TEST_F(DispatchTest, PrintWaitsWhileStatus15IsRaised) {
  vbytes::storeU32Le(glob_append_info.raw + AppendGlobInfo::kWinCount, 16);
  VManageWindow w;
  top(w, VRect(0, 0, 20, 20), 7);
  // Static, because the print hook captures nothing and could not reach a local list. The clear
  // below serves a repeated run in the same process.
  static std::vector<int> printed;
  printed.clear();
  VHmiScrHooks& h = VUxHmiScr::hooks();
  // The whole hook table is copied and later put back, so the replaced print function does not
  // outlive the test.
  const VHmiScrHooks saved = h;
  h.sendPrintRequest = [](const VRect& r, VMemory*, const uint8_t*) {
    printed.push_back(r.width());
    return 0;
  };
  VPLCErrInfo::trigErrorInfo(15);
  // Remembered and checked at the very end. If the status could not be raised, the waiting part is
  // skipped and the clean-up below still runs.
  const bool raised = VPLCErrInfo::isErrorSet(15);
  postProcMsg(&w, kMsgPrintWin, 1, 0);
  disposeProcMsg();
  if (raised) {
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(lastMsgList.size(), 1);
    disposeProcMsg();
    EXPECT_TRUE(printed.empty()) << "still waiting";
  }
  VPLCErrInfo::clearErrorInfo(15);
  // With the status gone, the waiting request is carried out once and leaves the list.
  disposeProcMsg();
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_EQ(lastMsgList.size(), 0);
  h = saved;
  VPLCErrInfo::resetAll();
  vbytes::storeU32Le(glob_append_info.raw + AppendGlobInfo::kWinCount, 0);
  EXPECT_TRUE(raised) << "status 15 could not be raised on this model";
}

// --- drags -------------------------------------------------------------------------

TEST_F(DispatchTest, ArmedRecordDragsThePopUp) {
  VManageWindow base;
  top(base, VRect(0, 0, kW, kH), 1);
  // Made with new because the end of the test deletes it, to see what becomes of the drag record.
  auto* pop = new VPopUpMWin(&base, VRect());
  placeWindow(*pop, VRect(10, 10, 20, 20), 0, 2);
  pop->parentWin = &base;
  ASSERT_EQ(pop->insert(), 1);
  CmpDouble* bar = CmpDouble::addTo(*pop, "bar", VRect(0, 0, 20, 4));
  // The move key pressed at (50, 50) arms the record.
  curMsg = msg(VMsg::kPress, 50, 50);
  // Stores the window and the point (50, 50) from curMsg, so curMsg has to be set first. Later
  // messages move the window by the distance from the point last recorded.
  armWindowMove(pop, bar);
  EXPECT_EQ(VMsg::touchMoveStep.load(), 1) << "moves reported pixel by pixel";
  // The press on the pop-up moves it by the distance from the arming point.
  touch(msg(VMsg::kPress, 15, 15));
  EXPECT_EQ(oldMovCtrMsg.kind, kDragWinMoving);
  // The pen went from 50 to 15 on both axes, so the corner goes from 10 to -25. A pop-up may hang
  // over the edge of the screen.
  EXPECT_EQ(pop->frame.x1, 10 - 35);
  EXPECT_EQ(touchState, 1);
  // Moves: the recorded window follows the pen, wherever the pen is.
  touch(msg(VMsg::kMove, 25, 18));
  // From (15, 15) to (25, 18) is 10 and 3, so the corner goes from (-25, -25) to (-15, -22).
  EXPECT_EQ(pop->frame.x1, -15);
  EXPECT_EQ(pop->frame.y1, -22);
  touch(msg(VMsg::kMove, 30, 20));
  EXPECT_EQ(pop->frame.x1, -10);
  EXPECT_EQ(pop->frame.y1, -20);
  EXPECT_EQ(VMsg::touchMoveStep.load(), 1);
  touch(msg(VMsg::kRelease, 30, 20));
  EXPECT_EQ(oldMovCtrMsg.kind, 0);
  // The release also stops the fine move reports, which no one needs without a drag.
  EXPECT_EQ(VMsg::touchMoveStep.load(), 0);
  touch(msg(VMsg::kMove, 40, 40));
  EXPECT_EQ(pop->frame.x1, -10) << "no record: moves leave it";
  // Armed but not yet pressed: a move already drags it.
  curMsg = msg(VMsg::kPress, 40, 40);
  armWindowMove(pop, bar);
  touch(msg(VMsg::kMove, 42, 43));
  // From the arming point (40, 40) to 42 is 2, so the corner goes from -10 to -8.
  EXPECT_EQ(pop->frame.x1, -8);
  EXPECT_EQ(oldMovCtrMsg.kind, kDragWinMoving);
  touch(msg(VMsg::kRelease, 42, 43));
  delete pop;
  // Deleting the window also takes it out of the record, so a later move does not follow a pointer
  // to freed memory.
  EXPECT_EQ(oldMovCtrMsg.window, nullptr);
}

}  // namespace
