/*
 * Checks how VComObj picks the object that serves a register address, how it splits and polls
 * transfers over a link, and how VModeSetReg computes the next value. The fixture describes one
 * link with fixed packet limits and replaces global settings, which TearDown puts back. In the
 * transfer tests ScriptedLink stands in for the link object: it logs each request and returns a
 * scripted code. The tests then compare the result with that log and with the recorded sleeps.
 */
#include "core/regs/VComObj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/link/VOffLineObj.h"
#include "core/link/VSerialObj.h"
#include "core/link/VSocketObj.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VErwObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRwObj.h"
#include "core/services/VModeSetReg.h"

namespace {

constexpr uint8_t kOwn = 3, kOther = 7;

// Width 0 makes a bit address. The count is narrowed to 16 bits, so it must not exceed 32767.
VRegAddr addr(uint8_t station, uint8_t area, uint32_t start, int count = 1, uint8_t width = 2) {
  VRegAddr a{};
  a.station = station;
  a.deviceport_id = 1;
  a.addr_unit = width == 0 ? 1 : 2;
  a.reg_type = width;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// A link that answers from a script and records every request.
class ScriptedLink : public VComObj {
 public:
  struct Call {
    uint32_t start;
    int count;
    int cmd;
  };
  // Answer for a request; by default done.
  std::function<int(const Call&)> answer = [](const Call&) { return 1; };
  std::vector<Call> calls;

  int recvCommDat(const VRegAddr& a, void* buf, int cmd, int) override {
    calls.push_back({a.reg_addr_start, a.reg_data_width, cmd});
    // As the tests use the codes, 1 is done, 2 a pending read, 3 a pending write and 4 a transport
    // failure. Only a done word read fills the buffer.
    const int r = answer(calls.back());
    // Each word holds its own address, so misplaced packets show.
    if (r == 1 && !a.isBit())
      for (int i = 0; i < a.reg_data_width; ++i)
        vbytes::storeU16Le(static_cast<unsigned char*>(buf) + 2 * i, static_cast<uint16_t>(a.reg_addr_start + i));
    return r;
  }
  int recvBlockCommDat(const VRegAddr*, int, void*, int) override { return 0; }
  int sendCommDat(const VRegAddr& a, const void*, int cmd, int) override {
    calls.push_back({a.reg_addr_start, a.reg_data_width, cmd});
    return answer(calls.back());
  }
  int readChangeWriteCommDat(const VModeSetReg&, int, int) override { return 0; }

  // Start and command together tell a packet's first request (4 read, 5 write) from its later
  // polls (6 read, 7 write).
  int countCalls(uint32_t start, int cmd) const {
    int n = 0;
    for (const Call& c : calls) n += c.start == start && c.cmd == cmd;
    return n;
  }
};

std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

class ComObjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedStation_ = local_ip_info.station;
    local_ip_info.station = kOwn;
    savedLinks_ = glob_com_info;
    savedPortMax_ = PORT_MAX;
    std::memset(&link_, 0, sizeof link_);
    link_.link_id = 1;
    link_.driver_no = 5;
    link_.max_words = 100;  // 2 x 100 / width 2: 100 words per packet
    link_.max_bits = 64;
    // The global now points into this fixture, so TearDown must restore it before the object is
    // destroyed.
    glob_com_info = &link_;
    PORT_MAX = 1;
    sleeps.clear();
    setPanelSleepHook(recordSleep);
    initComObjs();
  }
  void TearDown() override {
    // The hook outlives the test: left installed, it would point to a destroyed fake_.
    VComObj::setTestLinkObj(nullptr);
    VSerialObj::Instance()->setDeviceOpen(false);
    VLwObj::mode = 0;
    setPanelSleepHook(nullptr);
    glob_com_info = savedLinks_;
    PORT_MAX = savedPortMax_;
    local_ip_info.station = savedStation_;
  }

  VComInfo link_;
  ScriptedLink fake_;

 private:
  int16_t savedStation_ = 0;
  VComInfo* savedLinks_ = nullptr;
  int savedPortMax_ = 0;
};

