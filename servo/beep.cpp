/*
 * Sounds the board model's beeper by holding its GPIO line high for about a millisecond, during
 * which the calling thread sleeps in pulse.
 */
#include "servo/beep.h"

#include <cstdint>
#include <cstdio>

#include "core/base/VPanelSleep.h"
#include "core/dev/VModelTables.h"
#include "servo/gpio.h"

namespace servo {

namespace {

void pulse(int line) {
  set_gpio(line);
  panelSleepMs(1);
  clr_gpio(line);
}

}  // namespace

void gpio_beep() {
  std::printf("-----gpio_beep-------\n");
  pulse(beepLongGpio(static_cast<uint8_t>(gpio_board_model())));
}

void gpio_beep_short() { pulse(beepShortGpio(static_cast<uint8_t>(gpio_board_model()))); }

}  // namespace servo
