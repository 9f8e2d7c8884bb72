// Touch calibration: start-up set-up of the touch device from the record at
// EEPROM byte 96, one averaged press, the check of one cross, and the
// interactive calibration that stores the record.
#pragma once
#include <cstdint>

#include "core/dev/VTouchCalib.h"

namespace servo {

// What the calibration draws, sounds and stores through. Null drawing and
// sound members do nothing; null store members use eeprom_shadow, write_sram
// (bytes 0..255) and VI2cWrite.
struct TouchCalibScreen {
  void (*clear)(int colour) = nullptr;
  void (*cross)(int x, int y, int size) = nullptr;
  void (*text)(int x, int y, const char* s) = nullptr;
  void (*backlight_on)() = nullptr;
  int (*busy_line)() = nullptr;  // the co-processor's busy line; null reads 1
  void (*beep)() = nullptr;      // one short beep through the co-processor
  uint8_t* image = nullptr;      // the 256-byte EEPROM image
  // 1 done (each)
  int (*store_sram)(const uint8_t image[256]) = nullptr;
  int (*store_eeprom)(const void* data, int offset, int n) = nullptr;
};

struct TouchResult {
  int x = 0;
  int y = 0;
  uint32_t pressure = 0;
};

// Start-up: with a record whose sum is right, sets the device's size, edges
// and scaling, and its pressure threshold when the block is valid. 1 set,
// 0 invalid record (the calibration is due), -1 no device.
int setup_touch(const uint8_t record[VTpInfo::kSize], int width, int height);

// Waits for a press and averages its first samples. 0 done, -1 when the
// device fails.
int GetTouchInf(TouchResult& result, int fd, int samples, const TouchCalibScreen& screen);

// Shows the cross at point and takes one press: 1 when it maps within 19
// pixels of the cross on both axes, 0 a miss, -1 device failure.
int CheckTouchPot(const TouchCalibScreen& screen, int fd, VCalibPoint point, VCalibPoint textAt, int index,
                  const VMatrix& m);

// One calibration run. 1 done (a record the SRAM or EEPROM did not take is
// printed), -1 failed (repeat), 0 no touch device.
int calibrate_ads7846(const TouchCalibScreen& screen, int width, int height);
// Runs until a run succeeds (1 s between runs) or there is no device.
int touch_calibration(const TouchCalibScreen& screen, int width, int height);

}  // namespace servo