TEST_F(ComObjTest, DispatchTable) {
  struct Row {
    uint8_t area;
    bool own;
    uint32_t start;
    int mode;
    bool serialOpen;
    VComObj* expect;
  };
  VComObj* lw = VLwObj::Instance();
  VComObj* rw = VRwObj::Instance();
  VComObj* rwi = VRwiObj::Instance();
  VComObj* sock = VSocketObj::Instance();
  VComObj* serial = VSerialObj::Instance();
  // Neighbouring rows pin the limits: for another station 8999 goes to the socket and 9000 stays
  // local, and in area 249 the limit is 144000 = 9000 x 16. Mode 16 moves the area 0 address to
  // the offline object but not area 253. With mode 0, an open serial device takes area 0 of the
  // other station, not of the own one.
  const Row rows[] = {
      {255, true, 100, 0, false, lw},
      {255, false, 8999, 0, false, sock},
      {255, false, 9000, 0, false, lw},
      {249, false, 143999, 0, false, sock},
      {249, false, 144000, 0, false, lw},
      {254, true, 5, 0, false, lw},
      {254, false, 8999, 0, false, sock},
      {254, false, 9000, 0, false, lw},
      {253, true, 0, 0, false, rw},
      {252, true, 7, 0, false, rw},
      {253, false, 0, 0, false, sock},
      {251, true, 0, 0, false, rwi},
      {250, true, 0, 0, false, rwi},
      {235, true, 0, 0, false, rwi},
      {247, false, 0, 0, false, VErwObj::Instance()},
      {243, false, 0, 0, false, VErwiObj::Instance()},
      {242, false, 0, 0, false, VFrwObj::Instance()},
      {239, true, 0, 0, false, VFrwiObj::Instance()},
      {0, true, 0, 0, false, sock},
      {0, true, 0, 16, false, VOffLineObj::Instance()},
      {253, true, 0, 16, false, rw},
      {0, true, 0, 50, false, serial},
      {0, true, 0, 51, false, VUsbObj::Instance()},
      {0, false, 0, 0, true, serial},
      {0, true, 0, 0, true, sock},
      {255, false, 100, 32, true, serial},
  };
  for (const Row& r : rows) {
    VLwObj::mode = r.mode;
    VSerialObj::Instance()->setDeviceOpen(r.serialOpen);
    EXPECT_EQ(VComObj::TheComObj(addr(r.own ? kOwn : kOther, r.area, r.start)), r.expect)
        << "area " << int{r.area} << " own " << r.own << " start " << r.start << " mode " << r.mode;
  }
}

// Addresses served inside the panel must keep their object even while the fake is installed; only
// those bound for a link are redirected.
TEST_F(ComObjTest, TestHookTakesOnlyLinkAddresses) {
  VComObj::setTestLinkObj(&fake_);
  EXPECT_EQ(VComObj::TheComObj(addr(kOwn, 0, 0)), &fake_);
  EXPECT_EQ(VComObj::TheComObj(addr(kOther, 255, 8999)), &fake_);
  EXPECT_EQ(VComObj::TheComObj(addr(kOther, 255, 9000)), VLwObj::Instance());
  EXPECT_EQ(VComObj::TheComObj(addr(kOther, 246, 0)), VErwObj::Instance());
}

TEST_F(ComObjTest, DividedReadPendingThenDone) {
  VComObj::setTestLinkObj(&fake_);
  // The second packet is pending in the first pass and in round 1.
  int asked1100 = 0;
  // For 1100 the first request (command 4) and the first poll answer 2, and the second poll
  // answers 1; the other packets are done at once.
  fake_.answer = [&asked1100](const ScriptedLink::Call& c) {
    if (c.start != 1100) return 1;
    return ++asked1100 <= 2 ? 2 : 1;
  };
  std::vector<unsigned char> buf(500);
  EXPECT_EQ(VComObj::recvDataDividePacks(addr(kOwn, 0, 1000, 250), buf.data(), 0), 1);
  ASSERT_EQ(fake_.calls.size(), 5u);
  // 250 words at 100 per packet give 100 + 100 + 50. The first pass asks for all three, and later
  // rounds poll just the pending one.
  const ScriptedLink::Call expect[] = {{1000, 100, 4}, {1100, 100, 4}, {1200, 50, 4}, {1100, 100, 6}, {1100, 100, 6}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(fake_.calls[i].start, expect[i].start) << i;
    EXPECT_EQ(fake_.calls[i].count, expect[i].count) << i;
    EXPECT_EQ(fake_.calls[i].cmd, expect[i].cmd) << i;
  }
  // Success in round 3, the first with nothing pending: three 1 ms sleeps.
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1, 1, 1}));
  for (int i = 0; i < 250; ++i) ASSERT_EQ(vbytes::loadU16Le(buf.data() + 2 * i), 1000 + i) << i;
}

