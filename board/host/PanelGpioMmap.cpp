/*
 * Keeps GPIO registers as address and value records in a file, so that several programs can share
 * the simulated lines. A request takes the file's lock, then reads or updates records; writing a
 * set or clear register also changes the level record of its bank. Requests are noted in a text
 * log beside the file, with repeated equal reads left out. Opening fails until a valid file
 * exists, which createGpioMmapStandIn writes.
 */
#include "board/PanelGpioMmap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "board/PanelErrno.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

// The two register sets as the processors lay them out: bank base and the
// offsets of level, direction, set and clear per bank.
constexpr uint32_t kSetBase[2] = {0x40E00000, 0xD4019000};
// The fourth bank does not follow the third, so addresses must come from this table and not from a
// fixed step.
constexpr uint32_t kBankOffset[4] = {0x000, 0x004, 0x008, 0x100};
enum Kind { kLevel = 0, kDirection = 1, kSet = 2, kClear = 3 };
constexpr uint32_t kKindOffset[4] = {0x00, 0x0C, 0x18, 0x24};
// Two sets of four kinds in four banks, 32 registers; it must match the loops that fill the new
// file.
constexpr int kGpioRegs = 2 * 4 * 4;
// Further addresses (other device registers) the file may learn.
constexpr int kMaxRecords = 256;

// Set 0, kind kSet, bank 1 gives 0x40E00000 + 0x04 + 0x18 = 0x40E0001C. Both set and bank count
// from 0 here.
uint32_t regAddress(int set, int kind, int bank) { return kSetBase[set] + kBankOffset[bank] + kKindOffset[kind]; }

struct Slot {
  int set = -1, kind = -1, bank = -1;
};

// The 32 addresses are distinct, so the first match is the right one. Any other address gives a
// slot of -1s, which callers treat as a plain value.
Slot classify(uint32_t address) {
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 4; ++k)
      for (int b = 0; b < 4; ++b)
        if (regAddress(s, k, b) == address) return {s, k, b};
  return {};
}

std::string filePath() { return sysPath("/dev/gpio-mmap"); }
std::string logPath() { return sysPath("/dev/gpio-mmap.log"); }

// Stored as raw 8-byte entries in the machine's byte order; the file is nothing but an array of
// them.
struct Record {
  uint32_t address;
  uint32_t value;
};

// Index of address in the file, or the index a new record would take; -1 on
// a read error.
long findRecord(int fd, uint32_t address, Record* out) {
  Record r;
  long i = 0;
  for (;; ++i) {
    const ssize_t got = pread(fd, &r, sizeof r, static_cast<off_t>(i * sizeof r));
    if (got == 0) break;
    // A partial record means a damaged file, and is kept apart from the clean end at 0 bytes.
    if (got != static_cast<ssize_t>(sizeof r)) return -1;
    if (r.address == address) {
      *out = r;
      return i;
    }
  }
  out->address = address;
  out->value = 0;
  return i;
}

bool putRecord(int fd, long index, const Record& r) {
  // An index equal to the number of records appends one. The limit stops programs that write to
  // ever new addresses from growing the file without end.
  if (index >= kMaxRecords) return false;
  return pwrite(fd, &r, sizeof r, static_cast<off_t>(index * sizeof r)) == static_cast<ssize_t>(sizeof r);
}

// An address with no record reads as 0, and so does a failed read.
uint32_t getValue(int fd, uint32_t address) {
  Record r;
  return findRecord(fd, address, &r) < 0 ? 0 : r.value;
}

// Replaces the record or appends one. Search and write are separate steps, so the caller must hold
// the file's lock.
bool setValue(int fd, uint32_t address, uint32_t value) {
  Record r;
  const long i = findRecord(fd, address, &r);
  if (i < 0) return false;
  r.value = value;
  return putRecord(fd, i, r);
}

void logRequest(char op, uint32_t address, uint32_t value) {
  char line[48];
  // gpioMmapLog parses this layout, so the two must change together.
  const int n = std::snprintf(line, sizeof line, "%c 0x%08" PRIx32 " 0x%08" PRIx32 "\n", op, address, value);
  if (n > 0) host::appendToLog(logPath(), line, static_cast<size_t>(n));
}

// A line polled every pass logs its reads only when they change: a read is
// left out when this process logged the same value at the address last and
// since then wrote nothing, did not look at the log, and the log is still
// the file it appended to.
struct ReadMemo {
  std::mutex lock;
  std::map<uint32_t, uint32_t> last;
  // Which file the log was, and how long, just after this process last added a read to it.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
};

ReadMemo& readMemo() {
  static ReadMemo m;
  return m;
}

void forgetReads() {
  ReadMemo& m = readMemo();
  std::lock_guard<std::mutex> g(m.lock);
  m.last.clear();
}

void logRead(uint32_t address, uint32_t value) {
  ReadMemo& m = readMemo();
  std::lock_guard<std::mutex> g(m.lock);
  struct stat st;
  const std::string path = logPath();
  // A log that is missing, replaced or shorter than before no longer holds the remembered lines.
  // Growth is accepted, since other programs append too.
  if (stat(path.c_str(), &st) != 0 || st.st_dev != m.dev || st.st_ino != m.ino || st.st_size < m.size) m.last.clear();
  const auto it = m.last.find(address);
  // Values 5, 5, 7, 5 read in turn are logged as 5, 7, 5.
  if (it != m.last.end() && it->second == value) return;
  logRequest('r', address, value);
  // Without the log's identity nothing is remembered, so the next read is logged again.
  if (stat(path.c_str(), &st) != 0) return;
  m.dev = st.st_dev;
  m.ino = st.st_ino;
  m.size = st.st_size;
  m.last[address] = value;
}

