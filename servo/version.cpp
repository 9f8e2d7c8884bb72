/*
 * Compares and updates version words in the EEPROM shadow: one function tests the gui word against
 * the board's minimum, the other stores the project version plus 100 through ee_change_record when
 * it differs.
 */
#include "servo/version.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/base/VBytes.h"
#include "core/dev/VModelTables.h"
#include "core/project/VHmiFile.h"
#include "servo/ee.h"
#include "servo/state.h"
#include "servo/storage.h"

namespace servo {

namespace {

constexpr int kEeGuiVersion = 4;
constexpr int kEeUserDatVersion = 10;
constexpr int kVersionRecord = 20;     // bytes 0..19
constexpr uint64_t kPrjVersionAt = 8;  // project format version, u16

}  // namespace

int CheckGuiVersion() {
  const int id = servo_hardware_id();
  const int gui = vbytes::loadU16Le(eeprom_shadow + kEeGuiVersion);
  if (id >= 90 && id <= 109 && gui < 2000) return 1;
  if (isEepromFamily(id) && gui < 20172) return 2;
  return 0;
}

void SetUserDatVersion() {
  const std::unique_ptr<VHmiFile> f(OpenHmiFile());
  unsigned char b[2];
  if (f == nullptr || !f->readAt(kPrjVersionAt, b, sizeof b)) return;
  const uint16_t version = static_cast<uint16_t>(vbytes::loadU16Le(b) + 100);
  // A project version of 205 is compared and stored as 305; an equal word ends here without a
  // record write.
  if (version == vbytes::loadU16Le(eeprom_shadow + kEeUserDatVersion)) return;
  unsigned char rec[kVersionRecord];
  std::memcpy(rec, eeprom_shadow, sizeof rec);
  // Only this word changes in the copy; the record's other bytes go back as they stood.
  vbytes::storeU16Le(rec + kEeUserDatVersion, version);
  ee_change_record(kEeVersion, rec, sizeof rec);
}

}  // namespace servo
