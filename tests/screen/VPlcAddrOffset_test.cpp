// LW9100..9101 through the system-register pass with the screen's effects
// registered: the pair recorded for a window that opens later, the open
// pop-up or top-level window of that number re-based at once, an offset
// replacing the one before, and 0xFFFF naming no window.
#include <gtest/gtest.h>

#include <vector>

#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "screen/VManageWindow.h"
#include "screen/VPopUpMWin.h"
#include "screen/VSysRegHooksScreen.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinCommBuf.h"
#include "testkit/ProjectBuilder.h"
#include "tests/screen/MWinWorld.h"

namespace {

using testkit::ProjectBuilder;

class TreeServices : public VScrWinServices {
 public:
  VListHead* curTree() override { return &tree; }
  VListHead tree;
};

// A window whose one double component reads LW start.
ProjectBuilder::Window reader(uint32_t start) {
  ProjectBuilder::Window w = mwintest::win(0, 0, 99, 49);
  ProjectBuilder::CmptDouble d;
  d.right = 9;
  d.bottom = 9;
  ProjectBuilder::CmptAddr a;
  a.addr = ProjectBuilder::regAddr(0, VRegAddr::kLW, start);
  d.addrs.push_back(a);
  w.entries[0].record = ProjectBuilder::cmptDoubleRecord(d);
  return w;
}

class PlcAddrOffsetTest : public mwintest::MWinTest {
 protected:
  VWinServices& services() override { return svc; }
  void SetUp() override {
    MWinTest::SetUp();
    resetSysRegHooks();
    registerSysRegHooks();
    lastSeen().reset();
    VManageWindow::PlcAddrOffset = {};
    savedTree_ = UxHmiObj.curTree;
    UxHmiObj.curTree = &svc.tree;
  }
  void TearDown() override {
    UxHmiObj.curTree = savedTree_;
    VManageWindow::PlcAddrOffset = {};
    lastSeen().reset();
    resetSysRegHooks();
    MWinTest::TearDown();
  }
  // LW9100..9101 := win, offset; one pass.
  static void setOffset(int win, int offset) {
    VLwObj* lw = VLwObj::Instance();
    lw->writeLwDat(sysreg::kLwPlcAddrChgWin, win);
    lw->writeLwDat(sysreg::kLwPlcAddrChgOfs, offset);
    lw->disposeLocalData();
  }
  static uint32_t start(const VManageWindow* w) {
    return w->groupCount == 1 ? w->groups[0].addrs[0].reg_addr_start : 0u;
  }

  TreeServices svc;

 private:
  VListHead* savedTree_ = nullptr;
};

TEST_F(PlcAddrOffsetTest, PopUpOpenedLaterTakesTheOffsetThenFollowsIt) {
  ProjectBuilder b(26);
  for (int i = 0; i < 12; ++i) b.addWindow(mwintest::win(0, 0, 799, 479));
  b.addWindow(reader(100));
  load(b);
  VManageWindow base;
  ASSERT_EQ(base.open(0), 1);
  base.sibNode.insertBefore(&svc.tree);

  setOffset(12, 4);
  EXPECT_EQ(VManageWindow::PlcAddrOffset.window, 12);
  EXPECT_EQ(VManageWindow::PlcAddrOffset.offset, 4);
  VManageWindow* p = base.creatSubWin(12, VRect());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(start(p), 104u);
  const int steps[][2] = {{6, 106}, {0, 100}, {3, 103}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s[0]);
    setOffset(12, s[0]);
    EXPECT_EQ(p->appliedOffset, s[0]);
    EXPECT_EQ(start(p), static_cast<uint32_t>(s[1])) << "the loaded address plus the offset";
  }
  // No window: the pair is kept, the open window keeps its offset.
  setOffset(0xFFFF, 0);
  EXPECT_EQ(VManageWindow::PlcAddrOffset.window, -1);
  EXPECT_EQ(start(p), 103u);
  p->close();
}

TEST_F(PlcAddrOffsetTest, TopLevelWindowAppliesItAndOthersDoNot) {
  ProjectBuilder b(26);
  b.addWindow(reader(100));
  b.addWindow(reader(200));
  load(b);
  VManageWindow first, second;
  ASSERT_EQ(first.open(0), 1);
  ASSERT_EQ(second.open(1), 1);
  first.sibNode.insertBefore(&svc.tree);
  second.sibNode.insertBefore(&svc.tree);
  setOffset(1, 7);
  EXPECT_EQ(start(&first), 100u);
  EXPECT_EQ(start(&second), 207u);
  setOffset(0, 7);
  EXPECT_EQ(start(&first), 107u);
  EXPECT_EQ(start(&second), 207u) << "a window that is no longer named keeps its offset";
}

}  // namespace