// Holds the file's lock for one request (programs share the file).
class Locked {
 public:
  // Waits until another holder lets go. flock belongs to the open file, so threads sharing one
  // descriptor do not shut each other out. Callers must check ok().
  explicit Locked(int fd) : fd_(fd) { ok_ = fd >= 0 && flock(fd, LOCK_EX) == 0; }
  ~Locked() {
    // gpioMmapIoctl leaves its descriptor open, so the lock has to be released here and not by a
    // close.
    if (ok_) flock(fd_, LOCK_UN);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// Callers number the sets 1 and 2, while regAddress counts from 0. Pins 0 to 127 are four banks of
// 32.
bool validLine(int set, int pin) { return (set == 1 || set == 2) && pin >= 0 && pin < 128; }

int openFile() {
  const int fd = ::open(filePath().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sizeof(Record)) ||
      st.st_size % static_cast<off_t>(sizeof(Record)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int lineBit(int set, int pin, int kind) {
  if (!validLine(set, pin)) return -1;
  const int fd = openFile();
  if (fd < 0) return -1;
  int bit = -1;
  {
    // The inner block ends the lock before the descriptor is closed; unlocking later could hit a
    // reused number.
    Locked lock(fd);
    // Pin 37 is bank 1, bit 5.
    if (lock.ok()) bit = static_cast<int>((getValue(fd, regAddress(set - 1, kind, pin / 32)) >> (pin % 32)) & 1u);
  }
  ::close(fd);
  return bit;
}

}  // namespace

int gpioMmapOpen() { return openFile(); }

void gpioMmapClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int gpioMmapIoctl(int fd, unsigned long request, GpioMmapReg* reg) {
  if (fd < 0 || reg == nullptr || (request != kGpioMmapRead && request != kGpioMmapWrite)) return -1;
  Locked lock(fd);
  if (!lock.ok()) return -1;
  if (request == kGpioMmapRead) {
    reg->value = getValue(fd, reg->address);
    logRead(reg->address, reg->value);
    return 0;
  }
  // Makes the next read appear in the log after this write, even when its value has not changed.
  forgetReads();
  logRequest('w', reg->address, reg->value);
  const Slot s = classify(reg->address);
  // A write to a level register is logged and reported as done, but changes nothing.
  if (s.kind == kLevel) return 0;  // read-only
  if (!setValue(fd, reg->address, reg->value)) return -1;
  if (s.kind == kSet || s.kind == kClear) {
    const uint32_t levelAddr = regAddress(s.set, kLevel, s.bank);
    const uint32_t outputs = getValue(fd, regAddress(s.set, kDirection, s.bank));
    // Lines whose direction bit is 0 are inputs and keep their level. Writing 0x6 to a set
    // register with direction 0x4 raises bit 2 alone.
    const uint32_t mask = reg->value & outputs;
    uint32_t level = getValue(fd, levelAddr);
    level = s.kind == kSet ? (level | mask) : (level & ~mask);
    if (!setValue(fd, levelAddr, level)) return -1;
  }
  return 0;
}

int createGpioMmapStandIn(std::string* err) {
  if (!host::makeDirs(sysPath("/dev"))) {
    if (err) *err = "cannot make " + sysPath("/dev");
    return -1;
  }
  // Levels start at 1 and directions at 0, so the lines begin as inputs that read high.
  Record regs[kGpioRegs];
  int n = 0;
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 4; ++k)
      for (int b = 0; b < 4; ++b) regs[n++] = {regAddress(s, k, b), k == kLevel ? 0xFFFFFFFFu : 0u};
  const int fd = ::open(filePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = filePath() + ": " + board::errnoText(errno);
    return -1;
  }
  const bool ok = ::write(fd, regs, sizeof regs) == static_cast<ssize_t>(sizeof regs);
  ::close(fd);
  if (!ok) {
    if (err) *err = filePath() + ": short write";
    return -1;
  }
  clearGpioMmapLog();
  return 0;
}

int presetGpioLine(int set, int pin, int level) {
  if (!validLine(set, pin)) return -1;
  const int fd = openFile();
  if (fd < 0) return -1;
  bool ok = false;
  {
    Locked lock(fd);
    if (lock.ok()) {
      // Changes the level record directly, whatever the line's direction, and adds nothing to the
      // log.
      const uint32_t addr = regAddress(set - 1, kLevel, pin / 32);
      const uint32_t bit = 1u << (pin % 32);
      const uint32_t v = getValue(fd, addr);
      ok = setValue(fd, addr, level ? (v | bit) : (v & ~bit));
    }
  }
  ::close(fd);
  return ok ? 0 : -1;
}

int gpioLineLevel(int set, int pin) { return lineBit(set, pin, kLevel); }
int gpioLineDirection(int set, int pin) { return lineBit(set, pin, kDirection); }

std::vector<GpioMmapLogEntry> gpioMmapLog() {
  // The caller has now seen the log, so the next read is logged even if its value is the same.
  forgetReads();
  std::vector<GpioMmapLogEntry> out;
  FILE* f = std::fopen(logPath().c_str(), "re");
  // No log yet counts as no requests.
  if (f == nullptr) return out;
  char op;
  uint32_t a, v;
  while (std::fscanf(f, " %c 0x%" SCNx32 " 0x%" SCNx32, &op, &a, &v) == 3) out.push_back({op, a, v});
  std::fclose(f);
  return out;
}

void clearGpioMmapLog() {
  forgetReads();
  ::unlink(logPath().c_str());
}

}  // namespace board
