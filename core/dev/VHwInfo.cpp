/*
 * Keeps a copy of the board's hardware record in memory, so that model lookups need no SRAM access
 * once loadHwInfo has run.
 */
#include "core/dev/VHwInfo.h"

#include <cstring>

#include "core/base/VBytes.h"
#include "core/regs/VComObj.h"

VHwInfo eeHwInfo{};

uint32_t VHwInfo::sramSize() const { return vbytes::loadU32Le(raw + kSramSizeWord); }

int loadHwInfo() {
  unsigned char buf[VHwInfo::kBytes] = {};
  const int n = VInComObj::readSRAM(buf, VHwInfo::kSramOffset, static_cast<int>(sizeof buf));
  // After a short read the old record is cleared too, and hwModel gives 0.
  if (n != static_cast<int>(sizeof buf)) {
    std::memset(eeHwInfo.raw, 0, sizeof eeHwInfo.raw);
    return 0;
  }
  std::memcpy(eeHwInfo.raw, buf, sizeof buf);
  return 1;
}

uint8_t hwModel() { return eeHwInfo.model(); }

void setHwModelForTest(uint8_t model) { eeHwInfo.raw[VHwInfo::kModelByte] = model; }
