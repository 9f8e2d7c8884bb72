// A station group read through the block-read machinery against a scripted
// server on loopback, driven pass by pass: registered, pending, valid, and
// unregistered after the owner withdraws.
#include "screen/VWinCommBuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/link/VComBase.h"
#include "core/link/VIpMapTable.h"
#include "core/project/VHmiTables.h"
#include "testkit/FakeGate.h"
#include "tests/core/link/LinkTestWorld.h"
#include "tests/screen/WidgetDoubles.h"

namespace {

using testkit::FakeGate;
using testkit::GateAnswer;
using testkit::GateRule;

constexpr uint8_t kOwn = 3;
constexpr int kTag = 12;

// Address of one two-byte register on the own station; the fields not set here stay zero from the
// empty initializer.
VRegAddr word(uint8_t area, uint32_t start) {
  VRegAddr a{};
  a.station = kOwn;
  a.plc_id = 4;
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = 1;
  return a;
}

class RefCmpt : public TestWidget {
 public:
  // markForBinding returns how many ids it wrote, so n keeps the ids packed from the start of the
  // array and ends as the component's count.
  int getCommServerID(unsigned int* ids) override {
    int n = 0;
    for (VCommParts& p : refs) n += p.markForBinding(ids + n);
    return n;
  }
  void setWinComBufIndex(VWinCommBuf* groups, int n) override {
    for (VCommParts& p : refs) p.setWinComBufIndex(groups, n);
  }
  std::vector<VCommParts> refs;
};

class StationGroupTest : public ::testing::Test {
 protected:
  // The gate must be started before its port goes into the station record, and initIpMapTab comes
  // last because the record pointer and the length have to be in place.
  void SetUp() override {
    ASSERT_TRUE(linktest::startGateLinks(seg_, kOwn, gate_, &prevSleep_));
    stations_ = {linktest::loopbackStation(kOwn, static_cast<uint16_t>(gate_.port()))};
    pIpMapRecords = stations_.data();
    map_tab_len = 1;
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  // Groups go first, while the links they registered with still exist; the globals are then put
  // back so that the next test starts from a known state.
  void TearDown() override {
    VWinCommBuf::FreeComBuf(groups_, count_);
    linktest::releaseGateLinks(gate_, prevSleep_);
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
  }
  std::vector<int> commands() const {
    std::vector<int> c;
    for (const auto& f : gate_.frames()) c.push_back(f.command());
    return c;
  }

  std::vector<uint8_t> seg_;
  FakeGate gate_;
  // Backs the global pIpMapRecords, so it must not grow or be replaced while the links run.
  std::vector<VIpMapRecord> stations_;
  PanelSleepFn prevSleep_ = nullptr;
  VWinCommBuf* groups_ = nullptr;
  unsigned int count_ = 0;
};

TEST_F(StationGroupTest, PendingThenValidThenUnregisteredOnLogout) {
  // Neighbouring registers with values one apart, 1000 and 1001, so that a swapped or shifted slot
  // shows in the loop below.
  const VRegAddr a = word(3, 100), b = word(3, 101);
  for (const auto& [addr, v] : {std::pair{a, 1000}, std::pair{b, 1001}}) {
    unsigned char bytes[2];
    vbytes::storeU16Le(bytes, static_cast<uint16_t>(v));
    gate_.setRegister(addr, bytes);
  }
  GateRule pendingOnce;
  pendingOnce.match.commands = {19};
  pendingOnce.answer.kind = GateAnswer::kDefault;
  pendingOnce.answer.pending = 1;
  gate_.addRule(pendingOnce);

  RefCmpt c;
  c.refs = {VCommParts(a, 1), VCommParts(b, 1)};
  VListHead list;
  c.insert(&list);
  groups_ = VWinCommBuf::BuildComBufs(&list, &count_);
  ASSERT_EQ(count_, 1u);
  VWinCommBuf& g = groups_[0];
  ASSERT_EQ(g.commServerId, kOwn);
  g.login();

  struct Pass {
    int wantStatus;
    int wantValue;  // -1: not checked
  };
  // sync, then one thread pass: register (1), poll pending (19), poll data
  // (19). Before the first answer the values are pending, not failed.
  const Pass passes[] = {{2, -1}, {2, -1}, {2, -1}, {1, 1000}};
  // passOnce follows the first three rounds but not the last, so the round with index 3 reads what
  // three passes brought: registration, pending poll, data poll.
  for (size_t i = 0; i < std::size(passes); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(g.syncComBuf(kTag), 0);
    unsigned char v0[2] = {0xEE, 0xEE}, v1[2] = {0xEE, 0xEE};
    EXPECT_EQ(c.refs[0].readFromComBuf(v0), passes[i].wantStatus);
    EXPECT_EQ(c.refs[1].readFromComBuf(v1), passes[i].wantStatus);
    if (passes[i].wantValue >= 0) {
      EXPECT_EQ(vbytes::loadU16Le(v0), passes[i].wantValue);
      EXPECT_EQ(vbytes::loadU16Le(v1), passes[i].wantValue + 1);
    }
    if (i + 1 < std::size(passes)) VComBase::passOnce();
  }
  EXPECT_EQ(commands(), (std::vector<int>{1, 19, 19}));
  // After the owner withdraws, one more pass sends command 2 and drops the item; the wait covers
  // the frame's way to the gate.
  g.logout(kTag);
  VComBase::passOnce();
  ASSERT_TRUE(gate_.waitFrames(4, 2000));
  EXPECT_EQ(commands(), (std::vector<int>{1, 19, 19, 2}));
  EXPECT_EQ(VComBase::itemCount(), 0);
}

}  // namespace
