// The operation confirmation: answers of LW9370 (confirm, cancel, other
// values, none while idle), the countdown in gui ticks, the close message
// to the pop-up, and owner windows that closed (and reopened) meanwhile.
#include "components/VOpConfirmCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/regs/VSysRegs.h"
#include "tests/components/CmpWorld.h"

namespace {

using namespace cmptest;

// Remembers the input message's point at each press.
class PointCmp : public TestCmp {
 public:
  explicit PointCmp(int offset) : TestCmp(offset) {}
  // The point is saved before the base handler runs, so it shows the curMsg.pos the press acted
  // on, not what the message holds afterwards.
  int dealButtonDown() override {
    points.push_back(curMsg.pos);
    return TestCmp::dealButtonDown();
  }
  std::vector<uint32_t> points;
};

// The open window is a top-level window; its child of the asked number is
// the open pop-up.
class ConfirmWin : public RecordingWin {
 public:
  // The n >= 0 test turns down -1, the window number the confirmation holds while idle; with top
  // null no number matches.
  bool isSysWin(int n) override { return top != nullptr && n >= 0 && top->number() == n; }
  // Gives null when there is no top window, when it has no child, or when the child has another
  // number, so a closed pop-up reads as null here.
  VManageWindow* findPopMWin(int n) override {
    VManageWindow* c = top != nullptr ? top->childMWin() : nullptr;
    return c != nullptr && c->number() == n ? c : nullptr;
  }
  // Borrowed, not owned. Both lookups above dereference it, so a test that deletes win and goes on
  // must set this back to null.
  VManageWindow* top = nullptr;
};

Rec confirmRecord(int confirmUnits) {
  ProjectBuilder::CmpCtrl ctrl;
  ProjectBuilder::CmpExCtrl x;
  x.flags = vcmp::kExConfirm;
  x.confirmTime = confirmUnits;
  ctrl.exCtrl.block = x;
  Rec r(26);
  // The rectangle 20..119 by 30..69 contains the point (25, 35) that openAndPress uses.
  r.head(20, 30, 119, 69).regAddr(lwBytes(100)).u32(0).u32(0).sound({}).ctrl(ctrl);
  return r;
}

// Empties lastMsgList as it reads, so a second call returns only messages posted since the first;
// the loops below rely on that to count per case.
std::vector<VProcMsg> drainLast() {
  std::vector<VProcMsg> out;
  VProcMsg m;
  while (lastMsgList.take(&m)) out.push_back(m);
  return out;
}

int lw9370() { return VLwObj::Instance()->readLwDat(sysreg::kLwConfirmAnswer); }
void setLw9370(int v) { VLwObj::Instance()->writeLwDat(sysreg::kLwConfirmAnswer, v); }

class ConfirmTest : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    VCmptFactory::clearRows();
    VCmptFactory::Row row;
    row.type = kTestType;
    // openAndPress and the reopen case cast cmp() to PointCmp without a check, which holds only
    // while this row makes a PointCmp for kTestType.
    row.make = [](const VCmptArgs& a) -> VUxWidget* { return new PointCmp(a.offset); };
    row.install = VCmptInstall::Prepared;
    ASSERT_TRUE(VCmptFactory::registerRow(row));
    setWinServices(&confirmSvc);
    lastMsgList.reset();
    inputCalls.clear();
    VOpConfirmCtrl::inputEnter = [](VUxWidget* c) {
      inputCalls.push_back({"enter", c});
      return 1;
    };
    VOpConfirmCtrl::inputEsc = [](VUxWidget* c) {
      inputCalls.push_back({"esc", c});
      return 1;
    };
  }
  void TearDown() override {
    // The hooks are static and outlive the fixture, so they are taken out before the next test.
    VOpConfirmCtrl::inputEnter = nullptr;
    VOpConfirmCtrl::inputEsc = nullptr;
    lastMsgList.reset();
    CmpWorld::TearDown();
  }
  // The window with one confirming component, pressed at (25, 35): the
  // record pending, the pop-up (window 1) open.
  PointCmp* openAndPress(int confirmUnits = 3) {
    open(26, {confirmRecord(confirmUnits)});
    // Must follow open(), which creates win, and come before any popUp() call, since the pop-up is
    // looked up as a child of top.
    confirmSvc.top = win;
    auto* c = static_cast<PointCmp*>(cmp());
    if (c == nullptr) return nullptr;
    curMsg.pos = VMsg::pack(25, 35);
    int r = 0;
    // The press enters through buttonDowningCmp and not dealButtonDown, so the confirmation can
    // hold it back: downs stays 0 until an answer arrives. The result in r is not needed.
    c->buttonDowningCmp(r);
    return c;
  }
  VManageWindow* popUp() { return confirmSvc.findPopMWin(1); }

  struct InputCall {
    std::string what;
    VUxWidget* cmp;
  };
  // Static because the hooks are lambdas without captures and can reach no fixture instance; SetUp
  // therefore clears it for each test.
  static inline std::vector<InputCall> inputCalls;
  ConfirmWin confirmSvc;
};

