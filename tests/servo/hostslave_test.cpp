// The host-slave service against a scripted plcgate on loopback: which chunks
// it takes from the links, the requests it makes of plcgate, its retries, and
// the replies the master reads; the tunnel under it.
#include "servo/hostslave.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/VPanelSleep.h"
#include "core/regs/VRegAddr.h"
#include "servo/ee.h"
#include "servo/pclink.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/tunnel.h"
#include "testkit/PanelRootFixture.h"
#include "tests/servo/HostSlaveRig.h"
#include "tests/servo/LinkRig.h"

namespace {

using namespace servo;
using namespace hostslave;

// plcgate's answers: head with L, then the payload with its sum.
Bytes gateAnswer(const Bytes& payload) {
  // L counts the sum byte and is stored low byte first. code(5, 1, 0) has 3 payload bytes and a
  // sum, so L is 4 and the whole answer is 14 bytes.
  const Bytes p = withSum(payload);
  // Sized once (g++ 12 at -O2 misreads a range insert after a braced head).
  Bytes a(10 + p.size(), 0);
  a[0] = 1;
  a[8] = static_cast<uint8_t>(p.size());
  a[9] = static_cast<uint8_t>(p.size() >> 8);
  std::copy(p.begin(), p.end(), a.begin() + 10);
  return a;
}
// As scripted below, ok 1 with c 0 means done, ok 0 with c 1 means still pending, and ok 0 with c
// 3 means refused.
Bytes code(uint8_t command, uint8_t ok, uint8_t c) { return gateAnswer({command, ok, c}); }
// Command 19 with one data record {1, u16 length, data}; length given apart
// so a test can make it disagree with the data.
Bytes blockData(const Bytes& data, int length) {
  // For data AA 55 the payload is 19 1 4 0 1 2 0 AA 55. With its sum that makes 10 bytes, so L in
  // the head is 10.
  Bytes p = {19, 1, 4, 0, 1, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  p.insert(p.end(), data.begin(), data.end());
  return gateAnswer(p);
}
Bytes blockData(const Bytes& data) { return blockData(data, static_cast<int>(data.size())); }
// The fifth byte is 0 where a data record has 1, and a single code follows in place of length and
// data. The tests use 1 for pending and 3 for a read error.
Bytes blockCode(uint8_t c) { return gateAnswer({19, 1, 4, 0, 0, c}); }

// A stand-in plcgate: every request received (one recv) is recorded and gets
// the next scripted answer; with none left it gets nothing.
class ScriptGate {
 public:
  // The socket is bound and listening before the thread starts, so port() is valid once
  // construction ends and a client can connect even before the first accept. The check is an
  // EXPECT because a fatal assertion cannot return from a constructor.
  ScriptGate() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    port_ = linkrig::bindLoopback(listen_);
    EXPECT_GT(port_, 0);
    listen(listen_, 4);
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptGate() { stop(); }
  // The join comes before the closes because run() uses listen_ and conns_ without a lock. A
  // second call finds nothing to join or close, so a test may stop the gate early and leave the
  // destructor to run as usual.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : conns_) close(fd);
    conns_.clear();
    if (listen_ >= 0) close(listen_);
    listen_ = -1;
  }
  // Replaces whatever is left of the previous script, so unused answers of one case cannot leak
  // into the next.
  void script(std::vector<Bytes> answers) {
    std::lock_guard<std::mutex> hold(m_);
    answers_.assign(answers.begin(), answers.end());
  }
  // Returns a copy made under the lock, since the gate thread may still be appending.
  std::vector<Bytes> requests() {
    std::lock_guard<std::mutex> hold(m_);
    return requests_;
  }
  int accepted() const { return accepted_; }
  int port() const { return port_; }

 private:
  void run() {
    while (!stop_) {
      // Rebuilt on each pass to include connections accepted in the pass before. One accepted
      // below is not in p yet and gets polled next time round.
      std::vector<pollfd> p = {{listen_, POLLIN, 0}};
      for (int fd : conns_) p.push_back({fd, POLLIN, 0});
      // The 5 ms timeout bounds how long stop() waits for the thread to notice stop_.
      if (poll(p.data(), p.size(), 5) <= 0) continue;
      if (p[0].revents & POLLIN) {
        const int c = accept(listen_, nullptr, nullptr);
        if (c >= 0) {
          conns_.push_back(c);
          ++accepted_;
        }
      }
      for (size_t i = 1; i < p.size(); ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        uint8_t buf[8192];
        const ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
        // A peer that closed its end yields 0 bytes. That is not counted as a request, which keeps
        // the request counts of the tests exact.
        if (n <= 0) continue;
        Bytes answer;
        {
          std::lock_guard<std::mutex> hold(m_);
          requests_.emplace_back(buf, buf + n);
          // The request is recorded before this test, so one that gets no answer still counts; the
          // "no answer" cases expect exactly 1.
          if (answers_.empty()) continue;
          answer = answers_.front();
          answers_.pop_front();
        }
        // MSG_NOSIGNAL keeps a connection that servo has already closed from killing the test
        // process with SIGPIPE.
        send(p[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
  }
  int listen_ = -1;
  int port_ = 0;
  // Belongs to the gate thread until stop() has joined it, so it needs no lock.
  std::vector<int> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  // Guards answers_ and requests_, which the test thread and the gate thread both use.
  std::mutex m_;
  std::deque<Bytes> answers_;
  std::vector<Bytes> requests_;
  std::thread thread_;
};

// The waits of the service, not those of the tunnel's 1 ms polls; each
// really sleeps (a poll 5 ms, so a loaded machine's stand-in still answers
// within the 40 polls).
std::vector<uint32_t> waits;
void countingSleep(uint32_t ms) {
  // Waits of 1 ms are the tunnel's polls and stay out of the list. The service's 10 ms waits are
  // recorded at full length but slept as 1 ms.
  if (ms > 1) waits.push_back(ms);
  usleep(ms == 1 ? 5000 : 1000);
}

class HostSlaveTest : public PanelRootFixture {
 protected:
  // The gate is a member and so is already listening here, which makes its port available for
  // pointing servo at it. The fixture is built anew for each test, so the recorded requests start
  // empty.
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
    waits.clear();
    setPanelSleepHook(countingSleep);
    HostSlaveMode = 1;
    plcgate_running = 1;
    linkrig::pointServoAt(gate.port());
    udp = std::make_unique<UdpPair>();
  }
  void TearDown() override {
    udp.reset();
    // Ends the gate's thread before servo's state is reset; the gate's destructor then finds it
    // already stopped.
    gate.stop();
    reset_for_test();
    setPanelSleepHook(nullptr);
    PanelRootFixture::TearDown();
  }
  // Returns 1 when the service took the chunk, whether it answered or is waiting for more, and 0
  // when the chunk is left to the link receiver.
  int take(const Bytes& b, int channel = kChanUdp) {
    return TestHostSlave(b.data(), static_cast<int>(b.size()), channel);
  }
  // The plcgate request (head and payload) inside tunnel frame i.
  Bytes gateRequest(size_t i) {
    // An index beyond the recorded requests gives empty bytes, so a missing request shows up as a
    // size mismatch and not as an out-of-range read.
    const std::vector<Bytes> r = gate.requests();
    return i < r.size() ? r[i] : Bytes{};
  }
  // The address takes 16 bytes. It starts at 12 in a block read (10 head bytes, command, count)
  // and at 11 in a write or poll (10 head bytes, command).
  static VRegAddr addrOf(const Bytes& req, size_t at) {
    EXPECT_GE(req.size(), at + 16);
    return req.size() >= at + 16 ? VRegAddr::load(req.data() + at) : VRegAddr{};
  }

  ScriptGate gate;
  std::unique_ptr<UdpPair> udp;
};

TEST_F(HostSlaveTest, TakesTheMarkAndItsBeginningsAndLeavesTheRestToTheLink) {
  struct Step {
    Bytes chunk;
    int taken;
    int held;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Bytes req = request(kHostSlaveRead, 2, 255, 1, 0);
  const Case cases[] = {
      {"a link frame's start", {{{0x5A, 0xA5, 0x00, 0x07, 0x03, 0x00, 0x09}, 0, 0}}},
      {"other bytes", {{{0x01, 0x02, 0x03}, 0, 0}}},
      {"the mark's beginning, then more of it, then no mark",
       {{{0x60, 0x71}, 1, 2}, {{0x17, 0x06}, 1, 4}, {{0x00}, 0, 0}}},
      {"a link frame after a mark's beginning is the link's",
       {{{0x60}, 1, 1}, {{0x5A, 0xA5, 0x00, 0x07, 0x03, 0x00, 0x09}, 0, 0}}},
      {"the mark with 14 bytes waits", {{Bytes(req.begin(), req.begin() + 14), 1, 14}}},
      {"a read with 16 of its 17 bytes waits", {{Bytes(req.begin(), req.begin() + 16), 1, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The steps of one case build on each other, so the held bytes are dropped only between cases.
    // In the third case 60 71 holds 2 bytes and 17 06 raises that to 4; then 00 breaks the mark,
    // the chunk goes to the link and nothing stays held.
    reset_host_slave();
    for (const Step& s : c.steps) {
      EXPECT_EQ(take(s.chunk), s.taken);
      EXPECT_EQ(host_slave_held(kChanUdp), s.held);
    }
  }
  // Neither waiting for more bytes nor leaving a chunk to the link causes a request or a reply.
  EXPECT_TRUE(gate.requests().empty());
  EXPECT_TRUE(udp->next(50).empty());
}

TEST_F(HostSlaveTest, ChunksGoToTheLinkWhileItsReceiverCollectsOrTheModeIsOff) {
  const Bytes req = request(kHostSlaveRead, 2, 255, 1, 0);
  // The serial receiver has a frame's first byte: the rest is its.
  recv_serial_package(0x5A);
  ASSERT_TRUE(link_receiver_collecting(kChanSerial));
  // The request is complete and valid, yet it is refused: a frame already being collected has
  // priority over the mark.
  EXPECT_EQ(take(req, kChanSerial), 0);
  EXPECT_EQ(host_slave_held(kChanSerial), 0);
  // Download screen: HostSlaveMode 0; a mark's beginning held before is
  // forgotten.
  ASSERT_EQ(take(Bytes(req.begin(), req.begin() + 3)), 1);
  HostSlaveMode = 0;
  // Joined with the 3 bytes held before, this would complete the request. Mode 0 makes the service
  // drop them and pass the chunk on.
  EXPECT_EQ(take(Bytes(req.begin() + 3, req.end())), 0);
  EXPECT_EQ(host_slave_held(kChanUdp), 0);
  EXPECT_EQ(take(req), 0);
  // The FIFO is gui's, never a master's.
  HostSlaveMode = 1;
  EXPECT_EQ(take(req, kChanFifo), 0);
  EXPECT_TRUE(gate.requests().empty());
}

TEST_F(HostSlaveTest, AccumulationBeyondItsBoundIsDropped) {
  // A write of 255 words of 2 bytes would need 527 + 17 bytes; a width of
  // 255 makes it longer than the buffer.
  Bytes head = request(kHostSlaveWrite, 255, 255, 255, 0);
  // Only the first 14 bytes are sent. They announce far more data than the buffer can hold, so the
  // service goes on collecting.
  head.resize(14);
  ASSERT_EQ(take(head), 1);
  const Bytes filler(1000, 0x11);
  int held = 14;
  // Four fillers fit: 14 + 4 * 1000 = 4014 bytes. A fifth would make 5014, beyond the bound of
  // 4210.
  while (held + 1000 <= kHostSlaveBufBytes) {
    ASSERT_EQ(take(filler), 1);
    held += 1000;
    ASSERT_EQ(host_slave_held(kChanUdp), held);
  }
  // The next chunk would pass 4210 bytes: the accumulation goes, and the
  // chunk alone holds no mark.
  EXPECT_EQ(take(filler), 0);
  EXPECT_EQ(host_slave_held(kChanUdp), 0);
  EXPECT_TRUE(gate.requests().empty());
}

TEST_F(HostSlaveTest, BadFramesGetTheErrorReply) {
  struct Case {
    const char* what;
    Bytes frame;
  };
  Bytes noEnd = request(kHostSlaveRead, 2, 255, 1, 0);
  noEnd.back() = 0x34;
  Bytes badSum = request(kHostSlaveRead, 2, 255, 1, 0);
  // The sum is the byte before the closing 0x33. Only one bit of it changes, so the end byte still
  // passes and the sum check alone can reject the frame.
  badSum[badSum.size() - 2] ^= 1;
  const Case cases[] = {
      {"last byte not 0x33", noEnd},
      {"wrong sum", badSum},
      {"type 4", request(4, 2, 255, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the idle value so that the check below shows the frame itself switched the loop
    // to its busy pace, even though it was rejected.
    loop_usleep_time = kIdleUsleep;
    EXPECT_EQ(take(c.frame), 1);
    EXPECT_EQ(udp->next(), kErrorReply);
    EXPECT_EQ(host_slave_held(kChanUdp), 0);
    EXPECT_EQ(loop_usleep_time, kBusyUsleep);
  }
  EXPECT_TRUE(gate.requests().empty());
}

TEST_F(HostSlaveTest, AReadAsksPlcgateForTheOwnPanelsRegisterAndRepliesItsData) {
  // The answer has to be scripted first, because take() does not return until the exchange with
  // plcgate is over.
  gate.script({blockData({0x34, 0x12, 0x78, 0x56})});
  // Split over two datagrams inside the mark.
  const Bytes req = request(kHostSlaveRead, 2, VRegAddr::kLW, 2, -2);
  ASSERT_EQ(take(Bytes(req.begin(), req.begin() + 3)), 1);
  ASSERT_EQ(take(Bytes(req.begin() + 3, req.end())), 1);
  EXPECT_EQ(udp->next(), readReply({0x34, 0x12, 0x78, 0x56}));

  const Bytes r = gateRequest(0);
  ASSERT_EQ(r.size(), 29u);  // head, 19, 1, the address, sum
  // The 19 here is L: command, count, 16 address bytes and the sum. The 19 at r[10] is the
  // command, and the two being equal is a coincidence.
  const Bytes head = {1, 0, 0, 0, 0, 0, 0, 0, 19, 0};
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 10), head);
  EXPECT_EQ(r[10], 19);
  EXPECT_EQ(r[11], 1);
  // The sum covers the 18 payload bytes before it and leaves out the head.
  EXPECT_EQ(r[28], sum8(r.data() + 10, 18));
  const VRegAddr a = addrOf(r, 12);
  EXPECT_EQ(a.station, 0);
  EXPECT_EQ(a.addr_unit, 2);
  EXPECT_EQ(a.reg_type, 2);
  EXPECT_EQ(a.reg_id, VRegAddr::kLW);
  EXPECT_EQ(a.reg_addr_start, 0xFFFFFFFEu) << "the address is sign-extended";
  EXPECT_EQ(a.reg_data_width, 2);
  EXPECT_EQ(a.data_format, 0);
  EXPECT_EQ(a.flags, 0);
}

TEST_F(HostSlaveTest, ReadAnswersOfPlcgateAndTheirReplies) {
  const Bytes data = {0xAA, 0x55};
  Bytes wrongSum = blockData(data);
  wrongSum.back() ^= 0xFF;
  // A record whose length is the frame's but whose bytes end early.
  Bytes cut = gateAnswer({19, 1, 4, 0, 1, 2, 0, 0xAA});
  struct Case {
    const char* what;
    std::vector<Bytes> answers;
    Bytes reply;
    size_t requests;
  };
  // The cut record claims 2 data bytes but has 1, and the byte after it is the sum, which must not
  // pass as data. Pending answers and wrong sums use up attempts, 16 at the most, whereas a read
  // error or no answer ends the read after a single request.
  const std::vector<Case> cases = {
      {"pending twice, then the data", {blockCode(1), blockCode(1), blockData(data)}, readReply(data), 3},
      {"a wrong sum is asked again", {wrongSum, blockData(data)}, readReply(data), 2},
      {"a read error", {blockCode(3)}, kErrorReply, 1},
      {"a data length other than the frame's", {blockData({0xAA, 0x55, 0x01})}, kErrorReply, 1},
      {"a data length beyond the payload", {cut}, kErrorReply, 1},
      {"pending at every attempt", std::vector<Bytes>(16, blockCode(1)), kErrorReply, 16},
      {"no answer", {}, kErrorReply, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The gate keeps its requests across the cases, so only the difference belongs to this one.
    const size_t before = gate.requests().size();
    waits.clear();
    gate.script(c.answers);
    ASSERT_EQ(take(request(kHostSlaveRead, 2, VRegAddr::kLW, 1, 10)), 1);
    EXPECT_EQ(udp->next(), c.reply);
    EXPECT_EQ(gate.requests().size() - before, c.requests);
    // There is one wait fewer than attempts: 16 requests give 15 waits, because none follows the
    // last.
    EXPECT_EQ(waits, std::vector<uint32_t>(c.requests - 1, 10u)) << "10 ms between attempts";
  }
}

TEST_F(HostSlaveTest, BitReadOfTenIsSeventeenBytesAndRepliesTwoDataBytes) {
  // Ten bits round up to two bytes. Counted from the first bit asked for, 0x05 sets offsets 0 and
  // 2, and 0x02 in the second byte sets offset 9.
  gate.script({blockData({0x05, 0x02})});
  const Bytes req = request(kHostSlaveRead, 0, VRegAddr::kLB, 10, 3);
  // A read frame carries no data, so its length does not grow with the count.
  ASSERT_EQ(req.size(), 17u);
  ASSERT_EQ(take(req), 1);
  EXPECT_EQ(udp->next(), readReply({0x05, 0x02}));
  const VRegAddr a = addrOf(gateRequest(0), 12);
  // The frame's width becomes reg_type and its count becomes reg_data_width. In the word read
  // above both are 2, so only this case tells them apart.
  EXPECT_EQ(a.reg_type, 0);
  EXPECT_EQ(a.reg_data_width, 10);
}

TEST_F(HostSlaveTest, WritesReplyDoneOnlyWhenPlcgateReportsDone) {
  struct Case {
    const char* what;
    std::vector<Bytes> answers;
    uint8_t status;
    size_t requests;
  };
  // The write itself is answered as queued and then 16 polls follow, which makes the 17 requests
  // expected below.
  std::vector<Bytes> pendingAlways = {code(5, 0, 1)};
  for (int i = 0; i < 16; ++i) pendingAlways.push_back(code(7, 0, 1));
  // Anything short of a reported success ends as refused. A write that gets no answer at all is
  // not polled, hence its single request.
  const std::vector<Case> cases = {
      {"written at once (own area)", {code(5, 1, 0)}, kHostSlaveWriteDone, 1},
      {"queued, then done", {code(5, 0, 1), code(7, 0, 1), code(7, 1, 0)}, kHostSlaveWriteDone, 3},
      {"queued, then the PLC refused it", {code(5, 0, 1), code(7, 0, 3)}, kHostSlaveWriteRefused, 2},
      {"still pending after 16 polls", pendingAlways, kHostSlaveWriteRefused, 17},
      {"no answer", {}, kHostSlaveWriteRefused, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = gate.requests().size();
    gate.script(c.answers);
    ASSERT_EQ(take(request(kHostSlaveWrite, 2, VRegAddr::kLW, 2, 20, {1, 2, 3, 4})), 1);
    EXPECT_EQ(udp->next(), writeReply(c.status));
    EXPECT_EQ(gate.requests().size() - before, c.requests);
  }
  // The write and its polls name the same address; the write carries the data.
  const Bytes w = gateRequest(1);
  // Request 0 was the write of the first case, so request 1 is the write of the second case and
  // request 2 its first poll. The size adds up head, command, address, four data bytes and sum.
  ASSERT_EQ(w.size(), 10u + 1 + 16 + 4 + 1);
  EXPECT_EQ(w[10], 5);
  EXPECT_EQ(Bytes(w.begin() + 27, w.begin() + 31), (Bytes{1, 2, 3, 4}));
  const Bytes p = gateRequest(2);
  ASSERT_EQ(p.size(), 10u + 1 + 16 + 1);
  EXPECT_EQ(p[10], 7);
  // Bytes 11 to 26 are the address. It has to match in full, as it is what ties a poll to the
  // queued write.
  EXPECT_EQ(Bytes(p.begin() + 11, p.begin() + 27), Bytes(w.begin() + 11, w.begin() + 27));
  EXPECT_EQ(addrOf(w, 11).reg_addr_start, 20u);

  // Without plcgate nothing is asked and nothing is written.
  plcgate_running = 0;
  const size_t before = gate.requests().size();
  // The master still gets a reply, so it is not left waiting while plcgate is down.
  ASSERT_EQ(take(request(kHostSlaveWrite, 2, VRegAddr::kLW, 1, 20, {1, 2})), 1);
  EXPECT_EQ(udp->next(), writeReply(kHostSlaveWriteRefused));
  EXPECT_EQ(gate.requests().size(), before);
}

TEST(HostSlavePackaging, TunnelFrameOfAPlcgateRequest) {
  // This test has no fixture, so it resets servo's state itself before and after; otherwise the
  // address and port set here could reach later tests.
  reset_for_test();
  const unsigned char ip[4] = {192, 168, 1, 20};
  std::memcpy(eeprom_shadow + 164, ip, 4);
  eeprom_shadow[176] = 0x90;  // port 8080, little-endian in the EEPROM
  eeprom_shadow[177] = 0x1F;
  const unsigned char payload[3] = {7, 8, 9};
  unsigned char out[64] = {};
  // 25 is 11 tunnel head bytes, 10 server head bytes, 3 payload bytes and the sum.
  ASSERT_EQ(Packaging(payload, 3, out), 25);
  // Byte orders differ within the frame: its own length and the port go high byte first (8080 as
  // 1F 90, swapped from the EEPROM's order), while the server head's length 3 goes low byte first.
  const Bytes want = withSum(
      {0x5A, 0x5A, 0, 25, 0x55, 192, 168, 1, 20, 0x1F, 0x90, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 7, 8, 9});
  EXPECT_EQ(Bytes(out, out + 25), want);
  reset_for_test();
}

class TunnelTest : public HostSlaveTest {
 protected:
  // A tunnel frame for port: 11 head bytes, the request, the sum's place.
  static Bytes frame(int port, const Bytes& req) {
    Bytes f = {0x5A, 0xA5, 0, 0, 0x55, 127, 0, 0, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
    f.insert(f.end(), req.begin(), req.end());
    f.push_back(0);
    // The length is filled in last, once the size is known, and counts the whole frame: a 14-byte
    // request gives 11 + 14 + 1 = 26.
    f[2] = static_cast<uint8_t>(f.size() >> 8);
    f[3] = static_cast<uint8_t>(f.size());
    return f;
  }
  Bytes run(const Bytes& f) {
    // Room for the largest answer: head, data and sum. A result of zero or less gives an empty
    // vector, which fails the callers' size checks.
    std::vector<uint8_t> a(kTunnelHeadBytes + kTunnelDataBytes + 1);
    const int n = tunnel_request(f.data(), static_cast<int>(f.size()), a.data(), static_cast<int>(a.size()));
    a.resize(static_cast<size_t>(n > 0 ? n : 0));
    return a;
  }
  // The answer form without data: the 11 head bytes with L, status, sum 0.
  static Bytes statusAnswer(const Bytes& f, int status) {
    Bytes a(f.begin(), f.begin() + 11);
    // A negative status means the answer has no status byte at all: 12 bytes, against 13 with one.
    if (status >= 0) a.push_back(static_cast<uint8_t>(status));
    a.push_back(0);
    a[2] = 0;
    a[3] = static_cast<uint8_t>(a.size());
    return a;
  }
  const Bytes req = code(3, 1, 0);  // any 14 bytes
};

TEST_F(TunnelTest, AnswersCarryTheHeadAndTheServersBytes) {
  const Bytes f = frame(gate.port(), req);
  gate.script({code(5, 1, 0)});
  const Bytes a = run(f);
  ASSERT_EQ(a.size(), 11u + 14 + 1);
  EXPECT_EQ(a[3], 26) << "L = data + 12";
  EXPECT_EQ(Bytes(a.begin() + 4, a.begin() + 11), Bytes(f.begin() + 4, f.begin() + 11));
  EXPECT_EQ(Bytes(a.begin() + 11, a.end() - 1), code(5, 1, 0));
  ASSERT_EQ(gate.requests().size(), 1u);
  // The server sees only the request; the tunnel's head and the sum's place are stripped before
  // sending.
  EXPECT_EQ(gate.requests()[0], req);

  struct Case {
    const char* what;
    int running;
    Bytes frame;
    int status;
  };
  const int closed = linkrig::closedPort();
  ASSERT_GT(closed, 0);
  const Case cases[] = {
      {"no answer within the polls", 1, f, kTunnelNoData},
      {"plcgate not running", 0, f, -1},
      {"a request shorter than a server head", 1, frame(gate.port(), Bytes(10, 1)), kTunnelShort},
      {"a refused target", 1, frame(closed, req), kTunnelNoConnect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plcgate_running = c.running;
    // An empty script leaves requests unanswered, so the first case runs through all the tunnel's
    // polls.
    gate.script({});
    EXPECT_EQ(run(c.frame), statusAnswer(c.frame, c.status));
    // The first case starts with the connection cached by the successful request above. If it were
    // kept after a timeout, a late answer could be read as the reply to the next request.
    EXPECT_EQ(tunnel_target(nullptr, nullptr), 0) << "no connection kept";
  }
}

TEST_F(TunnelTest, TheConnectionServesOnlyItsOwnTargetAndSurvivesTheServer) {
  ScriptGate other;
  gate.script({code(5, 1, 0), code(5, 1, 0)});
  other.script({code(7, 1, 0)});
  EXPECT_EQ(run(frame(gate.port(), req)).size(), 26u);
  EXPECT_EQ(run(frame(gate.port(), req)).size(), 26u);
  // The gate counts a connection before it answers on it, so the number is settled once run() has
  // returned with data.
  EXPECT_EQ(gate.accepted(), 1) << "one cached connection";
  const Bytes a = run(frame(other.port(), req));
  ASSERT_EQ(a.size(), 26u);
  EXPECT_EQ(Bytes(a.begin() + 11, a.end() - 1), code(7, 1, 0));
  EXPECT_EQ(other.accepted(), 1) << "another port: a new connection";
  unsigned ip = 0;
  int port = 0;
  ASSERT_EQ(tunnel_target(&ip, &port), 1);
  // The address comes back as a number with its first octet in the highest byte.
  EXPECT_EQ(ip, 0x7F000001u);
  EXPECT_EQ(port, other.port());

  // The server goes away: sends to its closed connection end servo's
  // request, never servo (no SIGPIPE).
  other.stop();
  const Bytes f = frame(other.port(), req);
  // One attempt would not cover every path: a first send to a closed peer can still succeed and
  // end without data, while later attempts meet a broken connection or a port nobody listens on.
  // Hence either status is accepted.
  for (int i = 0; i < 3; ++i) {
    const Bytes b = run(f);
    // Head, status and sum: the answer form without data.
    ASSERT_EQ(b.size(), 13u);
    EXPECT_TRUE(b[11] == kTunnelNoData || b[11] == kTunnelNoConnect) << int{b[11]};
  }
}

}  // namespace
