// The board's hardware record, kept in SRAM at byte 32.
#pragma once
#include <cstddef>
#include <cstdint>

// The board revision: u16 at this byte of the EEPROM image (SRAM 0..255
// mirror the image).
inline constexpr int kEeBoardRevision = 2;

struct VHwInfo {
  static constexpr size_t kBytes = 28;
  static constexpr int kSramOffset = 32;
  static constexpr size_t kModelByte = 6;
  static constexpr size_t kSramSizeWord = 16;  // u32, used on models 128..229

  unsigned char raw[kBytes];

  uint8_t model() const { return raw[kModelByte]; }
  uint32_t sramSize() const;
};
static_assert(sizeof(VHwInfo) == VHwInfo::kBytes);

// Zero until loadHwInfo runs.
extern VHwInfo eeHwInfo;

// Reads the record from SRAM. 1 when all 28 bytes were read; otherwise 0 and
// the record is left zero.
int loadHwInfo();

// The board model code (byte 6 of the record).
uint8_t hwModel();
// Test hook: sets the model code of the record in memory.
void setHwModelForTest(uint8_t model);
