// The write queue and the write thread, driven pass by pass: the thread is
// created once by the first network request, requests are stepped newest
// first and polled on later passes, and the main thread reaches the queue
// while an exchange is outstanding. Against a scripted server: pending then
// done, failures, a pulse, all on a connection of the thread's own.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "components/VCmpCodes.h"
#include "components/VCmpMessage.h"
#include "components/VRegWrCtrl.h"
#include "core/base/VThread.h"
#include "testkit/SceneCheck.h"
#include "tests/components/CmpWorld.h"
#include "tests/components/RegWrWorld.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using regwrtest::plc;
using regwrtest::ScriptLink;

constexpr int kPassWaitMs = 20000;
constexpr uint8_t kOwn = 3;

VRegWrCtrl* write(const void* owner, const VRegAddr& a, int32_t v) {
  return new VRegWrCtrl(owner, a, &v, 1, vcmp::kCmdWrite, 0, VRegAddr::NullObj(), 0);
}

// Passes until the queue is empty, at most max; false when it is not.
bool drain(int max) {
  for (int i = 0; i < max && !regwr_test::queued().empty(); ++i) {
    if (!regwr_test::runPasses(1, kPassWaitMs)) return false;
  }
  return regwr_test::queued().empty();
}

class RegWrThreadTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    regwr_test::setManualPasses(true);
    VComObj::setTestLinkObj(&link);
  }
  void TearDown() override {
    // The thread stays parked: nothing it uses goes away under it.
    EXPECT_TRUE(drain(1)) << "requests left in the queue";
    VComObj::setTestLinkObj(nullptr);
    LocalRegsFixture::TearDown();
  }
  ScriptLink link;
  int a = 0, b = 0;  // owners
};

TEST_F(RegWrThreadTest, FirstNetworkRequestCreatesTheThreadOnceAndNewestGoesFirst) {
  ASSERT_EQ(threadGroup[kThreadRegWrite], 0u);
  const int32_t v = 1;
  VCmpMessage::AddWrRegItem(new VRegWrCtrl(&a, cmptest::lwAddr(5), &v, 1, vcmp::kCmdWrite, 0, VRegAddr::NullObj(), 0));
  EXPECT_EQ(threadGroup[kThreadRegWrite], 0u);

  // Two submissions in one pass: linked at the front, stepped newest first.
  VCmpMessage::AddWrRegItem(write(&a, plc(100), 1));
  const unsigned long id = threadGroup[kThreadRegWrite];
  EXPECT_NE(id, 0u);
  VCmpMessage::AddWrRegItem(write(&b, plc(101), 2));
  EXPECT_EQ(threadGroup[kThreadRegWrite], id);
  EXPECT_EQ(regwr_test::threadStarts(), 1);
  const std::vector<const VRegWrCtrl*> q = regwr_test::queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0]->target(), plc(101));
  EXPECT_EQ(q[1]->target(), plc(100));

  ASSERT_TRUE(regwr_test::runPasses(1, kPassWaitMs));
  EXPECT_EQ(link.trace(), "5@101 5@100");
  for (const ScriptLink::Call& c : link.calls()) EXPECT_EQ(c.slot, vcmp::kSlotWriter);
  EXPECT_TRUE(regwr_test::queued().empty());
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 0);
}

TEST_F(RegWrThreadTest, PendingRequestStaysAndIsPolledOnLaterPasses) {
  link.script(100, {3, 3, 3, 3, 1});
  link.script(101, {3, 0});
  VCmpMessage::AddWrRegItem(write(&a, plc(100), 7));
  ASSERT_TRUE(regwr_test::runPasses(1, kPassWaitMs));
  EXPECT_EQ(link.trace(), "5@100");
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 1);
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&b), 0);

  // A later submission goes in front of the pending one.
  VCmpMessage::AddWrRegItem(write(&b, plc(101), 8));
  link.clearCalls();
  ASSERT_TRUE(regwr_test::runPasses(1, kPassWaitMs));
  EXPECT_EQ(link.trace(), "5@101 7@100");
  ASSERT_TRUE(regwr_test::runPasses(1, kPassWaitMs));
  EXPECT_EQ(link.trace(2), "7@101 7@100");
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&b), 0);  // failed: gone
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 1);
  ASSERT_TRUE(regwr_test::runPasses(2, kPassWaitMs));
  EXPECT_EQ(link.trace(4), "7@100 7@100");
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 0);
}