TEST_F(ComObjTest, DividedReadFailures) {
  VComObj::setTestLinkObj(&fake_);
  std::vector<unsigned char> buf(500);
  // An entry that is neither done nor pending ends the read.
  fake_.answer = [](const ScriptedLink::Call& c) { return c.start == 1000 ? 0 : 1; };
  EXPECT_EQ(VComObj::recvDataDividePacks(addr(kOwn, 0, 1000, 250), buf.data(), 0), 0);
  // The failure of the first packet does not cut the first pass short: all three are requested,
  // and no poll follows.
  EXPECT_EQ(fake_.calls.size(), 3u);

  // A packet that stays pending runs out of rounds: (2 full + 16) / 16 * 40.
  fake_.calls.clear();
  sleeps.clear();
  fake_.answer = [](const ScriptedLink::Call& c) { return c.start == 1200 ? 2 : 1; };
  EXPECT_EQ(VComObj::recvDataDividePacks(addr(kOwn, 0, 1000, 250), buf.data(), 0), 0);
  // The division is an integer one: 18 / 16 = 1, times 40 gives 40 rounds, each with one poll and
  // one sleep.
  EXPECT_EQ(fake_.countCalls(1200, 6), 40);
  EXPECT_EQ(sleeps.size(), 40u);

  // A transport failure in the poll ends it as well.
  fake_.calls.clear();
  fake_.answer = [](const ScriptedLink::Call& c) { return c.cmd == 6 ? 4 : (c.start == 1100 ? 2 : 1); };
  EXPECT_EQ(VComObj::recvDataDividePacks(addr(kOwn, 0, 1000, 250), buf.data(), 0), 0);
  EXPECT_EQ(fake_.calls.size(), 4u);

  EXPECT_EQ(VComObj::recvDataDividePacks(addr(kOwn, 0, 1000, 0), buf.data(), 0), 0);
}

TEST_F(ComObjTest, DividedBitsStayWholeBytes) {
  VComObj::setTestLinkObj(&fake_);
  link_.max_bits = 12;  // rounded up to 16 by the link rule
  std::vector<unsigned char> buf(8);
  // 40 bits cut at 16 give 16 + 16 + 8, so each packet starts on a whole byte of the buffer.
  EXPECT_EQ(VComObj::recvDataDividePacks(addr(kOwn, 0, 0, 40, 0), buf.data(), 0), 1);
  ASSERT_EQ(fake_.calls.size(), 3u);
  EXPECT_EQ(fake_.calls[1].start, 16u);
  EXPECT_EQ(fake_.calls[2].count, 8);
  // A bit limit of 0 gives one element per packet; bits are still cut in bytes.
  fake_.calls.clear();
  link_.max_bits = 0;
  // 20 bits become 8 + 8 + 4; packets of a single bit would start inside a byte.
  EXPECT_EQ(VComObj::recvDataDividePacks(addr(kOwn, 0, 0, 20, 0), buf.data(), 0), 1);
  ASSERT_EQ(fake_.calls.size(), 3u);
  EXPECT_EQ(fake_.calls[1].start, 8u);
  EXPECT_EQ(fake_.calls[2].count, 4);
}

