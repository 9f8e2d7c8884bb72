// The backlight switch by board model (backLightMeans): PWM 1 on models 25
// and 26, PWM channel 0 on the PWM models of the EEPROM family, the backlight
// line otherwise.
#pragma once

namespace servo {

// Switches the backlight on (on != 0) or off for model. The PWM models take
// the stored brightness (sysreg::kSramBrightness) for on (0 when it cannot be read). The
// result of the PWM or GPIO call (1 done, 0 failed).
int back_light(int on, int model);

}  // namespace servo
