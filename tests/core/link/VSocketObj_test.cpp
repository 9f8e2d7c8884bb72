// The TCP link against a scripted communication server on loopback.
#include "core/link/VSocketObj.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelHost.h"
#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VTimer.h"
#include "core/heap/VHashFrm.h"
#include "core/link/VIpMapTable.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "core/services/VModeSetReg.h"
#include "testkit/FakeGate.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using testkit::Bytes;
using testkit::FakeGate;
using testkit::GateAnswer;
using testkit::GateRule;
using testkit::GateTransport;

// kRemote is the station that SetUp maps to the gate. kOwn is the panel's own station, which takes
// another path: on link 0 it is tested against the PLC mask and can be refused without a table
// entry.
constexpr uint8_t kOwn = 1, kRemote = 2;

// Builds an address of count words, two data bytes each, so the 4082 words of the large-write
// tests carry 8164 bytes.
VRegAddr plcWord(uint8_t station = kRemote, uint32_t start = 100, int count = 1) {
  return linktest::plcWord(station, start, count);
}

VIpMapRecord station(uint8_t id, uint16_t port, uint32_t ip = 0x7F000001) {
  VIpMapRecord r{};
  r.raw[0] = id;
  vbytes::storeU16Le(r.raw + 2, port);
  vbytes::storeU32Le(r.raw + 4, ip);
  return r;
}

// A port on which nothing listens (bound once, then released).
uint16_t freePort() {
  // sin_port stays 0, so bind lets the kernel choose a port and getsockname is needed to learn
  // which. The result is returned in host order, the form station() stores.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t l = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
  close(fd);
  return ntohs(sa.sin_port);
}

// Fixture with one scripted gate and a station table pointing at it. The link, the table, the
// masks and the PLC counters are process-wide, so whatever a test changes in them must be put back
// in TearDown or it leaks into the next test.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(linktest::resetLinkWorld(seg_, kOwn, 0));
    std::string err;
    ASSERT_TRUE(gate_.start(0, &err)) << err;
    // The gate was started on port 0 and knows its real port only now, so the table has to be
    // built after start().
    stations_ = {station(kRemote, static_cast<uint16_t>(gate_.port()))};
    loadStations();
  }
  // The table is released first, while its record pointer is still valid and the gate still runs.
  // The rest returns the globals to neutral values, including the mode, host name, masks and error
  // flags that single tests set.
  void TearDown() override {
    VIpMapTable::releaseIpMapTab();
    gate_.stop();
    pIpMapRecords = nullptr;
    map_tab_len = 0;
    VLwObj::mode = 0;
    board::setHostName("");
    VExComObj::PlcMask.clear();
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
  }
  // Points the global table at the storage of stations_ and builds the entries from it. After
  // assigning stations_ anew a test must call releaseIpMapTab() and then this again, because the
  // assignment may move the records and the old entries still hold the old port.
  void loadStations() {
    pIpMapRecords = stations_.data();
    map_tab_len = static_cast<int>(stations_.size());
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  static VSocketObj* link() { return VSocketObj::Instance(); }
  static VIpMapTable* entry(int id = kRemote) { return VIpMapTable::FindObj(id); }
  // Scripts one answer for the given commands. The value 0x1234 is what a successful data answer
  // carries, and AnswerTable looks for exactly that in the caller's buffer.
  void rule(std::vector<int> cmds, GateAnswer::Kind kind, int code, GateTransport how = {}) {
    GateRule r;
    r.match.commands = std::move(cmds);
    r.answer.kind = kind;
    r.answer.code = code;
    r.answer.value.kind = testkit::GateValue::kWhole;
    r.answer.value.whole = 0x1234;
    r.transport = how;
    gate_.addRule(r);
  }

  // The answer kind statPLCError got for a, read from the PLC record after
  // priming it with one no-response and one pending: -1 none.
  static void prime(const VRegAddr& a) {
    // Leaves one pending and one no-response count and no error. From this start each answer kind
    // moves the counters to a different combination, which kindSeen() can tell apart; from all
    // zeros a success would look like no call at all.
    VPLCErrInfo::resetAll();
    VPLCErrInfo::statPLCError(&a, VPLCErrInfo::kNoResponse);
    VPLCErrInfo::statPLCError(&a, VPLCErrInfo::kPending);
  }
  // Recovers the answer kind from the counters that prime() left at pending 1, no-response 1,
  // error 0. A second pending gives 2 and means kind 0; a success clears all three, kind 1; a
  // no-response clears pending and raises its own count to 2, kind 2; an error clears pending and
  // counts 1, kind 3. The value 99 matches no expected kind, so an unforeseen combination fails
  // the test.
  static int kindSeen(const VRegAddr& a) {
    const VPLCErrInfo* r = VPLCErrInfo::seekPlcInfo(&a);
    const int p = r->pendingCount(), n = r->noResponseCount(), e = r->errorCount();
    if (p == 1 && n == 1 && e == 0) return -1;
    if (p == 2) return 0;
    if (p == 0 && n == 0 && e == 0) return 1;
    if (p == 0 && n == 2) return 2;
    if (p == 0 && e == 1) return 3;
    return 99;
  }

  std::vector<uint8_t> seg_;
  FakeGate gate_;
  std::vector<VIpMapRecord> stations_;
};

