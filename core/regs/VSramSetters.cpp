// The stored brightness, contrast and volume, and the two settings blocks
// kept in SRAM.
#include "core/base/VBytes.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VAppendGlobInfoSRAM.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"

namespace {

// EEPROM first, then the SRAM mirror at the same offset.
void storeWord(int offset, int value, bool eeprom) {
  unsigned char b[2];
  vbytes::storeU16Le(b, static_cast<uint16_t>(value));
  if (eeprom) {
    if (const auto write = sysRegHooks().eepromWrite) write(offset, b, sizeof b);
  }
  VInComObj::writeSRAM(b, offset, sizeof b);
}

}  // namespace

void VInComObj::setCurBrightness(int value) {
  const uint8_t model = hwModel();
  const bool deferred = model == 112 || model == 113;
  storeWord(sysreg::kSramBrightness, value, !deferred);
  if (deferred) VLwObj::Instance()->setLBDat(sysreg::kLbSaveBackLight, 1);
}

void VInComObj::setCurContrast(int value) { storeWord(sysreg::kSramContrast, value, true); }

void VInComObj::setCurAudVol(int volume) { storeWord(sysreg::kSramVolume, volume - sysreg::kSramVolumeBias, true); }

int VInComObj::setSramAppendInf(const AppendGlobInfoSRAM& rec) {
  if (writeSRAM(rec.raw, AppendGlobInfoSRAM::kSramOffset, AppendGlobInfoSRAM::kSize) !=
      static_cast<int>(AppendGlobInfoSRAM::kSize))
    return 0;
  // The record covers the checked bytes: their check word is renewed, or the
  // next start would take the settings for lost.
  checkSram();
  return 1;
}

int VInComObj::setEeComInf(const EE_COMM_INFO& rec) {
  return writeSRAM(rec.raw, EE_COMM_INFO::kOffset, EE_COMM_INFO::kSize) == static_cast<int>(EE_COMM_INFO::kSize) ? 1
                                                                                                                 : 0;
}
