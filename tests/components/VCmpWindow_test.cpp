// The window components on a base window in the screen's tree, their
// sub-windows the panel's pop-ups: the record parts by format version, the
// indirect window following its register, the direct window following its
// control bit, hiding and showing, the position register both ways, and a
// sub-window that closes itself (run under ASan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VCmpWindow.h"
#include "components/VCmptInstall.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRegAddr.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VPopUpMWin.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::ProjectBuilder;
using Rec = ProjectBuilder::CmpRecord;

constexpr int kBase = 8;  // the base window; windows 0..7 are shown in it, 4 has no record
constexpr uint32_t kValueReg = 100;
constexpr uint32_t kPosReg = 300;
constexpr uint32_t kVisBit = 200;

ProjectBuilder::RegAddrBytes lw(uint32_t n, int16_t count = 1) {
  return ProjectBuilder::regAddr(0, VRegAddr::kLW, n, count);
}

// The screen's pop-up services with a current tree.
class TreeServices : public VScrWinServices {
 public:
  VListHead* curTree() override { return &tree; }
  VListHead tree;
};

struct Parts {
  int16_t window = 5;
  uint32_t flags = 0;
  bool visibility = false;  // shown while LB200 is 1
};

Rec record(int32_t version, int32_t type, const Parts& p) {
  Rec r(version);
  r.head(20, 30, 119, 79).regAddr(lw(kValueReg));
  ProjectBuilder::CmpSubWindow w;
  w.window = p.window;
  w.flags = p.flags;
  w.position = lw(kPosReg, 2);
  if (p.visibility) {
    ProjectBuilder::CmpCond c;
    c.flags = 0x01 | 0x04;  // bit test of the register, true at 1
    c.addr = ProjectBuilder::regAddr(0, VRegAddr::kLB, kVisBit, 1, 0);
    w.ctrl.visibility.block = c;
  }
  if (type == VCmpDirectWindow::kType)
    r.directWindow(w);
  else
    r.indirectWindow(w);
  return r;
}

class WinCmpTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    VLwObj::mode = 16;
    system_info = VSystemInfo{800, 480, 16, 768000};
    UxHmiObj.popUpList.selfLink();
    UxHmiObj.frame = VRect(0, 0, 800, 480);
    VCmptFactory::clearRows();
    registerComponentRows();
    setWinServices(&svc);
    procMsgList.reset();
    lastMsgList.reset();
  }
  void TearDown() override {
    if (base != nullptr) {
      base->closeSubWin();
      delete base;
    }
    UxHmiObj.popUpList.selfLink();
    UxHmiObj.frame = VRect();
    UxHmiObj.dirtyCount = 0;
    procMsgList.reset();
    lastMsgList.reset();
    setWinServices(nullptr);
    VCmptFactory::clearRows();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    VManageWindow::curOperWindow = nullptr;
    LocalRegsFixture::TearDown();
  }

  // Windows 0..7 (4 none) of 100 x 50, then the base window holding rec.
  void open(const Rec& rec, int32_t type) {
    ProjectBuilder b(rec.version());
    for (int n = 0; n < kBase; ++n) {
      if (n == 4) {
        b.addNoWindow();
        continue;
      }
      ProjectBuilder::Window w;
      w.right = 99;
      w.bottom = 49;
      b.addWindow(w);
    }
    ProjectBuilder::Window w;
    w.right = 799;
    w.bottom = 479;
    w.entries.push_back(rec.entry(type));
    b.addWindow(w);
    image_ = b.build().bytes();
    pfile = VHmiFile::fromMemory(image_.data(), image_.size());
    ASSERT_NE(pfile, nullptr);
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << err;
    base = new VManageWindow();
    ASSERT_EQ(base->open(kBase), 1);
    base->sibNode.insertBefore(&svc.tree);
  }
  VCmpWindow* cmp() const {
    if (base->cmpList.isEmpty()) return nullptr;
    return dynamic_cast<VCmpWindow*>(VUxWidget::ofCmpNode(base->cmpList.next));
  }
  // One main-loop pass as far as the components go: the scan, then the
  // deferred messages.
  void pass() {
    base->scaning();
    disposeProcMsg();
  }
  void set(int value) {
    VLwObj::Instance()->writeLwDat(kValueReg, value);
    pass();
  }
  // The numbers of the base window's pop-ups, in list order.
  std::vector<int> popUps() const {
    std::vector<int> ns;
    for (const VListHead* l = base->childList.next; l != &base->childList; l = l->next)
      ns.push_back(VManageWindow::ofSibling(l)->number());
    return ns;
  }
  int shownNumber() const { return cmp()->subWindow() != nullptr ? cmp()->subWindow()->number() : -1; }

  TreeServices svc;
  VManageWindow* base = nullptr;
  std::vector<unsigned char> image_;
};

