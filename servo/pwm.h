// The PWM devices DevName_Pwm ("/dev/pwm0".."/dev/pwm2").
#pragma once

namespace servo {

extern const char* const DevName_Pwm[3];

// "/dev/pwm1", request 3 with value: 1 when the request succeeded, else 0.
int setBackLightByPwm(int value);
// The channel's device (0..2), request 0x4002EF03 on channel 0, 0x4002F003 on
// the others: 1 when it succeeded; 0 when it failed, the device cannot be
// opened or there is no such channel.
int SetPwmVal(int channel, int value);

}  // namespace servo
