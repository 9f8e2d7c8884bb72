/*
 * Plays the server end of a framed link for tests, over loopback TCP or a serial line. An accept
 * thread starts a thread for each TCP connection, while a serial line gets one thread that unwraps
 * envelopes. Complete frames are recorded first, and sound ones are then answered from the first
 * matching rule or, failing that, from a register table. The answer can then be damaged, delayed,
 * split or dropped on its way out. Rules, registers and recorded frames share mu_, and the
 * connection list has its own lock. A stop flag and a pipe wake the waiting threads, and rearm
 * clears both before a new start.
 */
#include "testkit/FakeGate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/base/VBytes.h"
#include "core/base/VUtils.h"
#include "core/link/VLinkFrame.h"
#include "core/services/VModeSetReg.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Decides whether the script parser is compiled in. Without the library loadScript still exists
// but returns false with a message, so callers need no conditional code of their own.
#define FAKEGATE_JSON 1
#else
#define FAKEGATE_JSON 0
#endif

namespace testkit {

namespace {
constexpr size_t kHead = VLinkFrame::kHeadBytes;
constexpr int kMaxL = VLinkFrame::kMaxLen;
// Largest register payload handled here. dataFor and renderValue give an empty result for a larger
// address, which answerFrame turns into a failure code, and storeRegister ignores such an address.
constexpr size_t kMaxData = kMaxL - 5;

// The sum covers the bytes after the head up to, but not including, the last one. It goes by the
// size of the vector and not by the length field, so it still fits the bytes sent when that field
// has been falsified.
void fixSum(Bytes& f) { f.back() = getCheckSum(f.data() + kHead, static_cast<int>(f.size() - kHead - 1)); }

bool frameSound(const Bytes& f) { return VLinkFrame::checkFrame(f.data(), f.size()) == 1; }

// Bytes per address step, used to turn a start address into a byte position. An explicit unit
// wins, then the element width, then 1, so a zero unit cannot fold different addresses onto
// position 0.
uint64_t unitOf(const VRegAddr& a) {
  if (a.addr_unit > 0) return a.addr_unit;
  return a.reg_type > 0 ? a.reg_type : 1;
}

// Writes the low n bytes of v, lowest first, cutting what does not fit: -2 in two bytes gives FE
// FF. Bytes past the eighth are zero, which also avoids shifting a 64-bit value by 64 or more.
void putLe(uint8_t* p, size_t n, int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  for (size_t i = 0; i < n; ++i) p[i] = i < 8 ? static_cast<uint8_t>(u >> (8 * i)) : 0;
}
}  // namespace

// ---------------------------------------------------------------- frames

int GateFrame::addressCount() const {
  // An unsound or unparsable frame has 0 addresses. A list request has as many as it counts, and
  // other parsed requests have one.
  VLinkFrame::Request rq;
  if (!sound || VLinkFrame::parseRequest(bytes.data(), bytes.size(), &rq) != 1) return 0;
  return rq.list ? rq.count : 1;
}

// Parses the frame again on each call and writes *out only on success. For a request without a
// list, index 0 is the sole valid one.
bool GateFrame::address(int i, VRegAddr* out) const {
  VLinkFrame::Request rq;
  if (!sound || i < 0 || VLinkFrame::parseRequest(bytes.data(), bytes.size(), &rq) != 1) return false;
  if (rq.list) {
    if (i >= rq.count) return false;
    *out = rq.listAddr(i);
  } else {
    if (i != 0) return false;
    *out = rq.addr;
  }
  return true;
}

// The command and the address are tested separately and both must pass. An empty command list
// accepts any command, and a negative address field accepts any value.
bool GateMatch::matches(int command, const VRegAddr* a) const {
  if (!commands.empty()) {
    bool any = false;
    for (int c : commands) any = any || c == command;
    if (!any) return false;
  }
  const bool wantsAddr = station >= 0 || link >= 0 || plc >= 0 || area >= 0 || start >= 0;
  if (!wantsAddr) return true;
  // A rule that asks for an address cannot match a request that has none, even if its command
  // fits.
  if (!a) return false;
  // The fields are joined by "and": station 1 with start 100 matches neither station 2 at 100 nor
  // station 1 at 101. The cast of start is reached only when start is not negative.
  return (station < 0 || station == a->station) && (link < 0 || link == a->deviceport_id) &&
         (plc < 0 || plc == a->plc_id) && (area < 0 || area == a->reg_id) &&
         (start < 0 || static_cast<uint64_t>(start) == a->reg_addr_start);
}

// ---------------------------------------------------------------- names

bool parseGateArea(const std::string& name, int* area, int* width) {
  // Width is bytes per element, and 0 marks a bit area. Names are compared whole and in upper
  // case, so "RW" does not catch "RWI".
  static const struct {
    const char* name;
    int area, width;
  } kAreas[] = {{"LW", VRegAddr::kLW, 2}, {"LB", VRegAddr::kLB, 0},   {"RW", VRegAddr::kRW, 2},
                {"RB", VRegAddr::kRB, 0}, {"RWI", VRegAddr::kRWI, 2}, {"RBI", VRegAddr::kRBI, 0}};
  for (const auto& e : kAreas) {
    if (name == e.name) {
      *area = e.area;
      *width = e.width;
      return true;
    }
  }
  return false;
}

// Splits a name into its leading capitals and a decimal number: "LW100" becomes area LW, start
// 100, one element of 2 bytes. *out stays untouched when the name is refused.
bool parseGateRegister(const std::string& name, VRegAddr* out) {
  size_t i = 0;
  while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') ++i;
  // Both parts must be present. At most ten digits are taken, so the sum below stays under 10^10
  // and cannot overflow 64 bits before the 32-bit range check.
  if (i == 0 || i == name.size() || name.size() - i > 10) return false;
  int area, width;
  if (!parseGateArea(name.substr(0, i), &area, &width)) return false;
  uint64_t n = 0;
  for (size_t k = i; k < name.size(); ++k) {
    if (name[k] < '0' || name[k] > '9') return false;
    n = n * 10 + static_cast<uint64_t>(name[k] - '0');
  }
  if (n > UINT32_MAX) return false;
  *out = VRegAddr{};
  // Unit and element width are set alike, so LW100 starts at byte 200 of its area. For a bit area
  // both are 0.
  out->addr_unit = static_cast<uint8_t>(width);
  out->reg_type = static_cast<uint8_t>(width);
  out->reg_id = static_cast<uint8_t>(area);
  out->reg_addr_start = static_cast<uint32_t>(n);
  out->reg_data_width = 1;
  return true;
}

// ---------------------------------------------------------------- envelope

namespace gate_envelope {

// Layout: 5A A5, total length, 55, four bytes of ip, two of port, the frame at offset 11, then the
// sum. The numbers are big-endian here, unlike the little-endian length inside the frame. A
// 20-byte frame makes a 32-byte envelope, and kOverhead has to equal those 12 extra bytes for
// Reader to accept it.
Bytes wrap(const Bytes& frame, uint32_t ip, uint16_t port) {
  const size_t t = frame.size() + kOverhead;
  // Head, frame and check sum in one allocation.
  Bytes e(11 + frame.size() + 1, 0);
  e[0] = 0x5A;
  e[1] = 0xA5;
  vbytes::storeU16Be(&e[2], static_cast<uint16_t>(t));
  e[4] = 0x55;
  vbytes::storeU32Be(&e[5], ip);
  vbytes::storeU16Be(&e[9], port);
  std::copy(frame.begin(), frame.end(), e.begin() + 11);
  // This sum starts at the first sync byte, while the frame's own sum leaves out its head.
  e.back() = getCheckSum(e.data(), static_cast<int>(e.size() - 1));
  return e;
}

// Adds a piece to the buffer and reports at most one result. One piece may hold several envelopes
// or only part of one, so the caller has to keep asking until kNeedMore. A null or empty piece
// just goes on with the bytes already buffered.
Reader::Result Reader::push(const uint8_t* p, size_t n) {
  if (p && n) buf_.insert(buf_.end(), p, p + n);
  for (;;) {
    size_t s = 0;
    while (s + 1 < buf_.size() && !(buf_[s] == 0x5A && buf_[s + 1] == 0xA5)) ++s;
    if (s + 1 >= buf_.size()) {
      // Keep a last 5A: its A5 may come in the next piece.
      const bool keep = !buf_.empty() && buf_.back() == 0x5A;
      buf_.erase(buf_.begin(), buf_.end() - (keep ? 1 : 0));
      return kNeedMore;
    }
    // Bytes in front of the sync pair are dropped without being reported as bad, so from here on
    // offsets count from the 5A.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(s));
    if (buf_.size() < 4) return kNeedMore;
    const size_t t = vbytes::loadU16Be(&buf_[2]);
    auto bad = [&](const char* why) {
      why_ = why;
      // Drop only the sync bytes: the real start may lie inside.
      buf_.erase(buf_.begin(), buf_.begin() + 2);
      return kBad;
    };
    // An envelope must hold more than a bare frame head, which also makes the inner length field
    // readable further down. The upper bound limits how long a false sync pair can keep the reader
    // waiting for bytes.
    if (t <= kOverhead + kHead || t > kMaxEnvelope) return bad("envelope length out of range");
    if (buf_.size() < t) return kNeedMore;
    if (buf_[4] != 0x55) return bad("no 55 after the length");
    if (getCheckSum(buf_.data(), static_cast<int>(t - 1)) != buf_[t - 1]) return bad("envelope sum");
    const size_t inner = t - kOverhead;
    // The inner length field, at offset 8 of the frame, does not count the head, so kHead is added
    // before comparing. Both lengths have to agree before the frame is cut out.
    if (vbytes::loadU16Le(&buf_[11 + 8]) + kHead != inner) return bad("inner length disagrees with the envelope");
    // Frame, ip and port are copied out before the envelope is erased. Bytes behind it stay
    // buffered for the next call.
    frame_.assign(buf_.begin() + 11, buf_.begin() + static_cast<std::ptrdiff_t>(11 + inner));
    ip_ = vbytes::loadU32Be(&buf_[5]);
    port_ = vbytes::loadU16Be(&buf_[9]);
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(t));
    return kFrame;
  }
}

}  // namespace gate_envelope

