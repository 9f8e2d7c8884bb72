// The board's EEPROM ("/dev/eeprom"): a small byte device, opened for each
// access. Host: a 256-byte file at "<root>/dev/eeprom", which the board layer
// never creates (a missing file is a missing device).
#pragma once

namespace board {

// The device's system path and size.
inline constexpr const char* kEepromDevice = "/dev/eeprom";
inline constexpr int kEepromBytes = 256;

// Writes n bytes at offset. 1 when all were written; 0 when the device cannot
// be opened or the range does not lie in the device (nothing written).
int eepromWrite(const void* data, int offset, int n);
// Reads n bytes at offset into buf. 1 when all were read; 0 otherwise (buf
// may hold part of the range).
int eepromRead(void* buf, int offset, int n);

// 1 when the device opens (it is then closed again), else 0.
int eepromPresent();

// Test hook (host only; the target ignores it): while on, writes to an
// existing device answer 1 and change nothing, as a device that loses them.
void setEepromDropWrites(bool drop);
// Test hook (host only): while on, the device looks missing to the calls
// above, as on boards whose EEPROM sits behind the co-processor; the
// co-processor stand-in (PanelI2c.h) keeps its bytes in the file all the same.
void setEepromHidden(bool hidden);

}  // namespace board
