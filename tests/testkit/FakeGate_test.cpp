// The fake communication server against a plain socket client: script rules,
// the default register table, every transport behaviour, recording, and the
// serial envelope on a pseudo-terminal.
#include "testkit/FakeGate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/VBytes.h"
#include "core/link/VLinkFrame.h"
#include "core/services/VModeSetReg.h"

namespace {
using testkit::Bytes;
using testkit::FakeGate;
using Clock = std::chrono::steady_clock;

VRegAddr lw(uint32_t n, int count = 1) {
  VRegAddr a{};
  a.station = 3;
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = VRegAddr::kLW;
  a.reg_addr_start = n;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

Bytes request(uint8_t cmd, const VRegAddr& a) {
  unsigned char f[64];
  const size_t n = VLinkFrame::buildAddrRequest(cmd, a, f, sizeof f);
  return Bytes(f, f + n);
}
Bytes writeRequest(const VRegAddr& a, const Bytes& data) {
  unsigned char f[256];
  const size_t n = VLinkFrame::buildWrite(a, data.data(), data.size(), f, sizeof f);
  return Bytes(f, f + n);
}
Bytes listRequest(uint8_t cmd, const std::vector<VRegAddr>& as) {
  std::vector<unsigned char> f(VLinkFrame::kBufBytes);
  const size_t n = VLinkFrame::buildAddrList(cmd, as.data(), static_cast<int>(as.size()), f.data(), f.size());
  return Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
}
Bytes frame(uint8_t cmd, const Bytes& body) {
  unsigned char f[VLinkFrame::kBufBytes];
  const size_t n = VLinkFrame::build(cmd, body.data(), body.size(), f, sizeof f);
  return Bytes(f, f + n);
}

// A plain TCP client with bounded waits.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
  // would end the whole test program. A partial send counts as a failure.
  bool send(const Bytes& b) { return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()); }
  // One piece as it arrives (empty on time-out; *eof on the peer's close).
  Bytes piece(int timeoutMs, bool* eof = nullptr) {
    pollfd p{fd_, POLLIN, 0};
    if (eof) *eof = false;
    if (poll(&p, 1, timeoutMs) <= 0) return {};
    unsigned char buf[9000];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // recv gives 0 when the peer has closed and a negative value on an error such as a reset; both
    // are reported as the end, whereas the time-out above leaves *eof false.
    if (n <= 0) {
      if (eof) *eof = true;
      return {};
    }
    return Bytes(buf, buf + n);
  }
  // Everything until nothing more comes for quietMs.
  Bytes drain(int quietMs, bool* eof = nullptr) {
    Bytes all;
    // The quiet time starts again with each piece, so the total wait can exceed quietMs. An end of
    // stream also gives an empty piece, and eof tells it from silence.
    for (;;) {
      bool end = false;
      const Bytes b = piece(quietMs, &end);
      if (b.empty()) {
        if (eof) *eof = end;
        return all;
      }
      all.insert(all.end(), b.begin(), b.end());
    }
  }
  // Exactly n bytes (fewer on time-out).
  Bytes readN(size_t n, int timeoutMs = 3000) {
    Bytes all;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waits in steps of 50 ms so the deadline is looked at between pieces. A piece is appended
    // whole, so bytes beyond n stay in the result and a caller that needs an exact size checks it.
    while (all.size() < n && Clock::now() < end) {
      const Bytes b = piece(50);
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
  // One whole frame (head, then L bytes), within timeoutMs.
  Bytes answer(int timeoutMs = 3000) {
    Bytes f;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Before the head is complete only its size is wanted; then bytes 8 and 9, low byte first,
    // give the length of the rest. A one-word answer has 7 there (command, five body bytes, check
    // byte), so want becomes 10 + 7 = 17.
    size_t want = VLinkFrame::kHeadBytes;
    while (f.size() < want && Clock::now() < end) {
      const Bytes b = piece(50);
      f.insert(f.end(), b.begin(), b.end());
      if (f.size() >= VLinkFrame::kHeadBytes) want = VLinkFrame::kHeadBytes + vbytes::loadU16Le(&f[8]);
    }
    return f;
  }
  Bytes ask(const Bytes& req) {
    // EXPECT, not ASSERT, because ASSERT needs a void function. After a time-out the answer is
    // short or empty, and the caller's comparison fails.
    EXPECT_TRUE(send(req));
    return answer();
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A gate listening on a port of the system's choice, since port 0 asks for a free one; clients
// learn it from gate.port(). The script is loaded before the start, so its rules are in place for
// the first connection.
struct Started {
  FakeGate gate;
  explicit Started(const std::string& script = "") {
    std::string err;
    if (!script.empty()) {
      EXPECT_TRUE(gate.loadScript(script, &err)) << err;
    }
    EXPECT_TRUE(gate.start(0, &err)) << err;
  }
};

// The answer body after the command byte (without the check byte).
Bytes body(const Bytes& ans) {
  // Ten head bytes, the command and the check byte make 12; anything shorter has no body and gives
  // an empty result instead of iterators past the end.
  if (ans.size() < 12) return {};
  return Bytes(ans.begin() + 11, ans.end() - 1);
}
}  // namespace

TEST(FakeGate, ScriptRulesAnswerByCommandAndAddress) {
  Started s(R"({"rules": [
    {"command": [4, 6], "area": "LW", "start": 100, "value": 1234},
    {"command": [4, 6], "area": "LW", "start": 200, "pending": 2, "values": [5, 6]},
    {"command": 5, "area": "LW", "start": 300, "code": 3},
    {"command": 4, "station": 9, "code": 4},
    {"command": 1, "accept": false},
    {"command": 9, "direction": 7},
    {"command": 4, "area": "LW", "start": 400, "times": 1, "code": 2},
    {"command": 19, "records": [
       {"area": "LW", "start": 10, "value": 77},
       {"area": "LW", "start": 11, "code": 1}]}
  ]})");
  Client c(s.gate.port());
  ASSERT_TRUE(c.ok());
  VRegAddr st9 = lw(150);
  st9.station = 9;
  VModeSetReg rmw;
  rmw.target = lw(50);
  rmw.kind = VModeSetReg::kIncClamp;
  rmw.step = 1;
  rmw.limit = 10;
  unsigned char rmwFrame[64];
  const size_t rmwLen = VLinkFrame::buildRmw(VLinkFrame::kRmw, rmw, rmwFrame, sizeof rmwFrame);

  // The order of the cases matters: the pending count runs on across commands 4 and 6, so two
  // requests get 0, 1 and the third gets data, and a rule with times 1 answers once before the
  // register table takes over. A good read body is 1, the data length low byte first, then the
  // data: 1234 is 0x04D2, sent as D2 04.
  const struct {
    const char* what;
    Bytes req;
    Bytes body;
  } cases[] = {
      {"value", request(4, lw(100)), {1, 2, 0, 0xD2, 0x04}},
      {"value on poll", request(6, lw(100)), {1, 2, 0, 0xD2, 0x04}},
      {"pending 1", request(4, lw(200, 2)), {0, 1}},
      {"pending 2", request(6, lw(200, 2)), {0, 1}},
      {"then data", request(6, lw(200, 2)), {1, 4, 0, 5, 0, 6, 0}},
      {"write code", writeRequest(lw(300), {1, 2}), {0, 3}},
      {"by station", request(4, st9), {0, 4}},
      {"refused", listRequest(1, {lw(1)}), {0}},
      {"unregister by default", listRequest(2, {lw(1)}), {1}},
      {"done with direction", Bytes(rmwFrame, rmwFrame + rmwLen), {1, 7}},
      {"times 1: first", request(4, lw(400)), {0, 2}},
      {"times 1: then the table", request(4, lw(400)), {1, 2, 0, 0, 0}},
      // 19: n, offsets from the command byte, records.
      {"records",
       listRequest(19, {lw(10), lw(11), lw(100)}),
       {3, 8, 0, 13, 0, 15, 0, 1, 2, 0, 77, 0, 0, 1, 1, 2, 0, 0, 0}},
  };
  // In the records case the command, n and three two-byte offsets fill bytes 0 to 7, so the
  // records start at 8, 8 + 5 = 13 and 13 + 2 = 15. LW 100 reads 0 there, as its rule names
  // commands 4 and 6 but not 19.
  for (const auto& k : cases) {
    const Bytes ans = c.ask(k.req);
    ASSERT_EQ(VLinkFrame::checkFrame(ans.data(), ans.size(), k.req[10]), 1) << k.what;
    EXPECT_EQ(body(ans), k.body) << k.what;
  }
  EXPECT_EQ(s.gate.connections(), 1);
}

TEST(FakeGate, DefaultModeServesARegisterTable) {
  Started s(R"({"registers": [{"area": "LW", "start": 20, "values": [11, 12]},
                              {"area": "LB", "start": 3, "values": [1, 0, 1]}]})");
  Client c(s.gate.port());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(body(c.ask(request(4, lw(20, 2)))), (Bytes{1, 4, 0, 11, 0, 12, 0}));
  EXPECT_EQ(body(c.ask(writeRequest(lw(21, 2), {0x34, 0x12, 0x78, 0x56}))), (Bytes{1, 0}));
  EXPECT_EQ(body(c.ask(request(6, lw(20, 3)))), (Bytes{1, 6, 0, 11, 0, 0x34, 0x12, 0x78, 0x56}));
  VRegAddr lb{};
  lb.reg_id = VRegAddr::kLB;
  lb.reg_addr_start = 2;
  lb.reg_data_width = 4;
  // Bits 2 to 5 are asked for, and 3 and 5 are set. The first address goes to the lowest bit,
  // giving 0, 1, 0, 1 from the bottom up, or 0b1010.
  EXPECT_EQ(body(c.ask(request(4, lb))), (Bytes{1, 1, 0, 0b1010}));
  // A write whose data does not match its address is refused, not stored.
  EXPECT_EQ(body(c.ask(writeRequest(lw(20), {9}))), (Bytes{0, 3}));
  // Read-modify-write applies the operation to the table.
  VModeSetReg r;
  r.target = lw(20);
  r.kind = VModeSetReg::kIncWrapZero;
  r.step = 5;
  r.limit = 100;
  unsigned char f[64];
  const size_t n = VLinkFrame::buildRmw(VLinkFrame::kRmw, r, f, sizeof f);
  EXPECT_EQ(body(c.ask(Bytes(f, f + n))), (Bytes{1, 0}));
  // 11 + 5 = 16, below the limit of 100. Starting from 11 also shows that the refused write of 9
  // left the register alone.
  EXPECT_EQ(s.gate.registerBytes(lw(20)), (Bytes{16, 0}));
  // A command the server does not know.
  EXPECT_EQ(body(c.ask(frame(33, {}))), (Bytes{0, 3}));
}

