/*
 * Steps and sets the panel's brightness and contrast and samples the battery line. A step enters
 * at adjustContrast or adjustBackLight, is routed by the model's table entry in adjust, and ends
 * either in the co-processor call or in OperPwm, whose read-back value is stored and then
 * published through VLwObj. The ramp runs such steps on its own thread and releases
 * lastSeen().rampRunning as its last act. Failures of the PWM device are raised in onPwm, so
 * callers only pass a result on.
 */
#include "core/dev/VPwm.h"

#include <cstdint>

#include "board/PanelPwm.h"
#include "core/base/VErrInfoTable.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VThread.h"
#include "core/dev/VGpio.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VI2cEeprom.h"
#include "core/dev/VModelTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegs.h"

namespace hmidev {

namespace {

constexpr unsigned long kPwm1Set = 3;
constexpr unsigned long kPwmSetCh0 = 0x40040203, kPwmSetOther = 0x40040303;
constexpr unsigned long kPwmRead = 2;
constexpr unsigned long kPwm5020Read = 0x8002EF02, kPwm5020Step = 0xEF00;
constexpr unsigned long kPwm4020Read = 0x8002F002, kPwm4020Step = 0xF000;
constexpr uint32_t kRampPauseMs = 1000;
constexpr int kBatteryPin = 3;
constexpr int kBatteryPeriod = 16, kBatteryPass = 4;

// Runs 0..15 without a lock, so CheckBatteryState has to stay on one thread.
int batteryCalls = 0;  // main thread

void deviceError() { VPLCErrInfo::trigErrorInfo(errinfo::kDeviceError); }

// requests(fd) on PWM device index, opened for the call: false (status 20)
// when the device cannot be opened or a request fails.
template <typename Requests>
bool onPwm(int index, Requests requests) {
  const int fd = board::pwmOpen(index);
  if (fd < 0) {
    deviceError();
    return false;
  }
  // The device is closed before the result is looked at, so a failed request does not leave it
  // open. The callback has to return normally, as an exception would skip the close.
  const bool done = requests(fd);
  board::pwmClose(fd);
  if (!done) deviceError();
  return done;
}

// One value request: true when it was done.
bool pwmSet(int index, unsigned long req, int value) {
  return onPwm(index, [&](int fd) { return board::pwmIoctl(fd, req, static_cast<unsigned long>(value)) >= 0; });
}

// Folds a non-zero direction to 1, so that or-ing it into a step request changes bit 0 alone: d =
// 5 gives 0xEF00 | 1 = 0xEF01.
unsigned long dir(int d) { return d != 0 ? 1 : 0; }

// The contrast flag picks the target only for kIic and kPwm. The other kinds are tied to one
// target, so kPwmKm belongs in the contrast table and kPwm5657, kPwm5020 and kPwm4020 in the
// backlight table.
int adjust(PwmAdjuster a, bool contrast, int d) {
  switch (a) {
    case PwmAdjuster::kNone: return 0;
    case PwmAdjuster::kIic: return contrast ? adjustContrastByIIC(d) : adjustBackLightByIIC(d);
    case PwmAdjuster::kPwm: return contrast ? adjustContrastByPwm(d) : adjustBackLightByPwm(d);
    case PwmAdjuster::kPwm5657: return adjustBackLightByPwm5657(d);
    case PwmAdjuster::kPwm5020: return adjustBackLightByPwm5020(d);
    case PwmAdjuster::kPwm4020: return adjustBackLightByPwm4020(d);
    case PwmAdjuster::kPwmKm: return adjustContrastByPwmKm(d);
  }
  return 0;
}

// Address 0 stands for a model without the register and must not reach SetGpioRegVal. The value is
// passed on without a range check.
bool writeReg(uint32_t reg, int value) {
  if (reg == 0) return false;
  SetGpioRegVal(reg, static_cast<unsigned>(value));
  return true;
}

}  // namespace

// The step goes first, so the value read is the level after it; a failed step skips the read. A
// 16-bit value is 0..65535 and cannot be mistaken for the negative kPwmFailed.
int OperPwm(int index, unsigned long read, unsigned long step) {
  uint16_t value = 0;
  const bool done = onPwm(index, [&](int fd) {
    return board::pwmIoctl(fd, step, 0) >= 0 && board::pwmReadIoctl(fd, read, &value) >= 0;
  });
  return done ? value : kPwmFailed;
}

int SetPwmVal(int index, int value) {
  return pwmSet(index, index == 0 ? kPwmSetCh0 : kPwmSetOther, value) ? 0 : kPwmFailed;
}

int setBackLightByPwm(int value) { return pwmSet(1, kPwm1Set, value) ? 1 : 0; }

// The new level is stored before VLwObj is told to follow it; the other order would publish the
// previous level.
int PwmCtlScrLight(int index, unsigned long read, unsigned long step) {
  const int v = OperPwm(index, read, step);
  if (v == kPwmFailed) return 0;
  VInComObj::setCurBrightness(v);
  VLwObj::Instance()->setCurBkLightDegree();
  return 1;
}

int PwmCtlContrast(int index, unsigned long read, unsigned long step) {
  const int v = OperPwm(index, read, step);
  if (v == kPwmFailed) return 0;
  VInComObj::setCurContrast(v);
  VLwObj::Instance()->setCurContrastDegree();
  return 1;
}

int adjustContrastByIIC(int d) { return i2cStepContrast(static_cast<int>(dir(d))); }
int adjustBackLightByIIC(int d) { return i2cStepBrightness(static_cast<int>(dir(d))); }
int adjustContrastByPwm(int d) { return PwmCtlContrast(0, kPwmRead, dir(d)); }
int adjustBackLightByPwm(int d) { return PwmCtlScrLight(1, kPwmRead, dir(d)); }
int adjustBackLightByPwm5657(int d) { return PwmCtlScrLight(0, kPwmRead, dir(d)); }
int adjustBackLightByPwm5020(int d) { return PwmCtlScrLight(0, kPwm5020Read, kPwm5020Step | dir(d)); }
int adjustBackLightByPwm4020(int d) { return PwmCtlScrLight(1, kPwm4020Read, kPwm4020Step | dir(d)); }
// Same device and requests as adjustBackLightByPwm4020; only the place where the value is stored
// differs.
int adjustContrastByPwmKm(int d) { return PwmCtlContrast(1, kPwm4020Read, kPwm4020Step | dir(d)); }

int adjustContrast(int d) { return adjust(contrastAdjuster[hwModel()], true, d); }
int adjustBackLight(int d) { return adjust(backLightAdjuster[hwModel()], false, d); }

// Takes at most one step per quantity, and the lower bit of each pair wins: bits 6 (binary 0110)
// step contrast with 1 and backlight with 0, while bits 3 step contrast with 0 only.
void* contrastLightThreadFunc(void* bits) {
  const auto b = static_cast<int>(reinterpret_cast<intptr_t>(bits));
  if (b & 1)
    adjustContrast(0);
  else if (b & 2)
    adjustContrast(1);
  if (b & 4)
    adjustBackLight(0);
  else if (b & 8)
    adjustBackLight(1);
  VLwObj::Instance()->clrLBDat(sysreg::kLbRampFirst, sysreg::kLbRampLast - sysreg::kLbRampFirst + 1);
  // The pause comes while rampRunning is still set, which spaces the ramps; clearing the flag
  // earlier would let the next one start at once.
  panelSleepMs(kRampPauseMs);
  lastSeen().rampRunning.store(0);
  return nullptr;
}

// The bits travel inside the pointer value itself, so there is no argument memory to free or to
// keep alive for the thread.
void startContrastLightRamp(int bits) {
  void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(bits & 0xF));
  if (createThread(nullptr, contrastLightThreadFunc, arg, 1) == 1) return;
  // No thread: the command is dropped, a later one may start.
  VLwObj::Instance()->clrLBDat(sysreg::kLbRampFirst, sysreg::kLbRampLast - sysreg::kLbRampFirst + 1);
  lastSeen().rampRunning.store(0);
}

bool writeBacklightReg(int value) { return writeReg(backLightRegOf(hwModel()), value); }
bool writeContrastReg(int value) { return writeReg(contrastRegOf(hwModel()), value); }

void CheckBatteryState() {
  if (++batteryCalls >= kBatteryPeriod) batteryCalls = 0;
  if (batteryCalls != kBatteryPass) return;
  VLwObj* lw = VLwObj::Instance();
  const bool low = read_gpio(kBatteryPin) == 0;
  // Has to be read before the write below replaces it. With no other writer of the bit, the status
  // needs two low samples in a row, such as calls 4 and 20, and is raised again at each further
  // low sample.
  const bool wasLow = (lw->readLBDat(sysreg::kLbBatteryLow, 1) & 1) != 0;
  lw->writeLBDat(sysreg::kLbBatteryLow, low ? 1 : 0, 1);
  const uint8_t m = hwModel();
  if (low && wasLow && (m == 25 || m == 26)) VPLCErrInfo::trigErrorInfo(errinfo::kBatteryLow);
}

void resetBatteryCheckForTest() { batteryCalls = 0; }

}  // namespace hmidev
