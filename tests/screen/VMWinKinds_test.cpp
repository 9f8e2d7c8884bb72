// The single windows over ProjectBuilder projects: the base window's
// placement and what it reports, the common window beside it, the quick
// window above the task bar, and the mouse cursor's room and its show
// request from another thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "screen/VCmptFactory.h"
#include "screen/VMWinKinds.h"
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

// The screen's services with a current tree.
class TreeServices : public VScrWinServices {
 public:
  // Hands out the fixture's own list head, into which a test can link the base window.
  VListHead* curTree() override { return &tree; }
  VListHead tree;
};

class KindsTest : public mwintest::MWinTest {
 protected:
  // svc is constructed after the MWinTest part of the object, so this may be called only once
  // construction is complete, not from the base constructor.
  VWinServices& services() override { return svc; }

  TreeServices svc;
};

// Windows are numbered from 0 in the order they are added. Window 1 is laid out at (100, 50) with
// 800 x 480 pixels, yet it must open at (0, 0) with that size kept. Word 9050 follows the number
// of the open base window.
TEST_F(KindsTest, BaseWindowAtTheOriginReportsItsNumberAndCannotBeHidden) {
  ProjectBuilder b(26);
  b.addWindow(win(0, 0, 99, 99));       // 0: common
  b.addWindow(win(100, 50, 899, 529));  // 1
  b.addWindow(win(0, 0, 799, 479));     // 2
  load(b);
  VComMWin* common = VComMWin::Instance();
  VBaseMWin* base = VBaseMWin::Instance();
  ASSERT_EQ(common->open(0), 1);
  // Cleared first, so that bit 0 seen below can only have been set by this open.
  plcCtlSign = 0;
  ASSERT_EQ(base->open(1), 1);
  EXPECT_EQ(base->frame, VRect::corners(0, 0, 799, 479));
  EXPECT_EQ(base->localRect, VRect::corners(0, 0, 799, 479));
  EXPECT_EQ(VLwObj::Instance()->readLwDat(9050), 1);
  EXPECT_EQ(plcCtlSign & 1u, 1u);
  EXPECT_EQ(base->commonWin, common);
  for (VManageWindow* w : {static_cast<VManageWindow*>(base), static_cast<VManageWindow*>(common)}) {
    const uint32_t f = w->flags;
    // Zeroed for each window, so a count of 0 afterwards shows that neither call asked for a
    // repaint.
    UxHmiObj.dirtyCount = 0;
    EXPECT_EQ(w->minimize(), 2);
    EXPECT_EQ(w->maximize(), 0);
    EXPECT_EQ(w->flags, f);
    EXPECT_EQ(UxHmiObj.dirtyCount, 0);
  }
  // A switch keeps the number it leaves in previousWin, so going from 1 to 2 leaves 1 there. The
  // link to the common window has to survive it.
  ASSERT_EQ(base->switchTo(2), 1);
  EXPECT_EQ(VBaseMWin::previousWin, 1);
  EXPECT_EQ(VLwObj::Instance()->readLwDat(9050), 2);
  EXPECT_EQ(VLwObj::Instance()->readLBDat(9139, 1), 1);
  EXPECT_EQ(base->commonWin, common);
  // Closing the common window must clear the base window's pointer to it, as the base window is
  // still open at this point.
  common->close();
  EXPECT_EQ(base->commonWin, nullptr);
  base->close();
}