TEST(FakeGate, AnswerMutations) {
  // The rules name neither command nor area, so the start number alone picks the rule.
  Started s(R"({"rules": [
    {"start": 1, "value": 1, "transport": "wrongCommand"},
    {"start": 2, "value": 1, "transport": "wrongSum"},
    {"start": 3, "value": 1, "transport": {"kind": "wrongLength", "delta": 1}},
    {"start": 4, "value": 1, "transport": {"kind": "extra", "count": 3}},
    {"start": 5, "body": [1, 200, 0, 9]}
  ]})");
  Client c(s.gate.port());
  ASSERT_TRUE(c.ok());
  Bytes a = c.ask(request(4, lw(1)));
  // The changed command still passes the check byte; it shows only when the expected command is
  // compared.
  EXPECT_EQ(a[10], 5);
  EXPECT_EQ(VLinkFrame::checkFrame(a.data(), a.size()), 1);
  a = c.ask(request(4, lw(2)));
  EXPECT_EQ(a.size(), 17u);
  EXPECT_EQ(VLinkFrame::checkFrame(a.data(), a.size()), 0);
  a = c.ask(request(4, lw(3)));
  ASSERT_EQ(VLinkFrame::checkFrame(a.data(), a.size()), 1);
  // Bytes 12 and 13 hold the data length: 2 + delta 1 = 3. The frame around it stays sound, so it
  // takes parseReply to reject the reply.
  EXPECT_EQ(vbytes::loadU16Le(&a[12]), 3);
  EXPECT_EQ(VLinkFrame::parseReply(4, a.data(), a.size(), 2).outcome, VLinkFrame::Reply::kBad);
  // Sent without ask(), which could return before the three extra bytes arrive and leave them for
  // the next answer.
  ASSERT_TRUE(c.send(request(4, lw(4))));
  a = c.readN(17 + 3);
  EXPECT_TRUE(c.drain(100).empty());
  ASSERT_EQ(a.size(), 17u + 3);
  EXPECT_EQ(VLinkFrame::checkFrame(a.data(), 17), 1);
  EXPECT_EQ((Bytes(a.end() - 3, a.end())), (Bytes{0xEE, 0xEE, 0xEE}));
  // A scripted body goes out as written, though it claims 200 data bytes and holds one.
  a = c.ask(request(4, lw(5)));
  EXPECT_EQ(body(a), (Bytes{1, 200, 0, 9}));
}

