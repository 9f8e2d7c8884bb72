// Battery-backed forms of the project settings: the 344-byte settings copy at
// SRAM 532 (LW10010..LW10181), its per-link slots, and the network block of
// the EEPROM with its SRAM mirror. Byte records with accessors at their
// offsets (little-endian words).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/base/VBytes.h"
#include "core/regs/VSysRegs.h"

struct AppendGlobInfo;

// The 26 bytes of one link's settings inside a 40-byte slot.
struct VComInfoSRAM {
  static constexpr size_t kSize = 26;
  static constexpr size_t kSlotSize = 40;

  unsigned char raw[kSize];

  // Fills the form from the project's record of link id link: u16 mode,
  // 4 bytes baud rate or IP, u16 data bits, parity, stop bits, slave
  // station, 12 bytes of driver parameters. 0 (nothing filled) on models
  // that keep no links in SRAM (keepsLinksInSram) or when the link does not
  // exist; else 1.
  int loadComInf(int link);
};
static_assert(sizeof(VComInfoSRAM) == VComInfoSRAM::kSize);

struct AppendGlobInfoSRAM {
  static constexpr size_t kSize = 344;
  static constexpr int kSramOffset = sysreg::sramByteOf(sysreg::kLwSramInfFirst);
  // Record offsets (the word at offset k is LW(10010 + k/2)).
  enum Field : size_t {
    kStartWin = 0,
    kScrSaveTime = 2,
    kTouchBeep = 4,
    kPopupOrder = 6,
    kCommonWinOrder = 8,
    kExRtc = 12,
    kCurLanguage = 14,
    kPortSwap = 18,
    kGrades0 = 24,
    kIp = 40,
    kServoPort = 48,
    kLink0 = 52,
    kLink1 = 92,
    kPlcMasks = 132,
    kGateway = 200,
    kNetmask = 208,
    kGrades3 = 216,
  };

  unsigned char raw[kSize];

  uint16_t u16(size_t off) const { return off + 2 <= kSize ? vbytes::loadU16Le(raw + off) : 0; }
  uint32_t u32(size_t off) const { return off + 4 <= kSize ? vbytes::loadU32Le(raw + off) : 0; }
  void setU16(size_t off, uint16_t v) {
    if (off + 2 <= kSize) vbytes::storeU16Le(raw + off, v);
  }
  void setU32(size_t off, uint32_t v) {
    if (off + 4 <= kSize) vbytes::storeU32Le(raw + off, v);
  }

  // An address as four words: word k holds bits 8k..8k+7 (the first word the
  // last octet).
  uint32_t addr(size_t off) const;
  void setAddr(size_t off, uint32_t a);
  // Grade g (0..15): 0..2 at 24, 3..15 at 216.
  uint32_t gradePassword(int g) const;
  void setGradePassword(int g, uint32_t v);

  // Builds the copy from rec and local_ip_info over this record: link slots
  // that loadComInf fills take their form (the rest of the slot 0), slots it
  // does not fill and the supervisor port take the current SRAM bytes;
  // unlisted bytes are left as they are (a rebuild starts from zero). Values
  // are range-checked first: a start window the project lacks becomes its
  // first window, a language outside the project's 0, and addresses that
  // cannot be the interface's leave the stored ones.
  void save(const AppendGlobInfo& rec);

  int read();         // 1 when all 344 bytes came from SRAM
  int write() const;  // 1 when all 344 bytes went to SRAM
};
static_assert(sizeof(AppendGlobInfoSRAM) == AppendGlobInfoSRAM::kSize);
static_assert(AppendGlobInfoSRAM::kSize == 2 * (sysreg::kLwSramInfLast - sysreg::kLwSramInfFirst + 1));
// The fields lie on their named SRAM words.
constexpr bool sramFieldOnWord(size_t field, int lw) {
  return AppendGlobInfoSRAM::kSramOffset + static_cast<int>(field) == sysreg::sramByteOf(lw);
}
static_assert(sramFieldOnWord(AppendGlobInfoSRAM::kStartWin, sysreg::kLwStartWin) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kScrSaveTime, sysreg::kLwScrSavMin) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kTouchBeep, sysreg::kLwBeepLength) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kPopupOrder, sysreg::kLwPopUpOrder) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kCommonWinOrder, sysreg::kLwCommWinOrder) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kExRtc, sysreg::kLwExClock) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kCurLanguage, sysreg::kLwSramLanguage) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kPortSwap, sysreg::kLwPortSwap) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kGrades0, sysreg::kLwGradePswdFirst) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kIp, sysreg::kLwSramIp) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kServoPort, sysreg::kLwServoPort) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kLink0, sysreg::kLwLinkSetFirst) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kPlcMasks, sysreg::kLwPlcMaskStore) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kGateway, sysreg::kLwGateway) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kNetmask, sysreg::kLwNetmask) &&
              sramFieldOnWord(AppendGlobInfoSRAM::kGrades3, sysreg::kLwGradePswd2First));

// The 36-byte network block: EEPROM bytes 144..179 and their SRAM mirror.
// Addresses are stored first octet first.
struct EE_COMM_INFO {
  static constexpr size_t kSize = 36;
  static constexpr int kOffset = 144;
  static constexpr int kIp = 20, kGateway = 24, kNetmask = 28, kPlcgatePort = 32, kServoPort = 34;

  unsigned char raw[kSize];

  uint32_t addr(int off) const { return vbytes::loadU32Be(raw + off); }
  void setAddr(int off, uint32_t a) { vbytes::storeU32Be(raw + off, a); }
  uint16_t servoPort() const { return vbytes::loadU16Le(raw + kServoPort); }
  void setServoPort(uint16_t p) { vbytes::storeU16Le(raw + kServoPort, p); }
};
static_assert(sizeof(EE_COMM_INFO) == EE_COMM_INFO::kSize);
