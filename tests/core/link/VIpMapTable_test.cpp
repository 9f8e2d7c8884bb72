/*
 * Builds a station table from a small record array and checks what callers ask of it: lookup by
 * station id or socket, error limits, idle time, connect turns and the mask for single addresses.
 * The fixture publishes records, length, local address and clock through globals, builds the table
 * from them and resets them afterwards. Time moves just when a test stores into timer_info, so
 * limits can be hit to the exact tick. Inside a test, later checks rely on counters and ticks left
 * by earlier calls.
 */
#include "core/link/VIpMapTable.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VTimer.h"
#include "core/link/VExComObj.h"
#include "core/link/VPlcMask.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VRegAddr.h"

namespace {

// Byte 1 stays zero from the initializer; the port is little-endian at 2 and the address at 4. For
// record(20, 4661, 0x7F000002) the port bytes are 35 12 and the address bytes 02 00 00 7F.
VIpMapRecord record(uint8_t id, uint16_t port, uint32_t ip) {
  VIpMapRecord r{};
  r.raw[0] = id;
  vbytes::storeU16Le(r.raw + 2, port);
  vbytes::storeU32Le(r.raw + 4, ip);
  return r;
}

class StationTable : public ::testing::Test {
 protected:
  // The globals must be filled before initIpMapTab reads them. The clock comes first because fresh
  // slots take the current tick, 1000, as their last activity.
  void SetUp() override {
    timer_info.store(1000);
    local_ip_info = VLocalIPInfo{};
    local_ip_info.station = 3;
    local_ip_info.ip = 0xC0A80105;
    records_[0] = record(3, 4660, 0x7F000001);
    records_[1] = record(20, 4661, 0x7F000002);
    pIpMapRecords = records_;
    map_tab_len = 2;
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  // The table goes first, while its records are still published. The pointer must then be cleared,
  // since records_ dies with the fixture object.
  void TearDown() override {
    VIpMapTable::releaseIpMapTab();
    pIpMapRecords = nullptr;
    map_tab_len = 0;
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
  }
  VIpMapRecord records_[2];
};

TEST_F(StationTable, BuiltFromTheStationRecords) {
  ASSERT_EQ(VIpMapTable::count(), 2);
  VIpMapTable* e = VIpMapTable::FindObj(20);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->port, 4661);
  EXPECT_EQ(e->ip, 0x7F000002u);
  EXPECT_EQ(VIpMapTable::FindObj(4), nullptr);
  for (int s = 0; s < VIpMapTable::kSlots; ++s) {
    EXPECT_EQ(e->socketOf(s), -1);
    EXPECT_EQ(e->activeTick(s), 1000u);
  }
  EXPECT_EQ(VIpMapTable::kSlots, build_const::kSecondBuild ? 8 : 9);
  EXPECT_EQ(e->socketOf(VIpMapTable::kSlots), -1);  // the macro slot has no socket