// Pins the request layout byte by byte, so a change in header, address or checksum shows up here
// before it does in the tests that only look at results.
TEST_F(LinkTest, ServerSeesTheRequestBytes) {
  const VRegAddr a = plcWord();
  unsigned char buf[2] = {};
  link()->recvCommDat(a, buf, 4, 0);
  ASSERT_TRUE(gate_.waitFrames(1, 5000));
  // The length 0x12 at offset 8 counts what follows the ten-byte head: 1 command byte, 16 address
  // bytes and 1 checksum byte make 18. The whole read request is therefore 28 bytes.
  Bytes expect = {1, 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 4};
  expect.resize(27);
  a.store(expect.data() + 11);
  unsigned sum = 0;
  // The checksum starts at the command byte, index 10, and ends with the address, index 26. The
  // head is left out, and the sum is cut to its low byte.
  for (size_t i = 10; i < 27; ++i) sum += expect[i];
  expect.push_back(static_cast<uint8_t>(sum));
  EXPECT_EQ(gate_.frames()[0].bytes, expect);

  // A BCD write travels coded; the answer of a BCD read comes back binary.
  VRegAddr bcd = plcWord(kRemote, 200);
  bcd.data_format = VRegAddr::kFmtBcd;
  unsigned char v[2];
  vbytes::storeU16Le(v, 1234);
  ASSERT_EQ(link()->sendCommDat(bcd, v, 5, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(v), 1234);  // the caller's data stays
  ASSERT_TRUE(gate_.waitFrames(2, 5000));
  const Bytes w = gate_.frames()[1].bytes;
  // Two data bytes sit between address and checksum, so 28 grows to 30 and the length field from
  // 18 to 20. Decimal 1234 is coded as 0x1234 and sent low byte first, hence 0x34 at 27 and 0x12
  // at 28.
  ASSERT_EQ(w.size(), 30u);
  EXPECT_EQ(w[8], 20);
  EXPECT_EQ(w[27], 0x34);
  EXPECT_EQ(w[28], 0x12);
  ASSERT_EQ(link()->recvCommDat(bcd, buf, 4, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(buf), 1234);
  EXPECT_EQ(gate_.connections(), 1);  // one connection per slot, kept
}

TEST_F(LinkTest, AnswerTable) {
  // Fills all the transport parameters at once, whatever the kind. A case that needs another value
  // overrides it afterwards, as junkHead and frameLength do.
  auto how = [](GateTransport::Kind k, int pieces = 2) {
    GateTransport t;
    t.kind = k;
    t.pieces = pieces;
    t.gapMs = 50;
    t.count = 4;
    return t;
  };
  // A whole head of junk (no 01 and seven zeros).
  GateTransport junkHead = how(GateTransport::kGarbage);
  // Sixteen bytes are more than the ten-byte head, so the link has a complete head to judge and
  // must refuse it on its content, not for being short.
  junkHead.count = 16;
  // L of a code answer (4) set outside 2..8182, the 14 bytes sent as they
  // are: a read must not wait for the rest of such a frame.
  auto frameLength = [&](int len) {
    // delta is added to the true length 4, so the wanted field value needs len - 4: length 1 gives
    // -3, 8183 gives 8179 and 0 gives -4. The 14 bytes sent are the ten-byte head plus those four.
    GateTransport t = how(GateTransport::kWrongLength);
    t.delta = len - 4;
    return t;
  };
  // In these rows a broken or missing answer has kind -1 and a reset, while a well-formed one
  // reaches the PLC counters and keeps the connection, even when it reports a failure. Reads and
  // writes differ in places: pending returns 2 for a read but 3 for a write, silence returns 4 for
  // a read but 0 for a write, and code 4 counts as no-response for a read but as pending for a
  // write or read-modify-write.
  struct Case {
    const char* what;
    int cmd;
    GateAnswer::Kind answer;
    int code;
    GateTransport transport;
    int result;
    int kind;  // -1: statPLCError not called
    bool reset;
  } cases[] = {
      {"read data", 4, GateAnswer::kData, 0, {}, 1, 1, false},
      {"read pending", 4, GateAnswer::kCode, 1, {}, 2, 0, false},
      {"read code 2", 4, GateAnswer::kCode, 2, {}, 0, 2, false},
      {"read code 3", 6, GateAnswer::kCode, 3, {}, 0, 3, false},
      {"read code 4", 4, GateAnswer::kCode, 4, {}, 0, 2, false},
      {"read wrong command", 4, GateAnswer::kData, 0, how(GateTransport::kWrongCommand), 0, -1, true},
      {"read wrong sum", 4, GateAnswer::kData, 0, how(GateTransport::kWrongSum), 0, -1, true},
      {"read wrong data length", 4, GateAnswer::kData, 0, how(GateTransport::kWrongLength), 0, -1, true},
      {"read extra bytes", 4, GateAnswer::kData, 0, how(GateTransport::kExtra), 0, -1, true},
      {"read in two writes", 4, GateAnswer::kData, 0, how(GateTransport::kSplit, 2), 1, 1, false},
      {"read in three writes", 6, GateAnswer::kData, 0, how(GateTransport::kSplit, 3), 1, 1, false},
      {"read silence", 4, GateAnswer::kData, 0, how(GateTransport::kSilence), 4, -1, true},
      {"read junk head", 4, GateAnswer::kData, 0, junkHead, 0, -1, true},
      {"read L 1", 4, GateAnswer::kCode, 2, frameLength(1), 0, -1, true},
      {"read L 8183", 4, GateAnswer::kCode, 2, frameLength(8183), 0, -1, true},
      {"read L 65535", 6, GateAnswer::kCode, 2, frameLength(65535), 0, -1, true},
      {"write done", 5, GateAnswer::kData, 0, {}, 1, 1, false},
      {"write pending", 7, GateAnswer::kCode, 1, {}, 3, 0, false},
      {"write code 2", 5, GateAnswer::kCode, 2, {}, 0, 2, false},
      {"write code 3", 5, GateAnswer::kCode, 3, {}, 0, 3, false},
      {"write code 4", 5, GateAnswer::kCode, 4, {}, 0, 0, false},
      {"write wrong command", 5, GateAnswer::kData, 0, how(GateTransport::kWrongCommand), 0, -1, true},
      {"write wrong sum", 7, GateAnswer::kData, 0, how(GateTransport::kWrongSum), 0, -1, true},
      {"write extra bytes", 5, GateAnswer::kData, 0, how(GateTransport::kExtra), 0, -1, true},
      {"write in three writes", 5, GateAnswer::kData, 0, how(GateTransport::kSplit, 3), 1, 1, false},
      {"write silence", 5, GateAnswer::kData, 0, how(GateTransport::kSilence), 0, -1, true},
      {"write junk head", 5, GateAnswer::kData, 0, junkHead, 0, -1, true},
      {"write L 0", 5, GateAnswer::kCode, 2, frameLength(0), 0, -1, true},
      {"read-modify-write done", 9, GateAnswer::kData, 0, {}, 1, 1, false},
      {"read-modify-write pending", 10, GateAnswer::kCode, 1, {}, 3, 0, false},
      {"read-modify-write code 4", 9, GateAnswer::kCode, 4, {}, 0, 0, false},
  };
  const VRegAddr a = plcWord();
  VModeSetReg m;
  m.target = a;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gate_.clearRules();
    rule({c.cmd}, c.answer, c.code, c.transport);
    prime(a);
    // Taken per case because consecutive failures add up: the four bad read answers from wrong
    // command to extra bytes bring the count from 0 to 4, and the split read after them puts it
    // back to 0.
    const int errorsBefore = entry()->commErrors();
    // The 0xAA fill makes an untouched buffer recognisable: a refused or pending answer must leave
    // both bytes alone.
    unsigned char buf[2] = {0xAA, 0xAA};
    const unsigned char data[2] = {1, 2};
    int r;
    // Commands 4 and 6 go through the read call, 5 and 7 through the write call, and 9 and 10
    // through the read-modify-write call, which takes its address from m.target.
    if (c.cmd == 4 || c.cmd == 6)
      r = link()->recvCommDat(a, buf, c.cmd, 0);
    else if (c.cmd == 5 || c.cmd == 7)
      r = link()->sendCommDat(a, data, c.cmd, 0);
    else
      r = link()->readChangeWriteCommDat(m, c.cmd, 0);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(kindSeen(a), c.kind);
    // A reset leaves the slot closed when the call returns. The next case opens it again within
    // its own request, without the waiting calls that a failed connect brings.
    EXPECT_EQ(entry()->socketOf(0) < 0, c.reset);
    EXPECT_EQ(entry()->commErrors(), c.reset ? errorsBefore + 1 : 0);
    if (c.cmd == 4 && c.result == 1) {
      EXPECT_EQ(vbytes::loadU16Le(buf), 0x1234);
    } else if (c.cmd == 4) {
      EXPECT_EQ(vbytes::loadU16Le(buf), 0xAAAA);  // nothing stale copied
    }
  }
}

// A double word of a byte-addressed PLC at an unaligned start is answered
// with the one after it; its own four bytes come first.
TEST_F(LinkTest, LongerReadAnswersGiveTheirFirstBytes) {
  // Start 3 with addr_unit 1 is not a multiple of four, the unaligned case. The address still asks
  // for four bytes, whatever the length of the answer.
  VRegAddr md3 = plcWord(kRemote, 3);
  md3.addr_unit = 1;
  md3.reg_type = 4;
  md3.reg_id = 4;
  struct Case {
    const char* what;
    int cmd;
    // The body is a byte 1, a little-endian count and the data. In the first row the count is 8,
    // but just 78 56 34 12 is taken, giving 0x12345678. A count of 3 is less than the address
    // needs, so that row expects a refusal and a reset.
    Bytes body;
    int result;
    uint32_t value;
    bool reset;
  } cases[] = {
      {"two double words for one", 4, {1, 8, 0, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD}, 1, 0x12345678, false},
      {"poll answered likewise", 6, {1, 8, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}, 1, 0x12345678, false},
      {"its four bytes", 4, {1, 4, 0, 0x21, 0x43, 0x65, 0x07}, 1, 0x07654321, false},
      {"three bytes stay refused", 4, {1, 3, 0, 0x78, 0x56, 0x34}, 0, 0xAAAAAAAA, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gate_.clearRules();
    GateRule r;
    r.match.commands = {c.cmd};
    r.answer.kind = GateAnswer::kBody;
    r.answer.body = c.body;
    gate_.addRule(r);
    // Four bytes for the value and a guard byte. If the link copied all eight answer bytes, 0xEE
    // would be overwritten.
    unsigned char buf[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xEE};
    EXPECT_EQ(link()->recvCommDat(md3, buf, c.cmd, 0), c.result);
    EXPECT_EQ(vbytes::loadU32Le(buf), c.value);
    EXPECT_EQ(buf[4], 0xEE);
    EXPECT_EQ(entry()->socketOf(0) < 0, c.reset);
  }
  // Writes carry the address's four bytes, as before.
  gate_.clearRules();
  // The reads above have filled the frame list; it is emptied so that frames()[0] is the write.
  // That frame has 32 bytes: 27 of head, command and address, 4 of data and 1 of checksum.
  gate_.clearFrames();
  const unsigned char v[4] = {1, 2, 3, 4};
  ASSERT_EQ(link()->sendCommDat(md3, v, 5, 0), 1);
  ASSERT_TRUE(gate_.waitFrames(1, 5000));
  const Bytes w = gate_.frames()[0].bytes;
  ASSERT_EQ(w.size(), 32u);
  EXPECT_EQ(Bytes(w.begin() + 27, w.begin() + 31), (Bytes{1, 2, 3, 4}));
}

// After a failed connect the slot is left alone for nine calls, so that a dead station does not
// cost a connect attempt on each request. Slot 1 is used throughout, as the fail count and the
// waiting are watched there.
TEST_F(LinkTest, ClosedSlotRetriesOnTheTenthCall) {
  const uint16_t port = freePort();
  stations_ = {station(kRemote, port)};
  VIpMapTable::releaseIpMapTab();
  loadStations();
  const VRegAddr a = plcWord();
  unsigned char buf[2];
  EXPECT_EQ(link()->recvCommDat(a, buf, 4, 1), 0);  // refused at once
  EXPECT_EQ(entry()->connectFails(), 1);
  FakeGate late;
  std::string err;
  // The server appears on the very port that refused before, so from here on a connect would
  // succeed. The nine results of -1 together with zero connections show that those calls made no
  // attempt.
  ASSERT_TRUE(late.start(port, &err)) << err;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(link()->getDescriptor(a, 1), -1) << i;
  EXPECT_EQ(late.connections(), 0);
  EXPECT_GE(link()->getDescriptor(a, 1), 0);
  EXPECT_TRUE(late.waitConnections(1, 5000));
  EXPECT_EQ(entry()->connectFails(), 0);
  // The table is released while late still runs, so the link's socket is closed before its server
  // goes away.
  VIpMapTable::releaseIpMapTab();
  late.stop();
}

// The idle limit is tested from both sides. A gap of exactly 4820 since the last exchange sends
// the read directly; 4821 puts a probe in front of it on the same connection.
TEST_F(LinkTest, IdleSlotGetsAProbeFirst) {
  stations_ = {station(20, static_cast<uint16_t>(gate_.port()))};
  VIpMapTable::releaseIpMapTab();
  loadStations();
  const VRegAddr a = plcWord(20);
  unsigned char buf[2];
  ASSERT_EQ(link()->recvCommDat(a, buf, 4, 0), 1);  // connects and answers at 1000
  timer_info.store(1000 + 4820);
  ASSERT_EQ(link()->recvCommDat(a, buf, 4, 0), 1);
  ASSERT_TRUE(gate_.waitFrames(2, 5000));
  EXPECT_EQ(gate_.frames()[1].command(), 4);
  // The last exchange was at 5820, so the gap is now 4821. Four frames are expected in all: the
  // two earlier reads, the probe and the read that set it off.
  timer_info.store(1000 + 4820 + 4821);
  ASSERT_EQ(link()->recvCommDat(a, buf, 4, 0), 1);
  ASSERT_TRUE(gate_.waitFrames(4, 5000));
  const auto f = gate_.frames();
  ASSERT_EQ(f[2].command(), 7);
  // The probe is decoded from the frame to check where it goes: one word at LW 0 of the same
  // station, not the PLC address that was asked for.
  VRegAddr probe;
  ASSERT_TRUE(f[2].address(0, &probe));
  EXPECT_EQ(probe.station, 20);
  EXPECT_EQ(probe.reg_id, VRegAddr::kLW);
  EXPECT_EQ(probe.reg_addr_start, 0u);
  EXPECT_EQ(probe.reg_type, 2);
  EXPECT_EQ(probe.reg_data_width, 1);
  EXPECT_EQ(f[3].command(), 4);
  EXPECT_EQ(gate_.connections(), 1);

  // The threads' own pass: an idle open slot of any entry.
  timer_info.store(1000 + 3 * 4821);
  VIpMapTable::DetectConnect(1);  // slot 1 is closed: nothing
  VIpMapTable::DetectConnect(0);
  ASSERT_TRUE(gate_.waitFrames(5, 5000));
  EXPECT_EQ(gate_.frames()[4].command(), 7);
}

// Each refusal must come before a socket is opened, which is why the connection count is checked
// once at the end. The masks are cleared between the steps so that a later refusal is not owed to
// an earlier one.
TEST_F(LinkTest, RefusedRequestsSendNothing) {
  unsigned char buf[2] = {};
  const unsigned char data[2] = {1, 2};
  VExComObj::PlcMask.setBit(VPlcMask::kHmi, 1, true);  // link id 1
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, 4, 0), 0);
  EXPECT_EQ(link()->sendCommDat(plcWord(), data, 5, 0), 0);
  VExComObj::PlcMask.clear();

  // The connection path tests the panel mask by station id.
  entry()->incConnectFails();
  VExComObj::PlcMask.setBit(VPlcMask::kHmi, kRemote, true);
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, 4, 0), 0);
  EXPECT_EQ(entry()->connectFails(), 0);
  VExComObj::PlcMask.clear();

  // Own station, link 0: the PLC mask (no table entry is needed to refuse).
  VRegAddr own = plcWord(kOwn);
  own.deviceport_id = 0;
  VExComObj::PlcMask.setBit(VPlcMask::kLink0, own.plc_id, true);
  EXPECT_EQ(link()->recvCommDat(own, buf, 4, 0), 0);
  VExComObj::PlcMask.clear();

  // A PLC that is skipped as dead.
  VPLCErrInfo::trigErrorInfo(errinfo::kSkipDeadPlcs);
  VPLCErrInfo::execptPlcInfo.add(plcWord().getPLCInfo());
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, 4, 0), 0);
  VPLCErrInfo::resetAll();

  // No connection slot, an oversized write, an unknown command, no entry.
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, 4, VIpMapTable::kSlots), 0);
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, 4, -1), 0);
  EXPECT_EQ(link()->sendCommDat(plcWord(), data, 5, 9), 0);
  // 4083 words are 8166 bytes, two more than the 8164 that fit between the 27 leading bytes and
  // the checksum of the largest frame.
  std::vector<unsigned char> big(8166);
  EXPECT_EQ(link()->sendCommDat(plcWord(kRemote, 0, 4083), big.data(), 5, 0), 0);
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, 5, 0), 0);
  EXPECT_EQ(link()->recvCommDat(plcWord(kRemote + 1), buf, 4, 0), 0);

  EXPECT_EQ(gate_.connections(), 0);
  EXPECT_TRUE(gate_.frames().empty());
  // The control step: with everything cleared the same read succeeds, so the zeros above came from
  // the refusals and not from a dead gate.
  EXPECT_EQ(link()->recvCommDat(plcWord(), buf, 4, 0), 1);  // the same request, unmasked
}

