/*
 * Switches the backlight and carries the change to the remembered state, the two status bits and
 * the mode-set components. backLight filters out calls that change nothing, drive picks PWM or
 * GPIO by model, and the bits and the off event follow.
 */
#include "screen/VBackLight.h"

#include <cstdint>

#include "core/base/VBytes.h"
#include "core/dev/VGpio.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/dev/VPwm.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr int kSramHead = 24;

// Starts as on, so a first backLight(1) returns 0 without touching the hardware.
int curState = 1;

int storedBrightness() {
  unsigned char b[2] = {};
  VInComObj::readSRAM(b, sysreg::kSramBrightness, 2);
  return vbytes::loadU16Le(b);
}

void drive(uint8_t model, bool on) {
  switch (backLightMeans(model)) {
    case BackLightMeans::kPwm1: hmidev::setBackLightByPwm(on ? storedBrightness() : kPwm1BackLightOff); return;
    case BackLightMeans::kPwm0: hmidev::SetPwmVal(0, on ? storedBrightness() : 0); return;
    case BackLightMeans::kGpio: break;
  }
  unsigned char head[kSramHead] = {};
  VInComObj::readSRAM(head, 0, kSramHead);
  const unsigned version = vbytes::loadU16Le(head + kEeBoardRevision);
  const int pin = backLightGpioCtl[model];
  // Sign 1 means high is on; for any other sign the level is reversed, so switching off drives the
  // pin high.
  const bool high = (backLightSignOf(model, version) == 1) == on;
  if (high)
    hmidev::set_gpio(pin);
  else
    hmidev::clr_gpio(pin);
}

}  // namespace

int backLight(int on) {
  const int want = on != 0 ? 1 : 0;
  if (want == 0 && (GlobHmiStatus.load(std::memory_order_acquire) & kHmiStatusCalibrating) != 0) return 0;
  if (want == curState) return 0;
  drive(hwModel(), want == 1);
  VLwObj* lw = VLwObj::Instance();
  if (want == 1) {
    lw->setLBDat(sysreg::kLbBkLightOn, 1);
    lw->clrLBDat(sysreg::kLbBkLightOff, 1);
  } else {
    lw->setLBDat(sysreg::kLbBkLightOff, 1);
    lw->clrLBDat(sysreg::kLbBkLightOn, 1);
    ModeSetCmpWinRecord::dealMsgFromWin(nullptr, ModeSetCmpWinRecord::kMsgBacklightOff);
  }
  // Set last: actions run for the off event still read 1 from backLightState.
  curState = want;
  return 1;
}

int backLightState() { return curState; }

void resetBackLightForTest() { curState = 1; }
