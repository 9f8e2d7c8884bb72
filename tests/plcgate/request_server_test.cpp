// The request server in-process: a socketpair handed to serve_connection over
// the process's cache, a real segment and an SRAM file. The tests play the
// port thread's part by hand (cached values, finished one-shot requests).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GoldenRequests.h"
#include "LocalAreaFixture.h"
#include "board/PanelClock.h"
#include "core/link/VLinkFrame.h"
#include "plcgate/address_cache.h"
#include "plcgate/plcgate_globals.h"
#include "plcgate/request_server.h"
#include "testkit/PeerRuleRows.h"
#include "testkit/RawFrameClient.h"

namespace {

using testkit::Bytes;
using testkit::RawFrameClient;

// Panel time is frozen at this value, so an age in these tests is a difference from it: kT0 + 16
// means a value read at kT0 is 16 seconds old.
constexpr time_t kT0 = 2000000000;

using golden::dump;
using golden::hex;

// Builds a request address with plc_id 1; fields not set here stay zero, including reserved, which
// reg_addr_change later fills with a byte remainder. start counts in steps of unit bytes while
// count is in items of the register type, so start 6 with unit 1 and type 4 is byte 6, halfway
// into the second double word.
VRegAddr rec(uint8_t port, uint8_t id, uint8_t type, uint32_t start, int16_t count, uint8_t unit = 2) {
  VRegAddr a{};
  a.deviceport_id = port;
  a.plc_id = 1;
  a.addr_unit = unit;
  a.reg_type = type;
  a.reg_id = id;
  a.reg_addr_start = start;
  a.reg_data_width = count;
  return a;
}

// The three bytes of an answer constant are not a body as they stand: the first is the command
// number and goes into the frame head, the other two become the body. Comparing whole frames this
// way also checks the length and the check byte.
Bytes code(const err_code_answer& c) { return RawFrameClient::frame(c.bytes[0], Bytes{c.bytes[1], c.bytes[2]}); }

// Runs serve_connection on a thread of the test process, so a test can talk to it through client_
// and also reach into the same cache and one-shot queue. No port thread runs here: a registered
// range stays pending until portRead fills it, and a queued request until portFinish marks it
// done. Both change shared state directly, so they take the locks named in them, rwlock for the
// cache and mutex for the queue.
class RequestServerTest : public LocalAreaFixture {
 protected:
  void SetUp() override {
    LocalAreaFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before building on a fixture that is not ready.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(links_init());
    com_info_reset();
    // Pairs of port and driver number. The driver decides how cached bytes are turned into an
    // answer: ports 0, 1 and 2 differ for double words at unaligned byte addresses, and port 3 has
    // its bit area read as words.
    for (auto [port, drv] : {std::pair{0, 0}, {1, 1}, {2, 38}, {3, 50}}) {
      VComInfo c{};
      c.link_id = static_cast<uint8_t>(port);
      c.driver_no = static_cast<uint16_t>(drv);
      com_info_store(c);
    }
    // Resets the timing values to their defaults, because the 15 second age limit and the 600
    // second idle limit are checked to the second.
    plcgate_times = plcgate_timing{};
    board::freezePanelTime(kT0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    client_ = std::make_unique<RawFrameClient>(sv[0]);
    // The descriptor is copied into the lambda, since sv is gone once SetUp returns while the
    // thread runs on.
    server_ = std::thread([fd = sv[1]] { serve_connection(fd); });
  }

  void TearDown() override {
    // Closing the client end is what makes serve_connection return. Joining first would wait for a
    // thread that is itself waiting for more input.
    if (client_) client_->close();
    if (server_.joinable()) server_.join();
    board::unfreezePanelTime();
    // Cache and queue belong to the process and outlive the fixture, so they are set up afresh
    // once the server thread has ended and can no longer use them.
    links_init();
    com_info_reset();
    LocalAreaFixture::TearDown();
  }

  // Waits for exactly one frame. A request that is expected to stay unanswered must go out through
  // client_->send and be checked with expectNoAnswerBefore, or the answers would shift by one.
  Bytes ask(const Bytes& req) {
    EXPECT_TRUE(client_->send(req));
    return client_->recvFrame();
  }
  // The answer to req, proving that the request before it got none.
  void expectNoAnswerBefore(const char* what) {
    // Answers come back in request order on one connection. Had the earlier request been answered,
    // its frame would be received here in place of this one. The probe reads LW 0 and expects 00
    // 00, so a test using it must leave LW 0 at zero.
    const Bytes probe = RawFrameClient::addrRequest(3, rec(0, 255, 2, 0, 1));
    EXPECT_EQ(ask(probe), RawFrameClient::frame(3, Bytes{1, 2, 0, 0, 0})) << what;
  }

  // The port thread's read of a registered range.
  static void portRead(const VRegAddr& scaled, const Bytes& data, int16_t status = kOrgValid) {
    // scaled must be the address as the cache holds it, after reg_addr_change, not as the client
    // sent it. The write lock covers lookup, data, time and status, so the server thread can't
    // answer from a half-updated range.
    Pg_rwlock_wrlock(&rwlock);
    ORG* r = find_ORG(scaled);
    ASSERT_NE(r, nullptr);
    if (status == kOrgValid) {
      ASSERT_LE(data.size(), static_cast<size_t>(r->data_size));
      std::memcpy(r->data, data.data(), data.size());
      // A failed read leaves the old data and read time in place and changes the status alone, so
      // later answers show how the server ranks a failure against age.
      r->read_time = board::panelTime();
    }
    r->status = status;
    Pg_rwlock_unlock(&rwlock);
  }
  static void portFinish(const VRegAddr& scaled, int type, int16_t status, const Bytes& data = {},
                         const rw_operation* op = nullptr, int32_t state = 0) {
    mutex.lock();
    // op takes part in the search only for read-modify-write requests, where the address is not
    // enough to tell two of them apart. Plain reads and writes pass null.
    realtime_req* q = find_realtime_link(scaled, op, type);
    ASSERT_NE(q, nullptr);
    q->status = status;
    // The copy stops at the queued request's own buffer, so a test may pass fewer or more bytes
    // than were asked for.
    if (!data.empty()) std::memcpy(q->data, data.data(), std::min<size_t>(data.size(), q->data_len));
    q->operation.state = state;
    mutex.unlock();
  }
  static bool registered(const VRegAddr& scaled) {
    // A read lock is enough for a lookup, and the result is taken before unlocking because the
    // entry may not be touched afterwards.
    Pg_rwlock_rdlock(&rwlock);
    const bool r = find_ORG(scaled) != nullptr;
    Pg_rwlock_unlock(&rwlock);
    return r;
  }

  std::unique_ptr<RawFrameClient> client_;
  // Must be joined before the fixture is destroyed: destroying a joinable std::thread ends the
  // process.
  std::thread server_;
};

// --- Answers byte for byte ---------------------------------------------------

TEST(RequestServerAnswers, ScalingAndReorder) {
  // Byte address 6 in double words is item 6 / 4 = 1 with remainder 2. Two items from there touch
  // three cached ones, so a read widens the count from 2 to 3 and keeps the remainder in reserved,
  // for cutting the answer out later.
  VRegAddr a = rec(0, 3, 4, 6, 2, 1);
  reg_addr_change(a);
  EXPECT_EQ(a.reg_addr_start, 1u);
  EXPECT_EQ(a.reg_data_width, 3);
  EXPECT_EQ(a.reserved, 2);
  // The write form divides the start in the same way but leaves the count at 2, since a write must
  // not cover an item the client sent no data for.
  VRegAddr w = rec(0, 3, 4, 6, 2, 1);
  write_reg_addr_change(w);
  EXPECT_EQ(w.reg_addr_start, 1u);
  EXPECT_EQ(w.reg_data_width, 2);
  VRegAddr aligned = rec(0, 3, 4, 8, 2, 1);
  // A stale remainder in the incoming record must be cleared: 8 / 4 = 2 leaves nothing over, so
  // reserved goes from 7 to 0 and no extra item is read.
  aligned.reserved = 7;
  reg_addr_change(aligned);
  EXPECT_EQ(aligned.reserved, 0);
  EXPECT_EQ(aligned.reg_data_width, 2);
  // Start 10 in steps of 4 bytes is byte 40, which is word 20.
  VRegAddr words = rec(0, 3, 2, 10, 2, 4);  // double-word steps over words
  reg_addr_change(words);
  EXPECT_EQ(words.reg_addr_start, 20u);
  uint8_t items[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // Swaps the two 16-bit halves in each of the two double words and keeps the byte order inside a
  // half.
  simens_change(items, 2);
  EXPECT_EQ(Bytes(items, items + 8), hex("02 03 00 01 06 07 04 05"));
  EXPECT_EQ(check_sum(items, 0), 0);
}

TEST_F(RequestServerTest, GoldenAnswers) {
  const VRegAddr fresh = rec(0, 3, 2, 10, 2);
  Pg_rwlock_wrlock(&rwlock);
  // The register call itself does not lock, so the caller holds rwlock for writing around it.
  ASSERT_EQ(register_ORG(fresh), kRegAdded);
  Pg_rwlock_unlock(&rwlock);
  portRead(fresh, hex("11 22 33 44"));
  setLw(100, 0x1234);
  for (const golden::Row& row : golden::kRows) {
    ASSERT_TRUE(client_->send(hex(row.request))) << row.name;
    EXPECT_EQ(dump(client_->recvFrame()), dump(hex(row.answer))) << row.name;
  }
  EXPECT_EQ(lw(200), 0);
  // The queued PLC requests carry what the port thread needs.
  mutex.lock();
  // Three requests for the same address are in the queue at once. The type keeps them apart, and
  // the read-modify-write is also searched by its operation.
  const realtime_req* w = find_realtime_link(rec(0, 3, 2, 50, 2), nullptr, kRealWrite);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Bytes(w->data, w->data + w->data_len), hex("01 02 03 04"));
  rw_operation op{2, 5, 1000, 0, 0};
  const realtime_req* m = find_realtime_link(rec(0, 3, 2, 50, 2), &op, kRealReadModifyWrite);
  ASSERT_NE(m, nullptr);
  // Two words of two bytes: the buffer is sized from the address record.
  EXPECT_EQ(m->data_len, 4);
  EXPECT_NE(find_realtime_link(rec(0, 3, 2, 50, 2), nullptr, kRealRead), nullptr);
  mutex.unlock();
}

// --- The cache and the one-shot queue -----------------------------------------

TEST_F(RequestServerTest, ReadRegistersThenAnswersThenGoesStale) {
  const VRegAddr a = rec(0, 3, 2, 40, 1);
  const Bytes req = RawFrameClient::addrRequest(3, a);
  // A read of a range not yet cached registers it and answers "pending" at once instead of waiting
  // for the PLC; the client is expected to ask again.
  EXPECT_EQ(ask(req), code(com_read_err_01));
  EXPECT_TRUE(registered(a));
  EXPECT_EQ(ask(req), code(com_read_err_01));  // still pending
  portRead(a, hex("cd ab"));
  EXPECT_EQ(ask(req), RawFrameClient::frame(3, hex("01 02 00 cd ab")));
  // The age limit is inclusive: data read at kT0 is still served at 15 seconds and reported stale
  // at 16.
  board::freezePanelTime(kT0 + 15);
  EXPECT_EQ(ask(req), RawFrameClient::frame(3, hex("01 02 00 cd ab")));
  board::freezePanelTime(kT0 + 16);
  EXPECT_EQ(ask(req), code(com_read_err_04));
  // The data is 16 seconds old by now, yet the answer is the driver's failure code: a failed
  // status wins over staleness.
  portRead(a, {}, kOrgDriver2);
  EXPECT_EQ(ask(req), code(com_read_err_02));
  portRead(a, {}, kOrgFailed);
  EXPECT_EQ(ask(req), code(com_read_err_03));
}

TEST_F(RequestServerTest, BlockReadOffsets) {
  const VRegAddr fresh = rec(0, 3, 2, 10, 2), fresh2 = rec(0, 3, 2, 60, 1);
  Pg_rwlock_wrlock(&rwlock);
  register_ORG(fresh);
  Pg_rwlock_unlock(&rwlock);
  portRead(fresh, hex("01 02 03 04"));
  setLw(7, 0xbeef);
  // One request mixing the four outcomes of a block read: a cached range, one not yet cached, a
  // local word and an area that gets no record. A failing record must not disturb its neighbours.
  const Bytes req = RawFrameClient::addrList(19, {fresh, fresh2, rec(0, 255, 2, 7, 1), rec(0, 241, 2, 0, 1)});
  const Bytes ans = ask(req);
  // 10 head bytes, the command, 23 body bytes and the check byte make 35.
  ASSERT_EQ(ans.size(), 35u) << dump(ans);
  // The body starts at index 11 with the record count, so the table of 16-bit little-endian
  // offsets starts at 12. Offsets count from the command byte at index 10: with n = 4 the first
  // record is at 2 * 4 + 2 = 10.
  auto offset = [&](int i) { return ans[12 + 2 * i] | ans[13 + 2 * i] << 8; };
  EXPECT_EQ(offset(0), 10);          // 2n + 2
  EXPECT_EQ(offset(1), 10 + 3 + 4);  // + 3 + length
  EXPECT_EQ(offset(2), 17 + 2);      // + 2
  EXPECT_EQ(offset(3), 0);           // area 241: no record
  EXPECT_EQ(dump(ans),
            dump(RawFrameClient::frame(19,
                                       hex("04 0a 00 11 00 13 00 00 00 01 04 00 01 02 03 04 00 01 01 02 00 ef be"))));
  EXPECT_TRUE(registered(fresh2));
  board::freezePanelTime(kT0 + 16);
  // fresh was read at kT0 and is now 16 seconds old, fresh2 is read at the current time. The same
  // answer then holds a two-byte failure record with code 4 followed by a data record, so the
  // second offset is 6 + 2 = 8.
  portRead(fresh2, hex("aa bb"));
  const Bytes later = ask(RawFrameClient::addrList(19, {fresh, fresh2}));
  EXPECT_EQ(dump(later), dump(RawFrameClient::frame(19, hex("02 06 00 08 00 00 04 01 02 00 aa bb"))));
}

TEST_F(RequestServerTest, ByteAddressedDoubleWordByDriver) {
  struct Row {
    uint8_t port;
    const char* data;
  } rows[] = {
      {0, "00 01 02 03 04 05 06 07 08 09 0a 0b"},  // other drivers: as stored
      {1, "04 05 02 03 08 09 06 07 00 00 0a 0b"},  // from byte 2, items b2 b3 b0 b1
      {2, "02 03 04 05 06 07 08 09 0a 0b 00 00"},  // from byte 2 unchanged
  };
  for (const Row& r : rows) {
    // Byte address 6 is not on a double-word boundary, so three items are cached for the two asked
    // and the wanted bytes begin at byte 2 of them.
    const VRegAddr asked = rec(r.port, 3, 4, 6, 2, 1);
    VRegAddr cached = asked;
    // Written out by hand and not taken from reg_addr_change, so that a fault there can't hide
    // itself by changing both sides.
    cached.reg_addr_start = 1, cached.reg_data_width = 3, cached.reserved = 2;
    const Bytes req = RawFrameClient::addrRequest(3, asked);
    EXPECT_EQ(ask(req), code(com_read_err_01));
    ASSERT_TRUE(registered(cached)) << int{r.port};
    portRead(cached, hex("00 01 02 03 04 05 06 07 08 09 0a 0b"));
    // The answer keeps the cached size of 12 bytes even where the data has been moved down by two;
    // the freed two bytes are zero, and the reordering of port 1 moves them to the front half of
    // the last item.
    Bytes want = hex("01 0c 00");
    const Bytes d = hex(r.data);
    want.insert(want.end(), d.begin(), d.end());
    EXPECT_EQ(dump(ask(req)), dump(RawFrameClient::frame(3, want))) << int{r.port};
  }
}

TEST_F(RequestServerTest, BitAreaOfDriver50ReadAsWords) {
  // Driver 50 has no cached bit range: the request is translated into the words that cover it.
  // Bits 3 to 22 lie in words 3 / 16 = 0 to 22 / 16 = 1, so two words are registered in place of
  // 20 bits.
  const VRegAddr bits = rec(3, 5, 0, 3, 20);  // bits 3..22
  const VRegAddr words = rec(3, 3, 2, 0, 2);  // area 5 - 2, words 0..1
  EXPECT_EQ(ask(RawFrameClient::addrList(19, {bits})), RawFrameClient::frame(19, hex("01 04 00 00 01")));
  ASSERT_TRUE(registered(words));
  // Little-endian the four bytes are 0x55aa0ff0. Shifted right by 3 and cut to 20 bits that is
  // 0x541fe, sent as fe 41 05 with one zero byte to fill the four bytes. The length field holds
  // 20, the number of bits and not of bytes.
  portRead(words, hex("f0 0f aa 55"));
  // {1, bit count, bits from bit 3}, padded to the words' size.
  EXPECT_EQ(dump(ask(RawFrameClient::addrList(19, {bits}))),
            dump(RawFrameClient::frame(19, hex("01 04 00 01 14 00 fe 41 05 00"))));
  // Other drivers keep the bit form.
  const VRegAddr other = rec(0, 5, 0, 3, 20);
  ask(RawFrameClient::addrList(1, {other}));
  EXPECT_TRUE(registered(other));
}

TEST_F(RequestServerTest, WriteThenCollect) {
  const VRegAddr a = rec(1, 3, 2, 30, 1);
  // A PLC write is acknowledged as queued, not as done. The outcome has to be fetched with command
  // 7 for the same address.
  EXPECT_EQ(ask(RawFrameClient::write(a, hex("05 00"))), code(write_err_01));
  const Bytes collect = RawFrameClient::addrRequest(7, a);
  EXPECT_EQ(ask(collect), code(writecheck_err_01));
  portFinish(a, kRealWrite, kOrgValid);
  EXPECT_EQ(ask(collect), code(writecheck_success));
  // Collecting a finished request removes it, so asking again finds nothing. A client that loses
  // the first answer can't get the outcome a second time.
  EXPECT_EQ(ask(collect), code(writecheck_err_03));
  // A failed write answers _02 / _03 once.
  ask(RawFrameClient::write(a, hex("06 00")));
  portFinish(a, kRealWrite, kOrgDriver2);
  EXPECT_EQ(ask(collect), code(writecheck_err_02));
  EXPECT_EQ(ask(collect), code(writecheck_err_03));
}

TEST_F(RequestServerTest, OneShotReadAndReadModifyWriteCollect) {
  const VRegAddr a = rec(2, 3, 2, 30, 2);
  EXPECT_EQ(ask(RawFrameClient::addrRequest(4, a)), code(realtime_read_err_01));
  // A duplicate is refused by the queue but still acknowledged.
  EXPECT_EQ(ask(RawFrameClient::addrRequest(4, a)), code(realtime_read_err_01));
  const Bytes collect = RawFrameClient::addrRequest(6, a);
  EXPECT_EQ(ask(collect), code(realtime_readcheck_err_01));
  portFinish(a, kRealRead, kOrgValid, hex("01 02 03 04"));
  EXPECT_EQ(ask(collect), RawFrameClient::frame(6, hex("01 04 00 01 02 03 04")));
  EXPECT_EQ(ask(collect), code(realtime_readcheck_err_03));

  // The fields are function, step, limit, low limit and state.
  const rw_operation op{4, 1, 10, 0, 1};
  EXPECT_EQ(ask(RawFrameClient::rmw(9, a, op)), code(realtime_rw_err_01));
  const Bytes poll = RawFrameClient::rmw(10, a, op);
  EXPECT_EQ(ask(poll), code(realtime_rw_check_err_01));
  rw_operation other = op;
  // The poll must carry the same operation as the request. With step 2 instead of 1 nothing
  // matches, although the address is the same and a request is pending.
  other.step = 2;
  EXPECT_EQ(ask(RawFrameClient::rmw(10, a, other)), code(realtime_rw_check_err_03));
  // State 0x100 has a zero low byte, which tells a truncated state apart from one that is sent in
  // full or turned into a yes or no.
  portFinish(a, kRealReadModifyWrite, kOrgValid, {}, &op, 0x100);
  EXPECT_EQ(ask(poll), RawFrameClient::frame(10, hex("01 00")));  // the state's low byte
  EXPECT_EQ(ask(poll), code(realtime_rw_check_err_03));
}

TEST_F(RequestServerTest, ReadOrQueueSpansRangesElseQueues) {
  // Two neighbouring ranges, words 10 to 11 and 12 to 13. A request for 11 to 13 lies in neither
  // alone, so the answer must be joined from the last word of the first and both words of the
  // second.
  const VRegAddr r1 = rec(0, 3, 2, 10, 2), r2 = rec(0, 3, 2, 12, 2);
  Pg_rwlock_wrlock(&rwlock);
  register_ORG(r1), register_ORG(r2);
  Pg_rwlock_unlock(&rwlock);
  portRead(r1, hex("01 00 02 00"));
  portRead(r2, hex("03 00 04 00"));
  EXPECT_EQ(ask(RawFrameClient::addrRequest(8, rec(0, 3, 2, 11, 3))),
            RawFrameClient::frame(8, hex("01 06 00 02 00 03 00 04 00")));
  // Words 11 to 14: word 14 is in no registered range. A partly covered request is not answered in
  // part but put into the one-shot queue as a whole.
  const VRegAddr beyond = rec(0, 3, 2, 11, 4);
  EXPECT_EQ(ask(RawFrameClient::addrRequest(8, beyond)), code(com_realtime_read_err_01));
  mutex.lock();
  EXPECT_NE(find_realtime_link(beyond, nullptr, kRealRead), nullptr);
  mutex.unlock();
  // Widths other than bits, words and double words: no answer.
  ASSERT_TRUE(client_->send(RawFrameClient::addrRequest(8, rec(0, 3, 1, 11, 1))));
  expectNoAnswerBefore("byte width");
}

// --- Framing ----------------------------------------------------------------

TEST_F(RequestServerTest, RequestSplitAtEveryPositionAndMerged) {
  setLw(5, 0x0102);
  const Bytes req = RawFrameClient::addrRequest(4, rec(0, 255, 2, 5, 1));
  const Bytes want = RawFrameClient::frame(4, hex("01 02 00 02 01"));
  // The request is 28 bytes long, so the cuts fall inside the head, the length, the body and just
  // before the check byte. The server must keep what it has until the frame is complete.
  for (size_t cut = 1; cut < req.size(); ++cut) {
    ASSERT_TRUE(client_->sendSplit(req, {cut}));
    ASSERT_EQ(client_->recvFrame(), want) << "cut at " << cut;
  }
  ASSERT_TRUE(client_->sendSplit(req, {1, 9, 10, 11, 20}));
  EXPECT_EQ(client_->recvFrame(), want);
  const Bytes other = RawFrameClient::addrRequest(3, rec(0, 255, 2, 6, 1));
  // The reverse case: one read by the server may deliver several frames, and it has to go on
  // through the buffer after the first. The middle request differs so that a swapped or repeated
  // answer shows.
  ASSERT_TRUE(client_->send(RawFrameClient::merged({req, other, req})));
  EXPECT_EQ(client_->recvFrame(), want);
  EXPECT_EQ(client_->recvFrame(), RawFrameClient::frame(3, hex("01 02 00 00 00")));
  EXPECT_EQ(client_->recvFrame(), want);
}

TEST_F(RequestServerTest, WrongSumGetsNoAnswerAndConnectionStays) {
  // The server thread writes to this process's stdout, so the capture has to start before the bad
  // frame is sent. The probe's answer shows the frame has been handled, and only then may the
  // capture be read.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(client_->send(RawFrameClient::wrongSum(RawFrameClient::addrRequest(3, rec(0, 255, 2, 0, 1)))));
  expectNoAnswerBefore("wrong sum");
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("checksum error 1: package_len = 18, Result = "), std::string::npos) << out;
  EXPECT_NE(out.find(", Expected = "), std::string::npos) << out;
  // Unknown commands and areas 241..248 are not answered either.
  ASSERT_TRUE(client_->send(RawFrameClient::unknownCommand()));
  ASSERT_TRUE(client_->send(RawFrameClient::addrRequest(3, rec(0, 245, 2, 0, 1))));
  ASSERT_TRUE(client_->send(RawFrameClient::write(rec(0, 243, 2, 0, 1), hex("01 00"))));
  expectNoAnswerBefore("unknown command, area 241..248");
}

// A frame cut short, damaged or with a length that cannot be: the bytes held
// are searched for the next frame head and the good requests behind it are
// answered; the connection stays. Each row feeds its pieces into a fresh
// connection and counts the answers after each piece.
TEST_F(RequestServerTest, BadFramesAreSkippedToTheNextHead) {
  using C = RawFrameClient;
  setLw(5, 0x0102);
  // A good request is 28 bytes: a 10-byte head with the length, then L = 18. After a cut at 15 the
  // next piece fills the first frame up to 28 bytes, its sum fails, and the search finds the
  // second frame's head at byte 15. One answer is therefore expected, not zero.
  const Bytes good = C::addrRequest(3, rec(0, 255, 2, 5, 1));
  const Bytes answer = C::frame(3, hex("01 02 00 02 01"));
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
  struct Row {
    std::string name;
    std::vector<std::pair<Bytes, size_t>> pieces;  // piece, answers after it
  };
  std::vector<Row> rows = {
      {"a truncated read, then three good ones", {{cut(good, 15), 0}, {good, 1}, {good, 2}, {good, 3}}},
      {"a wrong check byte", {{C::wrongSum(good), 0}, {good, 1}}},
      {"garbage before a frame", {{hex("ff 01 00 00 07 01 00"), 0}, {good, 1}}},
      {"an unknown command", {{C::unknownCommand(), 0}, {good, 1}}},
      {"a good frame inside a damaged one's length", {{C::merged({C::wrongSum(good), good, good}), 2}}},
      {"a lead split over pieces", {{cut(good, 3), 0}, {Bytes(good.begin() + 3, good.end()), 1}}},
  };
  // L counts the command and the check byte, so 0 and 1 are too small. 4087 plus the 10 head bytes
  // is 4097, one more than the 4096 byte buffer. Waiting for such a length would block the
  // connection, so it is rejected as soon as it is read.
  for (uint16_t L : {uint16_t{0}, uint16_t{1}, uint16_t{4087}, uint16_t{0xffff}})
    rows.push_back({"length " + std::to_string(L), {{C::withLength(good, L), 0}, {good, 1}}});
  // Cuts below 10 bytes leave the length incomplete, so it is read partly from the next frame's
  // bytes; later cuts damage the body. Both must lose no good frame.
  for (size_t n = 1; n < good.size(); ++n)
    rows.push_back({"cut after " + std::to_string(n), {{cut(good, n), 0}, {good, 1}, {good, 2}, {good, 3}}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Bytes> answers;
    // A plain function pointer with a context, so the answers vector is passed as ctx. Returning
    // true tells the connection that the answer was sent.
    auto collect = [](void* ctx, const uint8_t* b, size_t n) {
      static_cast<std::vector<Bytes>*>(ctx)->emplace_back(b, b + n);
      return true;
    };
    testing::internal::CaptureStdout();
    {
      // The inner block ends the connection while stdout is still captured, so a line printed on
      // its destruction counts towards the limit below.
      request_connection conn(collect, &answers);
      for (const auto& [piece, want] : row.pieces) {
        ASSERT_TRUE(conn.feed(piece.data(), piece.size()));
        ASSERT_EQ(answers.size(), want);
      }
      // Leftover bytes would be taken as the start of the next frame, so nothing may remain once
      // the last good one is answered.
      EXPECT_EQ(conn.held(), 0u);
    }
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const Bytes& a : answers) EXPECT_EQ(a, answer);
    // One line at most: the clock stands still, so the rest are counted.
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 2) << out;
  }
}

