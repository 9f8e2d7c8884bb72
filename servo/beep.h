// The beeper lines of the board model (core/dev/VModelTables.h).
#pragma once

namespace servo {

// Prints "-----gpio_beep-------", raises the long-beep line, waits 1 ms,
// lowers it.
void gpio_beep();
// The same with the short-beep line, without the message.
void gpio_beep_short();

}  // namespace servo
