/*
 * Passes EEPROM transfers to the board layer. The VI2c pair checks the model first and returns 0
 * outside 128..229 without touching the device; the VEe pair skips that check.
 */
#include "core/VI2cEeprom.h"

#include "board/PanelEeprom.h"
#include "core/VHwInfo.h"

namespace {
bool hasEepromDevice() { return hwModel() >= 128 && hwModel() <= 229; }
}  // namespace

int VEeWrite(const void* data, int offset, int n) { return board::eepromWrite(data, offset, n); }
int VEeRead(void* dst, int offset, int n) { return board::eepromRead(dst, offset, n); }

int VI2cWrite(const void* data, int offset, int n) { return hasEepromDevice() ? VEeWrite(data, offset, n) : 0; }
int VI2cRead(void* dst, int offset, int n) { return hasEepromDevice() ? VEeRead(dst, offset, n) : 0; }