TEST(FakeGate, SplitWritesArriveApart) {
  Started s(R"({"rules": [
    {"start": 1, "value": 7, "transport": {"kind": "split", "pieces": 3, "gapMs": 50}},
    {"start": 2, "value": 7, "transport": {"kind": "delay", "ms": 100}}]})");
  Client c(s.gate.port());
  ASSERT_TRUE(c.ok());
  // Only lower bounds on time: a busy machine may merge late pieces, never
  // bring them sooner.
  const auto asked = Clock::now();
  ASSERT_TRUE(c.send(request(4, lw(1))));
  std::vector<Bytes> pieces;
  Bytes all;
  while (all.size() < 17) {
    Bytes p = c.piece(3000);
    ASSERT_FALSE(p.empty());
    all.insert(all.end(), p.begin(), p.end());
    pieces.push_back(std::move(p));
  }
  // Three pieces have two gaps of 50 ms, so 100 ms in all, less 5 ms of tolerance.
  EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(95));
  EXPECT_EQ(VLinkFrame::checkFrame(all.data(), all.size(), 4), 1);
  EXPECT_GE(pieces.size(), 2u);
  EXPECT_LT(pieces[0].size(), all.size());

  const auto sent = Clock::now();
  const Bytes a = c.ask(request(4, lw(2)));
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(95));
  EXPECT_EQ(VLinkFrame::checkFrame(a.data(), a.size(), 4), 1);
}

