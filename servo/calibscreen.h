// The calibration's screen on servo's frame buffer: black crosses and text on
// white, the board model's backlight, the co-processor's busy line and beep.
#pragma once
#include "servo/fb.h"
#include "servo/touchcal.h"

namespace servo {

// Hooks drawing into h (kept until the next call) for board model; the
// record goes to eeprom_shadow, SRAM and the EEPROM (the defaults).
TouchCalibScreen fb_calib_screen(fb_handle* h, int model);

}  // namespace servo
