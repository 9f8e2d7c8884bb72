// Block reads against a scripted communication server on loopback: the
// packets, the items' life, the masks and hostile answers, driven pass by
// pass, and the poller thread beside a main loop that must not wait.
#include "core/link/VComBase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "core/base/VErrInfoTable.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VTimer.h"
#include "core/heap/VHashFrm.h"
#include "core/link/VIpMapTable.h"
#include "core/link/VSerialObj.h"
#include "core/link/VSocketObj.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "testkit/FakeGate.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using testkit::Bytes;
using testkit::FakeGate;
using testkit::GateAnswer;
using testkit::GateRule;

// Not 1: the panel mask of link 1 also takes station 1 off on connect.
constexpr uint8_t kOwn = 3, kRemote = 2;
constexpr int kOwner = 7;

VRegAddr word(uint8_t station, uint32_t start, uint8_t link = 0) { return linktest::plcWord(station, start, 1, link); }

std::vector<VRegAddr> words(uint8_t station, int n, uint8_t link = 0) {
  std::vector<VRegAddr> v;
  for (int i = 0; i < n; ++i) v.push_back(word(station, static_cast<uint32_t>(100 + i), link));
  return v;
}

using linktest::loopbackStation;

// A window buffer: per address a status byte and two data bytes.
struct Window {
  explicit Window(int n) : bytes(static_cast<size_t>(3 * n), 0xCC) {}
  int status(int i) const { return bytes[3 * static_cast<size_t>(i)]; }
  int value(int i) const { return vbytes::loadU16Le(bytes.data() + 3 * i + 1); }
  bool untouched() const {
    for (uint8_t b : bytes)
      if (b != 0xCC) return false;
    return true;
  }
  std::vector<uint8_t> bytes;
};

class BlockReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(linktest::startGateLinks(seg_, kOwn, gate_, &prevSleep_));
    const auto port = static_cast<uint16_t>(gate_.port());
    stations_ = {loopbackStation(kOwn, port), loopbackStation(kRemote, port)};
    loadStations();
  }
  void TearDown() override {
    VComBase::stopBlockComThread();
    linktest::releaseGateLinks(gate_, prevSleep_);
    VLwObj::mode = 0;
    VExComObj::PlcMask.clear();
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
  }
  void loadStations() {
    pIpMapRecords = stations_.data();
    map_tab_len = static_cast<int>(stations_.size());
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  static int read(const std::vector<VRegAddr>& a, Window& w, int owner = kOwner) {
    return VSocketObj::Instance()->recvBlockCommDat(a.data(), static_cast<int>(a.size()), w.bytes.data(), owner);
  }
  void setValues(const std::vector<VRegAddr>& a) {
    for (size_t i = 0; i < a.size(); ++i) {
      unsigned char v[2];
      vbytes::storeU16Le(v, static_cast<uint16_t>(1000 + i));
      gate_.setRegister(a[i], v);
    }
  }
  std::vector<int> commands() const {
    std::vector<int> c;
    for (const auto& f : gate_.frames()) c.push_back(f.command());
    return c;
  }
  void answer19(const Bytes& body, int times = -1) {
    GateRule r;
    r.match.commands = {19};
    r.answer.kind = GateAnswer::kBody;
    r.answer.body = body;
    r.times = times;
    gate_.addRule(r);
  }

  std::vector<uint8_t> seg_;
  FakeGate gate_;
  std::vector<VIpMapRecord> stations_;
  PanelSleepFn prevSleep_ = nullptr;
};

// 1 when the PLC record of a shows the counts that kind 4 (or 1) leaves after
// a no-response and a pending were counted; kinds 0, 2, 3 leave others.
bool clearedAsMasked(const VRegAddr& a) {
  const VPLCErrInfo* r = VPLCErrInfo::seekPlcInfo(&a);
  return r && r->pendingCount() == 0 && r->noResponseCount() == 0 && r->errorCount() == 0;
}

