// Write requests stepped by hand: the notification order and its failures,
// multiple requests, building from a component and the local road (no queue,
// no thread). The queue and the write thread: VRegWrCtrlThread_test.cpp.
#include "components/VRegWrCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VCmpCodes.h"
#include "components/VCmpMessage.h"
#include "core/base/VThread.h"
#include "core/regs/VLwObj.h"
#include "tests/components/CmpWorld.h"
#include "tests/components/RegWrWorld.h"

namespace {

using regwrtest::plc;
using regwrtest::ScriptLink;

constexpr uint32_t kTarget = 100, kNotify = 200;
constexpr uint32_t kNotifyBefore = vcmp::kExNotify;
constexpr uint32_t kNotifyAfter = vcmp::kExNotify | vcmp::kExNotifyAfter;

class RegWrCtrlTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    VComObj::setTestLinkObj(&link);
  }
  void TearDown() override {
    VComObj::setTestLinkObj(nullptr);
    LocalRegsFixture::TearDown();
  }
  // Steps req until finished (at most 10 steps); the exchanges of each step.
  std::vector<std::string> run(VRegWrCtrl& req) {
    std::vector<std::string> steps;
    for (int i = 0; i < 10; ++i) {
      const size_t from = link.calls().size();
      const int done = req.exe();
      steps.push_back(link.trace(from));
      if (done) break;
    }
    return steps;
  }
  static int32_t lw(uint32_t n) {
    const VRegAddr a = cmptest::lwAddr(n);
    uint16_t v = 0;
    VLwObj::Instance()->recvCommDat(a, &v, vcmp::kCmdRead, vcmp::kSlotMain);
    return v;
  }

  ScriptLink link;
  int owner = 0;
};

using Steps = std::vector<std::string>;

TEST_F(RegWrCtrlTest, NotificationOrderAndOutcomes) {
  struct Row {
    uint32_t flags;
    std::vector<int> write, notify;
    Steps want;
  };
  const std::vector<int> ok{1}, pend{3, 1}, err{0}, lost{4};
  const std::vector<Row> rows = {
      // No notification: the write alone.
      {0, ok, ok, {"5@100"}},
      {0, pend, ok, {"5@100", "7@100"}},
      {0, {3, 3, 0}, ok, {"5@100", "7@100", "7@100"}},
      {0, err, ok, {"5@100"}},
      {0, lost, ok, {"5@100"}},
      // Notify after: a failed write suppresses the notification.
      {kNotifyAfter, ok, ok, {"5@100 5@200"}},
      {kNotifyAfter, ok, pend, {"5@100 5@200", "7@200"}},
      {kNotifyAfter, ok, err, {"5@100 5@200"}},
      {kNotifyAfter, pend, ok, {"5@100", "7@100 5@200"}},
      {kNotifyAfter, pend, pend, {"5@100", "7@100 5@200", "7@200"}},
      {kNotifyAfter, pend, err, {"5@100", "7@100 5@200"}},
      {kNotifyAfter, err, ok, {"5@100"}},
      {kNotifyAfter, lost, ok, {"5@100"}},
      {kNotifyAfter, {3, 0}, ok, {"5@100", "7@100"}},
      // Notify before: a failed notification does not stop the write.
      {kNotifyBefore, ok, ok, {"5@200 5@100"}},
      {kNotifyBefore, pend, ok, {"5@200 5@100", "7@100"}},
      {kNotifyBefore, err, ok, {"5@200 5@100"}},
      {kNotifyBefore, lost, ok, {"5@200 5@100"}},
      {kNotifyBefore, ok, pend, {"5@200", "7@200 5@100"}},
      {kNotifyBefore, pend, pend, {"5@200", "7@200 5@100", "7@100"}},
      {kNotifyBefore, err, pend, {"5@200", "7@200 5@100"}},
      {kNotifyBefore, ok, err, {"5@200 5@100"}},
      {kNotifyBefore, pend, err, {"5@200 5@100", "7@100"}},
      {kNotifyBefore, lost, lost, {"5@200 5@100"}},
      {kNotifyBefore, ok, {3, 4}, {"5@200", "7@200 5@100"}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(i);
    link.reset();
    link.script(kTarget, r.write);
    link.script(kNotify, r.notify);
    const int32_t value = 1234;
    VRegWrCtrl req(&owner, plc(kTarget), &value, 1, vcmp::kCmdWrite, r.flags, plc(kNotify), 7);
    EXPECT_EQ(run(req), r.want);
    for (const ScriptLink::Call& c : link.calls()) {
      EXPECT_EQ(c.slot, vcmp::kSlotWriter);
      if (c.cmd == vcmp::kCmdWrite) {
        EXPECT_EQ(c.value, c.reg == kTarget ? 1234 : 7);
      } else {
        EXPECT_EQ(c.value, 0);
      }
    }
  }
}

TEST_F(RegWrCtrlTest, ReadChangeWriteAndOtherCommands) {
  link.script(kTarget, {3, 3, 1});
  const int32_t op[5] = {VModeSetReg::kPulse, 1, 0, 0, 0};
  VRegWrCtrl rmw(&owner, plc(kTarget), op, 5, vcmp::kCmdRmw, 0, VRegAddr::NullObj(), 0);
  EXPECT_EQ(run(rmw), (Steps{"9@100", "10@100", "10@100"}));
  EXPECT_EQ(link.calls()[0].value, VModeSetReg::kPulse);

  // No command, or an unknown one: an error at once, nothing sent.
  link.clearCalls();
  VRegWrCtrl none(&owner, plc(kTarget), op, 1, 0, 0, VRegAddr::NullObj(), 0);
  EXPECT_EQ(none.exe(), 1);
  EXPECT_EQ(none.writeStatus(), vcmp::kAccError);
  EXPECT_TRUE(link.calls().empty());
}

TEST_F(RegWrCtrlTest, WritesNeverReadBeyondTheirData) {
  // A target of 16 words takes all 8 data words; 17 would read beyond them.
  VRegAddr wide = plc(kTarget);
  wide.reg_data_width = 16;
  const int32_t v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  VRegWrCtrl full(&owner, wide, v, 8, vcmp::kCmdWrite, 0, VRegAddr::NullObj(), 0);
  EXPECT_EQ(full.exe(), 1);
  ASSERT_EQ(link.calls().size(), 1u);
  EXPECT_EQ(link.calls()[0].bytes,
            std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(v), reinterpret_cast<const uint8_t*>(v) + 32));
  wide.reg_data_width = 17;
  link.reset();
  VRegWrCtrl tooWide(&owner, wide, v, 8, vcmp::kCmdWrite, 0, VRegAddr::NullObj(), 0);
  EXPECT_EQ(tooWide.exe(), 1);
  EXPECT_EQ(tooWide.writeStatus(), vcmp::kAccError);
  EXPECT_TRUE(link.calls().empty());

  // A notification register of three words gets the value and zeros.
  VRegAddr n3 = plc(kNotify);
  n3.reg_data_width = 3;
  VRegWrCtrl notify3(&owner, plc(kTarget), v, 1, vcmp::kCmdWrite, kNotifyBefore, n3, 5);
  EXPECT_EQ(notify3.exe(), 1);
  ASSERT_EQ(link.calls().size(), 2u);
  EXPECT_EQ(link.calls()[0].bytes, (std::vector<uint8_t>{5, 0, 0, 0, 0, 0}));
  // One too wide for the data words fails; the write still goes.
  n3.reg_data_width = 17;
  link.reset();
  VRegWrCtrl notify17(&owner, plc(kTarget), v, 1, vcmp::kCmdWrite, kNotifyBefore, n3, 5);
  EXPECT_EQ(notify17.exe(), 1);
  EXPECT_EQ(notify17.notifyStatus(), vcmp::kAccError);
  EXPECT_EQ(link.trace(), "5@100");
}

