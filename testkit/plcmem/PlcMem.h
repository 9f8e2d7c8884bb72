// plcmem: the simulated PLC's memory file read, written and driven from a
// shell (testkit/plcsim/plcsim_mem.h has the layout).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace testkit {

struct PlcmemCommand {
  enum class Kind { kGet, kSet, kFollow, kRamp } kind = Kind::kGet;
  enum class Shape { kSaw, kTriangle, kSine };
  std::string file;
  unsigned plc = 0;    // station (plc_id) of the space
  unsigned area = 0;   // area code (reg_id) of the space
  unsigned width = 0;  // bytes per element, 0 = bit
  uint32_t addr = 0;   // element (get, set; SRC of follow)
  uint32_t dst = 0;    // DST bit of follow
  uint32_t value = 0;  // set
  int64_t delayMs = 0;
  // ramp: the element (width 1, 2 or 4, default 2) runs between rampMin
  // and rampMax in cycles of periodMs; negative values are written as two's
  // complement.
  int64_t rampMin = 0, rampMax = 0;
  int64_t periodMs = 0;
  Shape shape = Shape::kSaw;
};

// The usage lines.
const char* plcmemUsage();
// Parses the words after the program name; false with the reason in err.
bool parsePlcmem(const std::vector<std::string>& args, PlcmemCommand* cmd, std::string* err);

// The memory file mapped shared (made with its header when missing or empty);
// null with the reason in err when it is not a memory file of this layout.
unsigned char* openPlcmemFile(const std::string& path, std::string* err);
void closePlcmemFile(unsigned char* mem);

// One element of the space of (plc, area): width 0 a bit, else 1, 2 or 4
// bytes little-endian. False outside the space.
bool plcmemRead(const unsigned char* mem, unsigned plc, unsigned area, unsigned width, uint32_t addr, uint32_t* value);
bool plcmemWrite(unsigned char* mem, unsigned plc, unsigned area, unsigned width, uint32_t addr, uint32_t value);

// get and set: 0 done (get prints the value and a newline into out), 1 failed.
int runPlcmemGetSet(const PlcmemCommand& cmd, std::string* out, std::string* err);

// The ramp's value at tMs (from 0): saw min..max evenly over the period,
// then back to min; triangle up in the first half, down in the second; sine
// (1 - cos) / 2 from min. Always within min..max.
int64_t rampValue(const PlcmemCommand& cmd, int64_t tMs);

// Bit dst follows bit src of one space delayMs after each change of src
// (also after the first look, when they differ); poll with the time in ms.
class BitFollower {
 public:
  BitFollower(unsigned char* space, uint32_t src, uint32_t dst, int64_t delayMs)
      : space_(space), src_(src), dst_(dst), delayMs_(delayMs) {}
  void poll(int64_t nowMs);

 private:
  struct Pending {
    int64_t due;
    bool value;
  };
  bool bit(uint32_t n) const;
  void setBit(uint32_t n, bool v);

  unsigned char* space_;
  uint32_t src_, dst_;
  int64_t delayMs_;
  bool started_ = false;
  bool last_ = false;
  std::deque<Pending> pending_;
};

}  // namespace testkit