TEST_F(RequestServerTest, SilentConnectionClosedAfterIdleLimit) {
  // Answered, so the server has seen this request at kT0.
  expectNoAnswerBefore("idle");
  // Neither a frame with a wrong check byte nor the first bytes of one
  // renew the clock.
  board::freezePanelTime(kT0 + 300);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(client_->send(RawFrameClient::wrongSum(RawFrameClient::addrRequest(3, rec(0, 255, 2, 0, 1)))));
  ASSERT_TRUE(client_->send(hex("01 00 00 00")));
  // The waits are in real milliseconds, while the limit runs on the frozen panel clock. They give
  // the server thread time to look at the new time.
  EXPECT_FALSE(client_->waitClosed(300));
  board::freezePanelTime(kT0 + 599);
  EXPECT_FALSE(client_->waitClosed(500));
  board::freezePanelTime(kT0 + 600);
  EXPECT_TRUE(client_->waitClosed(5000));
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
}

// --- Lengths before bodies, and answers that would not fit ------------------

struct RefusedRow {
  const char* name;
  Bytes request;
  Bytes answer;  // empty: none
};

TEST_F(RequestServerTest, ShortBodiesAndBadBlocksGetFailureAnswers) {
  using C = RawFrameClient;
  const VRegAddr plc = rec(0, 3, 2, 10, 2);
  // One record in the body but a count of 3, so the list would run past the frame's end. The count
  // is at index 11 and the command at 10, as in the answers.
  Bytes twoOfThree = C::addrList(1, {plc});
  twoOfThree[11] = 3;  // n beyond L
  // Without a new check byte the frame would be dropped for its sum and the count would not be
  // looked at.
  VLinkFrame::reseal(twoOfThree.data(), twoOfThree.size());
  Bytes unreg = twoOfThree;
  unreg[10] = 2;
  VLinkFrame::reseal(unreg.data(), unreg.size());
  Bytes block = twoOfThree;
  block[10] = 19;
  VLinkFrame::reseal(block.data(), block.size());
  const Bytes shortBody(10, 0);  // L = 12
  const rw_operation op{2, 1, 100, 0, 0};
  // local_short_size is in bytes and words are two bytes long, so this is the index of the last
  // whole word. Two words from here start inside the area and end one word past it.
  const uint32_t lastLw = local_short_size / 2 - 1;
  // Most rows sit right at a limit. 65 words are 130 bytes against 128; 2041 words are 4082 bytes,
  // which with 15 bytes of framing make 4097 against 4096; commands 9 and 10 need a 16-byte
  // address and a 20-byte operation but get 30 bytes. Commands 8 and 19 have no failure answer and
  // stay silent.
  const std::vector<RefusedRow> rows = {
      {"1: n beyond L", twoOfThree, C::frame(1, {0})},
      {"2: n beyond L", unreg, C::frame(2, {0})},
      {"19: n beyond L", block, {}},
      {"3 short", C::frame(3, shortBody), code(com_read_err_03)},
      {"4 short", C::frame(4, shortBody), code(realtime_read_err_03)},
      {"5 short (L < 18)", C::frame(5, shortBody), code(write_err_02)},
      {"6 short", C::frame(6, shortBody), code(realtime_readcheck_err_03)},
      {"7 short", C::frame(7, shortBody), code(writecheck_err_03)},
      {"8 short", C::frame(8, shortBody), {}},
      {"9 short", C::frame(9, Bytes(30, 0)), code(realtime_rw_err_03)},
      {"10 short", C::frame(10, Bytes(30, 0)), code(realtime_rw_check_err_03)},
      {"5: data shorter than the block", C::write(rec(0, 255, 2, 10, 4), hex("01 00 02 00")), code(write_err_02)},
      {"5: PLC data shorter than the block", C::write(plc, hex("01 00")), code(write_err_02)},
      {"5: LW past the end", C::write(rec(0, 255, 2, lastLw, 2), hex("01 00 02 00")), code(write_err_02)},
      {"5: RW past the SRAM", C::write(rec(0, 253, 2, kLastRw, 2), hex("01 00 02 00")), code(write_err_02)},
      {"5: count 0", C::write(rec(0, 255, 2, 10, 0), {}), code(write_err_02)},
      {"3: LW past the end", C::addrRequest(3, rec(0, 255, 2, lastLw, 2)), code(com_read_err_03)},
      {"4: RW past the SRAM", C::addrRequest(4, rec(0, 253, 2, kLastRw + 1, 1)), code(realtime_read_err_03)},
      {"8: LW past the end", C::addrRequest(8, rec(0, 255, 2, lastLw + 1, 1)), {}},
      {"9: LW block over 128 bytes", C::rmw(9, rec(0, 255, 2, 10, 65), op), code(realtime_rw_err_03)},
      {"9: LW past the end", C::rmw(9, rec(0, 255, 2, lastLw + 1, 1), op), code(realtime_rw_err_03)},
      {"3: PLC block too big to cache", C::addrRequest(3, rec(0, 3, 2, 0, 2100)), code(com_read_err_03)},
      {"4: PLC count 0", C::addrRequest(4, rec(0, 3, 2, 0, 0)), code(realtime_read_err_03)},
      {"3: LW data answer over 4096 bytes", C::addrRequest(3, rec(0, 255, 2, 0, 2041)), code(com_read_err_03)},
  };
  // Taken before the rows to show that a refused write changes nothing at all, not even the part
  // of the block that would have fitted.
  const auto seg = segmentBytes();
  const auto sram = sramBytes();
  for (const RefusedRow& r : rows) {
    ASSERT_TRUE(client_->send(r.request)) << r.name;
    if (r.answer.empty()) {
      expectNoAnswerBefore(r.name);
    } else {
      EXPECT_EQ(dump(client_->recvFrame()), dump(r.answer)) << r.name;
    }
  }
  EXPECT_TRUE(segmentBytes() == seg);
  EXPECT_TRUE(sramBytes() == sram);
  // Refusal must come before registering or queuing, or the port thread would be left with work
  // nobody can collect.
  EXPECT_FALSE(registered(plc));
  EXPECT_EQ(real_link_len, 0);
  // The largest data answer that fits is sent whole.
  const Bytes big = ask(C::addrRequest(3, rec(0, 255, 2, 0, 2040)));
  EXPECT_EQ(big.size(), 4095u);
}