TEST_F(BlockReadTest, AddressesGoOutInPacketsOfTheStartMode) {
  // Over the wire for TCP: the server sees three polls of 240, 240 and 20.
  const auto a = words(kRemote, 500);
  Window w(500);
  EXPECT_EQ(read(a, w), 1);
  EXPECT_TRUE(w.untouched());
  VComBase::passOnce();  // registers (a remote station: no traffic)
  VComBase::passOnce();  // polls
  std::vector<int> counts;
  for (const auto& f : gate_.frames()) {
    EXPECT_EQ(f.command(), 19);
    counts.push_back(f.addressCount());
  }
  EXPECT_EQ(counts, (std::vector<int>{240, 240, 20}));
  VRegAddr first{};
  ASSERT_TRUE(gate_.frames()[1].address(0, &first));
  EXPECT_EQ(first.reg_addr_start, 340u);

  struct Case {
    int mode;
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {50, {64, 64, 64, 64, 64, 64, 64, 52}},
      {51, {192, 192, 116}},
  };
  for (const Case& c : cases) {
    VComBase::releaseAllItems();
    VLwObj::mode = c.mode;
    read(a, w, 9);
    std::vector<int> sizes;
    for (int k = 0; VComBase* it = VComBase::FindItem(9, k, kRemote); ++k) sizes.push_back(it->addrCount());
    EXPECT_EQ(sizes, c.sizes) << "mode " << c.mode;
  }
}

TEST_F(BlockReadTest, ItemsTakeTheLinkOfTheMethod) {
  const auto a = words(kRemote, 2);
  unsigned char req[VLinkFrame::kBufBytes];
  const int len = static_cast<int>(VLinkFrame::buildAddrList(19, a.data(), 2, req, sizeof req));
  VComBase* tcp = VComBase::AddItem(req, len, 1, 0, kRemote, 0);
  VComBase* serial = VComBase::AddItem(req, len, 1, 1, kRemote, 1);
  VComBase* usb = VComBase::AddItem(req, len, 1, 2, kRemote, 2);
  ASSERT_TRUE(tcp && serial && usb);
  EXPECT_EQ(tcp->comObj(), VSocketObj::Instance());
  EXPECT_EQ(serial->comObj(), VSerialObj::Instance());
  EXPECT_EQ(usb->comObj(), VUsbObj::Instance());
  // A request that is no sound command-19 frame makes no item.
  req[len - 1] ^= 1;
  EXPECT_EQ(VComBase::AddItem(req, len, 1, 3, kRemote, 0), nullptr);
  EXPECT_EQ(VComBase::itemCount(), 3);
}

TEST_F(BlockReadTest, FirstCallLeavesTheBufferAndTheNextOneFillsIt) {
  const auto a = words(kOwn, 3);
  setValues(a);
  Window w(3);
  EXPECT_EQ(read(a, w), 1);
  EXPECT_TRUE(w.untouched());
  VComBase::passOnce();
  EXPECT_EQ(commands(), (std::vector<int>{1}));  // the own server registers them
  EXPECT_EQ(gate_.frames()[0].addressCount(), 3);
  EXPECT_EQ(read(a, w), 1);
  EXPECT_TRUE(w.untouched());  // registered, not polled yet
  VComBase::passOnce();
  ASSERT_TRUE(gate_.waitFrames(2, 2000));
  EXPECT_EQ(commands(), (std::vector<int>{1, 19}));
  EXPECT_EQ(read(a, w), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.status(i), 1);
    EXPECT_EQ(w.value(i), 1000 + i);
  }
}

TEST_F(BlockReadTest, AnotherStationsItemIsPolledButNeverRegistered) {
  const auto a = words(kRemote, 2);
  Window w(2);
  read(a, w);
  for (int i = 0; i < 3; ++i) VComBase::passOnce();
  EXPECT_EQ(commands(), (std::vector<int>{19, 19}));
  // Ageing sends no command 2 either.
  timer_info.store(timer_info.load() + 31);
  VComBase::passOnce();
  EXPECT_EQ(commands(), (std::vector<int>{19, 19}));
  EXPECT_EQ(VComBase::itemCount(), 0);
}

