// The mode-set queue and its thread: the main loop queues the changes of its
// mode-set timers, the thread performs them one at a time on connection
// slot 3.
#include <atomic>

#include "core/VComObj.h"
#include "core/VIpMapTable.h"
#include "core/VModeSetReg.h"
#include "core/VPanelSleep.h"
#include "core/VThread.h"

std::atomic<void*> VModeSetReg::currOperModeSetTimer{nullptr};

namespace {
constexpr int kSlots = VModeSetReg::kQueueSlots;

// One writer (the main loop), one reader (the thread), no lock: the writer
// stores an entry before it advances the write index, the reader copies it
// and names its owner current before it advances the read index, so a
// request is always either queued or current while it is seen.
VModeSetReg modesetList[kSlots];
std::atomic<int> writeIdx{0};
std::atomic<int> readIdx{0};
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
    const int r = readIdx.load(std::memory_order_acquire);
    if (r == writeIdx.load(std::memory_order_acquire)) {
      if (VModeSetReg::IdleStep fn = idleStep.load(std::memory_order_acquire)) {
        fn();
      } else {
        VIpMapTable::DetectConnect(VModeSetReg::kLinkSlot);
        panelSleepMs(1);
      }
      continue;
    }
    const VModeSetReg req = modesetList[r];
    performing.store(true);
    VModeSetReg::currOperModeSetTimer.store(req.owner);
    readIdx.store((r + 1) % kSlots);
    performChange(req);
    VModeSetReg::currOperModeSetTimer.store(nullptr);
    performing.store(false);
  }
  return nullptr;
}

int VModeSetReg::sendModeSetRequest() const {
  const int w = writeIdx.load(std::memory_order_relaxed);
  const int r = readIdx.load();
  if (owner != nullptr) {
    // The queue first, then the current one (see the ring above).
    for (int i = r; i != w; i = (i + 1) % kSlots)
      if (modesetList[i].owner == owner) return 1;
    if (currOperModeSetTimer.load() == owner) return 1;
  }
  const int next = (w + 1) % kSlots;
  if (next == r) return 0;
  modesetList[w] = *this;
  writeIdx.store(next, std::memory_order_release);
  // Started with the first request; one that could not start is tried again
  // with the next request rather than never.
  if (threadGroup[kThreadModeSet] == 0) createThread(&threadGroup[kThreadModeSet], modesetThreadFunc, nullptr, 0);
  return 1;
}

void VModeSetReg::setIdleStepForTest(IdleStep fn) { idleStep.store(fn, std::memory_order_release); }

bool VModeSetReg::queueIdleForTest() {
  return readIdx.load() == writeIdx.load() && !performing.load();
}
