/*
 * Plays the devices on an I2C bus: a co-processor that answers framed EEPROM requests from a file,
 * and two decoders whose registers live in memory. A caller opens the bus, picks a slave on the
 * descriptor, then writes and reads. A co-processor write works out its answer at once and keeps
 * it for the read; a decoder write stores a register or collects the address for the next read.
 * The faults file is looked at afresh on each use, so edits take effect at once.
 */
#include "board/PanelI2c.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "board/PanelEeprom.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

// State of one open descriptor. Until i2cSetSlave is called the slave is -1 and transfers fail.
struct Link {
  int slave = -1;
  std::vector<uint8_t> answer;   // pending answer of the last frame
  std::vector<uint8_t> address;  // one-byte writes to a decoder (page, register)
};

// Guards the links, the scripted answer and the decoder registers. The public calls that use these
// take it, and the helpers below rely on it being held.
std::mutex busMutex;
std::map<int, Link> links;  // by descriptor
// Takes the place of the next answer the co-processor would give, once.
std::vector<uint8_t> nextAnswer;

// Decoder register files: key slave * 256 + page (0x5C: page 0).
std::map<int, std::array<uint8_t, 256>> decoderRegs;
uint64_t decoderRegsGeneration = 0;

constexpr int kDecoderBusyPage = 1;
constexpr int kDecoderBusyReg = 0x04;
constexpr uint8_t kDecoderBusyValue = 0x0F;

// Registers are forgotten when the root changes, so a new root starts with zeros. A page not used
// before is created filled with 0. Slave 0x5C with page 0 has key 0x5C00.
std::array<uint8_t, 256>& regFile(int slave, int page) {
  if (decoderRegsGeneration != host::rootGeneration()) {
    decoderRegs.clear();
    decoderRegsGeneration = host::rootGeneration();
  }
  return decoderRegs[slave * 256 + page];
}

const char* kRegLogName = "/i2c-regs.log";

void logLine(const std::string& line) {
  const std::string dir = host::boardStateDir();
  if (dir.empty()) return;
  host::appendToLog(dir + "/i2c.log", line + "\n");
}

std::string hexLine(char dir, const uint8_t* b, size_t n) {
  std::string s(1, dir);
  char hex[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", b[i]);
    s += hex;
  }
  return s;
}

// The sum modulo 256: 0xFF + 0x02 gives 0x01.
uint8_t sum8(const uint8_t* b, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += b[i];
  return static_cast<uint8_t>(s);
}

// Takes one use of fault `kind` from the faults file: true when one was left.
bool takeFault(const char* kind) {
  const std::string path = sysPath("/dev/i2c.faults");
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  std::string out;
  bool hit = false;
  char line[128];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char name[32] = {};
    // A line with just a name counts as one use.
    long count = 1;
    const int got = std::sscanf(line, "%31s %ld", name, &count);
    if (got >= 1 && !hit && std::strcmp(name, kind) == 0 && count > 0) {
      hit = true;
      // "short 2" becomes "short 1", and the last use removes the line. Once hit is set, further
      // lines of the same name are copied unchanged.
      if (--count > 0) out += std::string(name) + " " + std::to_string(count) + "\n";
      continue;
    }
    out += line;
    // A last line without a newline gets one, so entries do not run together.
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  std::fclose(f);
  // Without a hit the file is not rewritten.
  if (!hit) return false;
  f = std::fopen(path.c_str(), "w");
  if (f != nullptr) {
    std::fputs(out.c_str(), f);
    std::fclose(f);
  }
  return true;
}

std::vector<uint8_t> frame(std::vector<uint8_t> body) {
  // The length counts itself and the sum, hence + 2, and it goes in first because the sum covers
  // it. A body of 00 becomes 03 00 03.
  body.insert(body.begin(), static_cast<uint8_t>(body.size() + 2));
  body.push_back(sum8(body.data(), body.size()));
  return body;
}

// EEPROM answers: [len] [status] [data] [sum], with the scripted faults.
std::vector<uint8_t> eepromAnswer(bool ok, const uint8_t* data, int n) {
  std::vector<uint8_t> body{static_cast<uint8_t>(ok ? 1 : 0)};
  if (ok) body.insert(body.end(), data, data + n);
  // Changed before framing, so the sum still matches and the frame looks valid. The two faults
  // below come after framing and break the frame itself.
  if (takeFault("status0")) body[0] = 0;
  std::vector<uint8_t> a = frame(std::move(body));
  if (takeFault("badsum")) a.back() = static_cast<uint8_t>(a.back() + 1);
  if (takeFault("short")) a.pop_back();
  return a;
}

// Comparing with the remaining space avoids the overflow that offset + n could have.
bool fileRange(int offset, int n) { return offset >= 0 && n >= 0 && n <= kEepromBytes - offset; }