TEST_F(BlockReadTest, ItemNotAskedForIn31TicksIsUnregisteredAndDeleted) {
  const auto a = words(kOwn, 4);
  Window w(4);
  read(a, w);
  VComBase::passOnce();
  VComBase::passOnce();
  ASSERT_EQ(commands(), (std::vector<int>{1, 19}));
  timer_info.store(timer_info.load() + 30);
  VComBase::passOnce();  // 30 ticks: still live, polled again
  EXPECT_EQ(commands(), (std::vector<int>{1, 19, 19}));
  timer_info.store(timer_info.load() + 1);
  EXPECT_EQ(VComBase::FindItem(kOwner, 0, kOwn), nullptr);
  VComBase::passOnce();
  ASSERT_EQ(commands(), (std::vector<int>{1, 19, 19, 2}));
  EXPECT_EQ(gate_.frames()[3].addressCount(), 4);  // the full list
  EXPECT_EQ(VComBase::itemCount(), 0);
  // A later call starts over with a new item.
  EXPECT_EQ(read(a, w), 1);
  EXPECT_EQ(VComBase::itemCount(), 1);
  VComBase::passOnce();
  EXPECT_EQ(commands().back(), 1);
}

TEST_F(BlockReadTest, CancelledItemsOfOwnerAndStationGo) {
  const auto own = words(kOwn, 2), remote = words(kRemote, 2);
  Window w(2);
  read(own, w);
  read(remote, w);
  read(own, w, kOwner + 1);
  VComBase::passOnce();
  VComBase::CancelItem(kOwner, kOwn);
  VComBase::passOnce();
  EXPECT_EQ(VComBase::itemCount(), 2);
  EXPECT_EQ(VComBase::FindItem(kOwner, 0, kOwn), nullptr);
  EXPECT_NE(VComBase::FindItem(kOwner, 0, kRemote), nullptr);
  EXPECT_NE(VComBase::FindItem(kOwner + 1, 0, kOwn), nullptr);
  EXPECT_EQ(commands(), (std::vector<int>{1, 1, 2, 19, 19}));
}

TEST_F(BlockReadTest, MaskedLinkReadsStatusZeroWithKindFour) {
  // Link-1 addresses among link-0 ones; the panel mask of link 1 is set.
  std::vector<VRegAddr> a = {word(kOwn, 10, 0), word(kOwn, 11, 1), word(kOwn, 12, 0), word(kOwn, 13, 1)};
  a[1].plc_id = a[3].plc_id = 5;  // a PLC record of their own
  setValues(a);
  VExComObj::PlcMask.setBit(VPlcMask::kHmi, 1, true);
  Window w(4);
  read(a, w);
  VComBase::passOnce();
  VComBase::passOnce();
  auto f = gate_.frames();
  ASSERT_EQ(f.size(), 2u);
  for (const auto& fr : f) {
    ASSERT_EQ(fr.addressCount(), 2);  // the masked ones never go out
    VRegAddr x{};
    fr.address(1, &x);
    EXPECT_EQ(x.reg_addr_start, 12u);
  }
  VPLCErrInfo::statPLCError(&a[1], VPLCErrInfo::kNoResponse);
  VPLCErrInfo::statPLCError(&a[1], VPLCErrInfo::kPending);
  EXPECT_EQ(read(a, w), 0);  // the last address is a masked one
  EXPECT_EQ(w.status(0), 1);
  EXPECT_EQ(w.value(0), 1000);
  EXPECT_EQ(w.status(1), 0);
  EXPECT_EQ(w.status(2), 1);
  EXPECT_EQ(w.value(2), 1002);
  EXPECT_EQ(w.status(3), 0);
  EXPECT_TRUE(clearedAsMasked(a[1]));

  // Everything masked: nothing goes out at all, and all read status 0.
  VExComObj::PlcMask.setBit(VPlcMask::kHmi, 0, true);
  gate_.clearFrames();
  Window all(4);
  VComBase::passOnce();
  EXPECT_TRUE(gate_.frames().empty());
  EXPECT_EQ(read(a, all), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all.status(i), 0);
}

