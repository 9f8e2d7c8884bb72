// A scripted stand-in for a communication server: listens on 127.0.0.1 (or
// serves one serial line in envelopes), records every request frame with its
// arrival time and answers from rules matched by command and address; what no
// rule claims is answered like a server over a register table. The script
// format is described in testkit/fakegate.md.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/regs/VRegAddr.h"

namespace testkit {

using Bytes = std::vector<uint8_t>;

// One received request frame, as it came (head, L, command, body, sum).
struct GateFrame {
  Bytes bytes;
  std::chrono::steady_clock::time_point at;
  int connection = 0;  // 1, 2, ... in accept order; 0 on a serial line
  bool sound = true;   // false: the check byte was wrong (not answered)

  int command() const { return bytes.size() > 10 ? bytes[10] : -1; }
  // Address i of a request (0 for commands 4..10; 0..n-1 after the count of 1, 2, 19).
  bool address(int i, VRegAddr* out) const;
  int addressCount() const;
};

// Which requests a rule claims; -1 is "any".
struct GateMatch {
  std::vector<int> commands;  // empty: any command
  int station = -1, link = -1, plc = -1, area = -1;
  int64_t start = -1;
  bool matches(int command, const VRegAddr* addr) const;
};

// Data for an address: the register table, one little-endian value over all
// of its bytes, one value per element (bit or word), or raw bytes (cut or
// zero-filled to the address's getBytes()).
struct GateValue {
  enum Kind { kTable, kWhole, kElements, kBytes };
  Kind kind = kTable;
  int64_t whole = 0;
  std::vector<int64_t> elements;
  Bytes bytes;
};

// One entry of a command-19 record table.
struct GateRecord {
  GateMatch where;  // commands unused
  bool isData = true;
  GateValue value;
  int code = 1;  // when !isData
};

struct GateAnswer {
  enum Kind {
    kDefault,  // as the register table answers
    kData,     // 4/6 and 19: data; 5/7, 9/10: written/done; 1/2: accepted
    kCode,     // byte 11 = 0, byte 12 = code (19: every record {0, code})
    kRefuse,   // 1/2: refused
    kRecords,  // 19: from the record table, the register table for the rest
    kBody,     // the body after the command byte as given, framed with a right sum
  };
  Kind kind = kDefault;
  GateValue value;
  int code = 2;
  int direction = -1;  // 9/10 done: byte 12; -1 = the request's own
  int pending = 0;     // the first k matches answer "pending" instead
  std::vector<GateRecord> records;
  Bytes body;
};

struct GateTransport {
  enum Kind {
    kNormal,
    kSplit,         // writes pieces, gapMs apart
    kDelay,         // waits delayMs first
    kWrongCommand,  // command byte + 1 (sum kept right)
    kWrongSum,
    kWrongLength,  // data length at 12 (or L for other answers) + delta, sum right
    kExtra,        // count bytes 0xEE after the frame in the same write
    kGarbage,      // count bytes of junk instead of (or, with before, ahead of) the answer
    kSilence,      // no answer; the connection stays
    kClose,        // no answer; the connection is closed (serial: as silence)
  };
  Kind kind = kNormal;
  int pieces = 2;
  int gapMs = 0;
  int delayMs = 0;
  int delta = 1;
  int count = 8;
  bool before = false;
};

struct GateRule {
  GateMatch match;
  GateAnswer answer;
  GateTransport transport;
  int times = -1;  // matches it claims; -1 unlimited
};

class FakeGate {
 public:
  FakeGate();
  ~FakeGate();
  FakeGate(const FakeGate&) = delete;
  FakeGate& operator=(const FakeGate&) = delete;

  // The script (JSON text or file); rules are added after the present ones and
  // registers preset. false with a reason in *error on a bad script.
  bool loadScript(const std::string& json, std::string* error);
  bool loadScriptFile(const std::string& path, std::string* error);
  void addRule(const GateRule& rule);
  void clearRules();

  // The register table of the default answers. Positions: word areas by
  // start x unit bytes, bit areas by bit number; unknown bytes read 0.
  void setRegister(const VRegAddr& addr, const void* data);
  Bytes registerBytes(const VRegAddr& addr) const;

  // Every received frame's bytes are also appended to path (0644).
  bool setRecordFile(const std::string& path, std::string* error);