// The co-processor's answer to one frame; none for frames it does not answer.
std::vector<uint8_t> answerTo(const uint8_t* f, int n) {
  // The frame needs a length byte equal to n and a correct sum. The size test comes first, so
  // shorter input is not indexed.
  if (n < 3 || f[0] != n || sum8(f, static_cast<size_t>(n - 1)) != f[n - 1]) return {};
  const std::string eeprom = sysPath(kEepromDevice);
  switch (f[1]) {
    case 0x00:
      if (takeFault("noprobe")) return {};
      return frame({0x00});
    case 0x01: {
      // Length, 01, offset, count, sum. 05 01 10 04 1A asks for 4 bytes at 0x10, and a good answer
      // is 7 bytes long.
      if (n != 5) return {};
      uint8_t data[kEepromBytes];
      // A bad range or a count of 0 is still answered, with status 0 and no data. The range check
      // also keeps the read within data.
      bool ok = fileRange(f[2], f[3]) && f[3] > 0;
      if (ok) {
        const int fd = ::open(eeprom.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && pread(fd, data, f[3], f[2]) == f[3];
        if (fd >= 0) ::close(fd);
      }
      return eepromAnswer(ok, data, f[3]);
    }
    case 0x02: {
      // Length, 02, offset, 01, value, sum: one byte per frame. Success is answered with 03 01 04.
      if (n != 6 || f[3] != 1) return {};
      bool ok = fileRange(f[2], 1);
      if (ok) {
        const int fd = ::open(eeprom.c_str(), O_WRONLY | O_CLOEXEC);
        ok = fd >= 0 && pwrite(fd, &f[4], 1, f[2]) == 1;
        if (fd >= 0) ::close(fd);
      }
      return eepromAnswer(ok, nullptr, 0);
    }
    default: return {};  // beeper, contrast, brightness: not answered
  }
}

bool isDecoder(int slave) { return slave == kQuadDecoderSlave || slave == kSingleDecoderSlave; }

// "busy always" holds; "busy N" is used up read by read.
bool takeBusyRead() {
  // The whole file is searched for "always" before a use is taken. takeFault would read "busy
  // always" as a single use and remove the line.
  std::ifstream in(sysPath("/dev/i2c.faults"));
  std::string kind, count;
  while (in >> kind) {
    if (!std::getline(in, count)) count.clear();
    if (kind == "busy" && count.find("always") != std::string::npos) return true;
  }
  return takeFault("busy");
}

// A mute line is not used up; it holds while it stays in the file. Base 0 lets the slave be given
// as 0x5C or 92.
bool slaveMuted(int slave) {
  std::ifstream in(sysPath("/dev/i2c.faults"));
  std::string line;
  while (std::getline(in, line)) {
    char name[32] = {};
    char arg[32] = {};
    if (std::sscanf(line.c_str(), "%31s %31s", name, arg) == 2 && std::strcmp(name, "mute") == 0 &&
        std::strtol(arg, nullptr, 0) == slave)
      return true;
  }
  return false;
}

void logRegWrite(int slave, int page, int reg, int value) {
  const std::string dir = host::boardStateDir();
  if (dir.empty()) return;
  char line[32];
  // A decoder without pages logs "--", so lines keep four columns for i2cRegWriteLog.
  if (page < 0)
    std::snprintf(line, sizeof line, "%02x -- %02x %02x\n", unsigned(slave), unsigned(reg), unsigned(value));
  else
    std::snprintf(line, sizeof line, "%02x %02x %02x %02x\n", unsigned(slave), unsigned(page), unsigned(reg),
                  unsigned(value));
  host::appendToLog(dir + kRegLogName, line);
}

// A write to a decoder: a register write or one address byte. Bytes taken, or
// -1 for a transfer the decoder does not take.
int decoderWrite(Link& link, const uint8_t* b, int n) {
  const bool quad = link.slave == kQuadDecoderSlave;
  if (n == 1) {
    // The quad decoder needs two address bytes, page then register, and the single one needs one.
    // A byte that arrives when the address is complete starts a new address.
    if (link.address.size() >= (quad ? 2u : 1u)) link.address.clear();
    link.address.push_back(b[0]);
    return n;
  }
  // A longer write drops an address that was being collected.
  link.address.clear();
  if (quad && n == 3) {
    regFile(link.slave, b[0])[b[1]] = b[2];
    logRegWrite(link.slave, b[0], b[1], b[2]);
    return n;
  }
  if (!quad && n == 2) {
    regFile(link.slave, 0)[b[0]] = b[1];
    logRegWrite(link.slave, -1, b[0], b[1]);
    return n;
  }
  return -1;
}

int decoderRead(Link& link, uint8_t* buf, int n) {
  const bool quad = link.slave == kQuadDecoderSlave;
  // A read needs a complete address and takes one byte; otherwise it fails and the address stays.
  if (n != 1 || link.address.size() != (quad ? 2u : 1u)) return -1;
  const int page = quad ? link.address[0] : 0;
  const int reg = link.address.back();
  // The address serves one read, so reading the same register again needs it sent again.
  link.address.clear();
  buf[0] = regFile(link.slave, page)[reg];
  // The busy test comes last in the condition, so uses are spent on reads of this register alone.
  // The stored value is not changed.
  if (quad && page == kDecoderBusyPage && reg == kDecoderBusyReg && takeBusyRead()) buf[0] = kDecoderBusyValue;
  return 1;
}

}  // namespace