// Command-19 bodies of two records (after the command byte).
Bytes body(std::initializer_list<uint8_t> b) { return Bytes(b); }

TEST_F(BlockReadTest, HostileAnswersGiveZeroAndLeaveTheWindow) {
  struct Case {
    const char* what;
    Bytes body;
  };
  // A sound answer for two word addresses: count 2, offsets 6 and 11,
  // {1, 2, 0, lo, hi} twice.
  const Case cases[] = {
      {"offset past the end", body({2, 6, 0, 0xF0, 0x1F, 1, 2, 0, 1, 0, 1, 2, 0, 2, 0})},
      {"offset into the table", body({2, 2, 0, 11, 0, 1, 2, 0, 1, 0, 1, 2, 0, 2, 0})},
      {"record longer than the frame", body({2, 6, 0, 11, 0, 1, 2, 0, 1, 0, 1, 0xFF, 0x7F, 2, 0})},
      {"data length other than the address's", body({2, 6, 0, 11, 0, 1, 1, 0, 1, 1, 1, 2, 0, 2, 0})},
      {"offset table beyond the frame", body({2, 6, 0})},
      {"record head cut off", body({2, 6, 0, 7, 0, 1, 2})},
  };
  const auto a = words(kRemote, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VComBase::releaseAllItems();
    gate_.clearRules();
    answer19(c.body);
    Window w(2);
    read(a, w);
    VComBase::passOnce();
    VComBase::passOnce();
    EXPECT_EQ(read(a, w), 0);
    EXPECT_TRUE(w.untouched());
    // The thread resets the connection before its next poll.
    const int conns = gate_.connections();
    VComBase::passOnce();
    EXPECT_TRUE(gate_.waitConnections(conns + 1, 2000));
  }
}

TEST_F(BlockReadTest, HostileAnswersToTheSelectedRequestGiveZero) {
  // One address masked: the answer is rebuilt from the selected one.
  std::vector<VRegAddr> a = {word(kRemote, 10, 0), word(kRemote, 11, 1), word(kRemote, 12, 0)};
  VExComObj::PlcMask.setBit(VPlcMask::kHmi, 1, true);
  const Bytes sound = body({2, 6, 0, 11, 0, 1, 2, 0, 1, 0, 1, 2, 0, 2, 0});
  const Bytes hostile[] = {
      body({2, 6, 0, 0xFF, 0xFF, 1, 2, 0, 1, 0, 1, 2, 0, 2, 0}),
      body({2, 6, 0, 11, 0, 1, 2, 0, 1, 0, 1, 0xF0, 0x1F, 2, 0}),
      body({2, 0xFF}),
  };
  {
    answer19(sound, 1);
    Window w(3);
    read(a, w);
    VComBase::passOnce();
    VComBase::passOnce();
    EXPECT_EQ(read(a, w), 1);
    EXPECT_EQ(w.value(0), 1);
    EXPECT_EQ(w.status(1), 0);
    EXPECT_EQ(w.value(2), 2);
  }
  for (const Bytes& h : hostile) {
    gate_.clearRules();
    answer19(h);
    Window w(3);
    VComBase::passOnce();
    EXPECT_EQ(read(a, w), 0);
    EXPECT_TRUE(w.untouched());
  }
}

TEST_F(BlockReadTest, AnswerOfNeitherCountIsNotTakenAgain) {
  const auto a = words(kRemote, 2);
  answer19(body({2, 6, 0, 11, 0, 1, 2, 0, 7, 0, 1, 2, 0, 8, 0}), 1);
  answer19(body({1, 4, 0, 1, 2, 0, 9, 0}));
  Window w(2);
  read(a, w);
  VComBase::passOnce();
  VComBase::passOnce();
  EXPECT_EQ(read(a, w), 1);
  EXPECT_EQ(w.value(1), 8);
  Window again(2);
  VComBase::passOnce();  // the count-1 answer
  EXPECT_EQ(read(a, again), 1);
  EXPECT_TRUE(again.untouched());
}