TEST_F(RequestServerTest, BlockAnswerKeepsRoomForLaterCodes) {
  const VRegAddr big = rec(0, 255, 2, 0, 1500);  // 3000 bytes each
  // The first record takes 3003 bytes, so a second can't fit in 4096. It gets failure code 3
  // instead, and the server goes on: the last record needs five bytes and is still sent with its
  // data.
  const Bytes ans = ask(RawFrameClient::addrList(19, {big, big, big, rec(0, 255, 2, 0, 1)}));
  ASSERT_LE(ans.size(), kRequestBufBytes);
  VLinkFrame::BlockAnswer b(ans.data(), ans.size(), 4);
  ASSERT_TRUE(b.valid());
  uint16_t len = 0;
  uint8_t c = 0;
  EXPECT_EQ(b.recordStatus(0, nullptr, &len, &c), 1);
  EXPECT_EQ(len, 3000);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(b.recordStatus(i, nullptr, nullptr, &c), 0);
    EXPECT_EQ(c, 3);
  }
  EXPECT_EQ(b.recordStatus(3, nullptr, &len, &c), 1);  // a small one still fits
  // 255 records of the largest cacheable block: every answer within 4096 bytes.
  const Bytes many = ask(RawFrameClient::addrList(19, std::vector<VRegAddr>(255, rec(0, 255, 2, 0, 2040))));
  ASSERT_LE(many.size(), kRequestBufBytes);
  EXPECT_TRUE(VLinkFrame::BlockAnswer(many.data(), many.size(), 255).valid());
}