TEST(FakeGate, GarbageSilenceAndClose) {
  Started s(R"({"rules": [
    {"start": 1, "transport": {"kind": "garbage", "count": 12}},
    {"start": 2, "transport": {"kind": "garbage", "count": 4, "before": true}},
    {"start": 3, "times": 1, "transport": "silence"},
    {"start": 4, "transport": "close"}]})");
  Client c(s.gate.port());
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.send(request(4, lw(1))));
  // The filler repeats the ten digits, so 12 bytes end in 0, 1; no answer follows it.
  EXPECT_EQ(c.readN(12), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1'}));
  EXPECT_TRUE(c.drain(100).empty());
  ASSERT_TRUE(c.send(request(4, lw(2))));
  Bytes a = c.readN(4 + 17);
  ASSERT_EQ(a.size(), 4u + 17);
  EXPECT_EQ(VLinkFrame::checkFrame(a.data() + 4, 17, 4), 1);
  // Silence keeps the connection: the next request is answered on it.
  ASSERT_TRUE(c.send(request(4, lw(3))));
  EXPECT_TRUE(c.drain(200).empty());
  // times 1 is used up by the silent request, so the same address now gets the register table's
  // answer.
  a = c.ask(request(4, lw(3)));
  EXPECT_EQ(VLinkFrame::checkFrame(a.data(), a.size(), 4), 1);
  ASSERT_TRUE(c.send(request(4, lw(4))));
  bool eof = false;
  // An empty drain alone could be a time-out; eof shows that the connection has ended.
  EXPECT_TRUE(c.drain(2000, &eof).empty());
  EXPECT_TRUE(eof);
  Client again(s.gate.port());
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(s.gate.waitConnections(2, 3000));
  EXPECT_EQ(s.gate.connections(), 2);
}