TEST_F(BlockReadTest, PendingAndCodesReadAsTheirStatus) {
  std::vector<VRegAddr> a = words(kRemote, 3);
  // {0, 1} pending, {0, 3} failed, data.
  answer19(body({3, 8, 0, 10, 0, 12, 0, 0, 1, 0, 3, 1, 2, 0, 5, 0}));
  Window w(3);
  read(a, w);
  VComBase::passOnce();
  VComBase::passOnce();
  EXPECT_EQ(read(a, w), 1);
  EXPECT_EQ(w.status(0), 2);
  EXPECT_EQ(w.status(1), 0);
  EXPECT_EQ(w.status(2), 1);
  EXPECT_EQ(w.value(2), 5);
  EXPECT_EQ(w.bytes[1], 0xCC);  // no data behind a code
}

// A command-19 body of these records, offsets counted as the server does.
Bytes blockBody(const std::vector<Bytes>& records) {
  Bytes b = {static_cast<uint8_t>(records.size())};
  size_t at = 2 + 2 * records.size();
  for (const Bytes& r : records) {
    b.push_back(static_cast<uint8_t>(at));
    b.push_back(static_cast<uint8_t>(at >> 8));
    at += r.size();
  }
  for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
  return b;
}

// A data record {1, field, data}.
Bytes dataRecord(uint16_t field, Bytes data) {
  data.insert(data.begin(), {1, static_cast<uint8_t>(field), static_cast<uint8_t>(field >> 8)});
  return data;
}

// Window bytes of addresses a before any answer: 0xCC.
size_t windowBytes(const std::vector<VRegAddr>& a) {
  size_t n = 0;
  for (const VRegAddr& x : a) n += 1 + static_cast<size_t>(x.getBytes());
  return n;
}

TEST_F(BlockReadTest, RecordsLongerThanTheAddressGiveTheirFirstBytes) {
  VRegAddr md3 = word(kRemote, 3);  // a double word addressed in bytes
  md3.addr_unit = 1;
  md3.reg_type = 4;
  md3.reg_id = 4;
  VRegAddr coils = word(kRemote, 0);  // coils of a Modbus link: bit count, then whole words
  coils.addr_unit = 0;
  coils.reg_type = 0;
  coils.reg_id = 5;
  coils.reg_data_width = 8;
  VRegAddr inputs = coils;
  inputs.reg_id = 6;
  inputs.reg_addr_start = 10;
  inputs.reg_data_width = 20;  // bits 10..29: two words
  const VRegAddr healthy = word(kRemote, 100), masked = word(kRemote, 101, 1);
  const Bytes dw = dataRecord(8, {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD});
  const Bytes hw = dataRecord(2, {0x39, 0x05});
  struct Case {
    const char* what;
    std::vector<VRegAddr> a;
    std::vector<Bytes> records;  // of the addresses that go out
    int result;
    Bytes window;  // empty: untouched
  } cases[] = {
      {"unaligned double word beside a healthy word",
       {md3, healthy},
       {dw, hw},
       1,
       {1, 0x78, 0x56, 0x34, 0x12, 1, 0x39, 0x05}},
      {"coil block of 8 bits behind a word",
       {healthy, coils},
       {hw, dataRecord(8, {0xA5, 0})},
       1,
       {1, 0x39, 0x05, 1, 0xA5}},
      {"20 inputs from bit 10", {inputs}, {dataRecord(20, {0x01, 0x02, 0x0C, 0})}, 1, {1, 0x01, 0x02, 0x0C}},
      {"coil block behind a masked word", {masked, coils}, {dataRecord(8, {0x5A, 0})}, 1, {0, 0xCC, 0xCC, 1, 0x5A}},
      {"double word of three bytes", {md3, healthy}, {dataRecord(3, {1, 2, 3}), hw}, 0, {}},
  };
  VExComObj::PlcMask.setBit(VPlcMask::kHmi, 1, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VComBase::releaseAllItems();
    gate_.clearRules();
    answer19(blockBody(c.records));
    std::vector<uint8_t> w(windowBytes(c.a), 0xCC);
    auto readIt = [&] {
      return VSocketObj::Instance()->recvBlockCommDat(c.a.data(), static_cast<int>(c.a.size()), w.data(), kOwner);
    };
    readIt();
    VComBase::passOnce();
    VComBase::passOnce();
    EXPECT_EQ(readIt(), c.result);
    EXPECT_EQ(w, c.window.empty() ? std::vector<uint8_t>(w.size(), 0xCC) : c.window);
  }
}