TEST_F(RegWrCtrlTest, MultipleRequest) {
  const VRegAddr targets[3] = {plc(100), plc(101), plc(102)};
  const int32_t data[3][8] = {{10}, {11}, {12}};
  const int cmds[3] = {vcmp::kCmdWrite, vcmp::kCmdWrite, vcmp::kCmdWrite};
  struct Row {
    uint32_t flags;
    std::vector<int> second;
    Steps want;
  };
  const std::vector<Row> rows = {
      // Items that complete at once are all done in one step.
      {0, {1}, {"5@100 5@101 5@102"}},
      {VRegWrCtrl::kStopOnFail, {1}, {"5@100 5@101 5@102"}},
      // A failed second item: bit 31 ends the request, else all are sent.
      {VRegWrCtrl::kStopOnFail, {0}, {"5@100 5@101"}},
      {VRegWrCtrl::kStopOnFail, {4}, {"5@100 5@101"}},
      {0, {0}, {"5@100 5@101 5@102"}},
      // A pending item is polled on the next step, then the rest go on.
      {VRegWrCtrl::kStopOnFail, {3, 1}, {"5@100 5@101", "7@101 5@102"}},
      {VRegWrCtrl::kStopOnFail, {3, 0}, {"5@100 5@101", "7@101"}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    link.reset();
    link.script(101, rows[i].second);
    VMultRegCtrl req(&owner, targets, data, 3, cmds, rows[i].flags, VRegAddr::NullObj(), 0);
    EXPECT_EQ(run(req), rows[i].want);
    const std::vector<ScriptLink::Call> c = link.calls();
    for (const ScriptLink::Call& k : c) {
      EXPECT_EQ(k.value, k.cmd == vcmp::kCmdWrite ? static_cast<int32_t>(k.reg) - 90 : 0);
    }
  }
  // With notify after: the notification follows the last item.
  link.reset();
  VMultRegCtrl req(&owner, targets, data, 3, cmds, kNotifyAfter, plc(kNotify), 1);
  EXPECT_EQ(run(req), (Steps{"5@100 5@101 5@102 5@200"}));
}

TEST_F(RegWrCtrlTest, NetworkNeedOfARequest) {
  const VRegAddr local = cmptest::lwAddr(10);
  const VRegAddr null = VRegAddr::NullObj();
  struct Row {
    VRegAddr target;
    int cmd;
    uint32_t flags;
    VRegAddr notify;
    int want;
  };
  const std::vector<Row> rows = {
      {plc(1), vcmp::kCmdWrite, 0, null, 1},
      {plc(1), 0, 0, null, 0},                 // no command
      {local, vcmp::kCmdWrite, 0, plc(2), 0},  // notification flag clear
      {local, vcmp::kCmdWrite, kNotifyBefore, plc(2), 1},
      {local, vcmp::kCmdWrite, kNotifyBefore, null, 0},
      {null, vcmp::kCmdWrite, 0, null, 0},  // area 0 of the null address is no PLC area
      {null, vcmp::kCmdWrite, kNotifyAfter, null, 0},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& r = rows[i];
    VRegWrCtrl req(&owner, r.target, nullptr, 0, r.cmd, r.flags, r.notify, 0);
    EXPECT_EQ(req.useSocked(), r.want);
  }
  // A multiple request needs it when any item with a command does.
  const VRegAddr t[2] = {local, plc(3)};
  const int32_t d[2][8] = {};
  const int withCmd[2] = {vcmp::kCmdWrite, vcmp::kCmdWrite};
  const int secondNone[2] = {vcmp::kCmdWrite, 0};
  EXPECT_EQ(VMultRegCtrl(&owner, t, d, 2, withCmd, 0, null, 0).useSocked(), 1);
  EXPECT_EQ(VMultRegCtrl(&owner, t, d, 2, secondNone, 0, null, 0).useSocked(), 0);
}

TEST_F(RegWrCtrlTest, LocalRequestsRunInTheCall) {
  // A local write with its notification: done inside the call.
  const int32_t v = 321;
  auto* req = new VRegWrCtrl(&owner, cmptest::lwAddr(10), &v, 1, vcmp::kCmdWrite, kNotifyAfter, cmptest::lwAddr(11), 5);
  EXPECT_EQ(VCmpMessage::AddWrRegItem(req), 1);
  EXPECT_EQ(lw(10), 321);
  EXPECT_EQ(lw(11), 5);
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&owner), 0);
  EXPECT_TRUE(regwr_test::queued().empty());

  // A null target writes nothing, also with a notification; never queued.
  auto* nothing = new VRegWrCtrl(&owner, VRegAddr::NullObj(), &v, 1, vcmp::kCmdWrite, kNotifyBefore, plc(kNotify), 9);
  EXPECT_EQ(VCmpMessage::AddWrRegItem(nothing), 1);
  EXPECT_TRUE(link.calls().empty());
  EXPECT_TRUE(regwr_test::queued().empty());

  EXPECT_EQ(VCmpMessage::AddWrRegItem(nullptr), 0);
  EXPECT_EQ(threadGroup[kThreadRegWrite], 0u);
  EXPECT_EQ(regwr_test::threadStarts(), 0);
}

