/*
 * Turns the words of a command line into a checked PlcmemCommand and applies it to a memory file
 * that is mapped into the process. Parsing settles the ranges, so the later steps get an area,
 * width and address that lie inside one space. A get or set opens the file, touches one element
 * and closes it again. The ramp and the bit follower are driven by callers that pass the time in,
 * so neither reads a clock. The mapping belongs to whoever opened it, and a BitFollower must not
 * be polled after it is closed.
 */
#include "testkit/plcmem/PlcMem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "testkit/PlcsimMemory.h"
#include "testkit/plcsim/plcsim_mem.h"

namespace testkit {

namespace {

// An unsigned number, decimal or 0x hex, at most max.
bool parseNumber(const std::string& s, uint64_t max, uint64_t* v) {
  // strtoull itself would take a minus sign and wrap the number round to a huge one, and would
  // turn an empty text into 0, so both are refused first.
  if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose: 0x10 gives 16, 10 gives 10, and a leading 0 means octal.
  const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
  // errno catches overflow and *end catches trailing text such as "12x". On failure *v keeps its
  // old value.
  if (errno != 0 || *end != '\0' || n > max) return false;
  *v = n;
  return true;
}

// A signed decimal (or 0x hex) number within min..max.
bool parseSigned(const std::string& s, int64_t min, int64_t max, int64_t* v) {
  if (s.empty() || s[0] == '+' || s[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || n < min || n > max) return false;
  *v = n;
  return true;
}

// addr counts elements, not bytes: with width 2, address 3 covers bytes 6 and 7. The 64-bit
// product keeps an address near UINT32_MAX from wrapping back into the space.
bool fits(unsigned width, uint32_t addr) {
  if (width == 0) return addr < uint64_t{PLCSIM_SPACE_BYTES} * 8;
  return uint64_t{addr} * width + width <= PLCSIM_SPACE_BYTES;
}

}  // namespace

const char* plcmemUsage() {
  return "usage: plcmem FILE get AREA ADDR [--width 0|1|2|4] [--plc N]\n"
         "       plcmem FILE set AREA ADDR VALUE [--width 0|1|2|4] [--plc N]\n"
         "       plcmem FILE follow SRC DST --delay MS [--area AREA] [--plc N]\n"
         "       plcmem FILE ramp AREA ADDR --min A --max B --period MS [--shape saw|triangle|sine] [--width 1|2|4]"
         " [--plc N]\n";
}

bool parsePlcmem(const std::vector<std::string>& args, PlcmemCommand* cmd, std::string* err) {
  // Filled locally and copied to *cmd at the very end, so a failed parse leaves the caller's
  // command untouched.
  PlcmemCommand c;
  std::vector<std::string> pos;
  bool haveDelay = false, haveArea = false, haveWidth = false;
  // ramp's options, checked once the width is known.
  std::string minText, maxText, periodText, shapeText;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A single dash does not make an option, so "-5" counts as a positional word.
    if (a.rfind("--", 0) != 0) {
      pos.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      *err = a + " needs a value";
      return false;
    }
    // The word after an option is taken as its value whatever it looks like, which is how "--min
    // -5" works.
    const std::string& v = args[++i];
    uint64_t n = 0;
    if (a == "--width") {
      if (!parseNumber(v, 4, &n) || n == 3) {
        *err = "width must be 0, 1, 2 or 4";
        return false;
      }
      c.width = static_cast<unsigned>(n);
      // Width 0 is both the default and a legal choice (bits), so ramp needs this flag to tell
      // "not given" from "--width 0".
      haveWidth = true;
    } else if (a == "--min" || a == "--max" || a == "--period" || a == "--shape") {
      (a == "--min" ? minText : a == "--max" ? maxText : a == "--period" ? periodText : shapeText) = v;
    } else if (a == "--plc") {
      if (!parseNumber(v, PLCSIM_STATIONS - 1, &n)) {
        *err = "plc must be 0.." + std::to_string(PLCSIM_STATIONS - 1);
        return false;
      }
      c.plc = static_cast<unsigned>(n);
    } else if (a == "--delay") {
      if (!parseNumber(v, 86400000, &n)) {
        *err = "delay must be 0..86400000 ms";
        return false;
      }
      c.delayMs = static_cast<int64_t>(n);
      haveDelay = true;
    } else if (a == "--area") {
      if (!parseNumber(v, PLCSIM_AREAS - 1, &n)) {
        *err = "area must be 0.." + std::to_string(PLCSIM_AREAS - 1);
        return false;
      }
      c.area = static_cast<unsigned>(n);
      haveArea = true;
    } else {
      *err = "unknown option " + a;
      return false;
    }
  }
  if (pos.size() < 2) {
    *err = "FILE and a command are needed";
    return false;
  }
  c.file = pos[0];
  const std::string& what = pos[1];
  uint64_t n = 0;
  const bool rampOptions = !minText.empty() || !maxText.empty() || !periodText.empty() || !shapeText.empty();
  if (rampOptions && what != "ramp") {
    *err = "--min, --max, --period and --shape belong to ramp";
    return false;
  }
  if (what == "get" || what == "set") {
    const bool set = what == "set";
    c.kind = set ? PlcmemCommand::Kind::kSet : PlcmemCommand::Kind::kGet;
    // The counts include FILE and the command itself: five words for set, four for get.
    if (pos.size() != (set ? 5u : 4u) || haveDelay || haveArea) {
      *err = what + " takes AREA ADDR" + (set ? " VALUE" : "");
      return false;
    }
    if (!parseNumber(pos[2], PLCSIM_AREAS - 1, &n)) {
      *err = "area must be 0.." + std::to_string(PLCSIM_AREAS - 1);
      return false;
    }
    c.area = static_cast<unsigned>(n);
    // The number is bounded by UINT32_MAX before fits sees it, so the cast loses nothing.
    if (!parseNumber(pos[3], UINT32_MAX, &n) || !fits(c.width, static_cast<uint32_t>(n))) {
      *err = "address " + pos[3] + " is outside the area";
      return false;
    }
    c.addr = static_cast<uint32_t>(n);
    if (set) {
      // The largest unsigned value of the width: 1 for a bit, 255 for one byte, 65535 for two. A
      // negative value is refused by parseNumber.
      const uint64_t max = c.width == 0 ? 1 : c.width == 4 ? UINT32_MAX : (uint64_t{1} << (8 * c.width)) - 1;
      if (!parseNumber(pos[4], max, &n)) {
        *err = "value " + pos[4] + " does not fit width " + std::to_string(c.width);
        return false;
      }
      c.value = static_cast<uint32_t>(n);
    }
  } else if (what == "follow") {
    c.kind = PlcmemCommand::Kind::kFollow;
    if (pos.size() != 4 || !haveDelay || c.width != 0) {
      *err = "follow takes SRC DST --delay MS (bits)";
      return false;
    }
    // The first round stores SRC in addr, the second DST in dst. Both are bit numbers in the same
    // area, the one from --area or 0.
    for (int k = 0; k < 2; ++k) {
      if (!parseNumber(pos[2 + k], UINT32_MAX, &n) || !fits(0, static_cast<uint32_t>(n))) {
        *err = "bit " + pos[2 + k] + " is outside the area";
        return false;
      }
      (k == 0 ? c.addr : c.dst) = static_cast<uint32_t>(n);
    }
  } else if (what == "ramp") {
    c.kind = PlcmemCommand::Kind::kRamp;
    if (!haveWidth) c.width = 2;
    if (pos.size() != 4 || haveDelay || haveArea || c.width == 0) {
      *err = "ramp takes AREA ADDR --min A --max B --period MS (width 1, 2 or 4)";
      return false;
    }
    if (!parseNumber(pos[2], PLCSIM_AREAS - 1, &n)) {
      *err = "area must be 0.." + std::to_string(PLCSIM_AREAS - 1);
      return false;
    }
    c.area = static_cast<unsigned>(n);
    if (!parseNumber(pos[3], UINT32_MAX, &n) || !fits(c.width, static_cast<uint32_t>(n))) {
      *err = "address " + pos[3] + " is outside the area";
      return false;
    }
    c.addr = static_cast<uint32_t>(n);
    // Signed or unsigned values of the width.
    const int64_t lo = -(int64_t{1} << (8 * c.width - 1)), hi = (int64_t{1} << (8 * c.width)) - 1;
    // Width 1 allows -128..255 and width 2 -32768..65535. A missing --min or --max is an empty
    // text, which parseSigned refuses, so it ends in the same message.
    if (!parseSigned(minText, lo, hi, &c.rampMin) || !parseSigned(maxText, lo, hi, &c.rampMax) ||
        c.rampMin > c.rampMax) {
      *err = "--min A --max B: A <= B, each within " + std::to_string(lo) + ".." + std::to_string(hi);
      return false;
    }
    // Zero is refused because rampValue divides by the period; a missing --period fails here as an
    // empty text.
    if (!parseNumber(periodText, 86400000, &n) || n == 0) {
      *err = "period must be 1..86400000 ms";
      return false;
    }
    c.periodMs = static_cast<int64_t>(n);
    if (shapeText.empty() || shapeText == "saw") {
      c.shape = PlcmemCommand::Shape::kSaw;
    } else if (shapeText == "triangle") {
      c.shape = PlcmemCommand::Shape::kTriangle;
    } else if (shapeText == "sine") {
      c.shape = PlcmemCommand::Shape::kSine;
    } else {
      *err = "shape must be saw, triangle or sine";
      return false;
    }
  } else {
    *err = "unknown command " + what;
    return false;
  }
  *cmd = c;
  return true;
}

unsigned char* openPlcmemFile(const std::string& path, std::string* err) { return mapPlcsimMemory(path, err); }

// Unmaps the full PLCSIM_MEM_BYTES, so it needs the pointer openPlcmemFile returned, not one moved
// to a space. Null is accepted.
void closePlcmemFile(unsigned char* mem) {
  if (mem) munmap(mem, PLCSIM_MEM_BYTES);
}

bool plcmemRead(const unsigned char* mem, unsigned plc, unsigned area, unsigned width, uint32_t addr, uint32_t* value) {
  const long off = plcsim_space_offset(plc, area);
  // A negative offset means the pair of plc and area has no space. *value is not written when this
  // returns false.
  if (off < 0 || !fits(width, addr) || (width != 0 && width != 1 && width != 2 && width != 4)) return false;
  const unsigned char* s = mem + off;
  if (width == 0) {
    *value = (s[addr / 8] >> (addr % 8)) & 1u;
    return true;
  }
  uint32_t v = 0;
  // Built byte by byte, lowest first, so the result does not depend on the host's byte order:
  // bytes 34 12 give 0x1234.
  for (unsigned i = 0; i < width; ++i) v |= uint32_t{s[addr * width + i]} << (8 * i);
  *value = v;
  return true;
}

bool plcmemWrite(unsigned char* mem, unsigned plc, unsigned area, unsigned width, uint32_t addr, uint32_t value) {
  const long off = plcsim_space_offset(plc, area);
  if (off < 0 || !fits(width, addr) || (width != 0 && width != 1 && width != 2 && width != 4)) return false;
  unsigned char* s = mem + off;
  if (width == 0) {
    const unsigned char m = static_cast<unsigned char>(1u << (addr % 8));
    // The whole byte is read and written back, with the other seven bits as they were read. Any
    // nonzero value sets the bit.
    s[addr / 8] = value ? static_cast<unsigned char>(s[addr / 8] | m) : static_cast<unsigned char>(s[addr / 8] & ~m);
    return true;
  }
  // Bits above the width are dropped, which makes negative ramp values work: -2 arrives as
  // 0xFFFFFFFE and width 2 stores FE FF.
  for (unsigned i = 0; i < width; ++i) s[addr * width + i] = static_cast<unsigned char>(value >> (8 * i));
  return true;
}

int runPlcmemGetSet(const PlcmemCommand& cmd, std::string* out, std::string* err) {
  unsigned char* mem = openPlcmemFile(cmd.file, err);
  if (!mem) return 1;
  // Starts as failed, so a command that is neither get nor set falls through to the error text
  // below.
  int rc = 1;
  if (cmd.kind == PlcmemCommand::Kind::kGet) {
    uint32_t v = 0;
    if (plcmemRead(mem, cmd.plc, cmd.area, cmd.width, cmd.addr, &v)) {
      *out += std::to_string(v) + "\n";
      rc = 0;
    }
  } else if (cmd.kind == PlcmemCommand::Kind::kSet) {
    rc = plcmemWrite(mem, cmd.plc, cmd.area, cmd.width, cmd.addr, cmd.value) ? 0 : 1;
  }
  if (rc != 0 && err->empty()) *err = "not a get or set inside the memory";
  closePlcmemFile(mem);
  return rc;
}

int64_t rampValue(const PlcmemCommand& cmd, int64_t tMs) {
  const int64_t p = cmd.periodMs > 0 ? cmd.periodMs : 1;
  // % keeps the sign of the dividend, so the second step lifts a negative time into 0..p-1: -10
  // with a period of 1000 becomes 990.
  const int64_t u = ((tMs % p) + p) % p;
  const int64_t span = cmd.rampMax - cmd.rampMin;
  int64_t d = 0;
  switch (cmd.shape) {
    // span + 1 steps give the maximum as long a share as the others: 0..9 over 1000 ms holds each
    // value for 100 ms. Within the parsed limits the product stays far below the int64_t range.
    case PlcmemCommand::Shape::kSaw: d = (span + 1) * u / p; break;
    case PlcmemCommand::Shape::kTriangle: {
      const int64_t rise = u * 2 < p ? u : p - u;  // 0 .. p / 2
      // Adding p / 2 rounds to the nearest value. With span 100 and p 1000, u = 250 and u = 750
      // both have rise 250 and give 50; u = 500 gives 100.
      d = (span * rise * 2 + p / 2) / p;
      break;
    }
    case PlcmemCommand::Shape::kSine:
      d = std::llround(static_cast<double>(span) *
                       (1.0 - std::cos(2.0 * M_PI * static_cast<double>(u) / static_cast<double>(p))) / 2.0);
      break;
  }
  if (d > span) d = span;
  return cmd.rampMin + (d < 0 ? 0 : d);
}

// No range check here: the numbers must already lie in the space, as parsePlcmem ensures for SRC
// and DST.
bool BitFollower::bit(uint32_t n) const { return (space_[n / 8] >> (n % 8)) & 1u; }

void BitFollower::setBit(uint32_t n, bool v) {
  const unsigned char m = static_cast<unsigned char>(1u << (n % 8));
  space_[n / 8] = v ? static_cast<unsigned char>(space_[n / 8] | m) : static_cast<unsigned char>(space_[n / 8] & ~m);
}

void BitFollower::poll(int64_t nowMs) {
  if (!started_) {
    started_ = true;
    // Starting from the state of dst, not src, makes an initial difference count as a change, so
    // dst catches up after the delay.
    last_ = bit(dst_);
  }
  const bool s = bit(src_);
  if (s != last_) {
    last_ = s;
    // The delay is constant, so with a time that never runs backwards the queue stays sorted by
    // due and looking at the front is enough.
    pending_.push_back({nowMs + delayMs_, s});
  }
  // Applies everything due, oldest first. With a delay of 50, src going on at 100 and off at 120
  // switches dst at 150 and 170, so the pulse keeps its length; a delay of 0 acts in the same
  // poll.
  while (!pending_.empty() && pending_.front().due <= nowMs) {
    setBit(dst_, pending_.front().value);
    pending_.pop_front();
  }
}

}  // namespace testkit
