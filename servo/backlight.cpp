/*
 * Switches the backlight through the PWM channel or GPIO line chosen by board model.
 */
#include "servo/backlight.h"

#include <cstdint>

#include "core/dev/VModelTables.h"
#include "core/regs/VSysRegs.h"
#include "servo/gpio.h"
#include "servo/pwm.h"
#include "servo/sram.h"

namespace servo {

namespace {

int brightness() {
  unsigned char b[2] = {0, 0};
  if (read_sram(b, sysreg::kSramBrightness, 2) != 1) return 0;
  // Low byte first: bytes 0x2C, 0x01 give 300.
  return b[0] | (b[1] << 8);
}

}  // namespace

int back_light(int on, int model) {
  const auto m = static_cast<uint8_t>(model);
  switch (backLightMeans(m)) {
    case BackLightMeans::kPwm1: return setBackLightByPwm(on ? brightness() : kPwm1BackLightOff);
    case BackLightMeans::kPwm0: return SetPwmVal(0, on ? brightness() : 0);
    case BackLightMeans::kGpio: break;
  }
  const int line = backLightGpioCtl[m];
  // The line goes high when sign 1 meets on, or another sign meets off; with sign 0, on pulls it
  // low.
  const bool high = (backLightSignOf(m, gpio_board_revision()) == 1) == (on != 0);
  return high ? set_gpio(line) : clr_gpio(line);
}

}  // namespace servo
