/*
 * Decides when a timer is due and keeps the loaded timers in a static queue that triggerTimerCmp()
 * walks, calling execute() on each. isTriggerReg() drives the run: idle, running, then idle again
 * or stopped, with refreshStamp timing the interval and remaining counting the firings left. A
 * timer enters the queue when its block could be read. Adding and removing take the mode-set
 * thread's lock.
 */
#include "components/VCmpTimer.h"

#include <cstring>
#include <new>
#include <vector>

#include "components/VCmpRecord.h"
#include "components/VRefValue.h"
#include "core/base/VBytes.h"
#include "core/base/VMutex.h"
#include "core/base/VTimer.h"
#include "core/services/VModeSetReg.h"

VCmpTimer* VCmpTimer::timerQueueBuf[kQueueSlots] = {};

namespace {

uint32_t now() { return timer_info.load(std::memory_order_relaxed); }

}  // namespace

// --- construction ---------------------------------------------------------------------

VCmpTimer::VCmpTimer(int offset, int32_t type) : type_(type) {
  // No base record: the default major reference goes.
  setSlotReg(vcmp::kSlotMajor, nullptr);
  recordOffset = offset;
  runState = kIdle;
  VHmiFile::Cursor c(offset > 0 ? pfile : nullptr, offset > 0 ? static_cast<uint64_t>(offset) : 0);
  recordWord = c.u32();
  const uint32_t block = c.u32();
  unsigned char b[kBlockBytes];
  if (c.ok() && vcmp::blockFits(pfile, block, kBlockBytes) && c.seek(block) && c.read(b, sizeof b)) {
    loaded_ = true;
    interval = vbytes::loadU32Le(b);
    triggerMode = b[4];
    delayedStart = b[5];
    triggerFlags = b[6];
    spare = b[7];
    triggerAddr = vcmp::regAddrFrom(b + 8);
    repeatCount = vbytes::loadU32Le(b + 24);
    // Keeps the position right behind the common block.
    kind_ = c;
  }
  // With 0 a running timer would be due at every check.
  if (interval < 1) interval = 1;
  // Other modes get no trigger register; readTrigger() and writeTrigger() then do nothing, as they
  // do when this allocation fails.
  if (loaded_ && triggerMode == kModeTrigger)
    setSlotReg(kSlotTrigger, new (std::nothrow) VCommParts(triggerAddr, VCommParts::kUseComBuf));
  remaining = repeatCount;
  refreshStamp = now();
  flags &= ~vcmp::kFlagShown;
  if (loaded_) insertTimerQueue();
}

VCmpTimer::~VCmpTimer() { removeTimerQueue(); }

void VCmpTimer::dropKind() {
  loaded_ = false;
  removeTimerQueue();
}

// --- the queue --------------------------------------------------------------------------

bool VCmpTimer::insertTimerQueue() {
  if (isInTimeQueue()) return true;
  VMutexLock hold(VModeSetReg::ownerLock());
  for (int i = 0; i < kQueueSlots; ++i) {
    if (timerQueueBuf[i] != nullptr) continue;
    timerQueueBuf[i] = this;
    slot_ = i;
    return true;
  }
  // All slots are taken: the timer exists, but triggerTimerCmp() does not reach it.
  return false;
}

void VCmpTimer::removeTimerQueue() {
  if (slot_ < 0) return;
  // The mode-set thread checks the queue and stores a direction under the
  // same lock: once this returns, nothing reaches this timer.
  VMutexLock hold(VModeSetReg::ownerLock());
  if (timerQueueBuf[slot_] == this) timerQueueBuf[slot_] = nullptr;
  slot_ = -1;
}

bool VCmpTimer::isInTimeQueue() const { return slot_ >= 0 && timerQueueBuf[slot_] == this; }

bool VCmpTimer::isOwnerInQueue(void* owner) {
  // Compares addresses and reads nothing through owner, so it may point to a timer already gone.
  // It must come from a VCmpTimer pointer for the addresses to match.
  if (owner == nullptr) return false;
  for (const VCmpTimer* t : timerQueueBuf)
    if (static_cast<const void*>(t) == owner) return true;
  return false;
}