TEST_F(LinkTest, ModeThirtyTwoSeeksTheOwnHostName) {
  stations_ = {station(5, static_cast<uint16_t>(gate_.port()), 0x0A000005)};
  VIpMapTable::releaseIpMapTab();
  loadStations();
  VLwObj::mode = 32;
  board::setHostName("localhost");
  unsigned char buf[2];
  EXPECT_EQ(link()->recvCommDat(plcWord(5), buf, 4, 0), 1);
  EXPECT_EQ(gate_.connections(), 1);
}

// A peer that reads a request only after a while, through a small buffer.
class SlowPeer {
 public:
  // The receive buffer is reduced on the listening socket, before any connection exists, because
  // accepted sockets inherit it and the window is agreed during the handshake. The thread starts
  // last, when the socket listens and port_ is set.
  explicit SlowPeer(int delayMs, bool neverRead = false) : delayMs_(delayMs), neverRead_(neverRead) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 2048;
    setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(listen(listen_, 1), 0);
    socklen_t l = sizeof sa;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &l);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // stop_ has to be set before the join, since run() otherwise stays in its poll or sleep loops.
  // The listening socket is closed after the join because the thread uses it.
  ~SlowPeer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  uint16_t port() const { return port_; }
  Bytes received() const { return got_; }

 private:
  void run() {
    pollfd p{listen_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) == 0) {
    }
    if (stop_) return;
    const int fd = accept(listen_, nullptr, nullptr);
    // Waits in steps of 10 ms, so a delay of 200 takes about 20 rounds. With neverRead_ the delay
    // is ignored and the data stays unread until the destructor sets stop_.
    for (int waited = 0; !stop_ && (neverRead_ || waited < delayMs_); waited += 10) usleep(10000);
    unsigned char buf[VLinkFrame::kBufBytes];
    size_t n = 0;
    // The frame length is known only once the ten-byte head is in, so the loop first collects ten
    // bytes and then asks frameSize() how many belong to the frame.
    while (!stop_ && (n < 10 || VLinkFrame::frameSize(buf, n) > static_cast<int>(n))) {
      const ssize_t r = recv(fd, buf + n, sizeof buf - n, 0);
      if (r <= 0) break;
      n += static_cast<size_t>(r);
    }
    // Stored before the answer is sent. A test that has received the answer can therefore read
    // received() without a lock.
    got_.assign(buf, buf + n);
    unsigned char ans[16];
    const size_t len = VLinkFrame::buildDoneAnswer(VLinkFrame::kWrite, 0, ans, sizeof ans);
    // MSG_NOSIGNAL keeps a connection already closed by the link from raising SIGPIPE, which would
    // end the whole test program.
    if (!stop_) send(fd, ans, len, MSG_NOSIGNAL);
    while (!stop_) usleep(10000);
    close(fd);
  }
  int delayMs_;
  bool neverRead_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  Bytes got_;
};