TEST_F(ComObjTest, DividedWrite) {
  VComObj::setTestLinkObj(&fake_);
  std::vector<unsigned char> data(500);
  int asked = 0;
  // The counter sees requests for 1200 alone, because && skips the increment for other starts: the
  // first request is pending, its poll is done.
  fake_.answer = [&asked](const ScriptedLink::Call& c) { return c.start == 1200 && ++asked == 1 ? 3 : 1; };
  EXPECT_EQ(VComObj::sendDataDividePacks(addr(kOwn, 0, 1000, 250), data.data(), 0), 1);
  EXPECT_EQ(fake_.countCalls(1200, 5), 1);
  EXPECT_EQ(fake_.countCalls(1200, 7), 1);

  fake_.calls.clear();
  fake_.answer = [](const ScriptedLink::Call&) { return 3; };
  EXPECT_EQ(VComObj::sendDataDividePacks(addr(kOwn, 0, 1000, 250), data.data(), 0), 0);
  // A write that stays pending gets 20 rounds, where the read of the same size got 40.
  EXPECT_EQ(fake_.countCalls(1000, 7), 20);

  fake_.calls.clear();
  fake_.answer = [](const ScriptedLink::Call& c) { return c.cmd == 7 ? 2 : 3; };  // 2 is no write answer
  EXPECT_EQ(VComObj::sendDataDividePacks(addr(kOwn, 0, 1000, 250), data.data(), 0), 0);
  EXPECT_EQ(fake_.countCalls(1000, 7), 1);
}

TEST_F(ComObjTest, SinglePacketPolls) {
  VComObj::setTestLinkObj(&fake_);
  unsigned char buf[2];
  fake_.answer = [](const ScriptedLink::Call&) { return 2; };
  EXPECT_EQ(VComObj::finishRecvPackData(addr(kOwn, 0, 5), buf, 0), 0);
  EXPECT_EQ(fake_.calls.size(), 41u);
  EXPECT_EQ(fake_.countCalls(5, 6), 40);
  EXPECT_EQ(sleeps.size(), 40u);

  // A transport failure is asked again as well.
  fake_.calls.clear();
  // The request is logged before this runs, so the size counts it too: requests 1 and 2 fail and
  // the third succeeds. The divided read above gives up on the same code in its poll.
  fake_.answer = [this](const ScriptedLink::Call&) { return fake_.calls.size() < 3 ? 4 : 1; };
  EXPECT_EQ(VComObj::finishRecvPackData(addr(kOwn, 0, 5), buf, 0), 1);
  EXPECT_EQ(fake_.calls.size(), 3u);

  fake_.calls.clear();
  fake_.answer = [](const ScriptedLink::Call&) { return 3; };
  EXPECT_EQ(VComObj::finishSendPackData(addr(kOwn, 0, 5), buf, 0), 0);
  EXPECT_EQ(fake_.calls.size(), 21u);

  fake_.calls.clear();
  fake_.answer = [](const ScriptedLink::Call& c) { return c.cmd == 5 ? 3 : 0; };
  EXPECT_EQ(VComObj::finishSendPackData(addr(kOwn, 0, 5), buf, 0), 0);
  // A poll answer of 0 is final, so nothing follows the first poll.
  EXPECT_EQ(fake_.calls.size(), 2u);
}

TEST_F(ComObjTest, MacroEntriesNeverReachALink) {
  VComObj::setTestLinkObj(&fake_);
  unsigned char buf[4] = {};
  EXPECT_EQ(VInComObj::LocalRead(0, 2, 100, 1, buf, 0), 0);
  EXPECT_EQ(VInComObj::LocalWrite(17, 2, 100, 1, buf, 0), 0);
  // 256 would become area 0 if cut to 8 bits, and the count 40000 below would turn negative in 16
  // bits, so both have to be refused as given.
  EXPECT_EQ(VInComObj::LocalRead(256, 2, 100, 1, buf, 0), 0);
  EXPECT_EQ(VInComObj::LocalRead(255, 2, 100, 40000, buf, 0), 0);
  EXPECT_TRUE(fake_.calls.empty());
}

