// The runtime's GPIO access through the register driver "/dev/gpio-mmap":
// pin p is bit p % 32 of bank p / 32, in the model's register set
// (core/dev/VModelTables.h). The device is opened and closed around each call.
// Named apart from the supervisor's own GPIO family (namespace hmidev).
#pragma once

namespace hmidev {

// Level 0 or 1; -1 (status 20 "Device Error") when the driver cannot be
// opened or the pin lies outside 0..127.
int read_gpio(int pin);
// The pin's bit alone to the set / clear register. 1, or 0 with status 20.
int set_gpio(int pin);
int clr_gpio(int pin);
// level != 0: set_gpio, else clr_gpio (the pin hooks of the beeper and the
// system registers).
void write_gpio(int pin, int level);
// Read the direction register, set (out) or clear (in) the pin's bit, write
// it back. 1, or 0 with status 20.
int set_gpio_direction_out(int pin);
int set_gpio_direction_in(int pin);
// A 32-bit value to a physical register (the PWM duty registers). 1, or 0
// with status 20.
int SetGpioRegVal(unsigned reg, unsigned value);
// Resets the board co-processor: GPIO 11 low, 10 ms, high.
void reset_avr();

}  // namespace hmidev
