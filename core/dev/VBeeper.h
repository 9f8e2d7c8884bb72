// The beeper: a GPIO pin per board model and sound number, pulsed once per
// beep, and the repeating alarm beep driven from the main loop.
#pragma once
#include <cstdint>

// The board's pin for sound: 1 the model's long-beep line, 2 its short-beep
// line (core/dev/VModelTables.h), 0 for any other sound.
int beepPin(uint8_t model, int sound);

// Pin of the sound on this board; with on != 0 and a pin, pulses it (set,
// 1 ms, clear). Returns the pin.
int gpio_beep(int sound, int on);
// n > 0 starts a beep repeating for n x 10 ticks, -1 stops it, 0 (every
// main-loop pass) continues it: one pulse of sound 1 per call while it runs;
// LB9141 set stops it (and is cleared).
void gpio_loopbeep(int n);

// Pin writes (level 1 set, 0 clear) go to this hook: the runtime registers
// the GPIO driver's write_gpio (core/dev/VGpio.h) at start-up. Null: no pin is
// driven. Set it before threads start.
using BeepGpioWrite = void (*)(int pin, int level);
void setBeepGpioHook(BeepGpioWrite fn);
BeepGpioWrite beepGpioHook();
// Test hook: forgets a running repeat.
void resetLoopBeepForTest();
