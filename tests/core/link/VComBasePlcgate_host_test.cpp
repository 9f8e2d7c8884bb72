// The runtime's reads against the running communication server with the
// simulated PLC on a Modbus link (driver 50): the answer forms the server
// writes (a double word addressed in bytes at an odd start, coil blocks,
// answers near its buffer's end, a full range pool) read back right.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VErrInfoTable.h"
#include "core/link/VComBase.h"
#include "core/link/VSocketObj.h"
#include "testkit/PlcgateFixture.h"
#include "testkit/plcsim/plcsim_mem.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using testkit::PlcgateFixture;

constexpr uint8_t kOwn = 3;
constexpr uint8_t kPlc = 1;
constexpr int kOwner = 11;

VRegAddr plcAddr(uint8_t area, uint8_t unit, uint8_t width, uint32_t start, int count) {
  VRegAddr a{};
  a.station = kOwn;
  a.plc_id = kPlc;
  a.addr_unit = unit;
  a.reg_type = width;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// The window buffer of addresses a: per address a status byte and its data.
struct Window {
  explicit Window(const std::vector<VRegAddr>& a) : addrs(a) {
    size_t n = 0;
    for (const VRegAddr& x : a) {
      at.push_back(n);
      n += 1 + static_cast<size_t>(x.getBytes());
    }
    bytes.assign(n, 0xCC);
  }
  int status(size_t i) const { return bytes[at[i]]; }
  const uint8_t* data(size_t i) const { return &bytes[at[i] + 1]; }
  int read() {
    return VSocketObj::Instance()->recvBlockCommDat(addrs.data(), static_cast<int>(addrs.size()), bytes.data(), kOwner);
  }
  std::vector<VRegAddr> addrs;
  std::vector<size_t> at;
  std::vector<uint8_t> bytes;
};

class GateReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlcgateFixture::Options o;
    o.program = PLCGATE_BIN;
    o.plugin = PLCSIM_PLAIN_SO;
    o.records = {PlcgateFixture::serialRecord(0, 50)};
    o.config = "port_stagger_ms = 0\n";
    std::string err;
    ASSERT_TRUE(gate_.start(o, &err)) << err;
    mem_ = gate_.plcMemory(0);
    ASSERT_NE(mem_, nullptr);
    ASSERT_TRUE(gate_.waitListening()) << gate_.child().out();
    ASSERT_TRUE(linktest::resetLinkWorld(seg_, kOwn, 0));
    prevSleep_ = setPanelSleepHook(linktest::noSleep);
    stations_ = {linktest::loopbackStation(kOwn, gate_.port())};
    pIpMapRecords = stations_.data();
    map_tab_len = 1;
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  void TearDown() override {
    VComBase::releaseAllItems();
    VIpMapTable::releaseIpMapTab();
    pIpMapRecords = nullptr;
    map_tab_len = 0;
    setPanelSleepHook(prevSleep_);
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
    gate_.stop();
  }
  unsigned char* space(uint8_t area) const { return mem_ + plcsim_space_offset(kPlc, area); }
  // Block-read passes until done() holds after a read of w (bounded).
  static bool passUntil(Window& w, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      VComBase::passOnce();
      w.read();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  PlcgateFixture gate_;
  unsigned char* mem_ = nullptr;
  std::vector<uint8_t> seg_;
  std::vector<VIpMapRecord> stations_;
  PanelSleepFn prevSleep_ = nullptr;
};

TEST_F(GateReadTest, EveryAnswerFormReadsRight) {
  // MD3: bytes 3..6 of area 4, its neighbours marked.
  std::memset(space(4), 0xEE, 16);
  vbytes::storeU32Le(space(4) + 3, 0x12345678);
  const VRegAddr md3 = plcAddr(4, 1, 4, 3, 1);
  // Coils 0..7 and 20..27 (bits 4..11 of word 1) of a Modbus link, read as
  // words of area 3; a healthy word of that area beside them.
  vbytes::storeU16Le(space(3), 0x00A5);
  vbytes::storeU16Le(space(3) + 2, 0x05A0);
  vbytes::storeU16Le(space(3) + 200, 1337);
  const VRegAddr coils0 = plcAddr(5, 0, 0, 0, 8), coils20 = plcAddr(5, 0, 0, 20, 8);
  const VRegAddr healthy = plcAddr(3, 2, 2, 100, 1);
  std::vector<VRegAddr> a = {md3, healthy, coils0, coils20};
  // 240 texts of 8 words in area 2: the packets must stay within the
  // server's 4096-byte answers.
  for (uint32_t i = 0; i < 240; ++i) {
    vbytes::storeU16Le(space(2) + 16 * i, static_cast<uint16_t>(i));
    vbytes::storeU16Le(space(2) + 16 * i + 14, static_cast<uint16_t>(5000 + i));
    a.push_back(plcAddr(2, 2, 2, 8 * i, 8));
  }
  Window w(a);
  w.read();
  const bool allRead = passUntil(w, [&] {
    for (size_t i = 0; i < a.size(); ++i)
      if (w.status(i) != 1) return false;
    return true;
  });
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(w.status(i), 1) << "address " << i;
  ASSERT_TRUE(allRead) << gate_.child().out();
  EXPECT_EQ(vbytes::loadU32Le(w.data(0)), 0x12345678u);
  EXPECT_EQ(vbytes::loadU16Le(w.data(1)), 1337);
  EXPECT_EQ(w.data(2)[0], 0xA5);
  EXPECT_EQ(w.data(3)[0], 0x5A);
  for (size_t i = 0; i < 240; ++i) {
    EXPECT_EQ(vbytes::loadU16Le(w.data(4 + i)), i);
    EXPECT_EQ(vbytes::loadU16Le(w.data(4 + i) + 14), 5000 + i);
  }
  EXPECT_EQ(VComBase::itemCount(), 2);

  // The same double word read singly: a one-shot read, then its result.
  unsigned char v[4] = {};
  int r = VSocketObj::Instance()->recvCommDat(md3, v, 4, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (r == 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r = VSocketObj::Instance()->recvCommDat(md3, v, 6, 0);
  }
  EXPECT_EQ(r, 1);
  EXPECT_EQ(vbytes::loadU32Le(v), 0x12345678u);
}

TEST_F(GateReadTest, FullRangePoolShowsAStatusAndWhatTheServerHolds) {
  // 1200 words in five packets; the server caches at most 1000 ranges, so the
  // fifth packet is refused after its first 40.
  std::vector<VRegAddr> a;
  for (uint32_t i = 0; i < 1200; ++i) {
    vbytes::storeU16Le(space(1) + 2 * i, static_cast<uint16_t>(i + 1));
    a.push_back(plcAddr(1, 2, 2, i, 1));
  }
  Window w(a);
  w.read();
  // The server fills its ranges in its own order: wait for all it holds.
  const bool shown = passUntil(w, [&] {
    for (size_t i = 0; i < 1000; ++i)
      if (w.status(i) != 1) return false;
    return true;
  });
  ASSERT_TRUE(shown) << gate_.child().out();
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kBufferFull));
  for (size_t i = 0; i < 1200; ++i) {
    if (i < 1000) {
      ASSERT_EQ(w.status(i), 1) << i;
      EXPECT_EQ(vbytes::loadU16Le(w.data(i)), i + 1);
    } else {
      EXPECT_EQ(w.status(i), 0) << i;
    }
  }
  EXPECT_EQ(VComBase::itemCount(), 5);
}

}  // namespace