// --- Peers --------------------------------------------------------------------

constexpr uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  // Host byte order, so callers storing it in a sockaddr_in need htonl. The casts matter: shifting
  // a plain int left by 24 overflows for a first byte of 128 or more.
  return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

TEST(RequestServerPeers, PeerRule) {
  const auto& ifs = testkit::kPeerRuleInterfaces;
  for (const testkit::PeerRuleRow& r : testkit::kPeerRuleRows) {
    EXPECT_EQ(peer_allowed(r.peer, ifs, {}), r.noList) << r.what;
    EXPECT_EQ(peer_allowed(r.peer, ifs, testkit::kPeerRuleList), r.withList) << r.what;
  }
  // Without interfaces only loopback (and the list) remain.
  EXPECT_TRUE(peer_allowed(ip(127, 0, 0, 5), {}, {}));
  EXPECT_FALSE(peer_allowed(ip(192, 168, 1, 20), {}, {}));
  EXPECT_TRUE(configured_peers().empty());
  // An interface with netmask 0.0.0.0 gives its own address only.
  const peer_net open[] = {{ip(192, 168, 5, 5), 0}};
  EXPECT_TRUE(peer_allowed(ip(192, 168, 5, 5), open, {}));
  EXPECT_FALSE(peer_allowed(ip(192, 168, 5, 6), open, {}));
  EXPECT_FALSE(peer_allowed(ip(8, 8, 8, 8), open, {}));
  // Local peers: loopback and the interfaces' own addresses, not their subnets.
  EXPECT_TRUE(peer_is_local(ip(127, 3, 2, 1), ifs));
  EXPECT_TRUE(peer_is_local(ip(192, 168, 1, 20), ifs));
  EXPECT_FALSE(peer_is_local(ip(192, 168, 1, 99), ifs));
}