TEST_F(RegWrThreadTest, MainThreadReachesTheQueueWhileAnExchangeIsHeld) {
  link.holdNext(100);
  VCmpMessage::AddWrRegItem(write(&a, plc(100), 7));
  auto pass = std::async(std::launch::async, [] { return regwr_test::runPasses(1, kPassWaitMs); });
  ASSERT_TRUE(link.waitHeld(kPassWaitMs));
  // The thread is inside the exchange: the queue is free for the main thread.
  auto asked = std::async(std::launch::async, [this] { return VCmpMessage::IncludeWrRegItem(&a); });
  const bool answered = asked.wait_for(std::chrono::milliseconds(kPassWaitMs)) == std::future_status::ready;
  link.release();
  ASSERT_TRUE(answered) << "IncludeWrRegItem waited for the exchange";
  EXPECT_EQ(asked.get(), 1);
  EXPECT_TRUE(pass.get());
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 0);
}

TEST_F(RegWrThreadTest, FreeRunningThreadUnderSubmissionsAndQueries) {
  regwr_test::setManualPasses(false);
  constexpr uint32_t kRequests = 120;
  int owners[4] = {};
  for (uint32_t i = 0; i < kRequests; ++i) {
    if (i % 3 == 0) link.script(300 + i, {3, 3, 1});
    VCmpMessage::AddWrRegItem(write(&owners[i % 4], plc(300 + i), static_cast<int32_t>(i)));
    for (int& o : owners) VCmpMessage::IncludeWrRegItem(&o);
  }
  regwr_test::setManualPasses(true);
  ASSERT_TRUE(drain(10));
  std::vector<int> writes(kRequests), polls(kRequests);
  for (const ScriptLink::Call& c : link.calls()) {
    ASSERT_GE(c.reg, 300u);
    ASSERT_LT(c.reg, 300 + kRequests);
    ++(c.cmd == vcmp::kCmdWrite ? writes : polls)[c.reg - 300];
  }
  for (uint32_t i = 0; i < kRequests; ++i) {
    EXPECT_EQ(writes[i], 1) << i;
    EXPECT_EQ(polls[i], i % 3 == 0 ? 2 : 0) << i;
  }
}

