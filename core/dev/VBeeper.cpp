/*
 * Beeps are short pulses on a GPIO pin chosen by board model and written through a registered
 * hook. A repeating beep is only a length and a start tick, so it lasts as long as gpio_loopbeep
 * keeps being called: each call checks for a stop, then for the end, and gives at most one pulse.
 */
#include "core/dev/VBeeper.h"

#include "core/base/VPanelSleep.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"

namespace {

constexpr uint32_t kTicksPerUnit = 10;

BeepGpioWrite gpioWrite = nullptr;
// The running repeat: its length in units of 10 ticks (0 = none) and start.
int loopUnits = 0;
uint32_t loopStart = 0;

}  // namespace

int beepPin(uint8_t model, int sound) {
  if (sound == 1) return beepLongGpio(model);
  if (sound == 2) return beepShortGpio(model);
  return 0;
}

void setBeepGpioHook(BeepGpioWrite fn) { gpioWrite = fn; }
BeepGpioWrite beepGpioHook() { return gpioWrite; }

int gpio_beep(int sound, int on) {
  const int pin = beepPin(hwModel(), sound);
  if (on != 0 && pin != 0) {
    if (gpioWrite) gpioWrite(pin, 1);
    panelSleepMs(1);
    if (gpioWrite) gpioWrite(pin, 0);
  }
  return pin;
}

void gpio_loopbeep(int n) {
  const uint32_t now = timer_info.load(std::memory_order_relaxed);
  if (n > 0) {
    loopUnits = n;
    loopStart = now;
  } else if (n == -1) {
    loopUnits = 0;
  }
  VLwObj* lw = VLwObj::Instance();
  // The stop bit is tested even when no repeat runs, and it wins over an n > 0 passed in the same
  // call.
  if (lw->readLBDat(sysreg::kLbStopLoopBeep, 1) == 1) {
    lw->clrLBDat(sysreg::kLbStopLoopBeep, 1);
    loopUnits = 0;
    return;
  }
  if (loopUnits == 0) return;
  // Unsigned tick difference: right across the counter's wrap.
  if (now - loopStart >= uint64_t{kTicksPerUnit} * static_cast<uint32_t>(loopUnits)) loopUnits = 0;
  // The call that finds the time over still pulses once: n = 3 started at tick 100 gives its last
  // pulse on the first call at tick 130 or later.
  gpio_beep(1, 1);
}

void resetLoopBeepForTest() { loopUnits = 0; }
