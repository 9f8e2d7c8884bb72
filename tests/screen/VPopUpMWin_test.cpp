// Pop-up windows and the screen object's window queries over ProjectBuilder
// projects: placement, stacking and the raise, blending, the common
// window's pop-ups, closing from inside a scan, and the pass's drain of the
// deferred lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VPopUpMWin.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/SramFixture.h"
#include "tests/screen/MWinWorld.h"

namespace {

using testkit::ProjectBuilder;
using testkit::RecordingCmpt;

using mwintest::kDouble;
using mwintest::win;

// The screen's services with a current tree and a common window.
class TreeServices : public VScrWinServices {
 public:
  // Hands the window code this object's own list head, so a test decides what is in the current
  // tree.
  VListHead* curTree() override { return &tree; }
  VManageWindow* commonWindow() override { return common; }
  VListHead tree;
  // Not owned. Null stands for no common window; a test that has one points this at its own local
  // window.
  VManageWindow* common = nullptr;
};

// A component that asks, from its scan, for its window to be closed.
class SelfCloser : public RecordingCmpt {
 public:
  SelfCloser() : RecordingCmpt(VCmptArgs{}) {}
  int scaning() override {
    // Closing directly would delete the window, and this component with it, in the middle of the
    // window's own scan. The posted message waits until disposeProcMsg runs, after the scan has
    // returned.
    postProcMsg(parentWin, VManageWindow::kMsgClose, 0, 0);
    return 0;
  }
};

// Gives the window code the services above, so windows opened by a test find its tree and its
// common window through svc.
class PopUpTest : public mwintest::MWinTest {
 protected:
  VWinServices& services() override { return svc; }

  // A base window at the top of the tree.
  void openBase(VManageWindow& base, int n) {
    ASSERT_EQ(base.open(n), 1);
    // The list is circular, so a node placed before the head becomes the last one.
    base.sibNode.insertBefore(&svc.tree);
  }

  TreeServices svc;
};

TEST_F(PopUpTest, QueriesOfTheTrees) {
  ProjectBuilder b(26);
  b.addWindow(win(0, 0, 799, 479));
  b.addWindow(win(0, 0, 99, 99));
  b.addWindow(win(0, 0, 99, 99));
  b.addNoWindow();
  b.addWindow(win(0, 0, 99, 99));
  load(b);
  VManageWindow base;
  VManageWindow common;
  openBase(base, 0);
  ASSERT_EQ(common.open(2), 1);
  svc.common = &common;
  VManageWindow* p = base.creatSubWin(1, VRect());
  ASSERT_NE(p, nullptr);
  // Window 4 is the only one that exists and is not open: 0 is the base, 1 the pop-up, 2 the
  // common window, 3 has no window, and 5 and -1 lie outside the project.
  struct Case {
    int n;
    bool can;
  } cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, true}, {5, false}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(VUxHmiScr::CanAddWindow(c.n), c.can) << c.n;
  EXPECT_TRUE(VUxHmiScr::isWinNodeInTree(&base));
  EXPECT_TRUE(VUxHmiScr::isWinNodeInTree(&common));
  EXPECT_TRUE(VUxHmiScr::isWinNodeInTree(p));
  EXPECT_EQ(UxHmiObj.FindPopMWin(1), p);
  EXPECT_EQ(UxHmiObj.FindPopMWin(4), nullptr);
  p->close();  // deletes it
  EXPECT_TRUE(UxHmiObj.popUpList.isEmpty());
  EXPECT_TRUE(base.childList.isEmpty());
  // Number 1 was refused while its pop-up was open; the close frees it again.
  EXPECT_TRUE(VUxHmiScr::CanAddWindow(1));
}