TEST(FakeGate, RecordsFramesWithTimesAndDropsBadStreams) {
  Started s;
  const auto before = Clock::now();
  Client c(s.gate.port());
  ASSERT_TRUE(c.ok());
  const Bytes r1 = request(4, lw(100));
  c.ask(r1);
  Bytes badSum = request(6, lw(100));
  // Inverting the last byte spoils the check byte and leaves the length right, so the server reads
  // a whole frame, records it as unsound and keeps the connection.
  badSum.back() ^= 0xFF;
  ASSERT_TRUE(c.send(badSum));
  EXPECT_TRUE(c.drain(150).empty());  // not answered
  // A bare head whose length bytes say 18. The server does not wait for the rest: it closes the
  // connection and records the ten bytes.
  ASSERT_TRUE(c.send(Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0x12, 0}));
  bool eof = false;
  c.drain(2000, &eof);
  EXPECT_TRUE(eof);
  ASSERT_TRUE(s.gate.waitFrames(3, 3000));
  const auto f = s.gate.frames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].bytes, r1);
  EXPECT_TRUE(f[0].sound);
  EXPECT_EQ(f[0].connection, 1);
  EXPECT_GE(f[0].at, before);
  EXPECT_LE(f[0].at, f[1].at);
  VRegAddr got;
  ASSERT_TRUE(f[0].address(0, &got));
  EXPECT_EQ(got, lw(100));
  EXPECT_FALSE(f[1].sound);
  EXPECT_FALSE(f[2].sound);
  EXPECT_EQ(f[2].bytes.size(), 10u);
}

TEST(FakeGate, ScriptErrorsAreReported) {
  const struct {
    const char* script;
    const char* says;
  } cases[] = {
      {"{", "not valid JSON"},
      {R"({"rulez": []})", "unknown key \"rulez\""},
      {R"({"rules": [{"area": "XW"}]})", "rules[0].area: unknown area name"},
      {R"({"rules": [{"command": 4, "value": 1, "code": 2}]})", "more than one answer form"},
      {R"({"rules": [{"transport": "teleport"}]})", "unknown kind"},
      {R"({"rules": [{"records": [{"start": 1, "value": 1, "code": 1}]}]})", "both data and a code"},
      {R"({"registers": [{"area": 7, "start": 0, "value": 1}]})", "needs a width"},
  };
  for (const auto& k : cases) {
    FakeGate g;
    std::string err;
    EXPECT_FALSE(g.loadScript(k.script, &err)) << k.script;
    EXPECT_NE(err.find(k.says), std::string::npos) << k.script << " -> " << err;
  }
}