  // Listens on 127.0.0.1:port (0: a free port, see port()). false when the
  // port cannot be bound.
  bool start(int port, std::string* error = nullptr);
  // Serves envelopes on a serial line: a device path (set to 115200 8N1 raw)
  // or a descriptor the caller keeps open.
  bool startSerial(const std::string& device, std::string* error = nullptr);
  bool startSerialFd(int fd, std::string* error = nullptr);
  void stop();
  int port() const { return port_; }

  std::vector<GateFrame> frames() const;
  void clearFrames();
  int connections() const { return accepted_.load(); }
  // Bounded waits on the recorder (no sleeping on the caller's side).
  bool waitFrames(size_t n, int timeoutMs) const;
  bool waitConnections(int n, int timeoutMs) const;

 private:
  struct Conn {
    std::thread thread;
    std::atomic<bool> ended{false};
  };
  void acceptLoop();
  void connLoop(int fd, int id, std::atomic<bool>* ended);
  void serialLoop(int fd);
  // The answer bytes to send for one sound request and how to send them.
  bool answerFor(const Bytes& request, Bytes* answer, GateTransport* how);
  void recordFrame(const Bytes& frame, int conn, bool sound);
  // false when stopping.
  bool pause(int ms) const;
  void rearm();
  bool sendAll(int fd, const uint8_t* p, size_t n) const;
  bool deliver(int fd, Bytes answer, const GateTransport& how, bool stream);
  // Reads exactly n bytes (false on end, error or stop).
  bool readExact(int fd, uint8_t* p, size_t n) const;

  Bytes answerFrame(const Bytes& request, const GateAnswer& ans, bool pending);
  Bytes dataFor(const VRegAddr& a, const GateValue& v) const;
  void storeRegister(const VRegAddr& addr, const uint8_t* data);

  mutable std::mutex mu_;  // rules, registers, frames
  mutable std::condition_variable cv_;
  std::vector<GateRule> rules_;
  std::vector<int> used_;                              // matches claimed per rule
  std::map<std::pair<int, uint64_t>, uint8_t> bytes_;  // (area, byte)
  std::map<std::pair<int, uint64_t>, bool> bits_;      // (area, bit)
  std::vector<GateFrame> frames_;
  int recordFd_ = -1;

  int listenFd_ = -1;
  int serialFd_ = -1;
  bool ownSerial_ = false;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex connMu_;
  std::list<Conn> conns_;  // ended ones are joined at the next accept
};

// The serial envelope: 5A A5, T (big-endian, inner + 12), 55, IPv4 (most
// significant byte first), port (big-endian), the frame, 8-bit sum.
namespace gate_envelope {
constexpr size_t kOverhead = 12;
constexpr size_t kMaxEnvelope = 8192;
Bytes wrap(const Bytes& frame, uint32_t ip, uint16_t port);

// Takes stream bytes in any pieces; yields whole envelopes.
class Reader {
 public:
  enum Result { kNeedMore, kFrame, kBad };
  // Appends bytes; kFrame when an envelope is complete (inner frame, ip, port
  // out), kBad when one failed its checks (it is dropped; reading goes on).
  Result push(const uint8_t* p, size_t n);
  // The next complete result after push without new bytes.
  Result next() { return push(nullptr, 0); }
  const Bytes& frame() const { return frame_; }
  uint32_t ip() const { return ip_; }
  uint16_t port() const { return port_; }
  const std::string& why() const { return why_; }

 private:
  Bytes buf_;
  Bytes frame_;
  uint32_t ip_ = 0;
  uint16_t port_ = 0;
  std::string why_;
};
}  // namespace gate_envelope

// "LW100", "LB7", "RW20", "RB3", "RWI4", "RBI1": an address of one element
// (word areas 2 bytes wide), station 0. false for anything else.
bool parseGateRegister(const std::string& name, VRegAddr* out);
// An area name of the list above: its code and element width (0 = bits).
bool parseGateArea(const std::string& name, int* area, int* width);

// Sets a serial descriptor as the link does: 115200 baud, 8 data bits, no
// parity, one stop bit, raw, no flow control, VMIN = VTIME = 0.
bool setGateSerialMode(int fd, std::string* error);

}  // namespace testkit