std::vector<I2cRegWrite> i2cRegWriteLog() {
  std::vector<I2cRegWrite> out;
  const std::string dir = host::boardStateDir();
  if (dir.empty()) return out;
  std::ifstream in(dir + kRegLogName);
  std::string slave, page, reg, value;
  // Numbers are hex without a prefix, hence base 16. A missing log gives an empty list.
  while (in >> slave >> page >> reg >> value) {
    const int p = page == "--" ? -1 : static_cast<int>(std::strtol(page.c_str(), nullptr, 16));
    out.push_back({static_cast<int>(std::strtol(slave.c_str(), nullptr, 16)), p,
                   static_cast<int>(std::strtol(reg.c_str(), nullptr, 16)),
                   static_cast<int>(std::strtol(value.c_str(), nullptr, 16))});
  }
  return out;
}

int i2cOpen() {
  const int fd = ::open(sysPath("/dev/i2c").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> lock(busMutex);
  // Replaces whatever was kept under the same number, so a new descriptor starts without a slave
  // or answer.
  links[fd] = Link{};
  logLine("open");
  return fd;
}

int i2cSetSlave(int fd, int address) {
  std::lock_guard<std::mutex> lock(busMutex);
  const auto it = links.find(fd);
  if (it == links.end()) return -1;
  // Any address is accepted, even one where no device answers; the transfer is what fails. A
  // pending answer is kept.
  it->second.slave = address;
  char line[32];
  std::snprintf(line, sizeof line, "slave 0x%02x", static_cast<unsigned>(address));
  logLine(line);
  return 0;
}

int i2cWrite(int fd, const void* data, int n) {
  std::lock_guard<std::mutex> lock(busMutex);
  const auto it = links.find(fd);
  if (it == links.end() || n < 0) return -1;
  const auto* f = static_cast<const uint8_t*>(data);
  // An empty write to a decoder goes past this block and fails at the co-processor check.
  if (isDecoder(it->second.slave) && n > 0) {
    // Checked before logging, so a muted transfer leaves no trace in the log.
    if (slaveMuted(it->second.slave)) return -1;
    logLine(hexLine('>', f, static_cast<size_t>(n)));
    return decoderWrite(it->second, f, n);
  }
  if (it->second.slave != kCoprocSlave) return -1;  // no device acknowledges
  logLine(hexLine('>', f, static_cast<size_t>(n)));
  std::vector<uint8_t> a = answerTo(f, n);
  // The frame has been carried out by now; only its answer is exchanged. A frame without an answer
  // leaves the scripted one waiting for a later frame.
  if (!nextAnswer.empty() && !a.empty()) a.swap(nextAnswer), nextAnswer.clear();
  if (!a.empty()) logLine(hexLine('<', a.data(), a.size()));
  // An empty answer is stored too, so a read cannot return the answer of an earlier frame.
  it->second.answer = std::move(a);
  return n;
}

int i2cRead(int fd, void* buf, int n) {
  std::lock_guard<std::mutex> lock(busMutex);
  const auto it = links.find(fd);
  if (it == links.end() || n < 0) return -1;
  if (isDecoder(it->second.slave)) {
    if (slaveMuted(it->second.slave)) return -1;
    const int got = decoderRead(it->second, static_cast<uint8_t*>(buf), n);
    if (got > 0) logLine(hexLine('<', static_cast<const uint8_t*>(buf), static_cast<size_t>(got)));
    return got;
  }
  if (it->second.slave != kCoprocSlave) return -1;
  const std::vector<uint8_t>& a = it->second.answer;
  // Gives at most what the answer holds, so a short or missing answer shows as a smaller count or
  // 0. The answer is kept, and a second read starts at its first byte again.
  const size_t k = std::min(a.size(), static_cast<size_t>(n));
  if (k > 0) std::memcpy(buf, a.data(), k);
  return static_cast<int>(k);
}

void i2cClose(int fd) {
  std::lock_guard<std::mutex> lock(busMutex);
  const auto it = links.find(fd);
  // A second close of the same number does nothing, so it cannot close a descriptor that has since
  // been reused elsewhere.
  if (it == links.end()) return;
  links.erase(it);
  ::close(fd);
  logLine("close");
}

void setI2cNextAnswer(const uint8_t* bytes, int n) {
  std::lock_guard<std::mutex> lock(busMutex);
  // Null or a length below 1 withdraws a scripted answer that has not been used.
  if (bytes == nullptr || n <= 0) {
    nextAnswer.clear();
    return;
  }
  nextAnswer.assign(bytes, bytes + n);
}

}  // namespace board