TEST_F(ConfirmTest, ConfirmRunsThePressAtItsPointAndClosesThePopUp) {
  PointCmp* c = openAndPress();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(OpCnfmCtrl.isPending());
  // Fetched before the answer, to compare with the target of the close message later.
  VManageWindow* box = popUp();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(c->downs, 0);

  // The operator touched elsewhere meanwhile.
  curMsg.pos = VMsg::pack(300, 200);
  OpCnfmCtrl.polling();  // no answer yet
  EXPECT_EQ(c->downs, 0);
  setLw9370(1);
  OpCnfmCtrl.polling();
  EXPECT_EQ(c->downs, 1);
  ASSERT_EQ(c->points.size(), 1u);
  EXPECT_EQ(c->points[0], VMsg::pack(25, 35));
  // The press ran at its stored point (25, 35), yet the current message has its own point (300,
  // 200) back afterwards.
  EXPECT_EQ(curMsg.pos, VMsg::pack(300, 200));
  EXPECT_EQ(lw9370(), 0);
  EXPECT_FALSE(OpCnfmCtrl.isPending());
  // A null component and window number -1 are the idle state.
  EXPECT_EQ(OpCnfmCtrl.cmp, nullptr);
  EXPECT_EQ(OpCnfmCtrl.winNo, -1);
  const std::vector<VProcMsg> msgs = drainLast();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].target, box);
  // The close is only queued in lastMsgList. Nothing in this test dispatches it, so box is still a
  // live window when compared.
  EXPECT_EQ(msgs[0].code, 259);
  EXPECT_TRUE(svc.pressed.empty());  // the press gate's registration is not repeated

  // Confirmed once: a later 1 finds nothing pending.
  setLw9370(1);
  OpCnfmCtrl.polling();
  EXPECT_EQ(c->downs, 1);
  EXPECT_EQ(lw9370(), 1);
  EXPECT_TRUE(drainLast().empty());
}

