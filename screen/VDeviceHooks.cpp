/*
 * Points entries of two shared hook tables at functions in hmidev, so that callers going through
 * the tables need none of the device headers.
 */
#include "screen/VDeviceHooks.h"

#include "core/dev/VGpio.h"
#include "core/dev/VI2cEeprom.h"
#include "core/dev/VPwm.h"
#include "core/regs/VSysRegHooks.h"
#include "screen/VUxHmiScr.h"

void registerDeviceHooks() {
  VSysRegHooks& h = sysRegHooks();
  h.startRamp = hmidev::startContrastLightRamp;
  h.writeBacklightReg = hmidev::writeBacklightReg;
  h.writeContrastReg = hmidev::writeContrastReg;
  // The hook passes the offset first and VI2cWrite takes the data first, so a lambda swaps them.
  h.eepromWrite = [](int offset, const void* data, int n) { return hmidev::VI2cWrite(data, offset, n); };
  h.gpioRead = hmidev::read_gpio;
  h.gpioWrite = hmidev::write_gpio;
  VUxHmiScr::hooks().checkBatteryState = hmidev::CheckBatteryState;
}
