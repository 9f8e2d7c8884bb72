/*
 * Reads and writes the board EEPROM, through its device or through the co-processor, and keeps a
 * RAM image of it. VI2cRead and VI2cWrite check the range and choose the way by board model,
 * whereas get_ee_shadow goes by whether the device is present. ee_change_record changes the image
 * first and then feeds SRAM and EEPROM from it.
 */
#include "servo/ee.h"

#include <cstdio>
#include <cstring>

#include "board/PanelEeprom.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VModelTables.h"
#include "servo/i2c.h"
#include "servo/sram.h"

namespace servo {

unsigned char eeprom_shadow[kEeBytes];

namespace {

constexpr int kChunk = 128;  // bytes per co-processor read frame

// Comparing n with the room left avoids overflow in offset + n; offset 250 allows n up to 6.
bool inEeprom(int offset, int n) { return offset >= 0 && n >= 0 && n <= kEeBytes - offset; }

bool viaDevice() {
  const int model = i2c_board_model();
  return isEepromFamily(model);
}

// Co-processor reads of [offset, offset + n) into out, 128 bytes a frame.
bool coprocRead(unsigned char* out, int offset, int n) {
  for (int done = 0; done < n;) {
    int count = n - done < kChunk ? n - done : kChunk;
    const int asked = count;
    // The call may change count, and a frame shorter than asked fails the entire read. A full
    // image takes two frames.
    if (!i2c_ee_normal_read(out + done, offset + done, &count) || count != asked) return false;
    done += count;
  }
  return true;
}

}  // namespace

int VEeRead(void* buffer, int offset, int n) { return board::eepromRead(buffer, offset, n); }

int VEeWrite(const void* data, int offset, int n) { return board::eepromWrite(data, offset, n); }

int get_ee_shadow() {
  if (board::eepromPresent()) return VEeRead(eeprom_shadow, 0, kEeBytes);
  init_i2c_device();
  while (!i2c_probe()) {
    std::fputs("i2c not probed, reset device\n", stdout);
    std::fflush(stdout);
    panelSleepMs(1000);
    if (i2c_file < 0) init_i2c_device();
  }
  const int ok = coprocRead(eeprom_shadow, 0, kEeBytes) ? 1 : 0;
  close_i2c_device();
  return ok;
}

int VI2cRead(void* buffer, int offset, int n) {
  if (!inEeprom(offset, n)) return 0;
  if (viaDevice()) return VEeRead(buffer, offset, n);
  if (!VI2cReady()) return 0;
  // A later frame can fail after earlier ones arrived, so the bytes gather here before buffer is
  // touched.
  unsigned char tmp[kEeBytes];
  const bool ok = coprocRead(tmp, offset, n);
  close_i2c_device();
  if (!ok) return 0;
  std::memcpy(buffer, tmp, static_cast<size_t>(n));
  return 1;
}

int VI2cWrite(const void* data, int offset, int n) {
  if (!inEeprom(offset, n)) return 0;
  if (viaDevice()) return VEeWrite(data, offset, n);
  if (!VI2cReady()) return 0;
  const int ok = i2c_ee_normal_write(static_cast<const unsigned char*>(data), offset, n);
  close_i2c_device();
  return ok;
}

int ee_change_record(int offset, const void* data, int n) {
  if (!inEeprom(offset, n)) return 0;
  // memmove, because data may point into eeprom_shadow itself.
  std::memmove(eeprom_shadow + offset, data, static_cast<size_t>(n));
  write_sram(eeprom_shadow, 0, kEeBytes);
  if (VI2cWrite(eeprom_shadow + offset, offset, n)) return 1;
  std::printf("eeprom write error: %d bytes at %d\n", n, offset);
  std::fflush(stdout);
  return 0;
}

}  // namespace servo