TEST(RequestServerPeers, AcceptPathClosesRefusedPeerUnread) {
  const int lfd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lfd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lfd, 4), 0);
  socklen_t len = sizeof a;
  // The bind used port 0, so the kernel chose a free one and it has to be read back before a
  // client can connect.
  ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const uint16_t port = ntohs(a.sin_port);

  for (bool refused : {true, false}) {
    RawFrameClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", port));
    // Sent before accept, so the request already waits in the socket when the peer is judged. That
    // is what makes the close show up as a reset.
    ASSERT_TRUE(c.send(RawFrameClient::addrRequest(3, rec(0, 255, 2, 0, 1))));
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    const int fd = accept(lfd, reinterpret_cast<sockaddr*>(&peer), &plen);
    ASSERT_GE(fd, 0);
    // The connection really comes over loopback; replacing the address handed to accept_peer is
    // enough to play a foreign host.
    if (refused) peer.sin_addr.s_addr = htonl(ip(203, 0, 113, 5));
    testing::internal::CaptureStdout();
    const bool stays = accept_peer(fd, reinterpret_cast<sockaddr*>(&peer), plen);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stays, !refused);
    if (refused) {
      EXPECT_EQ(out, "plcgate: refused peer 203.0.113.5\r\n");
      // Closed with the request still unread: the peer sees a reset.
      uint8_t b;
      errno = 0;
      // Waiting with a limit keeps a connection that was wrongly left open from blocking the test
      // in recv.
      pollfd p{c.fd(), POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 5000), 1);
      EXPECT_EQ(recv(c.fd(), &b, 1, 0), -1);
      EXPECT_EQ(errno, ECONNRESET);
    } else {
      EXPECT_EQ(out, "");
      // When the peer may stay, the descriptor still belongs to the caller, who closes it below. A
      // refused one has been closed by accept_peer and must not be closed again.
      EXPECT_EQ(fcntl(fd, F_GETFD), 0);  // still open
      close(fd);
    }
  }
  close(lfd);
}

