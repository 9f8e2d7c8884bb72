// The runtime's PWM devices "/dev/pwm0".."/dev/pwm2", the register writes of
// the backlight and contrast values, the stepwise adjusters of the ramp and
// the battery check. Every device is opened and closed around each call.
// Named apart from the supervisor's own PWM family (namespace hmidev).
#pragma once

namespace hmidev {

inline constexpr int kPwmFailed = -10000;

// Opens PWM device index, issues step, then read into a 16-bit value: the
// value; kPwmFailed with status 20 "Device Error" when the device cannot be
// opened or a request fails.
int OperPwm(int index, unsigned long read, unsigned long step);
// Sets a PWM value: request 0x40040203 on PWM 0, 0x40040303 on the others.
// The request's result (0), or kPwmFailed with status 20.
int SetPwmVal(int index, int value);
// Request 3 with value on PWM 1: 1, or 0 with status 20.
int setBackLightByPwm(int value);

// A PWM step (OperPwm) whose value becomes the stored brightness / contrast,
// LW9140 / LW9141 following it. 1, or 0 when the PWM operation failed
// (nothing stored).
int PwmCtlScrLight(int index, unsigned long read, unsigned long step);
int PwmCtlContrast(int index, unsigned long read, unsigned long step);

// The adjusters, direction d 0 or 1: 1 when the step was done.
int adjustContrastByIIC(int d);
int adjustBackLightByIIC(int d);
int adjustContrastByPwm(int d);
int adjustBackLightByPwm(int d);
int adjustBackLightByPwm5657(int d);
int adjustBackLightByPwm5020(int d);
int adjustBackLightByPwm4020(int d);
int adjustContrastByPwmKm(int d);
// The model's adjuster (core/dev/VModelTables.h contrastAdjuster,
// backLightAdjuster) with direction d; 0 when the model has none.
int adjustContrast(int d);
int adjustBackLight(int d);

// The ramp, bits = LB9091..9094 as bits 0..3 (passed as an integer): bit 0
// contrast down, else bit 1 up; bit 2 backlight down, else bit 3 up. Then
// clears LB9091..9094, sleeps 1 s (panelSleepMs) and clears
// lastSeen().rampRunning.
void* contrastLightThreadFunc(void* bits);
// The startRamp hook: the ramp as a detached thread; when it cannot start,
// the bits are cleared and the ramp may start again.
void startContrastLightRamp(int bits);

// The model's backlight / contrast duty register := value (SetGpioRegVal);
// false when the model has none. The writeBacklightReg / writeContrastReg
// hooks.
bool writeBacklightReg(int value);
bool writeContrastReg(int value);

// Once per main-loop pass: the 4th call of every 16 reads GPIO 3; LB9134 :=
// 1 when it reads 0, else 0; low with LB9134 already set raises status 17
// "Battery Low" on models 25 and 26.
void CheckBatteryState();
// Tests: the call counter back to 0.
void resetBatteryCheckForTest();

}  // namespace hmidev
