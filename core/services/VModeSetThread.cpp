// The mode-set queue and its thread: the main loop queues the changes of its
// mode-set timers, the thread performs them one at a time on connection
// slot 3.
#include <atomic>

#include "core/base/VPanelSleep.h"
#include "core/base/VThread.h"
#include "core/link/VIpMapTable.h"
#include "core/regs/VComObj.h"
#include "core/services/VDataTran.h"
#include "core/services/VModeSetReg.h"

std::atomic<void*> VModeSetReg::currOperModeSetTimer{nullptr};

namespace {
// The main loop writes, the thread reads: the thread copies an entry and
// names its owner current before it releases it, so a request is always
// either queued or current while it is seen.
VDataTranRing<VModeSetReg, VModeSetReg::kQueueSlots> modesetList;
std::atomic<bool> performing{false};
std::atomic<VModeSetReg::IdleStep> idleStep{nullptr};

void performChange(const VModeSetReg& r) {
  constexpr int slot = VModeSetReg::kLinkSlot;
  const VRegAddr& t = r.target;
  if (r.kind == VModeSetReg::kSetValue || r.kind == VModeSetReg::kSetValue2) {
    // Written without a read; the value fills element 0 of at most 4 bytes.
    const int bytes = t.getBytes();
    if (bytes <= 0 || bytes > 4) return;
    unsigned char data[4] = {};
    VRegBuf(&t, data).set(r.step, 0);
    VComObj::finishSendPackData(t, data, slot);
    return;
  }
  VComObj* obj = VComObj::TheComObj(t);
  int res = obj->readChangeWriteCommDat(r, VComObj::kCmdRmw, slot);
  for (int i = 0; i < VModeSetReg::kPendingPolls && res == VComObj::kWritePending; ++i) {
    panelSleepMs(1);
    res = obj->readChangeWriteCommDat(r, VComObj::kCmdPollRmw, slot);
  }
}
}  // namespace

void* modesetThreadFunc(void*) {
  for (;;) {
    VModeSetReg req;
    if (!modesetList.peek(&req)) {
      if (VModeSetReg::IdleStep fn = idleStep.load(std::memory_order_acquire)) {
        fn();
      } else {
        VIpMapTable::DetectConnect(VModeSetReg::kLinkSlot);
        panelSleepMs(1);
      }
      continue;
    }
    performing.store(true);
    VModeSetReg::currOperModeSetTimer.store(req.owner);
    modesetList.pop();
    performChange(req);
    VModeSetReg::currOperModeSetTimer.store(nullptr);
    performing.store(false);
  }
  return nullptr;
}

int VModeSetReg::sendModeSetRequest() const {
  if (owner != nullptr) {
    // The queue first, then the current one (see the ring above).
    if (modesetList.anyQueued([&](const VModeSetReg& e) { return e.owner == owner; })) return 1;
    if (currOperModeSetTimer.load() == owner) return 1;
  }
  if (!modesetList.push(*this)) return 0;
  // Started with the first request; one that could not start is tried again
  // with the next request rather than never.
  if (threadGroup[kThreadModeSet] == 0) createThread(&threadGroup[kThreadModeSet], modesetThreadFunc, nullptr, 0);
  return 1;
}

void VModeSetReg::setIdleStepForTest(IdleStep fn) { idleStep.store(fn, std::memory_order_release); }

bool VModeSetReg::queueIdleForTest() { return modesetList.size() == 0 && !performing.load(); }
