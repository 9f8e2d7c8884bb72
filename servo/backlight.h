// The backlight switch by board model: PWM 1 on models 25 and 26, PWM
// channel 0 on the PWM models of 128..229, the backlight line otherwise.
#pragma once

namespace servo {

inline constexpr int kSramBrightness = 64;  // u16, the "on" level of the PWM models
inline constexpr int kPwm1Off = 511;

// Switches the backlight on (on != 0) or off for model. The PWM models take
// the brightness from SRAM byte 64 for on (0 when it cannot be read). The
// result of the PWM or GPIO call (1 done, 0 failed).
int back_light(int on, int model);

}  // namespace servo