// Puts the line into raw mode at 115200 baud, 8 data bits, no parity, one stop bit. The frames are
// binary, so terminal processing that alters, echoes or reacts to bytes would break them.
bool setGateSerialMode(int fd, std::string* error) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    if (error) *error = std::string("tcgetattr: ") + std::strerror(errno);
    return false;
  }
  // Assigned whole instead of masked, so inherited input settings go too, such as carriage return
  // translation, stripping to 7 bits, and XON/XOFF, which would swallow the bytes 11 and 13.
  t.c_iflag = IGNBRK | IGNPAR | IXANY;
  // With output processing left on, a 0A in an answer could go out as 0D 0A, shifting the frame
  // and spoiling its sum.
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Without ICANON input is delivered without waiting for a line end, and without ISIG a data byte
  // 03 is not taken as an interrupt key.
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem control lines, so a cable or pty without carrier still works. CREAD
  // turns the receiver on.
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_line = 0;
  // With both at 0 a read returns at once, possibly with nothing. Waiting is done by poll, which
  // can watch the stop pipe as well.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  // Discards input received under the old settings, so the reader does not begin with bytes that
  // were already translated.
  tcflush(fd, TCIFLUSH);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    if (error) *error = std::string("tcsetattr: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- server

FakeGate::FakeGate() {
  // Both ends are non-blocking, so rearm can drain the pipe until it is empty without hanging. If
  // the pipe cannot be made, the -1 left here makes both start functions refuse.
  if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

FakeGate::~FakeGate() {
  // The threads have to end first, because they use the record file and the stop pipe closed
  // below.
  stop();
  if (recordFd_ >= 0) close(recordFd_);
  for (int& fd : stopPipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Rules are tried in the order added, so a specific rule must come before a general one. used_
// runs parallel to rules_ and has to grow and clear with it.
void FakeGate::addRule(const GateRule& rule) {
  std::lock_guard<std::mutex> lk(mu_);
  rules_.push_back(rule);
  used_.push_back(0);
}

void FakeGate::clearRules() {
  std::lock_guard<std::mutex> lk(mu_);
  rules_.clear();
  used_.clear();
}

// Expects mu_ to be held and does not lock, since answerFrame calls it while answerFor holds the
// mutex. Its size test comes before the first use of data, so an address too large to render may
// come with a null pointer.
void FakeGate::storeRegister(const VRegAddr& a, const uint8_t* data) {
  const int n = a.getBytes();
  if (n <= 0 || static_cast<size_t>(n) > kMaxData) return;
  // Bits are packed lowest first: element 10 is bit 2 of data[1]. They live in a map of their own,
  // keyed by bit address, so a bit write does not show in a byte read of the same area.
  if (a.isBit()) {
    for (int i = 0; i < a.reg_data_width; ++i)
      bits_[{a.reg_id, uint64_t{a.reg_addr_start} + static_cast<uint64_t>(i)}] = (data[i / 8] >> (i % 8)) & 1;
    return;
  }
  // Byte position is start times unit: start 10 with unit 2 fills bytes 20 and up. Storing by byte
  // lets reads of other widths or starts see the same memory where they overlap.
  const uint64_t base = uint64_t{a.reg_addr_start} * unitOf(a);
  for (int i = 0; i < n; ++i) bytes_[{a.reg_id, base + static_cast<uint64_t>(i)}] = data[i];
}

// data must hold as many bytes as addr.getBytes() says, since no length is passed along.
void FakeGate::setRegister(const VRegAddr& addr, const void* data) {
  std::lock_guard<std::mutex> lk(mu_);
  storeRegister(addr, static_cast<const uint8_t*>(data));
}

Bytes FakeGate::registerBytes(const VRegAddr& addr) const {
  std::lock_guard<std::mutex> lk(mu_);
  // The default GateValue selects the table. Registers that were not set read as zero, and an
  // empty result means the address has no usable size.
  return dataFor(addr, GateValue{});
}

namespace {
// Bytes of an address from a given value (never the register table).
Bytes renderValue(const VRegAddr& a, const GateValue& v) {
  const int n = a.getBytes();
  if (n <= 0 || static_cast<size_t>(n) > kMaxData) return {};
  Bytes out(static_cast<size_t>(n), 0);
  switch (v.kind) {
    // The number fills the whole span as one integer. For a bit address its binary digits become
    // the bits, so 5 sets bits 0 and 2.
    case GateValue::kWhole: putLe(out.data(), out.size(), v.whole); break;
    case GateValue::kElements:
      if (a.isBit()) {
        for (size_t i = 0; i < v.elements.size() && i < static_cast<size_t>(a.reg_data_width); ++i)
          if (v.elements[i] != 0) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
      } else {
        const size_t w = a.reg_type;
        // An element is written only if it fits whole, so no write passes the end of out.
        for (size_t i = 0; i < v.elements.size() && (i + 1) * w <= out.size(); ++i)
          putLe(&out[i * w], w, v.elements[i]);
      }
      break;
    case GateValue::kBytes:
      for (size_t i = 0; i < out.size() && i < v.bytes.size(); ++i) out[i] = v.bytes[i];
      break;
    case GateValue::kTable: break;
  }
  return out;
}
}  // namespace

// Runs with mu_ held, like storeRegister, and reads back by the same keys. A missing key counts as
// zero.
Bytes FakeGate::dataFor(const VRegAddr& a, const GateValue& v) const {
  if (v.kind != GateValue::kTable) return renderValue(a, v);
  const int n = a.getBytes();
  if (n <= 0 || static_cast<size_t>(n) > kMaxData) return {};
  Bytes out(static_cast<size_t>(n), 0);
  if (a.isBit()) {
    for (int i = 0; i < a.reg_data_width; ++i) {
      auto it = bits_.find({a.reg_id, uint64_t{a.reg_addr_start} + static_cast<uint64_t>(i)});
      if (it != bits_.end() && it->second) out[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1u << (i % 8));
    }
    return out;
  }
  const uint64_t base = uint64_t{a.reg_addr_start} * unitOf(a);
  for (int i = 0; i < n; ++i) {
    auto it = bytes_.find({a.reg_id, base + static_cast<uint64_t>(i)});
    if (it != bytes_.end()) out[static_cast<size_t>(i)] = it->second;
  }
  return out;
}

// Mode-set operation over the register table; returns the direction byte.
static int applyModeSet(const VModeSetReg& r, int64_t* value) {
  const int64_t v = *value;
  if (r.kind != VModeSetReg::kSwing) {
    *value = r.modifyModeSetData(static_cast<int>(v));
    return r.direction & 0xFF;
  }
  // The swing is computed here: the runtime's version reports its direction
  // to the owning timer, which a server has none of.
  if (r.direction == 1) {
    // Passing the limit stops on it and turns round: from 8 with step 3 and limit 10 the value
    // becomes 10 and the answer is 0, down. Landing exactly on the limit keeps direction 1, and
    // the turn comes with the next step.
    if (v + r.step > r.limit) {
      *value = r.limit;
      return 0;
    }
    *value = v + r.step;
    return 1;
  }
  // The mirror case: from 2 with step 3 and lower bound 0 the value becomes 0 and the direction
  // turns to 1, up.
  if (v - r.step < r.lowerBound) {
    *value = r.lowerBound;
    return 1;
  }
  *value = v - r.step;
  return 0;
}

// Builds the undamaged answer and may change the register table on the way, so mu_ must be held.
// The order of the tests is the priority: a fixed body, then block reads, then pending, code and
// refusal, and last the normal handling by command.
Bytes FakeGate::answerFrame(const Bytes& req, const GateAnswer& ans, bool pending) {
  unsigned char out[VLinkFrame::kBufBytes];
  const auto cmd = static_cast<uint8_t>(req[kHead]);
  auto done = [&](size_t n) { return Bytes(out, out + n); };
  auto code = [&](uint8_t c) { return done(VLinkFrame::buildCodeAnswer(cmd, c, out, sizeof out)); };
  VLinkFrame::Request rq;
  const bool parsed = VLinkFrame::parseRequest(req.data(), req.size(), &rq) == 1;

  // Tested before the request is parsed, so a fixed body can answer a request that cannot be
  // parsed. While pending lasts it is held back.
  if (ans.kind == GateAnswer::kBody && !pending)
    return done(VLinkFrame::build(cmd, ans.body.data(), ans.body.size(), out, sizeof out));
  if (cmd == VLinkFrame::kBlockRead && parsed) {
    // The first pass writes real data. If the writer cannot finish, the second pass starts over
    // with a failure code for each address, keeping the record count equal to the request.
    for (int pass = 0; pass < 2; ++pass) {
      VLinkFrame::BlockAnswerWriter w(out, sizeof out, rq.count);
      for (int i = 0; i < rq.count; ++i) {
        const VRegAddr ai = rq.listAddr(i);
        if (pass == 1) {
          // The data did not fit one frame.
          w.addCode(VLinkFrame::kCodeFailed);
          continue;
        }
        const GateRecord* rec = nullptr;
        if (ans.kind == GateAnswer::kRecords) {
          for (const GateRecord& r : ans.records) {
            // The first record that matches wins. Records read from a script carry no command
            // list, so the number passed here does not filter them.
            if (r.where.matches(19, &ai)) {
              rec = &r;
              break;
            }
          }
        }
        if (pending) {
          w.addCode(VLinkFrame::kCodePending);
        } else if (ans.kind == GateAnswer::kCode) {
          w.addCode(static_cast<uint8_t>(ans.code));
        } else if (ans.kind == GateAnswer::kRefuse) {
          w.addCode(VLinkFrame::kCodeError);
        } else if (rec && !rec->isData) {
          w.addCode(static_cast<uint8_t>(rec->code));
        } else {
          // An address takes its own record's value first, then the value of a data rule, then the
          // table. A list rule therefore needs records only for the addresses that should differ.
          const Bytes data = dataFor(ai, rec ? rec->value : ans.kind == GateAnswer::kData ? ans.value : GateValue{});
          // An address without a usable size fails alone, and the other records still carry their
          // data.
          if (data.empty()) {
            w.addCode(VLinkFrame::kCodeFailed);
          } else {
            w.addData(data.data(), data.size());
          }
        }
      }
      if (const size_t n = w.finish()) return done(n);
    }
    return code(VLinkFrame::kCodeFailed);
  }
  // Block reads have returned by now, since they report pending per address. The remaining
  // commands report it with a single code.
  if (pending) return code(VLinkFrame::kCodePending);
  if (ans.kind == GateAnswer::kCode) return code(static_cast<uint8_t>(ans.code));
  if (ans.kind == GateAnswer::kRefuse) {
    // These two commands have an answer form of their own for refusal, so a plain code is not used
    // for them.
    if (cmd == VLinkFrame::kRegister || cmd == VLinkFrame::kUnregister)
      return done(VLinkFrame::buildLogAnswer(cmd, false, out, sizeof out));
    return code(0);
  }
  if (!parsed) return code(VLinkFrame::kCodeFailed);
  // True when a rule dictates the result. Reads then use the rule's value, while writes and
  // changes are acknowledged without touching the table.
  const bool given = ans.kind == GateAnswer::kData;
  switch (cmd) {
    case VLinkFrame::kRead:
    case VLinkFrame::kPollRead: {
      const Bytes data = dataFor(rq.addr, given ? ans.value : GateValue{});
      if (data.empty()) return code(VLinkFrame::kCodeFailed);
      return done(VLinkFrame::buildDataAnswer(cmd, data.data(), data.size(), out, sizeof out));
    }
    case VLinkFrame::kWrite:
      if (!given) {
        const int n = rq.addr.getBytes();
        // The data must be exactly as long as the address calls for. storeRegister trusts the
        // address for the length, so a shorter payload would be read past its end.
        if (n <= 0 || rq.dataLen != static_cast<size_t>(n)) return code(VLinkFrame::kCodeFailed);
        storeRegister(rq.addr, rq.data);
      }
      return done(VLinkFrame::buildDoneAnswer(cmd, 0, out, sizeof out));
    // Acknowledged without storing: the table changes through kWrite and kRmw, not through the
    // polled forms.
    case VLinkFrame::kPollWrite: return done(VLinkFrame::buildDoneAnswer(cmd, 0, out, sizeof out));
    case VLinkFrame::kRmw:
    case VLinkFrame::kPollRmw: {
      const VModeSetReg r = VModeSetReg::fromWire(rq.modeSet);
      int dir = r.direction & 0xFF;
      if (cmd == VLinkFrame::kRmw && !given) {
        const VRegAddr& t = r.target;
        const int n = t.getBytes();
        // The arithmetic works on one number of at most four bytes. Larger or empty targets fail
        // before the table is touched.
        if (n <= 0 || n > 4) return code(VLinkFrame::kCodeFailed);
        Bytes cur = dataFor(t, GateValue{});
        int64_t v = 0;
        // Assembles the little-endian bytes from the top down: 34 12 becomes 0x1234. putLe below
        // is the reverse.
        for (int i = n - 1; i >= 0; --i) v = v << 8 | cur[static_cast<size_t>(i)];
        dir = applyModeSet(r, &v);
        putLe(cur.data(), cur.size(), v);
        storeRegister(t, cur.data());
      }
      // A rule's direction overrides the one from the request. A negative value means that the
      // rule names none.
      if (given && ans.direction >= 0) dir = ans.direction;
      return done(VLinkFrame::buildDoneAnswer(cmd, static_cast<uint8_t>(dir), out, sizeof out));
    }
    case VLinkFrame::kRegister:
    case VLinkFrame::kUnregister: return done(VLinkFrame::buildLogAnswer(cmd, true, out, sizeof out));
    default: return code(VLinkFrame::kCodeFailed);
  }
}

// Picks the rule, builds the answer and applies the faults that change bytes. Faults of timing or
// delivery are passed on in *how for deliver to carry out. False means that no usable frame came
// out, and *answer is then left alone.
bool FakeGate::answerFor(const Bytes& request, Bytes* answer, GateTransport* how) {
  GateFrame f;
  f.bytes = request;
  const int cmd = f.command();
  VRegAddr a{};
  const bool hasAddr = f.address(0, &a);
  Bytes out;
  *how = GateTransport{};
  {
    // Held from choosing the rule to building the answer, so the use count and a read-modify-write
    // form one step even with several connections.
    std::lock_guard<std::mutex> lk(mu_);
    size_t i = 0;
    for (; i < rules_.size(); ++i) {
      const GateRule& r = rules_[i];
      // A used-up rule is skipped and the search goes on, so rules with the same match act as a
      // sequence. A negative times means no limit, and 0 disables the rule.
      if (r.times >= 0 && used_[i] >= r.times) continue;
      // A block read is matched by its first address alone. Its other addresses can be told apart
      // through records.
      if (r.match.matches(cmd, hasAddr ? &a : nullptr)) break;
    }
    if (i < rules_.size()) {
      const int nth = ++used_[i];
      // Pending answers count as uses. With times 3 and pending 2 the first two requests get
      // pending, the third the real answer, and the fourth goes on to a later rule or the table.
      out = answerFrame(request, rules_[i].answer, nth <= rules_[i].answer.pending);
      *how = rules_[i].transport;
    } else {
      out = answerFrame(request, GateAnswer{}, false);
    }
  }
  // The faults below write to fixed offsets and to the last byte, so a frame shorter than this
  // must not reach them.
  if (out.size() < kHead + 2) return false;
  switch (how->kind) {
    case GateTransport::kWrongCommand:
      out[kHead] = static_cast<uint8_t>(out[kHead] + 1);
      VLinkFrame::reseal(out.data(), out.size());
      break;
    // Adding one is sure to give a different sum, and the cast wraps FF to 00.
    case GateTransport::kWrongSum: out.back() = static_cast<uint8_t>(out.back() + 1); break;
    case GateTransport::kWrongLength:
      // For these two commands the length inside the body is falsified instead of the frame's own.
      // The size test keeps the offsets within the frame.
      if ((cmd == 4 || cmd == 6) && out.size() >= 15 && out[11] == 1) {
        vbytes::storeU16Le(&out[12], static_cast<uint16_t>(vbytes::loadU16Le(&out[12]) + how->delta));
        VLinkFrame::reseal(out.data(), out.size());
      } else {
        // The frame's own length: the sum is taken over the bytes as sent.
        vbytes::storeU16Le(&out[8], static_cast<uint16_t>(vbytes::loadU16Le(&out[8]) + how->delta));
        fixSum(out);
      }
      break;
    default: break;
  }
  *answer = std::move(out);
  return true;
}

// Called before the answer is built, so a test that waits for a frame may see it while its answer
// is still on the way. Unsound frames are kept too, marked by sound.
void FakeGate::recordFrame(const Bytes& frame, int conn, bool sound) {
  std::lock_guard<std::mutex> lk(mu_);
  GateFrame g;
  g.bytes = frame;
  g.at = std::chrono::steady_clock::now();
  g.connection = conn;
  g.sound = sound;
  frames_.push_back(std::move(g));
  // The file gets the raw bytes back to back, with no separator, connection number or time. A
  // write error ends this copy quietly, while the frame stays in memory.
  if (recordFd_ >= 0) {
    size_t done = 0;
    while (done < frame.size()) {
      const ssize_t w = write(recordFd_, frame.data() + done, frame.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
  }
  cv_.notify_all();
}

std::vector<GateFrame> FakeGate::frames() const {
  std::lock_guard<std::mutex> lk(mu_);
  return frames_;
}

void FakeGate::clearFrames() {
  std::lock_guard<std::mutex> lk(mu_);
  frames_.clear();
}

// Counts the frames held now, not those ever received, so clearFrames starts the count again.
// False means that the time ran out.
bool FakeGate::waitFrames(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return frames_.size() >= n; });
}

bool FakeGate::waitConnections(int n, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  // Counts accepted connections, including those closed since, and not the ones now open.
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return accepted_.load() >= n; });
}

bool FakeGate::setRecordFile(const std::string& path, std::string* error) {
  // Opened before the old file is closed, so on failure recording goes on into the earlier file.
  // Append mode keeps what the file already holds.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> lk(mu_);
  if (recordFd_ >= 0) close(recordFd_);
  recordFd_ = fd;
  return true;
}

// A sleep that stop can cut short. False tells the caller to give up, and true means the time has
// passed.
bool FakeGate::pause(int ms) const {
  if (ms <= 0) return !stopping_.load();
  pollfd p{stopPipe_[0], POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // The rest is worked out anew on each round, so a poll interrupted by a signal neither ends
    // the pause early nor starts it over.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return !stopping_.load();
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0 || stopping_.load()) return false;
  }
}

// Sends all n bytes or returns false, taking partial writes in its stride. It serves sockets and
// serial lines alike, finding out which by the ENOTSOCK error.
bool FakeGate::sendAll(int fd, const uint8_t* p, size_t n) const {
  size_t done = 0;
  while (done < n) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, where a SIGPIPE would by
    // default end the whole test process.
    const ssize_t w = send(fd, p + done, n - done, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) {
      // A serial line.
      const ssize_t x = write(fd, p + done, n - done);
      if (x > 0) {
        done += static_cast<size_t>(x);
        continue;
      }
      if (x < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd q{fd, POLLOUT, 0};
        // Waits for room in short turns of 100 ms, so a far end that has stopped reading does not
        // hide the stop flag for long.
        poll(&q, 1, 100);
        if (stopping_.load()) return false;
        continue;
      }
      return false;
    }
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd q{fd, POLLOUT, 0};
      poll(&q, 1, 100);
      if (stopping_.load()) return false;
      continue;
    }
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// True means that the line stays in use, even when nothing was sent, and false ends the calling
// loop. On a serial line out is already wrapped, so splits, extra bytes and garbage apply to the
// envelope.
bool FakeGate::deliver(int fd, Bytes out, const GateTransport& how, bool stream) {
  switch (how.kind) {
    case GateTransport::kSilence: return true;
    // Only a stream can be hung up on. On a serial line this acts like silence.
    case GateTransport::kClose: return !stream;
    case GateTransport::kDelay:
      if (!pause(how.delayMs)) return false;
      return sendAll(fd, out.data(), out.size());
    case GateTransport::kSplit: {
      // Capped at the number of bytes, so no piece is empty.
      const size_t k = how.pieces < 1 ? 1 : std::min(static_cast<size_t>(how.pieces), out.size());
      size_t at = 0;
      for (size_t i = 0; i < k; ++i) {
        // Computing the end of each piece from the total spreads the rounding and makes the last
        // one end exactly at the size: 10 bytes in 3 pieces go out as 3, 3 and 4.
        const size_t len = out.size() * (i + 1) / k - at;
        if (i > 0 && !pause(how.gapMs)) return false;
        if (!sendAll(fd, out.data() + at, len)) return false;
        at += len;
      }
      return true;
    }
    case GateTransport::kExtra:
      out.insert(out.end(), static_cast<size_t>(how.count > 0 ? how.count : 0), uint8_t{0xEE});
      return sendAll(fd, out.data(), out.size());
    case GateTransport::kGarbage: {
      // Digits: neither a frame head (01) nor an envelope start (5A).
      Bytes junk(static_cast<size_t>(how.count > 0 ? how.count : 0));
      for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>('0' + i % 10);
      // With before set the junk leads and the answer follows in the same send. Otherwise the junk
      // replaces the answer.
      if (how.before) junk.insert(junk.end(), out.begin(), out.end());
      return sendAll(fd, junk.data(), junk.size());
    }
    default: return sendAll(fd, out.data(), out.size());
  }
}

// Fills p completely or returns false, whether from an error, a stop, or the peer closing halfway.
// Bytes of an unfinished frame are then lost and do not reach the record.
bool FakeGate::readExact(int fd, uint8_t* p, size_t n) const {
  size_t done = 0;
  while (done < n) {
    // Waits without a time limit, because the stop pipe is watched too and its byte ends the wait.
    pollfd q[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(q, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (q[1].revents || stopping_.load()) return false;
    // The socket itself is blocking. MSG_DONTWAIT keeps a false wake-up from poll from holding the
    // thread where stop could not reach it.
    const ssize_t r = recv(fd, p + done, n - done, MSG_DONTWAIT);
    if (r == 0) return false;
    if (r < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool FakeGate::start(int port, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  if (listenFd_ >= 0 || serialFd_ >= 0 || stopPipe_[0] < 0 || port < 0 || port > 65535) {
    errno = EINVAL;
    return fail("start");
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("socket");
  const int one = 1;
  // Lets a test bind the same port again soon after a stop, while old connections still linger in
  // the TIME_WAIT state.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  // Loopback only, so the server cannot be reached from other machines.
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return fail("bind 127.0.0.1");
  if (listen(listenFd_, 16) != 0) return fail("listen");
  socklen_t len = sizeof sa;
  // With port 0 the system picks a free port, and this call reads back which one. Tests can so run
  // side by side without agreeing on numbers.
  if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return fail("getsockname");
  port_ = ntohs(sa.sin_port);
  // Has to come before the thread starts: a stop flag or pipe byte left from the last run would
  // end the new loop at once.
  rearm();
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

bool FakeGate::startSerial(const std::string& device, std::string* error) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = device + ": " + std::strerror(errno);
    return false;
  }
  if (!setGateSerialMode(fd, error) || !startSerialFd(fd, error)) {
    close(fd);
    return false;
  }
  // Set after startSerialFd, which clears it. A descriptor opened here is closed by stop, while
  // one handed to startSerialFd stays with its caller.
  ownSerial_ = true;
  return true;
}

bool FakeGate::startSerialFd(int fd, std::string* error) {
  if (listenFd_ >= 0 || serialFd_ >= 0 || stopPipe_[0] < 0 || fd < 0) {
    if (error) *error = "serial: already started or no descriptor";
    return false;
  }
  serialFd_ = fd;
  ownSerial_ = false;
  rearm();
  acceptThread_ = std::thread([this, fd] { serialLoop(fd); });
  return true;
}

void FakeGate::rearm() {
  char c[16];
  // The non-blocking read fails once the pipe is empty, which ends the loop.
  while (read(stopPipe_[0], c, sizeof c) > 0) {
  }
  stopping_ = false;
}

// Ends the threads and closes the listener, after which a start is possible again. A repeated call
// returns at once, because the joined thread is no longer joinable.
void FakeGate::stop() {
  if (!acceptThread_.joinable()) return;
  stopping_ = true;
  if (stopPipe_[1] >= 0) {
    // One byte wakes all the threads, because the loops poll the pipe without reading it. It stays
    // there until rearm.
    const char c = 1;
    (void)!write(stopPipe_[1], &c, 1);
  }
  // The accepting thread goes first, so no connection can be added after the list is taken below.
  // The descriptors it polls are closed only after it has ended.
  acceptThread_.join();
  std::list<Conn> conns;
  {
    std::lock_guard<std::mutex> lk(connMu_);
    // Swapping moves the list nodes without changing their addresses, so the pointers to ended
    // held by the running threads stay valid.
    conns.swap(conns_);
  }
  for (Conn& c : conns) c.thread.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  if (serialFd_ >= 0 && ownSerial_) close(serialFd_);
  serialFd_ = -1;
}

void FakeGate::acceptLoop() {
  while (!stopping_.load()) {
    pollfd q[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(q, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (q[1].revents || stopping_.load()) return;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    // Without this, small sends could be held back and merged, and the pieces of a split answer
    // would not arrive apart.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int id;
    {
      std::lock_guard<std::mutex> lk(mu_);
      // Connections are numbered from 1. Frames from a serial line are recorded under 0.
      id = ++accepted_;
      cv_.notify_all();
    }
    std::lock_guard<std::mutex> lk(connMu_);
    // Finished threads are collected when the next connection arrives. ended is the last thing a
    // thread sets, so the join is short even with the lock held.
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (it->ended.load()) {
        it->thread.join();
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
    // The list keeps the address of c.ended stable while its neighbours are erased. c.thread is
    // assigned after the thread may already have finished, which is harmless because this same
    // thread does the joining until stop has joined it.
    Conn& c = conns_.emplace_back();
    c.thread = std::thread([this, fd, id, &c] { connLoop(fd, id, &c.ended); });
  }
}

void FakeGate::connLoop(int fd, int id, std::atomic<bool>* ended) {
  for (;;) {
    Bytes f(kHead);
    // The head is read first because the size of the rest is derived from it.
    if (!readExact(fd, f.data(), kHead)) break;
    const int size = VLinkFrame::frameSize(f.data(), f.size());
    if (size < 0) {
      // Not a frame: what a server does is hang up.
      recordFrame(f, id, false);
      break;
    }
    f.resize(static_cast<size_t>(size));
    if (!readExact(fd, f.data() + kHead, f.size() - kHead)) break;
    const bool sound = frameSound(f);
    recordFrame(f, id, sound);
    // A damaged frame gets no answer but the connection stays open, since its length was plausible
    // and the next frame can still be found.
    if (!sound) continue;
    Bytes answer;
    GateTransport how;
    answerFor(f, &answer, &how);
    if (!deliver(fd, std::move(answer), how, true)) break;
  }
  close(fd);
  // Comes last, after the descriptor is closed: from here on acceptLoop may join the thread and
  // destroy the object ended points to.
  ended->store(true);
}

void FakeGate::serialLoop(int fd) {
  gate_envelope::Reader reader;
  uint8_t buf[4096];
  while (!stopping_.load()) {
    pollfd q[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(q, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (q[1].revents || stopping_.load()) return;
    // A hang-up makes poll return at once without data. The short pause keeps the loop from
    // spinning until the far end is opened again.
    if (!(q[0].revents & POLLIN)) {
      // The far end is closed for now (a pty without its other side).
      if (!pause(10)) return;
      continue;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      // EIO is what a pty reports while its other side is closed, so it is waited out like an
      // empty read. Other errors end the loop.
      if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return;
      if (!pause(10)) return;
      continue;
    }
    for (auto r = reader.push(buf, static_cast<size_t>(n)); r != gate_envelope::Reader::kNeedMore; r = reader.next()) {
      // A bad envelope is skipped without being recorded, and the reader goes on to look for the
      // next start.
      if (r != gate_envelope::Reader::kFrame) continue;
      const Bytes& inner = reader.frame();
      const bool sound = frameSound(inner);
      recordFrame(inner, 0, sound);
      if (!sound) continue;
      Bytes answer;
      GateTransport how;
      answerFor(inner, &answer, &how);
      // The answer goes back under the ip and port of its request, and the faults then work on the
      // finished envelope.
      if (!deliver(fd, gate_envelope::wrap(answer, reader.ip(), reader.port()), how, false)) return;
    }
  }
}

// ---------------------------------------------------------------- script

bool FakeGate::loadScriptFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = path + ": cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (!loadScript(ss.str(), error)) {
    // loadScript's message names the place within the script, so the path is put in front of it.
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

#if FAKEGATE_JSON
namespace {
using nlohmann::json;

// Turns parsed JSON into rules and register presets. The methods return false at the first problem
// and leave its place and reason in err, such as "rules[2].code: out of range". Output may then be
// half filled, so callers drop it. contains is asked before a key is read, because indexing a
// const json by a missing key is undefined.
struct ScriptReader {
  std::string err;

  bool fail(const std::string& where, const std::string& what) {
    err = where + ": " + what;
    return false;
  }
  static bool isInt(const json& j) { return j.is_number_integer() || j.is_number_unsigned(); }
  bool intIn(const json& j, const std::string& where, int64_t lo, int64_t hi, int64_t* out) {
    if (!isInt(j)) return fail(where, "not an integer");
    // Numbers above INT64_MAX are held at that value. A plain conversion would turn them negative
    // and report the wrong thing to the range test.
    const int64_t v = j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                                     : j.get<int64_t>();
    if (v < lo || v > hi) return fail(where, "out of range");
    *out = v;
    return true;
  }
  bool byteList(const json& j, const std::string& where, Bytes* out) {
    if (!j.is_array()) return fail(where, "not an array of bytes");
    out->clear();
    for (const json& e : j) {
      int64_t v = 0;
      if (!intIn(e, where, 0, 255, &v)) return false;
      out->push_back(static_cast<uint8_t>(v));
    }
    return true;
  }
  bool area(const json& j, const std::string& where, int* code, int* width) {
    if (j.is_string()) {
      if (!parseGateArea(j.get<std::string>(), code, width)) return fail(where, "unknown area name");
      return true;
    }
    int64_t v;
    if (!intIn(j, where, 0, 255, &v)) return false;
    *code = static_cast<int>(v);
    *width = -1;
    return true;
  }
  // Address keys of a rule or record; true also when none is present.
  bool match(const json& o, const std::string& where, GateMatch* m) {
    int64_t v;
    if (o.contains("station")) {
      if (!intIn(o["station"], where + ".station", 0, 255, &v)) return false;
      m->station = static_cast<int>(v);
    }
    if (o.contains("link")) {
      if (!intIn(o["link"], where + ".link", 0, 255, &v)) return false;
      m->link = static_cast<int>(v);
    }
    if (o.contains("plc")) {
      if (!intIn(o["plc"], where + ".plc", 0, 255, &v)) return false;
      m->plc = static_cast<int>(v);
    }
    if (o.contains("area")) {
      int w;
      if (!area(o["area"], where + ".area", &m->area, &w)) return false;
    }
    if (o.contains("start")) {
      if (!intIn(o["start"], where + ".start", 0, UINT32_MAX, &m->start)) return false;
    }
    return true;
  }
  // value / values / data; false only on a bad one. *given tells whether any was there.
  bool value(const json& o, const std::string& where, GateValue* out, bool* given) {
    // The three forms exclude each other, and adding the bools counts them. With none present out
    // stays as it was, which for a fresh GateValue means the register table.
    const int n = o.contains("value") + o.contains("values") + o.contains("data");
    *given = n > 0;
    if (n > 1) return fail(where, "only one of value, values, data");
    if (o.contains("value")) {
      out->kind = GateValue::kWhole;
      return intIn(o["value"], where + ".value", INT64_MIN, INT64_MAX, &out->whole);
    }
    if (o.contains("values")) {
      const json& a = o["values"];
      if (!a.is_array()) return fail(where + ".values", "not an array");
      out->kind = GateValue::kElements;
      for (const json& e : a) {
        int64_t v;
        if (!intIn(e, where + ".values", INT64_MIN, INT64_MAX, &v)) return false;
        out->elements.push_back(v);
      }
      return true;
    }
    if (o.contains("data")) {
      out->kind = GateValue::kBytes;
      return byteList(o["data"], where + ".data", &out->bytes);
    }
    return true;
  }
  // Refuses unknown keys, so a misspelt one is reported instead of leaving a rule that quietly
  // does something else.
  bool keys(const json& o, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!o.is_object()) return fail(where, "not an object");
    for (auto it = o.begin(); it != o.end(); ++it) {
      bool ok = false;
      for (const char* k : allowed) ok = ok || it.key() == k;
      if (!ok) return fail(where, "unknown key \"" + it.key() + "\"");
    }
    return true;
  }

  bool transport(const json& j, const std::string& where, GateTransport* t) {
    static const struct {
      const char* name;
      GateTransport::Kind kind;
    } kKinds[] = {{"split", GateTransport::kSplit},
                  {"delay", GateTransport::kDelay},
                  {"wrongCommand", GateTransport::kWrongCommand},
                  {"wrongSum", GateTransport::kWrongSum},
                  {"wrongLength", GateTransport::kWrongLength},
                  {"extra", GateTransport::kExtra},
                  {"garbage", GateTransport::kGarbage},
                  {"silence", GateTransport::kSilence},
                  {"close", GateTransport::kClose}};
    // A bare string is short for an object with only a kind: "close" reads as {"kind": "close"}.
    // The remaining fields then keep their defaults.
    json o = j.is_string() ? json{{"kind", j}} : j;
    if (!keys(o, where, {"kind", "pieces", "gapMs", "ms", "delta", "count", "before"})) return false;
    if (!o.contains("kind") || !o["kind"].is_string()) return fail(where, "needs a kind");
    const std::string k = o["kind"].get<std::string>();
    bool found = false;
    for (const auto& e : kKinds) {
      if (k == e.name) {
        t->kind = e.kind;
        found = true;
      }
    }
    if (!found) return fail(where, "unknown kind \"" + k + "\"");
    int64_t v;
    if (o.contains("pieces")) {
      if (!intIn(o["pieces"], where + ".pieces", 1, 8192, &v)) return false;
      t->pieces = static_cast<int>(v);
    }
    if (o.contains("gapMs")) {
      if (!intIn(o["gapMs"], where + ".gapMs", 0, 60000, &v)) return false;
      t->gapMs = static_cast<int>(v);
    }
    if (o.contains("ms")) {
      if (!intIn(o["ms"], where + ".ms", 0, 60000, &v)) return false;
      t->delayMs = static_cast<int>(v);
    }
    if (o.contains("delta")) {
      if (!intIn(o["delta"], where + ".delta", -65535, 65535, &v)) return false;
      t->delta = static_cast<int>(v);
    }
    if (o.contains("count")) {
      if (!intIn(o["count"], where + ".count", 0, 65536, &v)) return false;
      t->count = static_cast<int>(v);
    }
    if (o.contains("before")) {
      if (!o["before"].is_boolean()) return fail(where + ".before", "not true or false");
      t->before = o["before"].get<bool>();
    }
    return true;
  }

  bool rule(const json& o, const std::string& where, GateRule* r) {
    if (!keys(o, where,
              {"comment", "command", "station", "link", "plc", "area", "start", "times", "value", "values", "data",
               "ok", "accept", "code", "direction", "pending", "records", "body", "transport"}))
      return false;
    int64_t v;
    if (o.contains("command")) {
      const json& c = o["command"];
      // A single number and a list both end up in commands. An empty list leaves it empty, so the
      // rule then matches any command.
      if (c.is_array()) {
        for (const json& e : c) {
          if (!intIn(e, where + ".command", 0, 255, &v)) return false;
          r->match.commands.push_back(static_cast<int>(v));
        }
      } else {
        if (!intIn(c, where + ".command", 0, 255, &v)) return false;
        r->match.commands.push_back(static_cast<int>(v));
      }
    }
    if (!match(o, where, &r->match)) return false;
    if (o.contains("times")) {
      if (!intIn(o["times"], where + ".times", 0, INT32_MAX, &v)) return false;
      r->times = static_cast<int>(v);
    }
    GateAnswer& a = r->answer;
    bool given = false;
    if (!value(o, where, &a.value, &given)) return false;
    // Only these forms exclude each other. direction and pending are left out of the count because
    // they refine an answer and do not replace it.
    const int forms = given + o.contains("code") + o.contains("records") + o.contains("body") + o.contains("accept") +
                      o.contains("ok");
    if (forms > 1) return fail(where, "more than one answer form");
    if (given) a.kind = GateAnswer::kData;
    if (o.contains("ok") || o.contains("accept")) {
      const json& b = o.contains("ok") ? o["ok"] : o["accept"];
      if (!b.is_boolean()) return fail(where, "ok/accept is not true or false");
      // true gives a data answer without a value: reads still come from the table, but writes are
      // acknowledged without being stored.
      a.kind = b.get<bool>() ? GateAnswer::kData : GateAnswer::kRefuse;
    }
    if (o.contains("code")) {
      if (!intIn(o["code"], where + ".code", 0, 255, &v)) return false;
      a.kind = GateAnswer::kCode;
      a.code = static_cast<int>(v);
    }
    if (o.contains("direction")) {
      if (!intIn(o["direction"], where + ".direction", 0, 255, &v)) return false;
      a.direction = static_cast<int>(v);
      // A direction alone makes this a dictated answer, so a read-modify-write reports it and
      // leaves the table unchanged. body and records are read further down and override this kind.
      if (a.kind == GateAnswer::kDefault) a.kind = GateAnswer::kData;
    }
    if (o.contains("pending")) {
      if (!intIn(o["pending"], where + ".pending", 0, INT32_MAX, &v)) return false;
      a.pending = static_cast<int>(v);
    }
    if (o.contains("body")) {
      if (!byteList(o["body"], where + ".body", &a.body)) return false;
      if (a.body.size() + 2 > static_cast<size_t>(kMaxL)) return fail(where + ".body", "too long");
      a.kind = GateAnswer::kBody;
    }
    if (o.contains("records")) {
      const json& list = o["records"];
      if (!list.is_array()) return fail(where + ".records", "not an array");
      a.kind = GateAnswer::kRecords;
      int i = 0;
      for (const json& e : list) {
        const std::string w = where + ".records[" + std::to_string(i++) + "]";
        if (!keys(e, w, {"station", "link", "plc", "area", "start", "value", "values", "data", "code"})) return false;
        GateRecord rec;
        if (!match(e, w, &rec.where)) return false;
        bool has = false;
        if (!value(e, w, &rec.value, &has)) return false;
        if (e.contains("code")) {
          // A record is either data or a code, so giving both is an error and neither wins
          // silently.
          if (has) return fail(w, "both data and a code");
          if (!intIn(e["code"], w + ".code", 0, 255, &v)) return false;
          rec.isData = false;
          rec.code = static_cast<int>(v);
        }
        a.records.push_back(std::move(rec));
      }
    }
    if (o.contains("transport") && !transport(o["transport"], where + ".transport", &r->transport)) return false;
    return true;
  }

  // Builds one register address and its bytes. The number of elements comes from the value given,
  // as the script has no key for it.
  bool preset(const json& o, const std::string& where, VRegAddr* addr, Bytes* data) {
    if (!keys(o, where, {"comment", "area", "start", "width", "unit", "value", "values", "data"})) return false;
    if (!o.contains("area") || !o.contains("start")) return fail(where, "needs area and start");
    int code, width;
    if (!area(o["area"], where + ".area", &code, &width)) return false;
    int64_t v;
    if (o.contains("width")) {
      if (!intIn(o["width"], where + ".width", 0, 8, &v)) return false;
      width = static_cast<int>(v);
    }
    if (width < 0) return fail(where, "a numbered area needs a width (bytes per element, 0 for bits)");
    // The unit follows the width unless the script sets it. For bits both are then 0, which unitOf
    // would count as 1.
    int unit = width;
    if (o.contains("unit")) {
      if (!intIn(o["unit"], where + ".unit", 0, 255, &v)) return false;
      unit = static_cast<int>(v);
    }
    int64_t start;
    if (!intIn(o["start"], where + ".start", 0, UINT32_MAX, &start)) return false;
    GateValue val;
    bool given;
    if (!value(o, where, &val, &given)) return false;
    if (!given) return fail(where, "needs value, values or data");
    // A single value is one element. Raw bytes are divided by the width, so 5 bytes of 2-byte
    // registers make 2 elements and the odd byte is dropped, while in a bit area 2 bytes make 16
    // bits.
    size_t count = 1;
    if (val.kind == GateValue::kElements) count = val.elements.size();
    if (val.kind == GateValue::kBytes)
      count = width == 0 ? val.bytes.size() * 8 : val.bytes.size() / static_cast<size_t>(width);
    // An empty list or too few bytes for one element ends here. The upper bound also keeps the
    // count within the 16-bit field it is stored in.
    if (count < 1 || count > 4096) return fail(where, "1..4096 elements");
    *addr = VRegAddr{};
    addr->addr_unit = static_cast<uint8_t>(unit);
    addr->reg_type = static_cast<uint8_t>(width);
    addr->reg_id = static_cast<uint8_t>(code);
    addr->reg_addr_start = static_cast<uint32_t>(start);
    addr->reg_data_width = static_cast<int16_t>(count);
    *data = renderValue(*addr, val);
    return true;
  }
};
}  // namespace
#endif

bool FakeGate::loadScript(const std::string& text, std::string* error) {
#if FAKEGATE_JSON
  // The last argument turns exceptions off, so bad text comes back as a discarded value and is
  // reported like other errors.
  const json doc = json::parse(text, nullptr, false);
  ScriptReader rd;
  auto bad = [&](const std::string& e) {
    if (error) *error = e;
    return false;
  };
  if (doc.is_discarded()) return bad("not valid JSON");
  if (!rd.keys(doc, "script", {"comment", "registers", "rules"})) return bad(rd.err);
  // Everything is read into local lists first, so an error anywhere in the script leaves the rules
  // and registers as they were.
  std::vector<GateRule> rules;
  std::vector<std::pair<VRegAddr, Bytes>> regs;
  if (doc.contains("rules")) {
    if (!doc["rules"].is_array()) return bad("rules: not an array");
    int i = 0;
    for (const json& r : doc["rules"]) {
      GateRule rule;
      if (!rd.rule(r, "rules[" + std::to_string(i++) + "]", &rule)) return bad(rd.err);
      rules.push_back(std::move(rule));
    }
  }
  if (doc.contains("registers")) {
    if (!doc["registers"].is_array()) return bad("registers: not an array");
    int i = 0;
    for (const json& r : doc["registers"]) {
      VRegAddr a;
      Bytes d;
      if (!rd.preset(r, "registers[" + std::to_string(i++) + "]", &a, &d)) return bad(rd.err);
      regs.emplace_back(a, std::move(d));
    }
  }
  // The new rules go behind those already present, which therefore keep priority. Call clearRules
  // first to replace them.
  for (const GateRule& r : rules) addRule(r);
  for (const auto& [a, d] : regs) setRegister(a, d.data());
  return true;
#else
  (void)text;
  if (error) *error = "this build has no JSON library; add rules with addRule";
  return false;
#endif
}

}  // namespace testkit