TEST_F(WinCmpTest, RecordPartsByFormatVersion) {
  struct Case {
    int32_t version;
    int32_t type;
    bool padded;  // flags and a position register follow the record anyway
    uint32_t flags;
    bool posReg;
  };
  const Case cases[] = {
      {24, VCmpDirectWindow::kType, false, 0, false},  {25, VCmpDirectWindow::kType, true, 0, false},
      {25, VCmpIndirectWindow::kType, true, 0, false}, {26, VCmpDirectWindow::kType, false, 1, true},
      {26, VCmpIndirectWindow::kType, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " type 0x" << std::hex << c.type);
    Rec r = record(c.version, c.type, Parts{7, 1, false});
    if (c.padded) r.u32(1).regAddr(lw(kPosReg, 2));
    open(r, c.type);
    VCmpWindow* w = cmp();
    ASSERT_NE(w, nullptr);
    if (c.type == VCmpDirectWindow::kType) {
      EXPECT_EQ(static_cast<VCmpDirectWindow*>(w)->winNumber, 7);
    }
    EXPECT_EQ(w->winFlags, c.flags);
    ASSERT_EQ(w->slotReg(VCmpMessage::kSlotPoint) != nullptr, c.posReg);
    if (c.posReg) {
      EXPECT_EQ(w->slotReg(VCmpMessage::kSlotPoint)->addr.reg_addr_start, kPosReg);
    }
    EXPECT_EQ(w->drawState(), vcmp::kDrawInitial);
    delete base;
    base = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(WinCmpTest, IndirectWindowShowsTheWindowItsRegisterNames) {
  open(record(26, VCmpIndirectWindow::kType, Parts{}), VCmpIndirectWindow::kType);
  struct Step {
    int value;
    std::vector<int> popUps;
  };
  const Step steps[] = {
      {0, {}},         // no window
      {0xFFFF, {0}},   // window 0
      {5, {5}},        // 0 closed, 5 opened
      {7, {7}},        // 5 closed, 7 opened
      {4, {}},         // no such window: 7 closed, nothing shown
      {7, {7}},        // the next change tries again
      {0x1FFFF, {0}},  // the low half decides window 0
      {0, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    set(s.value);
    EXPECT_EQ(popUps(), s.popUps);
    EXPECT_EQ(shownNumber(), s.popUps.empty() ? -1 : s.popUps[0]);
  }
}

TEST_F(WinCmpTest, IndirectWindowKeepsNoWindowThatWasOpenAlready) {
  open(record(26, VCmpIndirectWindow::kType, Parts{}), VCmpIndirectWindow::kType);
  ASSERT_NE(base->creatSubWin(3, VRect()), nullptr);
  set(3);
  EXPECT_EQ(cmp()->subWindow(), nullptr);
  set(5);
  EXPECT_EQ(popUps(), (std::vector<int>{3, 5})) << "the window it did not open stays";
  EXPECT_EQ(shownNumber(), 5);
}

TEST_F(WinCmpTest, DirectWindowFollowsBitZero) {
  open(record(26, VCmpDirectWindow::kType, Parts{5}), VCmpDirectWindow::kType);
  set(1);
  ASSERT_EQ(popUps(), std::vector<int>{5});
  VManageWindow* shown = cmp()->subWindow();
  set(3);  // bit 0 stays 1: asked again, refused while open
  EXPECT_EQ(popUps(), std::vector<int>{5});
  EXPECT_EQ(cmp()->subWindow(), shown);
  set(2);
  EXPECT_EQ(popUps(), std::vector<int>{});
  EXPECT_EQ(cmp()->subWindow(), nullptr);
  set(1);
  EXPECT_EQ(popUps(), std::vector<int>{5});
}

TEST_F(WinCmpTest, HidingMinimisesAndShowingRestores) {
  for (int32_t type : {VCmpIndirectWindow::kType, VCmpDirectWindow::kType}) {
    SCOPED_TRACE(type);
    open(record(26, type, Parts{5, 0, true}), type);
    VLwObj* lw = VLwObj::Instance();
    lw->writeLBDat(kVisBit, 1, 1);
    set(5);
    VManageWindow* w = cmp()->subWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isShown());
    lw->writeLBDat(kVisBit, 0, 1);
    pass();
    EXPECT_FALSE(w->isShown());
    lw->writeLBDat(kVisBit, 1, 1);
    pass();
    EXPECT_TRUE(w->isShown());
    // Opened while hidden: minimised at once.
    lw->writeLBDat(kVisBit, 0, 1);
    set(0);
    set(5);
    ASSERT_NE(cmp()->subWindow(), nullptr);
    EXPECT_FALSE(cmp()->subWindow()->isShown());
    base->closeSubWin();
    delete base;
    base = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    lw->writeLBDat(kVisBit, 0, 1);
    lw->writeLwDat(kValueReg, 0);
  }
}

TEST_F(WinCmpTest, PositionRegisterFollowsDragsAndMovesTheWindow) {
  open(record(26, VCmpIndirectWindow::kType, Parts{0, VCmpWindow::kPosReg}), VCmpIndirectWindow::kType);
  VLwObj* lw = VLwObj::Instance();
  lw->writeLwDat(kPosReg, 20);
  lw->writeLwDat(kPosReg + 1, 30);
  set(5);
  VManageWindow* w = cmp()->subWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->frame.topLeft(), VPoint(20, 30)) << "opened at the component's rectangle";
  pass();
  EXPECT_EQ(w->frame.topLeft(), VPoint(20, 30));
  // The operator drags it: x and y are written.
  w->move(15, 5);
  pass();
  EXPECT_EQ(lw->readLwDat(kPosReg), 35);
  EXPECT_EQ(lw->readLwDat(kPosReg + 1), 35);
  pass();
  EXPECT_EQ(w->frame.topLeft(), VPoint(35, 35));
  // The PLC writes x + 10: the window moves 10 pixels to the right.
  lw->writeLwDat(kPosReg, 45);
  pass();
  EXPECT_EQ(w->frame.topLeft(), VPoint(45, 35));
  EXPECT_EQ(cmp()->lastPos, VPoint(45, 35));
}

TEST_F(WinCmpTest, WithoutPositionRegisterNothingIsWrittenOrMoved) {
  open(record(26, VCmpIndirectWindow::kType, Parts{0, 0}), VCmpIndirectWindow::kType);
  VLwObj* lw = VLwObj::Instance();
  lw->writeLwDat(kPosReg, 200);
  set(5);
  VManageWindow* w = cmp()->subWindow();
  ASSERT_NE(w, nullptr);
  w->move(15, 5);
  pass();
  EXPECT_EQ(w->frame.topLeft(), VPoint(35, 35));
  EXPECT_EQ(lw->readLwDat(kPosReg), 200);
  EXPECT_EQ(lw->readLwDat(kPosReg + 1), 0);
}

// The pop-up ends through its own close (a close key posts 259 for its own
// window): the component holds no dangling pointer, and the next value
// change opens again. The other order, the component gone before its
// pop-up, leaves the pop-up no dangling handle either.
TEST_F(WinCmpTest, SubWindowClosedByItsOwnCloseKeyLeavesNoDanglingPointer) {
  for (int32_t type : {VCmpIndirectWindow::kType, VCmpDirectWindow::kType}) {
    SCOPED_TRACE(type);
    open(record(26, type, Parts{5, VCmpWindow::kPosReg}), type);
    set(5);
    VManageWindow* w = cmp()->subWindow();
    ASSERT_NE(w, nullptr);
    postProcMsg(w, VManageWindow::kMsgClose, 0, 0);
    disposeProcMsg();
    ASSERT_EQ(popUps(), std::vector<int>{});
    EXPECT_EQ(cmp()->subWindow(), nullptr);
    pass();
    set(type == VCmpDirectWindow::kType ? 0 : 7);
    set(type == VCmpDirectWindow::kType ? 1 : 5);
    ASSERT_EQ(popUps(), std::vector<int>{5});
    // The base window's components go first; the pop-up is deleted later.
    VManageWindow* popUp = cmp()->subWindow();
    base->close();
    popUp->close();
    EXPECT_EQ(popUps(), std::vector<int>{});
    delete base;
    base = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    VLwObj::Instance()->writeLwDat(kValueReg, 0);
  }
}

}  // namespace