TEST_F(BlockReadTest, RefusedRegistrationIsPolledAndRetriedAtItsOwnPace) {
  const auto a = words(kOwn, 3);
  setValues(a);
  GateRule refuse;
  refuse.match.commands = {1};
  refuse.answer.kind = GateAnswer::kRefuse;
  gate_.addRule(refuse);
  Window w(3);
  read(a, w);
  VComBase::passOnce();
  ASSERT_EQ(commands(), (std::vector<int>{1}));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kBufferFull));
  // The packet lives on: what the server answers is polled and shown.
  for (int i = 0; i < VComBase::kRegisterRetryPasses - 1; ++i) VComBase::passOnce();
  EXPECT_EQ(read(a, w), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.status(i), 1);
    EXPECT_EQ(w.value(i), 1000 + i);
  }
  std::vector<int> expect = {1};
  expect.insert(expect.end(), VComBase::kRegisterRetryPasses - 1, 19);
  EXPECT_EQ(commands(), expect);
  // Registration again on the tenth pass, refused again.
  VComBase::passOnce();
  expect.push_back(1);
  EXPECT_EQ(commands(), expect);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kBufferFull));
  // Room on the server: the next try is accepted and the status clears.
  gate_.clearRules();
  for (int i = 0; i < VComBase::kRegisterRetryPasses; ++i) VComBase::passOnce();
  expect.insert(expect.end(), VComBase::kRegisterRetryPasses - 1, 19);
  expect.push_back(1);
  EXPECT_EQ(commands(), expect);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kBufferFull));
  VComBase::passOnce();
  EXPECT_EQ(commands().back(), 19);
  // What the server took is given back when the window goes.
  timer_info.store(timer_info.load() + 31);
  VComBase::passOnce();
  EXPECT_EQ(commands().back(), 2);
}

TEST_F(BlockReadTest, PacketsEndWhereTheAnswerWouldPassTheServersBuffer) {
  // 240 texts of 8 words: 2 + 3 + 16 answer bytes each besides the 13 of the
  // frame, so 194 fit in 4096 bytes (4087) and 195 would not (4108).
  std::vector<VRegAddr> a;
  for (int i = 0; i < 240; ++i) {
    a.push_back(linktest::plcWord(kRemote, 8 * static_cast<uint32_t>(i), 8, 0));
    unsigned char v[16] = {};
    vbytes::storeU16Le(v, static_cast<uint16_t>(i));
    vbytes::storeU16Le(v + 14, static_cast<uint16_t>(1000 + i));
    gate_.setRegister(a.back(), v);
  }
  std::vector<uint8_t> w(240 * 17, 0xCC);
  auto readAll = [&] { return VSocketObj::Instance()->recvBlockCommDat(a.data(), 240, w.data(), kOwner); };
  readAll();
  VComBase::passOnce();
  VComBase::passOnce();
  std::vector<int> counts;
  for (const auto& f : gate_.frames()) counts.push_back(f.addressCount());
  EXPECT_EQ(counts, (std::vector<int>{194, 46}));
  EXPECT_EQ(readAll(), 1);
  for (int i = 0; i < 240; ++i) {
    ASSERT_EQ(w[17 * static_cast<size_t>(i)], 1) << i;
    EXPECT_EQ(vbytes::loadU16Le(&w[17 * static_cast<size_t>(i) + 1]), i);
    EXPECT_EQ(vbytes::loadU16Le(&w[17 * static_cast<size_t>(i) + 15]), 1000 + i);
  }
  // Byte-addressed double words at odd starts count their extra element.
  std::vector<VRegAddr> d(240, word(kRemote, 1));
  for (VRegAddr& x : d) {
    x.addr_unit = 1;
    x.reg_type = 4;
    x.reg_data_width = 36;  // 2 + 3 + 148 answer bytes each: 26 a packet
  }
  EXPECT_EQ(VComBase::packetLength(d.data(), 0, 240, 240), 26);
  EXPECT_EQ(VComBase::packetLength(d.data(), 216, 240, 240), 24);
  EXPECT_EQ(VComBase::packetLength(d.data(), 0, 240, 10), 10);
}