int VCmpTimer::queuedCount() {
  int n = 0;
  for (const VCmpTimer* t : timerQueueBuf) n += t != nullptr ? 1 : 0;
  return n;
}

void VCmpTimer::triggerTimerCmp() {
  // Each slot is read just before its turn, so a timer that an earlier execute() took out of the
  // queue is skipped.
  for (VCmpTimer* t : timerQueueBuf)
    if (t != nullptr) t->execute();
}

// --- timing and trigger rules -------------------------------------------------------------

bool VCmpTimer::start() {
  runState = kRunning;
  remaining = repeatCount;
  refreshStamp = now();
  // Without a delay the start itself is a firing and uses one of the count: repeatCount 3 fires
  // after 0, 1 and 2 intervals, with a delay after 1, 2 and 3.
  return delayedStart == 0;
}

bool VCmpTimer::endRun() {
  // Mode 3 is armed again; the others stay stopped while the window is open.
  runState = triggerMode == kModeTrigger ? kIdle : kStopped;
  return false;
}

bool VCmpTimer::runCheck(bool atLevel) {
  const uint32_t t = now();
  // The unsigned difference holds across the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 it
  // is 32.
  if (t - refreshStamp < interval) return false;
  // Restarts from the present tick, so a late check moves the next firing back and missed
  // intervals are not made up.
  refreshStamp = t;
  if (repeatCount == 0) return triggerMode != kModeTrigger || atLevel ? true : endRun();
  // The run ends one full interval after its last firing, not together with it.
  return remaining > 0 ? true : endRun();
}

// On false *bit is unchanged, and isTriggerReg() takes the level as not met.
bool VCmpTimer::readTrigger(int* bit) const {
  VCommParts* r = slotReg(kSlotTrigger);
  if (r == nullptr) return false;
  vcmp::RefValue v(r->addr);
  if (r->readFromComBuf(v.data()) != vcmp::kAccDone) return false;
  *bit = VRegBuf(&r->addr, v.data())[0] & 1;
  return true;
}

void VCmpTimer::writeTrigger(int bit) const {
  const VCommParts* r = slotReg(kSlotTrigger);
  if (r == nullptr) return;
  // One element, whatever the count the record gives.
  VRegAddr a = r->addr;
  a.reg_data_width = 1;
  vcmp::RefValue v(a);
  VRegBuf(&a, v.data()).set(bit, 0);
  sendCommDat(a, v.data(), vcmp::kCmdWrite, vcmp::kSlotMain);
}

bool VCmpTimer::isTriggerReg(bool closing) {
  if (!loaded_) return false;
  if (closing) return triggerMode == kModeClose;
  bool due = false;
  switch (triggerMode) {
    case kModeOpen:
    case kModeOpen1:
      if (runState == kIdle)
        due = start();
      else if (runState == kRunning)
        due = runCheck(true);
      break;
    case kModeTrigger: {
      int bit = 0;
      if (repeatCount != 0 && runState != kIdle) {
        // A counted run goes on whatever the bit does.
        due = runCheck(true);
      } else if (readTrigger(&bit) && bit == (triggerFlags & kTrigLevel)) {
        // Reached by a counted run only when idle. Turning the bit back makes it a single request;
        // left at its level, it would start a new run as soon as this one ends.
        if (repeatCount != 0 && (triggerFlags & kTrigKeepBit) == 0) writeTrigger(bit ^ 1);
        if (runState == kIdle)
          due = start();
        else if (runState == kRunning)
          due = runCheck(true);
      } else if (runState == kRunning) {
        // An endless run that loses the level stops when the current interval is over; if the
        // level returns before that, it goes on without a new start.
        due = runCheck(false);
      }
      break;
    }
    default: break;  // mode 2 and unknown modes: never periodically
  }
  // Counts real firings, the immediate one from start() included.
  if (due && repeatCount != 0 && remaining > 0) --remaining;
  return due;
}