TEST(ModeSetReg, KindsTable) {
  struct Row {
    int32_t kind, step, limit, lower, direction;
    int v, expect;
  };
  // Kinds 0 and 7 store step, and kind 1 flips the lowest bit. Kind 2 adds up to limit and goes
  // from there to 0; kind 3 subtracts down to limit. Kind 4 swings between the bounds: 8 + 4 is
  // held at 10, 2 - 4 at 0. Kinds 5 and 6 count up and down and jump to the opposite bound (5 to
  // 2, 2 to 5). Kind 8 adds and stays at limit. Kinds 99 and 256 leave the value alone.
  const Row rows[] = {
      {0, 42, 0, 0, 0, 7, 42},
      {7, 42, 0, 0, 0, 7, 42},
      {1, 0, 0, 0, 0, 0, 1},
      {1, 0, 0, 0, 0, 3, 2},
      {2, 5, 20, 0, 0, 15, 20},
      {2, 5, 20, 0, 0, 20, 0},
      {3, 5, 3, 0, 0, 10, 5},
      {3, 5, 3, 0, 0, 5, 3},
      {4, 4, 10, 0, 1, 8, 10},
      {4, 4, 10, 0, 0, 10, 6},
      {4, 4, 10, 0, 0, 2, 0},
      {4, 4, 10, 0, 1, 2, 6},
      {5, 1, 5, 2, 0, 5, 2},
      {5, 1, 5, 2, 0, 4, 5},
      {6, 1, 5, 2, 0, 2, 5},
      {6, 1, 5, 2, 0, 3, 2},
      {8, 3, 10, 0, 0, 9, 10},
      {8, 3, 10, 0, 0, 5, 8},
      {256, 1, 0, 0, 0, 9, 9},
      {99, 1, 0, 0, 0, 9, 9},
      // No overflow near the 32-bit ends.
      {2, 1, INT32_MAX, 0, 0, INT32_MAX, 0},
      {3, 1, INT32_MIN, 0, 0, INT32_MIN, INT32_MIN},
      {8, 10, INT32_MAX, 0, 0, INT32_MAX - 3, INT32_MAX},
  };
  for (const Row& r : rows) {
    VModeSetReg m;
    m.kind = r.kind;
    m.step = r.step;
    m.limit = r.limit;
    m.lowerBound = r.lower;
    m.direction = r.direction;
    EXPECT_EQ(m.modifyModeSetData(r.v), r.expect) << "kind " << r.kind << " v " << r.v;
  }
}

// Starts at a value that is no direction, so a sink that is never called fails the test.
int lastDirection = -1;
void* lastOwner = nullptr;

TEST(ModeSetReg, SwingHandsItsDirectionToTheOwner) {
  VModeSetReg::setDirectionSink([](void* owner, int d) {
    lastOwner = owner;
    lastDirection = d;
  });
  int timer = 0;
  VModeSetReg m;
  m.kind = 4;
  m.step = 4;
  m.limit = 10;
  m.lowerBound = 0;
  m.direction = 1;
  m.owner = &timer;
  // 8 + 4 passes the limit, so the value is held at 10 and the sink is given 0, the way down.
  EXPECT_EQ(m.modifyModeSetData(8), 10);
  EXPECT_EQ(lastDirection, 0);
  EXPECT_EQ(lastOwner, &timer);
  m.direction = lastDirection;
  EXPECT_EQ(m.modifyModeSetData(10), 6);
  EXPECT_EQ(lastDirection, 0);
  // The sink is static and would otherwise stay set for later tests.
  VModeSetReg::setDirectionSink(nullptr);
}

TEST(ModeSetReg, WireForm) {
  VModeSetReg m;
  m.target = addr(kOther, 255, 0x01020304, 1);
  m.kind = 4;
  m.step = -2;
  m.limit = 300;
  m.lowerBound = -300;
  m.direction = 1;
  // A non-null owner is needed here to show that the pointer does not travel: fromWire gives back
  // a null one.
  m.owner = &m;
  unsigned char w[VModeSetReg::kWireBytes];
  m.toWire(w);
  EXPECT_EQ(w[0], kOther);
  EXPECT_EQ(vbytes::loadU32Le(w + 8), 0x01020304u);
  EXPECT_EQ(vbytes::loadI32Le(w + 16), 4);
  EXPECT_EQ(vbytes::loadI32Le(w + 20), -2);
  EXPECT_EQ(vbytes::loadI32Le(w + 28), -300);
  EXPECT_EQ(vbytes::loadI32Le(w + 32), 1);
  const VModeSetReg r = VModeSetReg::fromWire(w);
  EXPECT_EQ(r.target, m.target);
  EXPECT_EQ(r.limit, 300);
  EXPECT_EQ(r.owner, nullptr);
}

}  // namespace
