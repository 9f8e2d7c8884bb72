// The GPIO register driver "/dev/gpio-mmap": one 32-bit processor register
// per request, {u32 address, u32 value}, request 1 reads and 2 writes.
// Host: "<root>/dev/gpio-mmap" is a file of {u32 address, u32 value} records
// (host order) holding both GPIO register sets; the board layer never creates
// it unless a test or fixture calls createGpioMmapStandIn (a missing file is
// a missing device). A write to a set or clear register changes the level
// bits of the lines whose direction bit is 1 (outputs); level registers are
// read-only; other addresses keep the last value written (0 until then).
// Every request is a line "r|w 0x<address> 0x<value>" of
// "<root>/dev/gpio-mmap.log".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace board {

inline constexpr unsigned long kGpioMmapRead = 1, kGpioMmapWrite = 2;

struct GpioMmapReg {
  uint32_t address;
  uint32_t value;
};

// Descriptor of the device opened read-write; -1 when it cannot be opened.
int gpioMmapOpen();
void gpioMmapClose(int fd);
// request kGpioMmapRead fills reg->value, kGpioMmapWrite writes it. 0 done,
// -1 failed (host: also for any other request).
int gpioMmapIoctl(int fd, unsigned long request, GpioMmapReg* reg);

// Host stand-in helpers; the target does nothing and fails.
// Creates (or resets) the register file: level bits 1, direction bits 0, set
// and clear registers 0, for both register sets; empties the log. 0 done, -1
// with err set.
int createGpioMmapStandIn(std::string* err = nullptr);
// Sets the level bit of pin (0..127) in register set 1 or 2 directly, as an
// input line would read (not a request, not logged). 0 done, -1 no file or
// bad argument.
int presetGpioLine(int set, int pin, int level);
// The level (0 or 1) the file holds for the pin; -1 no file or bad argument.
int gpioLineLevel(int set, int pin);
// The direction bit of the pin; -1 as above.
int gpioLineDirection(int set, int pin);

struct GpioMmapLogEntry {
  char op;  // 'r' or 'w'
  uint32_t address;
  uint32_t value;
  bool operator==(const GpioMmapLogEntry&) const = default;
};
// The requests logged so far (empty without a log).
std::vector<GpioMmapLogEntry> gpioMmapLog();
void clearGpioMmapLog();

}  // namespace board
