// The screen object's window trees: the walk orders and stop rules, the
// window queries, and the pressed-component table with the release.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/dev/VBeeper.h"
#include "core/regs/VLwObj.h"
#include "screen/VMWinKinds.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VPopUpMWin.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "tests/screen/MWinWorld.h"

namespace {

using mwintest::win;
using testkit::ProjectBuilder;
using testkit::RecordingCmpt;

// All the recording windows write into this one log, because the order between windows is what the
// walk tests compare.
std::vector<std::string> walkLog;

// A window that writes its walked slots into walkLog as "<name> <op>".
class RecWin : public VManageWindow {
 public:
  // localRect has the frame's size but starts at 0,0, since it is in the window's own coordinates.
  RecWin(std::string n, const VRect& f) : VManageWindow(nullptr), name(std::move(n)) {
    frame = f;
    localRect = VRect(0, 0, f.width(), f.height());
  }
  // The answer is a field, so a test can let one chosen window in the tree report a result.
  int scaning() override { return note("scaning", scanResult); }
  void update() override { note("update", 0); }
  // The target is checked inside the call: painting anywhere but on the screen object logs another
  // text, and the comparison of the logs fails.
  void paint(VUxWidget* target) override { note(target == &UxHmiObj ? "paint" : "paint elsewhere", 0); }
  int swLibText() override { return note("swLibText", 1); }
  int collectPrintData(VMemory&, int mode) override { return note("print " + std::to_string(mode), printResult); }
  // A child hangs in this window's list, as the kinds link them.
  RecWin* adopt(RecWin* c) {
    // Both links are set by hand. Putting the node before the list head appends it at the end, so
    // children are walked in the order of adoption. The child is returned so that calls can be
    // chained down a branch, as in a.adopt(&a1)->adopt(&a11).
    c->parentWin = this;
    c->sibNode.insertBefore(&childList);
    return c;
  }
  // One recording component over the whole window.
  RecordingCmpt* addPart() {
    VCmptArgs a;
    // The rectangle is relative to the window, so it starts at 0,0 wherever the frame lies.
    a.rect = VRect(0, 0, frame.width(), frame.height());
    auto* c = new RecordingCmpt(a);
    c->parentWin = this;
    c->insert(&cmpList);
    return c;
  }

  std::string name;
  int scanResult = 0;
  int printResult = 0;

 private:
  int note(const std::string& op, int r) {
    walkLog.push_back(name + " " + op);
    return r;
  }
};

// A component whose release answers upResult.
class Releasing : public RecordingCmpt {
 public:
  Releasing() : RecordingCmpt(VCmptArgs{}) {}
  int dealButtonUp() override {
    // Counted so that a test can tell one release from two, or from none.
    ++ups;
    return upResult;
  }
  int upResult = 0;
  int ups = 0;
};

// A window whose operations go to another one.
class Redirected : public VManageWindow {
 public:
  explicit Redirected(VManageWindow* to) : VManageWindow(nullptr), to_(to) {}
  VManageWindow* objOperWin() override { return to_; }

 private:
  // Only referred to, not owned: the target has to outlive this window.
  VManageWindow* to_;
};

// Holds pin * 10 + level for each call of the beeper hook, so pin 3 at level 1 would be 31. The
// hook captures nothing and therefore needs a log at namespace scope.
std::vector<int> gpioLog;

class TreesTest : public mwintest::MWinTest {
 protected:
  // Chooses the services that work on UxHmiObj, the object these tests look at.
  VWinServices& services() override { return svc; }
  void SetUp() override {
    MWinTest::SetUp();
    walkLog.clear();
    gpioLog.clear();
    // Setting the type alone does not move curTree; the call after it does. The two lines belong
    // together wherever the type changes.
    curScreenWinType = 0;
    UxHmiObj.setCurManageWinTree();
  }
  void TearDown() override {
    // UxHmiObj outlives the fixture, while the windows hung in its trees are members of the
    // fixture or locals of a test. The heads are made empty so that they do not point at destroyed
    // windows.
    for (VListHead& t : UxHmiObj.winTrees) t.selfLink();
    // Press entries hold raw pointers to components and windows, so they are dropped for the same
    // reason.
    for (VPressEntry& e : UxHmiObj.pressTable) e = VPressEntry{};
    UxHmiObj.touchBeepReq = 0;
    curScreenWinType = 0;
    UxHmiObj.setCurManageWinTree();
    touchState = 0;
    curMsg = VMsg{};
    setBeepGpioHook(nullptr);
    MWinTest::TearDown();
  }
  // The tree A{A1{A11}, A2}, B{B1} in the current tree.
  void buildTree() {
    a.adopt(&a1)->adopt(&a11);
    a.adopt(&a2);
    b.adopt(&b1);
    UxHmiObj.appendToTree(&a);
    UxHmiObj.appendToTree(&b);
  }
  void point(int x, int y) {
    // x goes into the low 16 bits and y into the high ones: (350, 350) becomes 0x015E015E. Casting
    // x to 16 bits first keeps a negative x from spilling into y.
    curMsg.pos = static_cast<uint32_t>(static_cast<uint16_t>(x)) | static_cast<uint32_t>(y) << 16;
  }

