// A passed password check closes the password pop-up and replays the refused
// touch on its component, once, only while the component's window is still
// a system or pop-up window.
#include <gtest/gtest.h>

#include <vector>

#include "components/VRecOper.h"
#include "core/services/VAuthUserInf.h"
#include "screen/VMsgRings.h"
#include "screen/VServices.h"
#include "tests/components/CmpWorld.h"

namespace {

using namespace cmptest;

// The open window is the common window or a pop-up as a case asks; its
// child of the asked number is the open password pop-up.
class PswdWin : public RecordingWin {
 public:
  VManageWindow* commonWindow() override { return asSystem ? top : nullptr; }
  bool isInPopUpList(const VManageWindow* w) override { return asPopUp && w == top; }
  VManageWindow* findPopMWin(int n) override {
    // The pop-up is looked up as the child of top, so the result is null when top is null or its
    // child has another number. The test therefore sets top before it calls init().
    VManageWindow* c = top != nullptr ? top->childMWin() : nullptr;
    return c != nullptr && c->number() == n ? c : nullptr;
  }
  VManageWindow* top = nullptr;
  bool asSystem = false;
  bool asPopUp = false;
};

Rec plainRecord() {
  Rec r(26);
  r.head(20, 30, 119, 69).regAddr(lwBytes(100)).u32(0).u32(0).sound({}).ctrl(ProjectBuilder::CmpCtrl{});
  return r;
}

// T can't be deduced from the ring, so each caller names it, along with the ring type that stands
// before it.
template <typename Ring, typename T>
std::vector<T> drain(Ring& ring) {
  std::vector<T> out;
  T m;
  while (ring.take(&m)) out.push_back(m);
  return out;
}

class PswdOperFinish : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerRecOper({});
    VAuthUserInf::setLogThread(nullptr);
    setWinServices(&pswdSvc);
    lastMsgList.reset();
    resetMsgRings();
  }
  void TearDown() override {
    PswdOper::Instance()->resetForTest();
    PswdOper::setSubWinOpener(nullptr);
    PswdOper::setFinisher(nullptr);
    services().recOperInit = nullptr;
    lastMsgList.reset();
    resetMsgRings();
    CmpWorld::TearDown();
  }
  PswdWin pswdSvc;
};

TEST_F(PswdOperFinish, ClosesThePopUpAndReplaysTheTouchOnce) {
  struct Case {
    bool asSystem, asPopUp;
    bool wantReplay;
  } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "system " << c.asSystem << " pop-up " << c.asPopUp);
    open(26, {plainRecord()});
    // Names window 1 as the password pop-up; it has to be set before init(), after which the
    // pop-up is expected to be open.
    glob_append_info.setI32(AppendGlobInfo::kPasswordWin, 1);
    pswdSvc.top = win;
    pswdSvc.asSystem = c.asSystem;
    pswdSvc.asPopUp = c.asPopUp;
    PswdOper* p = PswdOper::Instance();
    // The point (25, 35) is relative to the window and lies inside the record's head of 20 to 119
    // by 30 to 69. The grade asked for is 2.
    p->init(cmp(), win, 25, 35, PswdOper::kCondGrade, 2, 0, 0);
    ASSERT_TRUE(p->isOn());
    VManageWindow* box = pswdSvc.findPopMWin(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(p->exe(), 0);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument. No touch may be replayed while the grade is too low.
    EXPECT_TRUE((drain<decltype(trigMsgList), VMsg>(trigMsgList).empty()));
    globSafeGrade = 2;
    EXPECT_EQ(p->exe(), 1);
    // The pass is reported once; a further call returns 0 and, by the counts below, posts nothing
    // more.
    EXPECT_EQ(p->exe(), 0);

    const std::vector<VProcMsg> closes = drain<decltype(lastMsgList), VProcMsg>(lastMsgList);
    // The pop-up is closed in all three cases, also where the window is neither system nor pop-up
    // and no touch follows.
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].target, box);
    EXPECT_EQ(closes[0].code, VManageWindow::kMsgClose);
    const std::vector<VMsg> trig = drain<decltype(trigMsgList), VMsg>(trigMsgList);
    if (c.wantReplay) {
      ASSERT_EQ(trig.size(), 2u);
      EXPECT_EQ(trig[0].type, VMsg::kPress);
      EXPECT_EQ(trig[1].type, VMsg::kRelease);
      for (const VMsg& m : trig) {
        // The frame's corner is added because the messages carry screen coordinates while init()
        // was given window ones.
        EXPECT_EQ(m.x(), win->frame.x1 + 25);
        EXPECT_EQ(m.y(), win->frame.y1 + 35);
        EXPECT_EQ(m.width(), 1);
        EXPECT_EQ(m.height(), 1);
        EXPECT_EQ(m.target, cmp());
      }
    } else {
      EXPECT_TRUE(trig.empty());
    }
    globSafeGrade = 0;
    p->resetForTest();
    // Cleared before the window is deleted, so pswdSvc can't hand out a dead window afterwards.
    pswdSvc.top = nullptr;
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

}  // namespace