// --- Accept path ----------------------------------------------------------------

sockaddr_in loopbackPeer() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A socketpair has no internet address, so a loopback one is passed in for the peer rule and the
// counting by address.
bool startOn(int fd) {
  const sockaddr_in peer = loopbackPeer();
  return start_request_thread(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer, 0);
}

// The peer end sees the connection closed (EOF, nothing sent).
bool closedUnanswered(int peer_fd) {
  uint8_t b;
  pollfd p{peer_fd, POLLIN, 0};
  // Both parts are needed: a poll that times out means still open, and a recv of one byte means
  // something was sent. Only end of file counts.
  return poll(&p, 1, 5000) == 1 && recv(peer_fd, &b, 1, 0) == 0;
}

// Request threads end as soon as their peer closes; bounded wait for that.
bool connectionsDropTo(int n) {
  // At least 30 seconds in steps of a millisecond. Threads leave on their own, so the count can't
  // be checked right after a close.
  for (int i = 0; i < 30000 && request_connections() != n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return request_connections() == n;
}

// Stands in for pthread_create, which returns its error number instead of setting errno.
int refuseThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(RequestServerAccept, ThreadThatCannotStartClosesOnlyItsConnection) {
  ASSERT_EQ(request_connections(), 0);
  reset_accept_console();
  int sv[2], other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  set_request_thread_create(refuseThread);
  testing::internal::CaptureStdout();
  const bool started = startOn(sv[0]);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  set_request_thread_create(nullptr);
  EXPECT_FALSE(started);
  EXPECT_EQ(out, "Create thread error\r");
  // The place counted for the connection must be given back when no thread starts, or repeated
  // failures would use up all places.
  EXPECT_EQ(request_connections(), 0);
  EXPECT_TRUE(closedUnanswered(sv[1]));
  // The next connection is served as usual.
  ASSERT_TRUE(startOn(other[0]));
  EXPECT_EQ(request_connections(), 1);
  close(sv[1]);
  close(other[1]);
  EXPECT_TRUE(connectionsDropTo(0));
}

// Connections through the accept path from chosen peer addresses (the other
// hosts pass through the peer list), on a frozen panel clock.
class RequestServerLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    // The limits are counts for the whole process, so a connection left by another test would move
    // all the numbers below.
    ASSERT_EQ(request_connections(), 0);
    ASSERT_TRUE(links_init());
    reset_accept_console();
    board::freezePanelTime(kT0);
    set_configured_peers({{ip(10, 0, 0, 0), ip(255, 0, 0, 0)}});
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    // The server threads end when their peers close, so this has to come before waiting for the
    // count to reach zero.
    for (int fd : peers_) close(fd);
    EXPECT_TRUE(connectionsDropTo(0));
    set_configured_peers({});
    board::unfreezePanelTime();
    reset_accept_console();
  }
  // The client end of a connection from addr, or -1 when it was closed
  // unanswered at once.
  int from(uint32_t addr) {
    int sv[2];
    // -2 marks a broken test setup or a refused connection left open, so that it can't pass for
    // the clean refusal reported as -1.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -2;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(addr);
    if (start_request_thread(sv[0], reinterpret_cast<const sockaddr*>(&peer), sizeof peer, 0)) {
      // Accepted ends are kept in order of arrival. The tests rely on it: a lower index means an
      // older connection.
      peers_.push_back(sv[1]);
      return sv[1];
    }
    const bool closed = closedUnanswered(sv[1]);
    close(sv[1]);
    return closed ? -1 : -2;
  }
  int accepted(uint32_t addr, int n) {
    int k = 0;
    for (int i = 0; i < n; ++i) k += from(addr) >= 0 ? 1 : 0;
    return k;
  }
  std::string lines() {
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // Reading the captured text ends the capture, so a new one is started for the next call and
    // for TearDown, which ends it in turn.
    testing::internal::CaptureStdout();
    return out;
  }
  // A request answered on the client end fd (a collect that finds nothing).
  static bool answers(int fd) {
    // The client works on a duplicate, so the descriptor in peers_ stays open for later requests
    // and for TearDown.
    RawFrameClient c(dup(fd));
    return c.send(RawFrameClient::addrRequest(6, rec(0, 3, 2, 0, 1))) &&
           c.recvFrame() == code(realtime_readcheck_err_03);
  }
  std::vector<int> peers_;
};