TEST_F(LinkTest, LargeWriteGoesOutThroughPartialSends) {
  SlowPeer peer(200);
  stations_ = {station(kRemote, peer.port())};
  VIpMapTable::releaseIpMapTab();
  loadStations();
  // Opens slot 0 ahead of the write, so that a connect problem shows here and is not mistaken for
  // a send failure.
  ASSERT_GE(link()->getDescriptor(entry(), 0, 1, 1), 0);
  const VRegAddr a = plcWord(kRemote, 0, 4082);  // 8164 data bytes
  std::vector<unsigned char> data(8164);
  // The factor 7 is odd, so the pattern repeats only after 256 bytes. A chunk lost, doubled or
  // shifted between partial sends makes the comparison fail unless it moves by a multiple of 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(link()->sendCommDat(a, data.data(), 5, 0), 1);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(8));
  // The peer has answered, so its copy is complete.
  const Bytes got = peer.received();
  // 27 leading bytes, 8164 data bytes and 1 checksum byte are 8192, the full frame buffer, so this
  // is also the largest write the link accepts.
  ASSERT_EQ(got.size(), VLinkFrame::kBufBytes);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + 27));
}

// The counterpart of the slow peer: this one accepts but never reads, so the request cannot go out
// whole. The link must give up, raise error 8, close the slot and count one communication error.
TEST_F(LinkTest, RequestNotSentWholeIsASendFailure) {
  SlowPeer peer(0, /*neverRead=*/true);
  stations_ = {station(kRemote, peer.port())};
  VIpMapTable::releaseIpMapTab();
  loadStations();
  ASSERT_GE(link()->getDescriptor(entry(), 0, 1, 1), 0);
  const VRegAddr a = plcWord(kRemote, 0, 4082);
  std::vector<unsigned char> data(8164);
  EXPECT_EQ(link()->sendCommDat(a, data.data(), 5, 0), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(8));
  EXPECT_EQ(entry()->socketOf(0), -1);
  EXPECT_EQ(entry()->commErrors(), 1);
}

}  // namespace
