// The three timer kinds and the services the timers register.
#include <new>
#include <vector>

#include "components/VCmpRecord.h"
#include "components/VCmpTimer.h"
#include "core/base/VTimer.h"
#include "core/services/VModeSetReg.h"
#include "screen/VMacroCodeNum.h"

void VCmpTimer::registerServices() {
  setBfTimerStep(kBfTriggerTimerCmp, triggerTimerCmp);
  VModeSetReg::setOwnerCheck(isOwnerInQueue);
  VModeSetReg::setDirectionSink(VCmpModeSetTimer::storeDirection);
}

// --- data transfer ------------------------------------------------------------------------

VCmpDataTranTimer::VCmpDataTranTimer(int offset) : VCmpTimer(offset, kType) {
  VRegAddr source{};
  if (!vcmp::readRegAddr(kindCursor(), &source) || !vcmp::readRegAddr(kindCursor(), &loadedTarget)) {
    dropKind();
    return;
  }
  setSlotReg(vcmp::kSlotMajor, new (std::nothrow) VCommParts(source, VCommParts::kUseComBuf));
  // Without a buffer (heap, cache, a smaller buffer of the key) it transfers nothing.
  tran.init(loadedTarget, recordOffset);
}

VCmpDataTranTimer::~VCmpDataTranTimer() {
  if (isTriggerReg(true)) executDataTran(true);
  removeTimerQueue();
  tran.release();
}

int VCmpDataTranTimer::executDataTran(bool closing) {
  if (!closing && !isTriggerReg(false)) return 0;
  VCommParts* src = slotReg(vcmp::kSlotMajor);
  if (src == nullptr) return 0;
  const int n = src->addr.getBytes();
  if (n <= 0) return 0;
  std::vector<unsigned char> value(static_cast<size_t>(n));
  // At close the window is being destroyed: its groups still hold the
  // values, but nothing is redrawn any more.
  const bool valid = closing ? src->readFromComBuf(value.data()) == vcmp::kAccDone
                             : readMajorAddressData(value.data()) != 0;
  if (!valid) return 0;
  tran.putData(value.data(), n);
  tran.sendTranDataRequest();
  return 1;
}

int VCmpDataTranTimer::offsetPlcAddr(int n) {
  VCmpMessage::offsetPlcAddr(n);
  tran.target = loadedTarget;
  tran.target.chgPlcAddr(n);
  return 1;
}

// --- macro ----------------------------------------------------------------------------------

VCmpMacroCodeTimer::VCmpMacroCodeTimer(int offset) : VCmpTimer(offset, kType) {
  macroCode = kindCursor().u32();
  if (!kindCursor().ok()) dropKind();
}

VCmpMacroCodeTimer::~VCmpMacroCodeTimer() {
  if (isTriggerReg(true)) executMacroCode(true);
  removeTimerQueue();
}

int VCmpMacroCodeTimer::executMacroCode(bool closing) {
  if (!closing && !isTriggerReg(false)) return 0;
  VMacroCodeNum::sendMacroRequest(macroCode);
  return 1;
}

// --- mode set -------------------------------------------------------------------------------

VCmpModeSetTimer::VCmpModeSetTimer(int offset) : VCmpTimer(offset, kType) {
  VHmiFile::Cursor& c = kindCursor();
  VRegAddr target{};
  const bool read = vcmp::readRegAddr(c, &target);
  kind = c.i32();
  step = c.i32();
  limit = c.i32();
  lowerBound = c.i32();
  direction.store(c.i32(), std::memory_order_relaxed);
  if (!read || !c.ok()) {
    dropKind();
    return;
  }
  // Read and written directly, not through the window's groups.
  setSlotReg(vcmp::kSlotMajor, new (std::nothrow) VCommParts(target, 0));
}

VCmpModeSetTimer::~VCmpModeSetTimer() {
  if (isTriggerReg(true)) executModeSet(true);
  // Under the owner lock: a direction of a change still queued or being
  // performed no longer reaches this timer.
  removeTimerQueue();
}

VModeSetReg VCmpModeSetTimer::modeSetReg() {
  VModeSetReg r;
  r.target = theReg();
  r.kind = kind;
  r.step = step;
  r.limit = limit;
  r.lowerBound = lowerBound;
  r.direction = direction.load(std::memory_order_relaxed);
  r.owner = static_cast<VCmpTimer*>(this);
  return r;
}

int VCmpModeSetTimer::executModeSet(bool closing) {
  if (!closing && !isTriggerReg(false)) return 0;
  if (slotReg(vcmp::kSlotMajor) == nullptr) return 0;
  modeSetReg().sendModeSetRequest();
  return 1;
}

void VCmpModeSetTimer::storeDirection(void* owner, int d) {
  // The owner check found owner in the queue under the lock held here.
  auto* t = static_cast<VCmpTimer*>(owner);
  if (t->timerType() == kType) static_cast<VCmpModeSetTimer*>(t)->direction.store(d, std::memory_order_relaxed);
}