TEST_F(RequestServerLimits, TwoHundredFromOnePeerLeavePlacesForOthers) {
  // 32 of the 200 get a place and 168 are closed. The limit goes by address, so the two other
  // peers still get in and the total is 34.
  EXPECT_EQ(accepted(ip(10, 1, 0, 1), 200), kPeerPlaces);
  EXPECT_GE(from(ip(10, 1, 0, 2)), 0);
  EXPECT_GE(from(ip(127, 0, 0, 1)), 0);
  EXPECT_EQ(request_connections(), kPeerPlaces + 2);
  // 168 refusals in one second: one line, the rest counted.
  const std::string out = lines();
  EXPECT_EQ(out, "plcgate: peer 10.1.0.1 holds 32 connections, new one closed\r\n");
}

TEST_F(RequestServerLimits, OtherHostsLeaveThePlacesOfLocalPrograms) {
  // Three hosts with 32 each fill the 96 places open to other hosts. The fourth holds none itself,
  // so it is the shared limit that turns it away; the remaining 32 of 128 are kept for local
  // peers.
  for (uint8_t h = 1; h <= 3; ++h) ASSERT_EQ(accepted(ip(10, 2, 0, h), kPeerPlaces), kPeerPlaces);
  EXPECT_EQ(from(ip(10, 2, 0, 4)), -1);  // other hosts hold their 96
  EXPECT_EQ(accepted(ip(127, 0, 0, 2), kPeerPlaces), kPeerPlaces);
  EXPECT_EQ(request_connections(), kMaxConnections);
  // Every place taken and none silent long enough: closed.
  EXPECT_EQ(from(ip(127, 0, 0, 1)), -1);
  EXPECT_NE(lines().find("plcgate: 128 connections, new one closed\r\n"), std::string::npos);
  // Later a local newcomer takes over the local place silent for longest;
  // another host never takes one over.
  board::freezePanelTime(kT0 + kReclaimSilentSeconds);
  EXPECT_GE(from(ip(127, 0, 0, 1)), 0);
  // Indexes 0 to 95 are the other hosts, so index 96 is the first local connection. The others
  // have been silent for just as long but are not given up for a local newcomer.
  EXPECT_TRUE(closedUnanswered(peers_[3 * kPeerPlaces]));
  EXPECT_EQ(from(ip(10, 2, 0, 4)), -1);
  EXPECT_TRUE(answers(peers_[0]));
}

