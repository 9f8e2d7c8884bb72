// The main loop: one pass of its steps, the load statistic, and the loop
// with its sleep.
#include <unistd.h>

#include <algorithm>

#include "core/base/VPLCErrInfo.h"
#include "core/base/VTimer.h"
#include "core/dev/VBeeper.h"
#include "core/link/VIpMapTable.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VMWinKinds.h"
#include "screen/VMsg.h"
#include "screen/VTaskBar.h"
#include "screen/VTouchThread.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr useconds_t kPassSleepUs = 10000;

void call(void (*fn)()) {
  if (fn != nullptr) fn();
}

void trace(int step) {
  if (const auto t = VUxHmiScr::hooks().traceStep) t(step);
}

}  // namespace

int VLoadStat::add(int passMs) {
  if (budget - passMs > 0) {
    budget -= passMs;
    ++cycles;
    sum += passMs;
    return -1;
  }
  const int64_t mean = (int64_t{sum} + passMs) / (cycles + 1);
  budget = 1000;
  cycles = 0;
  sum = 0;
  return static_cast<int>(std::clamp<int64_t>(mean, 0, 100));
}

void VUxHmiScr::runOnePass() {
  const VHmiScrHooks& h = hooks();
  VTimeCounter watch;
  trace(1);
  watch.StartTime();
  trace(2);
  call(h.disposeLocalData);
  trace(3);
  call(h.bkCmpBlockComm);
  trace(4);
  call(h.refreshHistory);
  trace(5);
  VPLCErrInfo::examSystemInfo();
  trace(6);
  scaning();
  trace(7);
  if ((scrFlags & kScrWebOn) != 0) call(h.getWebPos);
  trace(8);
  call(h.lookupTouchMsgQueue);
  trace(9);
  call(h.lookupKeyMsgQueue);
  trace(10);
  call(h.opConfirmPolling);
  trace(11);
  disposeProcMsg();
  // The cursor window's show or hide asked for by any thread.
  VMouseMWin::applyShowRequest();
  trace(12);
  BfTimer();
  // Without a display nothing reaches it; the dirty list is dropped as the
  // copy would have emptied it.
  const bool display = UxDispDev.isOpen();
  trace(13);
  // A calibration that ended on the touch thread repaints everything.
  if (takeTouchRepaintRequest()) invalidateAll();
  if (memory.data() != nullptr) update();
  trace(14);
  if (display) doScrDraw();
  trace(15);
  if (display)
    paint(&UxDispDev);
  else
    dirtyCount = 0;
  trace(16);
  const int rate = loadStat.add(static_cast<int>(watch.StopTime() / 1000));
  if (rate >= 0) sysCpuRate = rate;
  trace(17);
  call(h.videoPlaying);
  trace(18);
  gpio_loopbeep(0);
  trace(19);
  if (touchBeepReq != 0) {
    const uint32_t lowest = touchBeepReq & (~touchBeepReq + 1);
    gpio_beep(static_cast<int>(lowest), VLwObj::Instance()->readLwDat(sysreg::kLwBeepLength));
    touchState = static_cast<int>(touchBeepReq);
    touchBeepReq = 0;
  }
  trace(20);
  call(h.checkBatteryState);
  trace(21);
  VIpMapTable::DetectConnect(0);
}

void VUxHmiScr::running() {
  for (;;) {
    runOnePass();
    trace(22);
    usleep(kPassSleepUs);
  }
}