  // Only the entry whose id equals local_ip_info.station, here 3, takes the local address; station
  // 20 keeps the one from its record.
  VIpMapTable::updateLocalIpAddr();
  EXPECT_EQ(VIpMapTable::FindObj(3)->ip, 0xC0A80105u);
  EXPECT_EQ(e->ip, 0x7F000002u);
}

TEST_F(StationTable, ErrorOverflowWindow) {
  VIpMapTable* e = VIpMapTable::FindObj(20);
  // Eleven errors count as overflow only once the first is more than 100 ticks old: at 1100 its
  // age is exactly 100, at 1101 it is 101.
  for (int i = 0; i < 11; ++i) e->incCommErrors();
  EXPECT_EQ(e->firstErrorTick(), 1000u);
  timer_info.store(1100);
  EXPECT_EQ(e->isSocketCommErrOverflow(), 0);
  EXPECT_FALSE(VIpMapTable::anyCommErrOverflow());
  timer_info.store(1101);
  EXPECT_EQ(e->isSocketCommErrOverflow(), 1);
  EXPECT_TRUE(VIpMapTable::anyCommErrOverflow());

  // Clearing drops both the count and the first tick. Otherwise the 11 old errors plus 40 new ones
  // would already pass the limit of 40.
  e->clrCommErrs();
  timer_info.store(5000);
  for (int i = 0; i < 40; ++i) e->incCommErrors();
  EXPECT_EQ(e->isSocketCommErrOverflow(), 0);  // 40 errors, all new
  e->incCommErrors();
  EXPECT_EQ(e->isSocketCommErrOverflow(), 1);  // 41 always
  e->clrCommErrs();
  EXPECT_EQ(e->isSocketCommErrOverflow(), 0);
  EXPECT_EQ(e->firstErrorTick(), 0u);
}

TEST_F(StationTable, StatusCodesFourAndFiveAskTheTable) {
  const VErrInfoHooks h = VPLCErrInfo::hooks();
  ASSERT_NE(h.stationConnectFailed, nullptr);
  ASSERT_NE(h.stationCommErrOverflow, nullptr);
  VIpMapTable* e = VIpMapTable::FindObj(3);
  // The hook takes no station, so one entry over the limit is enough to raise the status: 40
  // failures do not, the 41st does.
  for (int i = 0; i < 40; ++i) e->incConnectFails();
  EXPECT_FALSE(h.stationConnectFailed());
  e->incConnectFails();
  EXPECT_TRUE(h.stationConnectFailed());
  for (int i = 0; i < 41; ++i) e->incCommErrors();
  EXPECT_TRUE(h.stationCommErrOverflow());
}

TEST_F(StationTable, IdleCheckCountsStationIdTicks) {
  VIpMapTable* e = VIpMapTable::FindObj(20);
  timer_info.store(1000 + 4820);
  EXPECT_EQ(e->checkConnect(0), 0);
  timer_info.store(1000 + 4821);
  EXPECT_EQ(e->checkConnect(0), 1);
  // The check that reports the idle slot also stamps it with the current tick, so repeating it at
  // once gives 0.
  EXPECT_EQ(e->activeTick(0), 1000u + 4821);
  EXPECT_EQ(e->checkConnect(0), 0);  // renewed
  EXPECT_EQ(e->checkConnect(-1), 0);
}

TEST_F(StationTable, ClosedSlotTriesEveryTenthCall) {
  VIpMapTable* e = VIpMapTable::FindObj(20);
  EXPECT_TRUE(e->connectTurn(2));  // a fresh slot tries at once
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(e->connectTurn(2)) << i;
  EXPECT_TRUE(e->connectTurn(2));
  EXPECT_TRUE(e->connectTurn(3));  // slots count apart
}

TEST_F(StationTable, SocketsAreFoundAndReleasedOnce) {
  VIpMapTable* e = VIpMapTable::FindObj(20);
  e->setSocket(4, 1234, nullptr);
  int slot = -1;
  EXPECT_EQ(VIpMapTable::FindBySocket(1234, &slot), e);
  EXPECT_EQ(slot, 4);
  timer_info.store(2000);
  // A release names both slot and socket, and succeeds only while the slot still holds that
  // socket, which makes a second release harmless.
  EXPECT_TRUE(e->releaseSocket(4, 1234));
  EXPECT_FALSE(e->releaseSocket(4, 1234));
  EXPECT_EQ(e->activeTick(4), 2000u);
  EXPECT_EQ(VIpMapTable::FindBySocket(1234), nullptr);
}

VRegAddr plcAddr(uint8_t station, uint8_t link, uint8_t plc) {
  VRegAddr a{};
  a.station = station;
  a.deviceport_id = link;
  a.plc_id = plc;
  a.reg_type = 2;
  a.reg_id = 3;
  a.reg_data_width = 1;
  return a;
}

TEST_F(StationTable, MaskRules) {
  // Panel bits match the link id at any station. The per-link PLC bits apply only at the local
  // station, 3 from SetUp, so PLC 7 on link 0 is masked there but not at station 9.
  VPlcMask m;
  m.setBit(VPlcMask::kHmi, 2, true);
  m.setBit(VPlcMask::kLink0, 7, true);
  m.setBit(VPlcMask::kLink1, 255, true);
  struct Case {
    const char* what;
    VRegAddr a;
    bool masked;
  } cases[] = {
      {"panel mask by link id", plcAddr(9, 2, 0), true},
      {"panel mask by link id, any station", plcAddr(3, 2, 1), true},
      {"own station, link 0, PLC 7", plcAddr(3, 0, 7), true},
      {"own station, link 1, PLC 255", plcAddr(3, 1, 255), true},
      {"own station, link 0, PLC 8", plcAddr(3, 0, 8), false},
      {"other station, link 0, PLC 7", plcAddr(9, 0, 7), false},
      {"own station, link 3, PLC 7", plcAddr(3, 3, 7), false},
  };
  for (const Case& c : cases) EXPECT_EQ(m.isMasked(c.a), c.masked) << c.what;
  EXPECT_TRUE(m.isMasked(2));
  EXPECT_FALSE(m.isMasked(3));
  EXPECT_FALSE(m.isMasked(256));

  unsigned char rec[VPlcMask::kBytes] = {};
  vbytes::storeU16Le(rec + VPlcMask::kPlcIds + 2 * 15, 0x1234);
  rec[VPlcMask::kHmi + 1] = 0x01;  // bit 8
  // setBytes replaces the whole mask, so bit 2 from above is gone. plcId gives just the low byte
  // of its two-byte field, 0x34 of 0x1234, yet getBytes returns both bytes.
  m.setBytes(rec);
  EXPECT_EQ(m.plcId(15), 0x34);
  EXPECT_EQ(m.plcId(16), 0);
  EXPECT_TRUE(m.isMasked(8));
  EXPECT_FALSE(m.isMasked(2));
  unsigned char back[VPlcMask::kBytes];
  m.getBytes(back);
  EXPECT_EQ(0, std::memcmp(rec, back, sizeof rec));
}

}  // namespace