TEST_F(ConfirmTest, AnswersByModeRunTheirOperation) {
  struct Case {
    const char* what;
    int answer;
    bool input;
    int downs;
    std::vector<std::string> inputs;
  } cases[] = {
      {"confirm", 1, false, 1, {}},
      {"cancel", 2, false, 0, {}},
      {"confirm of an entry", 1, true, 0, {"enter"}},
      {"cancel of an entry", 2, true, 0, {"esc"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PointCmp* c = openAndPress();
    ASSERT_NE(c, nullptr);
    VManageWindow* box = popUp();
    ASSERT_NE(box, nullptr);
    // The test component is pressed as a plain one, so the entry mode is added by hand to the
    // pending record. It has to be set before polling, which picks the operation by mode when the
    // answer arrives.
    if (k.input) OpCnfmCtrl.mode |= VOpConfirmCtrl::kModeInput;
    inputCalls.clear();
    setLw9370(k.answer);
    OpCnfmCtrl.polling();
    EXPECT_EQ(c->downs, k.downs);
    std::vector<std::string> got;
    for (const InputCall& i : inputCalls) {
      got.push_back(i.what);
      EXPECT_EQ(i.cmp, c);
    }
    EXPECT_EQ(got, k.inputs);
    EXPECT_EQ(lw9370(), 0);
    EXPECT_FALSE(OpCnfmCtrl.isPending());
    const std::vector<VProcMsg> msgs = drainLast();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].target, box);
    EXPECT_EQ(msgs[0].code, 259);
    delete win;
    win = nullptr;
    // Cleared along with win, because the next round opens a new window and the old pointer would
    // dangle.
    confirmSvc.top = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(ConfirmTest, ThreeUnitsRunOutAfterThirtyTicks) {
  for (bool input : {true, false}) {
    SCOPED_TRACE(input ? "entry: escape handling" : "plain: nothing run");
    timerResetForTest();
    tick();  // the countdown starts at the first tick counted
    PointCmp* c = openAndPress(3);
    ASSERT_NE(c, nullptr);
    // One unit of confirm time is 10 ticks, so 3 units give 30.
    ASSERT_EQ(OpCnfmCtrl.remaining, 30);
    if (input) OpCnfmCtrl.mode |= VOpConfirmCtrl::kModeInput;
    inputCalls.clear();
    int endedAt = -1;
    // The polls at t = 1 to 30 each see one new tick and take the 30 down to 0, so the end shows
    // at t = 30. If the second poll of a tick counted too, it would come at about half that. The
    // bound of 40 makes a countdown that never ends fail instead of hanging.
    for (int t = 0; t <= 40 && endedAt < 0; ++t) {
      if (t == 5) setLw9370(7);  // other values are ignored
      OpCnfmCtrl.polling();
      OpCnfmCtrl.polling();  // a second pass in the same tick counts nothing
      if (!OpCnfmCtrl.isPending()) endedAt = t;
      tick();
    }
    EXPECT_EQ(endedAt, 30);
    EXPECT_EQ(c->downs, 0);
    ASSERT_EQ(inputCalls.size(), input ? 1u : 0u);
    if (input) {
      EXPECT_EQ(inputCalls[0].what, "esc");
      EXPECT_EQ(inputCalls[0].cmp, c);
    }
    // The ignored 7 written at t = 5 stays in the register until the time-out resets it.
    EXPECT_EQ(lw9370(), 0);
    EXPECT_EQ(drainLast().size(), 1u);
    delete win;
    win = nullptr;
    confirmSvc.top = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(ConfirmTest, AnswerWhileIdleStays) {
  setLw9370(1);
  OpCnfmCtrl.polling();
  EXPECT_EQ(lw9370(), 1);
  setLw9370(2);
  OpCnfmCtrl.polling();
  EXPECT_EQ(lw9370(), 2);
  EXPECT_TRUE(drainLast().empty());
}

// The owner window closed, or closed and opened again under its number
// (new components), before the answer: the answer is consumed, nothing
// runs, a pop-up still open is told to close. ASan reports a run on the
// deleted component.
TEST_F(ConfirmTest, ClosedOwnerWindowConsumesTheAnswer) {
  struct Case {
    const char* what;
    bool reopen;
    int answer;  // 0: time-out
    bool input;
  } cases[] = {
      {"closed, confirm", false, 1, false},
      {"closed, cancel of an entry", false, 2, true},
      {"closed, confirm of an entry", false, 1, true},
      {"reopened, confirm", true, 1, false},
      {"reopened, confirm of an entry", true, 1, true},
      {"reopened, time-out of an entry", true, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    timerResetForTest();
    tick();
    PointCmp* c = openAndPress(1);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(OpCnfmCtrl.isPending());
    if (k.input) OpCnfmCtrl.mode |= VOpConfirmCtrl::kModeInput;
    // Only the owner closes; the pop-up stays open unless reopening.
    VManageWindow* const box = popUp();
    ASSERT_NE(box, nullptr);
    // Closing the pop-up first means there is none left to tell, which is why the reopened cases
    // expect no close message further down.
    if (k.reopen) win->closeSubWin();
    win->close();
    // Closing the owner drops the component pointer but leaves the record pending, so the answer
    // is still consumed later. From here c points to a deleted object and must not be used.
    EXPECT_EQ(OpCnfmCtrl.cmp, nullptr);
    if (k.reopen) {
      ASSERT_EQ(win->open(0), 1);
      ASSERT_NE(cmp(), nullptr);
    }
    // Cleared after the close and reopen, so that whatever is recorded from here on comes from the
    // answer or time-out.
    events().clear();
    inputCalls.clear();
    if (k.answer != 0) {
      setLw9370(k.answer);
      OpCnfmCtrl.polling();
    } else {
      // One unit is 10 ticks, so 12 passes are enough to run the countdown out.
      for (int t = 0; t < 12; ++t) {
        OpCnfmCtrl.polling();
        tick();
      }
    }
    EXPECT_FALSE(OpCnfmCtrl.isPending());
    EXPECT_EQ(lw9370(), 0);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(inputCalls.empty());
    if (k.reopen) {
      // Read through cmp(), since the reopened window holds a new component and c is gone.
      EXPECT_EQ(static_cast<PointCmp*>(cmp())->downs, 0);
      EXPECT_TRUE(drainLast().empty());
    } else {
      const std::vector<VProcMsg> msgs = drainLast();
      ASSERT_EQ(msgs.size(), 1u);
      EXPECT_EQ(msgs[0].target, box);
      EXPECT_EQ(msgs[0].code, 259);
    }
    delete win;
    win = nullptr;
    confirmSvc.top = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(ConfirmTest, FinishWithoutThePopUpStillResets) {
  PointCmp* c = openAndPress();
  ASSERT_NE(c, nullptr);
  win->closeSubWin();
  setLw9370(2);
  // Calls the cancel directly instead of through polling. With the pop-up already closed there is
  // no window to address, so no message is queued, but the record and the answer register are
  // still reset.
  EXPECT_EQ(OpCnfmCtrl.esc(), 0);
  EXPECT_FALSE(OpCnfmCtrl.isPending());
  EXPECT_EQ(lw9370(), 0);
  EXPECT_TRUE(drainLast().empty());
}

}  // namespace