// --- the thread --------------------------------------------------------------

// Sockets in SYN_SENT towards 127.0.0.1:port, from the kernel's table.
int synSentTo(uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  int n = 0;
  char want[16];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    char local[64], remote[64];
    unsigned st = 0;
    if (std::sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote, &st) == 3 && st == 2 &&
        std::strcmp(remote, want) == 0)
      ++n;
  }
  return n;
}

TEST_F(BlockReadTest, MainLoopDoesNotWaitWhileTheThreadConnects) {
  const auto a = words(kRemote, 2);
  setValues(a);
  Window w(2);
  read(a, w);
  VComBase::passOnce();
  VComBase::passOnce();  // an answer waits in the item

  // A listener whose backlog is full: one connection waits unaccepted, and a
  // further one hangs in its handshake.
  const int lst = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(lst, 0), 0);
  socklen_t sl = sizeof sa;
  getsockname(lst, reinterpret_cast<sockaddr*>(&sa), &sl);
  const uint16_t port = ntohs(sa.sin_port);
  const int filler = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int rc = connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ASSERT_TRUE(rc == -1 && errno == EINPROGRESS) << "connect " << rc << ": " << std::strerror(errno);
    pollfd p{probe, POLLOUT, 0};
    ASSERT_EQ(poll(&p, 1, 300), 0) << "the backlog did not fill";
    close(probe);
  }
  ASSERT_EQ(synSentTo(port), 0);

  // The station moves to that listener (the poller is still stopped).
  stations_[1] = loopbackStation(kRemote, port);
  loadStations();
  setPanelSleepHook(prevSleep_);
  ASSERT_EQ(VComBase::startBlockComThread(), 1);
  // Bounded wait until the thread's connect hangs in the handshake.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // (A slow run may already hold the thread's next try beside the first.)
  while (synSentTo(port) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_GE(synSentTo(port), 1);

  EXPECT_EQ(read(a, w), 1);
  // Still connecting after the call returned: it did not wait for it.
  EXPECT_GE(synSentTo(port), 1);
  EXPECT_EQ(VIpMapTable::FindObj(kRemote)->connectFails(), 0);
  EXPECT_EQ(w.status(0), 1);
  EXPECT_EQ(w.value(1), 1001);

  const uint64_t p = VComBase::passCount();
  EXPECT_TRUE(VComBase::waitPasses(p + 1, 5000));
  EXPECT_EQ(VIpMapTable::FindObj(kRemote)->connectFails(), 1);
  VComBase::stopBlockComThread();
  close(filler);
  close(lst);
}

TEST_F(BlockReadTest, ThreadFillsTheWindow) {
  const auto a = words(kOwn, 5);
  setValues(a);
  setPanelSleepHook(prevSleep_);
  Window w(5);
  read(a, w);
  ASSERT_EQ(VComBase::startBlockComThread(), 1);
  ASSERT_TRUE(gate_.waitFrames(2, 5000));  // registered and polled
  EXPECT_TRUE(VComBase::waitPasses(VComBase::passCount() + 1, 5000));
  EXPECT_EQ(read(a, w), 1);
  EXPECT_EQ(w.value(4), 1004);
  VComBase::stopBlockComThread();
  EXPECT_EQ(commands()[0], 1);
}

}  // namespace