// A local program that floods shares 127.0.0.1 with gui and servo: a newcomer
// takes the place of the one silent for longest, never one in use.
TEST_F(RequestServerLimits, LocalNewcomerTakesThePlaceOfASilentOne) {
  const uint32_t lo = ip(127, 0, 0, 1);
  const int used = from(lo);  // gui's, carrying requests
  ASSERT_GE(used, 0);
  // One place is already used, so 31 of the 200 get in and the address is at its limit of 32.
  ASSERT_EQ(accepted(lo, 200), kPeerPlaces - 1);
  const int flooder = peers_[1];  // the oldest that never carried a request
  EXPECT_EQ(from(lo), -1);
  board::freezePanelTime(kT0 + kReclaimSilentSeconds - 1);
  // This request at 9 seconds restarts the silence of the used connection. A second later it has
  // been silent for 1 second and the flooder for 10, so the flooder goes although the used one is
  // older.
  EXPECT_TRUE(answers(used));
  EXPECT_EQ(from(lo), -1);
  board::freezePanelTime(kT0 + kReclaimSilentSeconds);
  const int newcomer = from(lo);
  ASSERT_GE(newcomer, 0);
  EXPECT_TRUE(closedUnanswered(flooder));
  EXPECT_TRUE(answers(used));
  EXPECT_TRUE(answers(newcomer));
  EXPECT_NE(lines().find("plcgate: connection of 127.0.0.1 silent for 10 s closed for a new one of 127.0.0.1\r\n"),
            std::string::npos);
}

}  // namespace