TEST(FakeGateEnvelope, WrapAndReadBack) {
  const Bytes req = request(4, lw(100));
  ASSERT_EQ(req.size(), 28u);
  const Bytes env = testkit::gate_envelope::wrap(req, 0x7F000001, 4660);
  ASSERT_EQ(env.size(), 40u);
  // The envelope puts 11 bytes before the frame and one after it: 11 + 28 + 1 = 40, which is the
  // 00 28 in bytes 2 and 3, high byte first. Address and port follow 55 in the same order; 4660 is
  // 0x1234.
  EXPECT_EQ((Bytes(env.begin(), env.begin() + 11)), (Bytes{0x5A, 0xA5, 0x00, 0x28, 0x55, 127, 0, 0, 1, 0x12, 0x34}));

  // Garbage first, then the envelope byte by byte.
  testkit::gate_envelope::Reader r;
  // Half markers: 5A without A5, A5 alone, and a final 5A directly before the envelope's own 5A.
  // The reader must take the second 5A as a new start, or it would miss the envelope.
  const Bytes junk = {0x00, 0x5A, 0x11, 0xA5, 0x5A};
  EXPECT_EQ(r.push(junk.data(), junk.size()), testkit::gate_envelope::Reader::kNeedMore);
  testkit::gate_envelope::Reader::Result last = testkit::gate_envelope::Reader::kNeedMore;
  for (size_t i = 0; i < env.size(); ++i) last = r.push(&env[i], 1);
  ASSERT_EQ(last, testkit::gate_envelope::Reader::kFrame);
  EXPECT_EQ(r.frame(), req);
  EXPECT_EQ(r.ip(), 0x7F000001u);
  EXPECT_EQ(r.port(), 4660);

  // Inner length disagreeing with T, and T beyond one buffer.
  Bytes wrongInner = env;
  // The inner length goes from 0x12 to 0x13, and the last byte rises by the same 1 to keep a byte
  // sum in step, so the length is what remains to be refused.
  wrongInner[11 + 8] = 0x13;
  wrongInner.back() = static_cast<uint8_t>(wrongInner.back() + 1);
  testkit::gate_envelope::Reader r2;
  EXPECT_EQ(r2.push(wrongInner.data(), wrongInner.size()), testkit::gate_envelope::Reader::kBad);
  // T is 0x2001, or 8193. Five bytes are enough for the refusal; no payload is awaited.
  const Bytes huge = {0x5A, 0xA5, 0x20, 0x01, 0x55};
  testkit::gate_envelope::Reader r3;
  EXPECT_EQ(r3.push(huge.data(), huge.size()), testkit::gate_envelope::Reader::kBad);
}

TEST(FakeGateEnvelope, ServesEnvelopesOnAPseudoTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  FakeGate g;
  std::string err;
  ASSERT_TRUE(g.loadScript(R"({"rules": [
    {"start": 100, "value": 1234},
    {"start": 101, "value": 1, "transport": {"kind": "garbage", "count": 5, "before": true}}]})",
                           &err))
      << err;
  // ttyname returns static storage, hence the copy. The gate opens the terminal by this name
  // itself, so the test's own slave end can be closed.
  std::string name = ttyname(slave);
  close(slave);
  ASSERT_TRUE(g.startSerial(name, &err)) << err;
  // raw collects what came over the line, filler included, while the reader yields the unwrapped
  // frame. On a time-out the loop just ends and the comparisons fail.
  auto exchange = [&](const Bytes& req) {
    const Bytes env = testkit::gate_envelope::wrap(req, 0x7F000001, 4660);
    EXPECT_EQ(write(master, env.data(), env.size()), static_cast<ssize_t>(env.size()));
    testkit::gate_envelope::Reader r;
    Bytes raw;
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      unsigned char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) continue;
      raw.insert(raw.end(), buf, buf + n);
      if (r.push(buf, static_cast<size_t>(n)) == testkit::gate_envelope::Reader::kFrame) break;
    }
    return std::make_pair(raw, r.frame());
  };
  auto [raw, ans] = exchange(request(4, lw(100)));
  EXPECT_EQ(body(ans), (Bytes{1, 2, 0, 0xD2, 0x04}));
  EXPECT_EQ((Bytes(raw.begin(), raw.begin() + 2)), (Bytes{0x5A, 0xA5}));
  std::tie(raw, ans) = exchange(request(4, lw(101)));
  EXPECT_EQ(body(ans), (Bytes{1, 2, 0, 1, 0}));
  EXPECT_EQ((Bytes(raw.begin(), raw.begin() + 5)), (Bytes{'0', '1', '2', '3', '4'}));
  ASSERT_TRUE(g.waitFrames(2, 3000));
  // Recorded frames hold the inner request, without its envelope.
  EXPECT_EQ(g.frames()[0].bytes, request(4, lw(100)));
  // Stopped first, so the gate's terminal does not vanish under it.
  g.stop();
  close(master);
}