TEST_F(RegWrCtrlTest, BuiltFromAComponent) {
  cmptest::TestCmp c;
  c.exCtrl = new VCmpExCtrl;
  c.exCtrl->flags = vcmp::kExNotify | vcmp::kExNotifyWord | vcmp::kExMacro;
  c.exCtrl->notifyValue = 77;
  c.setSlotReg(vcmp::kSlotNotify, new VCommParts(plc(kNotify), 0));
  const int data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  VRegWrCtrl* r = c.getWrRegInf(plc(kTarget), data, 9, vcmp::kCmdWrite);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->equal(&c));
  EXPECT_EQ(r->flags(), c.exCtrl->flags);
  EXPECT_EQ(r->notifyAddr(), plc(kNotify));
  EXPECT_EQ(r->notifyValue(), 77);
  EXPECT_EQ(std::vector<int32_t>(r->data(), r->data() + 8), std::vector<int32_t>(data, data + 8));
  EXPECT_EQ(r->writeStatus(), 1);
  EXPECT_EQ(r->notifyStatus(), 1);
  delete r;

  const VRegAddr t[2] = {plc(1), plc(2)};
  const int d[2][8] = {{4}, {5}};
  int cmds[2] = {vcmp::kCmdWrite, vcmp::kCmdWrite};
  VRegWrCtrl* m = c.getWrRegInf(t, d, 2, cmds, static_cast<int>(VRegWrCtrl::kStopOnFail));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->flags(), c.exCtrl->flags | VRegWrCtrl::kStopOnFail);
  EXPECT_EQ(m->target(), plc(1));
  EXPECT_EQ(m->data()[0], 4);
  delete m;

  // Without extended control: no flags, the null notification address, 0.
  cmptest::TestCmp plain;
  const int one = 1;
  VRegWrCtrl* p = plain.getWrRegInf(plc(kTarget), &one, 1, vcmp::kCmdWrite);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags(), 0u);
  EXPECT_EQ(p->notifyAddr(), VRegAddr::NullObj());
  EXPECT_EQ(p->notifyValue(), 0);
  delete p;
}

}  // namespace