  VScrWinServices svc;
  RecWin a{"A", VRect(0, 0, 400, 400)};
  RecWin a1{"A1", VRect(0, 0, 200, 200)};
  RecWin a11{"A11", VRect(0, 0, 100, 100)};
  RecWin a2{"A2", VRect(300, 300, 100, 100)};
  // Frames are in screen coordinates, for children too. B covers x 200 to 599 and so lies over A2,
  // which covers 300 to 399, while its own child B1 sits at 500 to 599. The hit tests are built on
  // this overlap.
  RecWin b{"B", VRect(200, 0, 400, 400)};
  RecWin b1{"B1", VRect(500, 0, 100, 100)};
};

using Log = std::vector<std::string>;

TEST_F(TreesTest, ForwardWalksVisitParentsBeforeChildrenInDrawingOrder) {
  buildTree();
  // Depth first with the parent ahead of its children. Drawing in this order leaves children on
  // top of their parent and B on top of A.
  const Log order = {"A", "A1", "A11", "A2", "B", "B1"};
  auto with = [&](const std::string& op) {
    Log l;
    for (const std::string& n : order) l.push_back(n + " " + op);
    return l;
  };
  EXPECT_EQ(UxHmiObj.scaning(), 0);
  EXPECT_EQ(walkLog, with("scaning"));
  // One window's answer is enough to make the result for the whole tree 1.
  a2.scanResult = 1;
  EXPECT_EQ(UxHmiObj.scaning(), 1);

  walkLog.clear();
  UxHmiObj.CopyCmpToWin(UxHmiObj.curTree);
  EXPECT_EQ(walkLog, with("update"));
  walkLog.clear();
  UxHmiObj.CopyWinToSrc(UxHmiObj.curTree);
  EXPECT_EQ(walkLog, with("paint"));
  walkLog.clear();
  EXPECT_EQ(UxHmiObj.swLibText(), 1);
  EXPECT_EQ(walkLog, with("swLibText"));

  walkLog.clear();
  // Each window receives this value unchanged as its print mode; the log shows it in decimal,
  // 65569. It is static, so it is set back to 0 after use.
  VUxHmiScr::curPrintFunc = 0x10021;
  VMemory image;
  EXPECT_EQ(UxHmiObj.CollectWinPrintData(UxHmiObj.curTree, image), 0);
  EXPECT_EQ(walkLog, with("print " + std::to_string(0x10021)));
  b1.printResult = 1;
  EXPECT_EQ(UxHmiObj.CollectWinPrintData(UxHmiObj.curTree, image), 1);
  VUxHmiScr::curPrintFunc = 0;

  // Without a VScreenWindows of its own the screen walks its trees.
  walkLog.clear();
  ASSERT_EQ(UxHmiObj.windows(), nullptr);
  // With no dirty rectangle, update() must stop after the update walk; a paint line in the log
  // would show needless drawing.
  UxHmiObj.dirtyCount = 0;
  UxHmiObj.update();
  EXPECT_EQ(walkLog, with("update")) << "nothing dirty: no paint";
  // None of these windows was opened, and a lookup for -1 must not take one of them for a match.
  EXPECT_EQ(UxHmiObj.treeWindows().findWindow(-1), nullptr);
}

TEST_F(TreesTest, TheCurrentTreeFollowsTheWindowType) {
  struct Case {
    int type;
    // Types outside the three trees go to the nearest one: 7 to tree 2 and -3 to tree 0.
    int tree;
  } cases[] = {{1, 1}, {2, 2}, {0, 0}, {7, 2}, {-3, 0}};
  buildTree();
  for (const Case& c : cases) {
    curScreenWinType = c.type;
    UxHmiObj.setCurManageWinTree();
    EXPECT_EQ(UxHmiObj.curTree, &UxHmiObj.winTrees[c.tree]) << c.type;
  }
  curScreenWinType = 1;
  UxHmiObj.setCurManageWinTree();
  walkLog.clear();
  // Walking an empty tree is allowed and answers 0.
  EXPECT_EQ(UxHmiObj.scaning(), 0);
  EXPECT_TRUE(walkLog.empty()) << "tree 1 is empty";
  UxHmiObj.appendToTree(&b);  // moves B and its child
  UxHmiObj.scaning();
  EXPECT_EQ(walkLog, (Log{"B scaning", "B1 scaning"}));
}

TEST_F(TreesTest, WheelAndMouseGoFromTheFrontChildrenFirst) {
  buildTree();
  // The parts stand in the same order as names, because wheeled() uses one index for both.
  RecordingCmpt* parts[] = {a.addPart(), a1.addPart(), a11.addPart(), a2.addPart(), b.addPart(), b1.addPart()};
  const char* names[] = {"A", "A1", "A11", "A2", "B", "B1"};
  // Translates the logged component ids into window names, then empties the log so that each call
  // reports only what happened since the one before. The 2 in the compared text is the wheel step
  // passed to DisposeWheel.
  auto wheeled = [&] {
    std::vector<std::string> who;
    for (const std::string& l : RecordingCmpt::log())
      for (int i = 0; i < 6; ++i)
        if (l == std::to_string(parts[i]->id) + " wheel 2") who.push_back(names[i]);
    RecordingCmpt::log().clear();
    return who;
  };
  RecordingCmpt::log().clear();
  struct Case {
    int x, y;
    int result;
    std::vector<std::string> who;
  } cases[] = {
      {50, 50, 1, {"A11"}},  // A11 in front of its parents
      {350, 350, 1, {"B"}},  // B lies over A2, and B's child B1 misses the point
      {550, 50, 1, {"B1"}},  // child before parent
      {700, 450, 0, {}},     // no window
  };
  for (const Case& c : cases) {
    point(c.x, c.y);
    EXPECT_EQ(UxHmiObj.DisposeWheel(UxHmiObj.curTree, 2), c.result) << c.x;
    EXPECT_EQ(wheeled(), c.who) << c.x;
  }
  // Only B's shown flag is cleared. The window stays in the tree, so skipping it has to come from
  // the flag.
  b.flags &= ~VUxWidget::kShown;
  point(350, 350);
  EXPECT_EQ(UxHmiObj.DisposeWheel(UxHmiObj.curTree, 2), 1);
  EXPECT_EQ(wheeled(), (std::vector<std::string>{"A2"})) << "a hidden window lets the wheel through";

  // Mouse status: the first answer other than 3 (outside), from the front.
  parts[3]->hot = {VRect(0, 0, 10, 10)};  // A2's corner at (300, 300)
  struct Mouse {
    int x, y;
    int status;
  } mice[] = {{305, 305, 1}, {395, 395, 0}, {700, 450, 3}};
  for (const Mouse& m : mice) {
    point(m.x, m.y);
    EXPECT_EQ(UxHmiObj.CalMouseStatus(UxHmiObj.curTree), m.status) << m.x;
  }
  b.flags |= VUxWidget::kShown;
  // B answers 0 and that ends the search. A2 behind it would still answer 1, so a search for the
  // highest answer would give the wrong result.
  point(305, 305);
  EXPECT_EQ(UxHmiObj.CalMouseStatus(UxHmiObj.curTree), 0) << "B in front, not hot there";
}

TEST_F(TreesTest, EntryStartsInTheFrontMostWindowWithAnInputAndPressTimesClear) {
  buildTree();
  // Without any input in the tree the answer is 0 and no message is queued.
  EXPECT_EQ(UxHmiObj.initEnterInput(), 0);
  EXPECT_EQ(procMsgList.size(), 0);
  RecordingCmpt* inA1 = a1.addPart();
  RecordingCmpt* inA2 = a2.addPart();
  RecordingCmpt* inA = a.addPart();
  a1.firstInput = inA1;
  a2.firstInput = inA2;
  a.firstInput = inA;
  // The window's number travels in the message as its first value, which is how the 12 below
  // identifies A2.
  a1.header.number = 11;
  a2.header.number = 12;
  // From the back: B1, B, A2, ... : A2 is met before A1 and A.
  EXPECT_EQ(UxHmiObj.initEnterInput(), 1);
  VProcMsg m;
  ASSERT_TRUE(procMsgList.take(&m));
  // The message is addressed to the component's input node, not to the component itself.
  EXPECT_EQ(m.target, &inA2->inputNode);
  EXPECT_EQ(m.code, VManageWindow::kMsgStartEntry);
  EXPECT_EQ(m.a, 12);
  EXPECT_FALSE(procMsgList.take(&m)) << "one message only";
  // With A2 out of the way, the choice is between A1 and its parent A, and the child must win.
  a2.firstInput = nullptr;
  EXPECT_EQ(UxHmiObj.InitEnterInput(UxHmiObj.curTree), 1);
  ASSERT_TRUE(procMsgList.take(&m));
  EXPECT_EQ(m.target, &inA1->inputNode) << "children before their parent";

  // The counters sit in a parent and in two of its children, so clearing has to reach each level
  // of the tree.
  for (RecordingCmpt* c : {inA1, inA2, inA}) c->holdCount = 4;
  UxHmiObj.ClrPressTime(UxHmiObj.curTree);
  for (RecordingCmpt* c : {inA1, inA2, inA}) EXPECT_EQ(c->holdCount, 0);
}

TEST_F(TreesTest, QueriesOfTheCurrentTreeAndTheCommonWindow) {
  ProjectBuilder pb(26);
  // A window's number is its position in the order of adding, and the rest of the test refers to
  // these numbers.
  pb.addWindow(win(0, 0, 799, 479));  // 0: base
  pb.addWindow(win(0, 0, 99, 99));    // 1: common
  pb.addWindow(win(0, 0, 99, 99));    // 2: pop-up
  pb.addWindow(win(0, 0, 99, 99));    // 3: free
  load(pb);
  VManageWindow base;
  ASSERT_EQ(base.open(0), 1);
  UxHmiObj.appendToTree(&base);
  VComMWin* common = VComMWin::Instance();
  ASSERT_EQ(common->open(1), 1);
  VManageWindow* pop = base.creatSubWin(2, VRect());
  ASSERT_NE(pop, nullptr);
  VManageWindow loose;  // open, but in no tree
  ASSERT_EQ(loose.open(3), 1);
  VManageWindow unopened;
  // In the tree but without a number: the pointer query accepts it, while the query for -1 does
  // not.
  UxHmiObj.appendToTree(&unopened);

  // At most one of the three flags holds for a number. Window 3 can be added although loose has it
  // open, because loose is in no tree. Number 4 is not in the project, so all its answers are
  // negative.
  struct Case {
    int n;
    bool sys, popup, canAdd;
    VManageWindow* found;
  } cases[] = {
      {0, true, false, false, &base},     {1, true, false, false, nullptr},  // the common window
      {2, false, true, false, nullptr},   {3, false, false, true, nullptr},
      {-1, false, false, false, nullptr},  // an unopened window has no number
      {4, false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(VUxHmiScr::IsSysWin(c.n), c.sys);
    EXPECT_EQ(svc.isSysWin(c.n), c.sys);
    EXPECT_EQ(VUxHmiScr::IsPopWin(c.n), c.popup);
    EXPECT_EQ(VUxHmiScr::CanAddWindow(c.n), c.canAdd);
    EXPECT_EQ(UxHmiObj.FindSysMWin(c.n), c.found);
  }
  EXPECT_TRUE(VUxHmiScr::IsSysWin(&base));
  EXPECT_TRUE(VUxHmiScr::IsSysWin(common));
  EXPECT_TRUE(VUxHmiScr::IsSysWin(&unopened));
  // Being in the tree is not enough: pop hangs under base, and only top-level windows and the
  // common window count as system windows. isWinNodeInTree does accept it.
  EXPECT_FALSE(VUxHmiScr::IsSysWin(pop));
  EXPECT_FALSE(VUxHmiScr::IsSysWin(&loose));
  EXPECT_FALSE(VUxHmiScr::IsSysWin(static_cast<const VManageWindow*>(nullptr)));
  EXPECT_TRUE(VUxHmiScr::isWinNodeInTree(pop));
  EXPECT_FALSE(VUxHmiScr::isWinNodeInTree(&loose));
  // The screen's own lookup: a top-level window, else an open pop-up.
  EXPECT_EQ(UxHmiObj.treeWindows().findWindow(0), &base);
  EXPECT_EQ(UxHmiObj.treeWindows().findWindow(2), pop);
  EXPECT_EQ(UxHmiObj.treeWindows().findWindow(3), nullptr);

  // In another tree only the common window counts.
  curScreenWinType = 2;
  UxHmiObj.setCurManageWinTree();
  EXPECT_FALSE(VUxHmiScr::IsSysWin(0));
  EXPECT_TRUE(VUxHmiScr::IsSysWin(1));
  // base is still open, but in tree 0. The check looks at the current tree only, so number 0 is
  // free here.
  EXPECT_TRUE(VUxHmiScr::CanAddWindow(0));
  EXPECT_FALSE(VUxHmiScr::CanAddWindow(1));
  curScreenWinType = 0;
  UxHmiObj.setCurManageWinTree();

  // The pop-up is closed before base, the window that created it. The common window is a shared
  // instance and would stay open for later tests.
  pop->close();
  common->close();
  base.close();
  loose.close();
}

TEST_F(TreesTest, PressTableHoldsThirtyTwoAndReleasesEachOnce) {
  VManageWindow w;
  w.frame = VRect(100, 100, 200, 200);
  w.localRect = VRect(0, 0, 200, 200);
  // One component more than the table holds, to try the full table.
  Releasing cs[VUxHmiScr::kPressMax + 1];
  for (int i = 0; i < VUxHmiScr::kPressMax; ++i) EXPECT_EQ(UxHmiObj.addButtDownMsg(&cs[i], &w), 1) << i;
  EXPECT_EQ(UxHmiObj.addButtDownMsg(&cs[VUxHmiScr::kPressMax], &w), 0) << "the 33rd is not recorded";
  EXPECT_EQ(UxHmiObj.pressTable[0].kind, VPressEntry::kHeld);
  EXPECT_EQ(UxHmiObj.pressTable[0].window, &w);

  // A release frees the entry for the next press.
  EXPECT_EQ(UxHmiObj.doObjButtonUp(&cs[3]), 1);
  EXPECT_EQ(cs[3].ups, 1);
  EXPECT_EQ(UxHmiObj.doObjButtonUp(&cs[3]), 0) << "released already";
  EXPECT_EQ(UxHmiObj.doObjButtonUp(&cs[VUxHmiScr::kPressMax]), 0) << "never recorded";
  EXPECT_EQ(cs[VUxHmiScr::kPressMax].ups, 0);
  // The component refused before is accepted now, which shows that the freed entry is used again
  // and the table is full once more.
  EXPECT_EQ(UxHmiObj.addButtDownMsg(&cs[VUxHmiScr::kPressMax], &w), 1);

  // A closing window's entries go.
  VManageWindow other;
  Releasing elsewhere;
  // Makes room: without this release the next press would be refused.
  UxHmiObj.doObjButtonUp(&cs[0]);
  ASSERT_EQ(UxHmiObj.addButtDownMsg(&elsewhere, &other), 1);
  // Removes entries by window, so the press in the other window is the only one left.
  UxHmiObj.forgetPresses(&w);
  int held = 0;
  for (const VPressEntry& e : UxHmiObj.pressTable) held += e.pressed() ? 1 : 0;
  EXPECT_EQ(held, 1);
  // A forgotten press cannot be released afterwards; the entry is gone.
  EXPECT_EQ(UxHmiObj.doObjButtonUp(&cs[5]), 0);
  EXPECT_EQ(UxHmiObj.doObjButtonUp(&elsewhere), 1);
}

TEST_F(TreesTest, ReleaseRepaintsThroughTheOperatedWindowWhenAsked) {
  VManageWindow target;
  target.frame = VRect(100, 100, 200, 200);
  target.localRect = VRect(0, 0, 200, 200);
  Redirected w(&target);
  // The component's answer is also the expected count: 0 asks for no repaint, 1 for exactly one.
  for (int result : {0, 1}) {
    SCOPED_TRACE(result);
    Releasing c;
    c.dirty = {VRect(10, 10, 20, 20)};
    c.upResult = result;
    c.holdCount = 3;
    target.invalidCount = 0;
    w.invalidCount = 0;
    UxHmiObj.dirtyCount = 0;
    ASSERT_EQ(UxHmiObj.addButtDownMsg(&c, &w), 1);
    // This 1 says that the entry was found and released. It stays 1 when the component itself
    // answers 0.
    EXPECT_EQ(UxHmiObj.doObjButtonUp(&c), 1);
    EXPECT_EQ(c.holdCount, 0);
    // The repaint is booked on the window that objOperWin names, not on the one recorded with the
    // press.
    EXPECT_EQ(target.invalidCount, result);
    EXPECT_EQ(w.invalidCount, 0);
    EXPECT_EQ(UxHmiObj.dirtyCount, result);
    if (result != 0) {
      // The component's dirty rectangle at (10, 10) is moved by the target's frame at (100, 100);
      // its size stays 20 by 20.
      EXPECT_EQ(UxHmiObj.dirtyRects[0], VRect(110, 110, 20, 20));
    }
  }
}

TEST_F(TreesTest, ScreenReleaseLetsGoOfEverythingBeepsAndSetsTheTouchState) {
  setBeepGpioHook([](int pin, int level) { gpioLog.push_back(pin * 10 + level); });
  VLwObj::Instance()->writeLwDat(10012, 7);
  RecWin win1("W", VRect(0, 0, 100, 100));
  UxHmiObj.appendToTree(&win1);
  // Not in the press table, so only the walk over the tree can clear its hold count.
  RecordingCmpt* idle = win1.addPart();
  idle->holdCount = 9;
  Releasing c1, c2;
  ASSERT_EQ(UxHmiObj.addButtDownMsg(&c1, &win1), 1);
  ASSERT_EQ(UxHmiObj.addButtDownMsg(&c2, &win1), 1);
  EXPECT_EQ(UxHmiObj.dealButtonUp(), 1);
  EXPECT_EQ(c1.ups, 1);
  EXPECT_EQ(c2.ups, 1);
  for (const VPressEntry& e : UxHmiObj.pressTable) EXPECT_FALSE(e.pressed());
  EXPECT_EQ(idle->holdCount, 0) << "press times of the tree cleared";
  EXPECT_EQ(touchState, 8);
  // Pattern 8 has no beeper pin on any board: the release is silent.
  EXPECT_EQ(gpio_beep(8, 0), 0);
  EXPECT_TRUE(gpioLog.empty());
}

TEST_F(TreesTest, ScreenServicesReachTheScreenObject) {
  VManageWindow w;
  Releasing c;
  // Called through the base class, so the calls take the virtual path.
  VWinServices& s = svc;
  EXPECT_EQ(s.curTree(), UxHmiObj.curTree);
  // The bits are gathered and not overwritten: 2 and then 8 leave 10.
  s.orPendingResult(2);
  s.orPendingResult(8);
  EXPECT_EQ(UxHmiObj.touchBeepReq, 10u);
  s.addButtDownMsg(&c, &w);
  // The table is empty at the start of each test, so the press lands in the first entry.
  EXPECT_EQ(UxHmiObj.pressTable[0].component, &c);
  s.forgetWindow(&w);
  EXPECT_FALSE(UxHmiObj.pressTable[0].pressed());
  // Model 150 has a touch thread.
  EXPECT_TRUE(s.hasTouchThread());
}

}  // namespace
