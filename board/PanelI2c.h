// The I2C bus "/dev/i2c" with the board co-processor at slave 0x10 and the
// video decoders at 0x42 (four-channel) and 0x5C (single-input). Host: the
// device exists when the file "<root>/dev/i2c" does (the board layer never
// creates it); the co-processor is simulated in-process:
// - it answers the probe (03 00 03), the EEPROM read (05 01 offset count sum)
//   and one-byte write (06 02 offset 01 value sum) frames from the 256-byte
//   file "<root>/dev/eeprom"; beeper (81), contrast (82) and brightness (83)
//   frames get no answer;
// - each read returns the pending answer from its first byte (as the slave
//   does for every read transaction), at most n bytes; nothing pending reads 0
//   bytes; the next written frame drops it;
// - faults come from "<root>/dev/i2c.faults", one "<kind> [count]" a line,
//   used up as they apply: "noprobe N" (the next N probes get no answer),
//   "short N", "badsum N", "status0 N" (the next N EEPROM answers lose their
//   last byte, carry a wrong sum, carry status 0);
// - every open, slave selection, frame and answer is a line of
//   "<root>/board/i2c.log" ("> 05 01 00 80 86", "< 83 01 ... 86").
// The decoders are register files in memory, all zero whenever the panel
// root is set:
// - 0x42 has a file per page: a write [page, register, value] stores; two
//   one-byte writes [page] then [register] address the byte one read returns;
// - 0x5C has one file: [register, value] stores; [register] addresses a read;
// - every register write is a line "<slave> <page> <register> <value>" in hex
//   of "<root>/board/i2c-regs.log" ("42 01 10 80", page "--" for 0x5C),
//   read back by i2cRegWriteLog;
// - faults file kinds: "busy N" (the next N reads of 0x42 page 1 register
//   0x04 give 0x0F), "busy always", "mute 0x42" (that slave acknowledges
//   nothing: its writes and reads fail, selecting it still works).
// The busy line is not part of the bus: it is a GPIO line of the board.
#pragma once
#include <cstdint>
#include <vector>

namespace board {

inline constexpr int kCoprocSlave = 0x10;
inline constexpr int kQuadDecoderSlave = 0x42;
inline constexpr int kSingleDecoderSlave = 0x5C;

// Opens the bus read-write. A descriptor, or -1.
int i2cOpen();
// Selects the slave for later transfers. 0 done, -1 failed.
int i2cSetSlave(int fd, int address);
// One transfer each: bytes moved, or -1.
int i2cWrite(int fd, const void* data, int n);
int i2cRead(int fd, void* buf, int n);
void i2cClose(int fd);

// Test hook (host only; the target ignores it): the answer to the next frame
// that gets one is these bytes instead (n <= 0: no override).
void setI2cNextAnswer(const uint8_t* bytes, int n);

// Host only (the target keeps no log): the decoders' register writes, oldest
// first; page -1 for 0x5C.
struct I2cRegWrite {
  int slave;
  int page;
  int reg;
  int value;
  bool operator==(const I2cRegWrite&) const = default;
};
std::vector<I2cRegWrite> i2cRegWriteLog();

}  // namespace board
