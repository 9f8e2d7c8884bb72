// The board EEPROM (256 bytes) and servo's RAM image of it. Map (little-endian):
// 0..19 version words, 32..59 hardware record (byte 38: board model), 96..139
// touch calibration, 144..179 network block, 192..219 display and firmware.
#pragma once
#include "board/PanelEeprom.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VAppendGlobInfoSRAM.h"

namespace servo {

inline constexpr int kEeBytes = board::kEepromBytes;
inline constexpr int kEeVersion = 0;
inline constexpr int kEeHwInfo = VHwInfo::kSramOffset;
inline constexpr int kEeModel = kEeHwInfo + static_cast<int>(VHwInfo::kModelByte);
inline constexpr int kEeTpInfo = 96;
inline constexpr int kEeCom = EE_COMM_INFO::kOffset;
inline constexpr int kEeSystemIp = kEeCom + EE_COMM_INFO::kIp;
inline constexpr int kEeDisplay = 192;

extern unsigned char eeprom_shadow[kEeBytes];

// Fills eeprom_shadow: from "/dev/eeprom" when it opens, else through the
// co-processor, probing it until it answers (1 s apart, no limit). 1 when all
// 256 bytes came.
int get_ee_shadow();

// "/dev/eeprom" alone: 1 when all n bytes moved.
int VEeRead(void* buffer, int offset, int n);
int VEeWrite(const void* data, int offset, int n);
// By board model: 128..229 through VEeRead/VEeWrite, the others through the
// co-processor. 1 on success; a failed read leaves buffer unchanged. Ranges
// outside 0..255 fail.
int VI2cRead(void* buffer, int offset, int n);
int VI2cWrite(const void* data, int offset, int n);

// Changes a record: the bytes go to eeprom_shadow, the whole image to SRAM
// 0..255, the changed range to the EEPROM. 1 when the EEPROM took it; on a
// failure image and SRAM keep the change and the failure is printed.
int ee_change_record(int offset, const void* data, int n);

}  // namespace servo