// Both pop-ups have the base window as parent, but their lifetime follows the window that created
// them. Number 4 goes with the screen at the switch; number 3 stays until the common window
// closes.
TEST_F(KindsTest, CommonWindowPopUpStaysOpenAcrossTheSwitch) {
  ProjectBuilder b(26);
  b.addWindow(win(0, 0, 99, 99));    // 0: common
  b.addWindow(win(0, 0, 799, 479));  // 1, 2: screens
  b.addWindow(win(0, 0, 799, 479));
  b.addWindow(win(10, 10, 59, 59));  // 3, 4: pop-ups
  b.addWindow(win(10, 10, 59, 59));
  load(b);
  VComMWin* common = VComMWin::Instance();
  VBaseMWin* base = VBaseMWin::Instance();
  ASSERT_EQ(common->open(0), 1);
  ASSERT_EQ(base->open(1), 1);
  // Links the base window into the list that curTree() returns.
  base->sibNode.insertBefore(&svc.tree);
  VManageWindow* fromCommon = common->creatSubWin(3, VRect());
  VManageWindow* own = base->creatSubWin(4, VRect());
  ASSERT_NE(fromCommon, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(fromCommon->parentWin, base);
  // The switch is sent as a message and carried out by disposeProcMsg(), so the checks have to
  // follow that call.
  postProcMsg(base, VManageWindow::kMsgSwitch, 2, 0);
  disposeProcMsg();
  EXPECT_EQ(base->number(), 2);
  EXPECT_EQ(UxHmiObj.FindPopMWin(4), nullptr);  // closed with its screen
  EXPECT_EQ(UxHmiObj.FindPopMWin(3), fromCommon);
  EXPECT_EQ(base->childMWin(), fromCommon);
  common->close();  // takes its pop-ups along
  EXPECT_TRUE(UxHmiObj.popUpList.isEmpty());
  EXPECT_TRUE(base->childList.isEmpty());
  base->close();
  // The list head is a member of the fixture and dies with it, so the window's node must be out of
  // the list before then.
  base->sibNode.unlink();
}

// Only the size of the configured window counts, 200 x 100; its position is replaced. With a task
// bar 40 high on a 480-line screen the bottom row is 480 - 40 - 1 = 439 and the top row 340. Side
// 0 puts it at x 0 to 199, side 1 at 600 to 799.
TEST_F(KindsTest, QuickWindowSitsAboveTheTaskBarOnItsSide) {
  ProjectBuilder b(26);
  b.addWindow(win(300, 200, 499, 299));
  load(b);
  struct Case {
    uint8_t side;
    VRect want;
  } cases[] = {{0, VRect::corners(0, 340, 199, 439)}, {1, VRect::corners(600, 340, 799, 439)}};
  for (const Case& c : cases) {
    // Byte 2 of the raw block selects the side, and the little-endian word at byte 6 is the bar's
    // height.
    taskbar_info.raw[2] = c.side;
    vbytes::storeU16Le(taskbar_info.raw + 6, 40);
    VFastMWin* q = VFastMWin::Instance();
    ASSERT_EQ(q->open(0), 1);
    EXPECT_EQ(q->frame, c.want) << int{c.side};
    EXPECT_EQ(q->localRect, VRect::corners(0, 0, 199, 99));
    q->close();
  }
  taskbar_info = VTaskBarInfo{};
}

// The cases build on each other, each moving from where the last one ended. A step that would
// leave the allowed range is dropped for that axis alone, not cut to the edge: from (10, 1), a
// move by (-11, 5) keeps x at 10 and takes y to 6.
TEST_F(KindsTest, CursorStaysOnTheScreenAndShowsOnTheMainLoopsRequest) {
  VMouseMWin* m = VMouseMWin::Instance();
  ASSERT_EQ(m->open(-1), 1);
  EXPECT_EQ(m->frame, VRect::corners(0, 0, 23, 23));
  EXPECT_FALSE(m->isShown());
  EXPECT_EQ(m->transparence(), 1);
  struct Case {
    int dx, dy;
    VPoint want;
  } cases[] = {
      {10, 10, VPoint(10, 10)},     {0, -10, VPoint(10, 10)},  // y 0 would hide the pointer
      {0, -9, VPoint(10, 1)},       {-11, 5, VPoint(10, 6)},   // left of the screen
      {789, 473, VPoint(799, 479)}, {1, 1, VPoint(799, 479)},  // right and below
  };
  for (const Case& c : cases) {
    m->move(c.dx, c.dy);
    EXPECT_EQ(m->frame.topLeft(), c.want) << c.dx << "," << c.dy;
    // The frame keeps its full width even at (799, 479), where nearly all of it lies off the
    // screen.
    EXPECT_EQ(m->frame.width(), 24);
  }

  // Returns 0 while no request waits and 1 when it has taken one. The other thread only leaves the
  // request; the window changes here. Joining first makes sure the request is in place before the
  // checks.
  EXPECT_EQ(VMouseMWin::applyShowRequest(), 0);
  std::thread([] { VMouseMWin::requestShow(true); }).join();
  EXPECT_FALSE(m->isShown());  // nothing until the main loop's pass
  EXPECT_EQ(VMouseMWin::applyShowRequest(), 1);
  EXPECT_TRUE(m->isShown());
  std::thread([] {
    VMouseMWin::requestShow(true);
    VMouseMWin::requestShow(false);  // the last request counts
  }).join();
  EXPECT_EQ(VMouseMWin::applyShowRequest(), 1);
  EXPECT_FALSE(m->isShown());
  EXPECT_EQ(VMouseMWin::applyShowRequest(), 0);
  m->close();
}

// The frame is exactly filled: two borders of 4 and eight items of 24 give 4 + 8 * 24 + 4 = 200
// across, and 4 + 24 + 4 = 32 down. Item 7 starts at x = 172.
TEST_F(KindsTest, PinyinWindowHoldsEightItemsInARowAndStartsHidden) {
  // Must be set before open(), which makes the items. RecordingCmpt counts its live objects, so
  // the test can see whether old items are freed.
  VSpellMWin::setItemMaker([](const VRect& r) -> VUxWidget* {
    VCmptArgs a;
    a.rect = r;
    return new RecordingCmpt(a);
  });
  VSpellMWin* s = VSpellMWin::Instance();
  ASSERT_EQ(s->open(-1), 1);
  EXPECT_EQ(s->frame, VRect(10, 10, 200, 32));
  EXPECT_EQ(s->header.frameWidth(), 4);
  EXPECT_FALSE(s->isShown());
  EXPECT_EQ(VManageWindow::CurOperMWin(nullptr), s);
  for (int i = 0; i < VSpellMWin::kItems; ++i) {
    ASSERT_NE(s->items[i], nullptr) << i;
    EXPECT_EQ(s->items[i]->frame, VRect(4 + 24 * i, 4, 24, 24)) << i;
    EXPECT_EQ(s->items[i]->parentWin, s);
  }
  // The count stays at kItems and does not double, so the second open frees the first set even
  // without a close in between.
  ASSERT_EQ(s->open(-1), 1);  // again: the items are made anew
  EXPECT_EQ(RecordingCmpt::alive(), VSpellMWin::kItems);
  s->close();
  EXPECT_EQ(RecordingCmpt::alive(), 0);
  // The maker is shared by the whole class and would otherwise carry over into later tests.
  VSpellMWin::setItemMaker(nullptr);
}

}  // namespace
