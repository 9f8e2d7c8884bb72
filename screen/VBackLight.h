// The backlight switch by board model: PWM 1 on models 25 and 26, PWM 0 on
// the PWM models of 128..229, the model's backlight line otherwise
// (core/dev/VModelTables.h). Main thread only.
#pragma once

// Switches the backlight on (on != 0) or off: 1 when the state changed, 0
// when it was already so or, for off, while a touch calibration runs.
// On sets LB9019 and clears LB9018, off the reverse, and off runs the
// action of every mode-set record entered for event 203, whatever its
// window.
int backLight(int on);
// The remembered state: 1 on (the start value), 0 off.
int backLightState();
// Tests: the remembered state back to on.
void resetBackLightForTest();