// The same road against a scripted server (tests/components/fixtures/writes.json).
class RegWrThreadGateTest : public RegWrThreadTest {
 protected:
  // The registers of the base fixture, not RegWrThreadTest's world: this one
  // sets up its own against the scripted server.
  void SetUp() override {
    LocalRegsFixture::SetUp();  // NOLINT(bugprone-parent-virtual-call)
    ASSERT_TRUE(linktest::resetLinkWorld(seg_, kOwn, 0));
    regwr_test::setManualPasses(true);
    std::string err;
    ASSERT_TRUE(gate.loadScriptFile(testkit::sourcePath("tests/components/fixtures/writes.json"), &err)) << err;
    ASSERT_TRUE(gate.start(0, &err)) << err;
    stations_ = {linktest::loopbackStation(kOwn, static_cast<uint16_t>(gate.port()))};
    pIpMapRecords = stations_.data();
    map_tab_len = 1;
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  void TearDown() override {
    EXPECT_TRUE(drain(1)) << "requests left in the queue";
    linktest::releaseGateLinks(gate, nullptr);
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
    LocalRegsFixture::TearDown();  // NOLINT(bugprone-parent-virtual-call)
  }
  static VRegAddr reg(uint32_t n) {
    VRegAddr r = plc(n);
    r.station = kOwn;
    return r;
  }
  std::vector<int> commands(uint32_t start) const {
    std::vector<int> c;
    for (const testkit::GateFrame& f : gate.frames()) {
      VRegAddr x;
      if (f.address(0, &x) && x.reg_addr_start == start) c.push_back(f.command());
    }
    return c;
  }

  std::vector<uint8_t> seg_;
  testkit::FakeGate gate;
  std::vector<VIpMapRecord> stations_;
};

TEST_F(RegWrThreadGateTest, PendingThenDoneAndAPulseOnTheThreadsConnection) {
  // A write of the main loop first: its own connection (slot 0).
  const int32_t mainValue = 3;
  ASSERT_EQ(VCmpMessage::sendCommDat(reg(105), &mainValue, vcmp::kCmdWrite, vcmp::kSlotMain), vcmp::kAccDone);
  ASSERT_EQ(gate.frames().size(), 1u);
  const int mainConn = gate.frames()[0].connection;
  VCmpMessage::AddWrRegItem(write(&a, reg(100), 5));
  const int32_t pulse[5] = {VModeSetReg::kPulse, 1, 0, 0, 0};
  VCmpMessage::AddWrRegItem(new VRegWrCtrl(&b, reg(103), pulse, 5, vcmp::kCmdRmw, 0, VRegAddr::NullObj(), 0));
  ASSERT_TRUE(regwr_test::runPasses(1, kPassWaitMs));
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 1);
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&b), 1);
  ASSERT_TRUE(regwr_test::runPasses(1, kPassWaitMs));
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&b), 0);  // 9 pending, 10 done
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 1);
  ASSERT_TRUE(regwr_test::runPasses(1, kPassWaitMs));
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 0);  // 5 pending, 7 pending, 7 done
  EXPECT_EQ(commands(100), (std::vector<int>{5, 7, 7}));
  EXPECT_EQ(commands(103), (std::vector<int>{9, 10}));
  std::set<int> conns;
  for (const testkit::GateFrame& f : gate.frames()) {
    VRegAddr x;
    if (f.address(0, &x) && x.reg_addr_start != 105) conns.insert(f.connection);
  }
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_NE(*conns.begin(), mainConn);
}

TEST_F(RegWrThreadGateTest, FailuresEndTheRequestWithStatus0) {
  // Stepped by hand on the thread's slot, to see the status.
  for (uint32_t n : {101u, 102u}) {
    SCOPED_TRACE(n);
    const int32_t v = 9;
    VRegWrCtrl r(&a, reg(n), &v, 1, vcmp::kCmdWrite, 0, VRegAddr::NullObj(), 0);
    EXPECT_EQ(r.exe(), 1);
    EXPECT_EQ(r.writeStatus(), vcmp::kAccError);
    EXPECT_EQ(commands(n), (std::vector<int>{5}));
  }
  // Queued: gone after one pass.
  VCmpMessage::AddWrRegItem(write(&a, reg(101), 1));
  ASSERT_TRUE(regwr_test::runPasses(1, kPassWaitMs));
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 0);
}

TEST_F(RegWrThreadGateTest, MainThreadReachesTheQueueWhileTheGateHoldsItsAnswer) {
  VCmpMessage::AddWrRegItem(write(&a, reg(104), 1));
  const unsigned long before = regwr_test::passCount();
  auto pass = std::async(std::launch::async, [] { return regwr_test::runPasses(1, kPassWaitMs); });
  ASSERT_TRUE(gate.waitFrames(1, kPassWaitMs));
  // The answer is held back: the pass is inside its exchange.
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 1);
  EXPECT_EQ(regwr_test::passCount(), before) << "the queue was only free after the exchange";
  EXPECT_TRUE(pass.get());
  EXPECT_EQ(regwr_test::passCount(), before + 1);
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(&a), 0);
}

}  // namespace