TEST_F(PopUpTest, GradeByFormatVersion) {
  for (int version : {24, 25, 26}) {
    SCOPED_TRACE(version);
    ProjectBuilder b(version);
    ProjectBuilder::Window w = win(0, 0, 99, 99);
    if (version <= 24) {
      // Up to version 24 the grade is part of the kind. Later versions have a field of their own,
      // and the kind then carries a different grade, so reading the wrong place would give 1
      // instead of 3.
      w.kind = ProjectBuilder::kindGrade(2);
    } else {
      w.grade = 3;
      w.kind = ProjectBuilder::kindGrade(1);  // not read from 25 on
    }
    b.addWindow(w);
    load(b);
    EXPECT_EQ(VUxHmiScr::getSafeGradeWithWinIdx(0), version <= 24 ? 2 : 3);
    // The project has one window, so index 1 names none and gives grade 0.
    EXPECT_EQ(VUxHmiScr::getSafeGradeWithWinIdx(1), 0);
    // The next round loads a new project, so this one is released first, and pfile is cleared to
    // leave no pointer to deleted memory.
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(PopUpTest, RequestedRectangleIsRelativeToTheParentAndMovesKeepTheFrame) {
  ProjectBuilder b(26);
  b.addWindow(win(100, 100, 499, 399));
  b.addWindow(win(30, 40, 129, 89));
  load(b);
  VManageWindow base;
  openBase(base, 0);
  VManageWindow* asked = base.creatSubWin(1, VRect::corners(10, 20, 209, 119));
  ASSERT_NE(asked, nullptr);
  // The request is shifted by the parent's corner at 100, 100: the left edge 10 becomes 110 and
  // the bottom 119 becomes 219. The local rectangle keeps the size of 200 by 100 and starts at 0,
  // 0.
  EXPECT_EQ(asked->frame, VRect::corners(110, 120, 309, 219));
  EXPECT_EQ(asked->localRect, VRect::corners(0, 0, 199, 99));
  EXPECT_EQ(asked->owner, &base);
  asked->move(5, -3);
  EXPECT_EQ(asked->frame, VRect::corners(115, 117, 314, 216));
  asked->close();
  VManageWindow* kept = base.creatSubWin(1, VRect());
  ASSERT_NE(kept, nullptr);
  // An empty request keeps the place from the window's record, and that is not shifted: with the
  // parent's corner added it would start at 130, 140.
  EXPECT_EQ(kept->frame, VRect::corners(30, 40, 129, 89));
  kept->close();
}

TEST_F(PopUpTest, StackingByKindAndFlagAndTheRaise) {
  ProjectBuilder b(26);
  b.addWindow(win(0, 0, 799, 479));
  b.addWindow(win(0, 0, 99, 99));                               // 1 plain
  b.addWindow(win(0, 0, 99, 99, ProjectBuilder::kKindVideo));   // 2 keep in front
  b.addWindow(win(0, 0, 99, 99, ProjectBuilder::kKindBehind));  // 3 stays behind
  b.addWindow(win(0, 0, 99, 99));                               // 4 plain
  load(b);
  VManageWindow base;
  openBase(base, 0);
  VManageWindow* w[5] = {};
  for (int n : {2, 1, 3, 4}) {
    w[n] = base.creatSubWin(n, VRect());
    ASSERT_NE(w[n], nullptr) << n;
  }
  // Listed from back to front. Window 2 is opened first and stays last, 1 goes before it, 3 goes
  // to the head of the list, and 4 lands between 1 and 2.
  EXPECT_EQ(children(base), (std::vector<int>{3, 1, 4, 2}));
  procMsgList.reset();

  // The cases build on each other: a raise starts from the order that the case before it left.
  struct Case {
    int raised;
    std::vector<int> order;
  } cases[] = {
      {1, {3, 4, 1, 2}},  // before the keep-in-front sibling
      {1, {3, 4, 1, 2}},  // already there
      {3, {3, 4, 1, 2}},  // stays behind
      {2, {3, 4, 1, 2}},  // already last
      {4, {3, 1, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raised);
    // Cleared in each round, so the check after the loop sees only the last raise, which does move
    // window 4.
    UxHmiObj.dirtyCount = 0;
    postProcMsg(w[c.raised], VManageWindow::kMsgRaise, 0, 0);
    disposeProcMsg();
    EXPECT_EQ(children(base), c.order);
  }
  EXPECT_GT(UxHmiObj.dirtyCount, 0);  // the moved window's area
  base.closeSubWin();
  base.close();
  EXPECT_TRUE(base.childList.isEmpty());
  EXPECT_TRUE(UxHmiObj.popUpList.isEmpty());
}

TEST_F(PopUpTest, BlendLevels) {
  ProjectBuilder b(26);
  b.addWindow(win(0, 0, 799, 479));
  b.addWindow(win(0, 0, 99, 99, 0, 0x00));
  b.addWindow(win(0, 0, 99, 99, 0, 0x40));
  b.addWindow(win(0, 0, 99, 99, 0, 0x80));
  b.addWindow(win(0, 0, 99, 99, 0, 0xC0));
  ProjectBuilder::Window t = win(0, 0, 99, 99, 0, 0x80);
  t.transparent = 1;
  b.addWindow(t);
  load(b);
  VManageWindow base;
  openBase(base, 0);
  // Indexed by window number, so the first 0 is filler. 0x00, 0x40, 0x80 and 0xC0 give 0, 20, 50
  // and 80. Window 5 has 0x80 as well, but its transparent field outweighs that and gives 100.
  const int want[] = {0, 0, 20, 50, 80, 100};
  for (int n = 1; n <= 5; ++n) {
    VManageWindow* p = base.creatSubWin(n, VRect());
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(p->transparence(), want[n]) << n;
  }
  base.closeSubWin();
  EXPECT_TRUE(UxHmiObj.popUpList.isEmpty());
  base.close();
}

class CommonPopUpTest : public PopUpTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(CommonPopUpTest, HangsInTheBaseAndSurvivesTheSwitch) {
  {
    const uint8_t front = GetParam();
    ProjectBuilder b(26);
    b.addWindow(win(0, 0, 799, 479));
    b.addWindow(win(0, 0, 799, 479));
    b.addWindow(win(0, 0, 99, 99));  // the common window
    b.addWindow(win(0, 0, 99, 99));
    b.addWindow(win(0, 0, 99, 99));
    load(b);
    glob_append_info.setPopupOrder(front);  // the kept copy of the panel's memory rules at load
    VManageWindow common;
    VManageWindow base;
    ASSERT_EQ(common.open(2), 1);
    svc.common = &common;
    openBase(base, 0);
    // Done before the common window opens its pop-up, because that pop-up is to hang in the base
    // window: its parent is then base, while its owner remains common.
    base.attachComWinInfo(&common);
    VManageWindow* fromCommon = common.creatSubWin(3, VRect());
    ASSERT_NE(fromCommon, nullptr);
    VManageWindow* own = base.creatSubWin(4, VRect());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(fromCommon->parentWin, &base);
    EXPECT_EQ(fromCommon->owner, &common);
    // Window 3 is opened first. With the setting at 0 the opening order stands; with 1 window 4 is
    // placed before it, so the common window's pop-up stays in front.
    EXPECT_EQ(children(base), front != 0 ? (std::vector<int>{4, 3}) : (std::vector<int>{3, 4}));
    EXPECT_TRUE(common.childList.isEmpty());

    base.closeSubWin();  // the switch's close of the children
    // Only the base window's own pop-up goes. Window 3 is owned by the common window, so it
    // remains a child here and is closed by itself below.
    EXPECT_EQ(children(base), (std::vector<int>{3}));
    EXPECT_EQ(UxHmiObj.FindPopMWin(3), fromCommon);
    fromCommon->close();
    base.close();
    common.close();
    // svc belongs to the fixture and outlives the two local windows, so its pointer and its tree
    // must let go of them before the block ends.
    svc.common = nullptr;
    base.sibNode.unlink();
  }
}

// Settings byte 25: the common window's pop-ups keep in front.
INSTANTIATE_TEST_SUITE_P(Order, CommonPopUpTest, testing::Values(uint8_t{0}, uint8_t{1}));

TEST_F(PopUpTest, CloseFromItsOwnComponentDeletesTheWindowOnce) {
  ProjectBuilder b(26);
  b.addWindow(win(0, 0, 799, 479));
  b.addWindow(win(0, 0, 99, 99));
  load(b);
  VManageWindow base;
  openBase(base, 0);
  VManageWindow* p = base.creatSubWin(1, VRect());
  ASSERT_NE(p, nullptr);
  p->addCmpt(new SelfCloser);
  procMsgList.reset();
  // Taken with the added component already in the window, so the drop of 2 at the end is that
  // component plus the one from the window's record.
  const int before = RecordingCmpt::alive();
  p->scaning();
  // Later messages for the same window find it gone (ASan: no use after free).
  postProcMsg(p, VManageWindow::kMsgClose, 0, 0);
  // The pointer is still valid when these are posted, as the scan has only queued the close. It
  // goes stale during the drain, which has to drop them without touching the window.
  postProcMsg(p, VManageWindow::kMsgRaise, 0, 0);
  postProcMsg(p, VManageWindow::kMsgMinimize, 0, 0);
  postProcMsg(p, VManageWindow::kMsgSwitch, 0, 0);
  disposeProcMsg();
  EXPECT_EQ(RecordingCmpt::alive(), before - 2);
  EXPECT_TRUE(base.childList.isEmpty());
  EXPECT_TRUE(UxHmiObj.popUpList.isEmpty());
  EXPECT_EQ(procMsgList.size(), 0);
  EXPECT_EQ(lastMsgList.size(), 0);
}

TEST_F(PopUpTest, DrainRunsTheFirstListToEmptyThenTheWaitingOnesOnce) {
  ProjectBuilder b(26);
  b.addWindow(win(0, 0, 799, 479));
  b.addWindow(win(0, 0, 99, 99));
  b.addWindow(win(0, 0, 99, 99));
  load(b);
  VManageWindow base;
  openBase(base, 0);
  VManageWindow* busy = base.creatSubWin(1, VRect());
  VManageWindow* other = base.creatSubWin(2, VRect());
  ASSERT_NE(busy, nullptr);
  ASSERT_NE(other, nullptr);
  procMsgList.reset();
  // Set by hand to stand for a window in use, which must not be deleted yet.
  busy->flags |= VUxWidget::kBusy;
  // A close of a busy window waits in the second list, once per pass.
  postProcMsg(busy, VManageWindow::kMsgClose, 0, 0);
  postLastMsg(other, VManageWindow::kMsgMinimize, 0, 0);
  postLastMsg(nullptr, 999, 0, 0);  // dropped
  disposeProcMsg();
  // The minimize was posted to the second list and has run in the same pass. What remains there is
  // the close of the busy window, moved over from the first list.
  EXPECT_FALSE(other->isShown());
  EXPECT_EQ(lastMsgList.size(), 1);
  EXPECT_NE(UxHmiObj.FindPopMWin(1), nullptr);
  disposeProcMsg();
  // A message put back during the pass waits for the next one. Running this list until it is empty
  // would not end while the window stays busy.
  EXPECT_EQ(lastMsgList.size(), 1);  // still busy, tried once
  busy->flags &= ~VUxWidget::kBusy;
  disposeProcMsg();
  EXPECT_EQ(UxHmiObj.FindPopMWin(1), nullptr);
  EXPECT_EQ(lastMsgList.size(), 0);

  // The switch of a window goes to a.
  postProcMsg(&base, VManageWindow::kMsgSwitch, 2, 0);
  disposeProcMsg();
  EXPECT_EQ(base.number(), 2);
  base.closeSubWin();
  EXPECT_TRUE(UxHmiObj.popUpList.isEmpty());
}

// Filled by the hooks, which capture nothing and so need variables at file scope. The index is the
// mode the hook is given: in the test below a resize gives 1, minimizing 2 and maximizing 0.
int videoCalls[3] = {};
int zoomCalls = 0;

TEST_F(PopUpTest, VideoWindowResizesFromWithinSevenPixelsOfItsEdges) {
  VVideoMWin::setHooks({[](VUxWidget*, int mode) {
                          ++videoCalls[mode];
                          return 1;
                        },
                        [](VUxWidget*, const VRect&, const VRect&) {
                          ++zoomCalls;
                          return 1;
                        }});
  ProjectBuilder b(26);
  b.addWindow(win(0, 0, 799, 479));
  b.addWindow(win(100, 100, 299, 199, ProjectBuilder::kKindVideo));
  load(b);
  VManageWindow base;
  openBase(base, 0);
  VManageWindow* v = base.creatSubWin(1, VRect());
  // The kind in the window record decides the class: kKindVideo makes creatSubWin build a
  // VVideoMWin.
  ASSERT_NE(dynamic_cast<VVideoMWin*>(v), nullptr);
  VRect hot[4];
  ASSERT_EQ(v->hotRects(hot), 2);
  // Strips along the right and bottom edges, 9 pixels deep with both ends counted, which overlap
  // in the corner. They reach further in than the grip does: x = 291 lies in the first strip, but
  // readyToZoom refuses it.
  EXPECT_EQ(hot[0], VRect::corners(291, 100, 299, 199));
  EXPECT_EQ(hot[1], VRect::corners(100, 191, 299, 199));

  curMsg.pos = VMsg::pack(291, 150);  // 8 left of the right edge
  EXPECT_EQ(v->readyToZoom(), 0);
  curMsg.pos = VMsg::pack(292, 150);
  ASSERT_EQ(v->readyToZoom(), 1);
  EXPECT_EQ(oldTouchMovMsg.kind, VVideoMWin::kZoomCode);
  // The distance from the touch to the edge, 299 - 292, is kept for the drag, so the edge does not
  // jump to the touch point.
  EXPECT_EQ(oldTouchMovMsg.aux, 7u);
  curMsg.pos = VMsg::pack(312, 180);
  ASSERT_EQ(v->zoom(), 1);
  // The kept distance is added to the new touch: 312 + 7 = 319. The touch also went from y = 150
  // to 180, but the right edge was gripped, so the bottom stays at 199.
  EXPECT_EQ(v->frame, VRect::corners(100, 100, 319, 199));  // horizontally only
  EXPECT_EQ(v->localRect, VRect::corners(0, 0, 219, 99));
  EXPECT_EQ(zoomCalls, 1);
  EXPECT_EQ(videoCalls[1], 1);
  EXPECT_EQ(v->zoom(), 0);  // unchanged
  // 50 + 7 = 57 lies left of the window's left edge at 100, so the new rectangle would be empty.
  // The call gives 0 and the frame keeps its last size.
  curMsg.pos = VMsg::pack(50, 180);
  EXPECT_EQ(v->zoom(), 0);  // empty
  EXPECT_EQ(v->frame, VRect::corners(100, 100, 319, 199));

  EXPECT_EQ(v->minimize(), 1);
  EXPECT_EQ(videoCalls[2], 1);
  // A minimized window offers no edges to drag, and minimizing it once more returns 2 instead of
  // 1.
  EXPECT_EQ(v->hotRects(hot), 0);
  EXPECT_EQ(v->minimize(), 2);
  EXPECT_EQ(v->maximize(), 1);
  EXPECT_EQ(videoCalls[0], 1);
  // The drag record is global and is cleared so that a later test does not pick up this grip. The
  // hooks are shared too and are removed once the window is closed.
  oldTouchMovMsg = VDragMsg{};
  base.closeSubWin();
  VVideoMWin::setHooks({});
}

}  // namespace
