// One step change of a register: write a constant, toggle, count within
// limits, wrap or swing between two bounds. The operation part travels to a
// communication server unchanged, so its wire form is fixed.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/base/VMutex.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VRwOperation.h"

class VComObj;

struct VModeSetReg {
  // Wire form: the 16-byte target, then the operation (rw_operation: kind,
  // step, limit, lower bound and direction as little-endian s32).
  static constexpr size_t kOperationBytes = rw_operation::kBytes;
  static constexpr size_t kWireBytes = sizeof(VRegAddr) + kOperationBytes;
  static_assert(kWireBytes == 36);

  enum Kind : int32_t {
    kSetValue = 0,
    kToggle = 1,
    kIncWrapZero = 2,
    kDecClamp = 3,
    kSwing = 4,
    kIncWrapLower = 5,
    kDecWrapLimit = 6,
    kSetValue2 = 7,
    kIncClamp = 8,
    kPulse = 256,
  };

  VRegAddr target{};
  int32_t kind = 0;
  int32_t step = 0;        // kinds 0 and 7: the value written
  int32_t limit = 0;       // upper bound; kind 3: the lower bound
  int32_t lowerBound = 0;  // kinds 4, 5, 6
  int32_t direction = 0;   // kind 4: 1 counting up, else down
  void* owner = nullptr;   // the timer component that asked (never on the wire)

  void toWire(void* out) const;
  // Reads kWireBytes bytes; the owner is null.
  static VModeSetReg fromWire(const void* in);

  // The new value for the current value v. Kind 4 hands the resulting
  // direction to the owner (updateLoopDirection). Kinds outside 0..8 (the
  // pulse included, which the pulse slot performs) leave v unchanged.
  int modifyModeSetData(int v) const;
  // As modifyModeSetData without side effects, for a change of the panel's
  // own registers: kind 4's new direction lands in *dir (others leave it);
  // a pulse, its slot taken by beginLocal, gives 1. Safe inside the segment
  // semaphore.
  int nextValue(int v, int* dir) const;
  // Kind 4 with an owner (the direction a communication server answered, or
  // one computed here): dir to the direction sink, under ownerLock() and
  // only while the owner check (when one is registered) finds the owner in
  // the timer queue. Other kinds ignore it.
  void updateLoopDirection(int dir) const;

  // Kind 4 keeps its direction in the owning timer component, which the timer
  // code reaches through this sink.
  using DirectionSink = void (*)(void* owner, int direction);
  static void setDirectionSink(DirectionSink sink);
  // "Is the owner still in the timer queue", registered by the timer code.
  using OwnerCheck = bool (*)(void* owner);
  static void setOwnerCheck(OwnerCheck check);
  // Held around every direction store (the check and the sink run under it
  // and take no other lock); a timer leaving the queue (its destructor)
  // takes it too, so no direction reaches a timer that left. Never taken
  // with the segment semaphore held.
  static VMutex& ownerLock();

  // --- The mode-set queue (core/services/VModeSetThread.cpp).
  // Main loop only. Ignored (1) while a request of the same owner is queued
  // or being performed (a null owner never matches); else queued (1) and the
  // mode-set thread started on the first one, or dropped when the queue is
  // full (0).
  int sendModeSetRequest() const;
  static constexpr int kQueueSlots = 64;  // 63 usable
  // Connection slot of the mode-set thread.
  static constexpr int kLinkSlot = 3;
  // Polls of a pending change, 1 ms apart.
  static constexpr int kPendingPolls = 20;
  // The owner of the change being performed, null when none.
  static std::atomic<void*> currOperModeSetTimer;

  // --- Changes of the panel's own registers (the access objects' read-
  // modify-write). beginLocal before the read: false for a pulse while
  // another is pending (nothing is to be changed then). endLocal once the
  // write is done (ok) or failed, outside the segment semaphore: a pulse
  // posts its reset or gives the slot back, kind 4 stores dir.
  bool beginLocal() const;
  void endLocal(VComObj* obj, bool ok, int dir, int slot) const;

  // Test hooks of the thread, which runs for the life of the process: the
  // idle step (probe of slot 3's idle connections, 1 ms sleep) replaced by fn
  // (null restores it); true when nothing is queued or being performed.
  using IdleStep = void (*)();
  static void setIdleStepForTest(IdleStep fn);
  static bool queueIdleForTest();
};

// The mode-set thread (thread slot kThreadModeSet): performs the queued
// changes one at a time, for ever.
void* modesetThreadFunc(void*);

// The pending pulse (kind 256) of the panel's own registers: one address for
// the whole process. The main loop (the bit-mode components) and the mode-set
// thread both test and set it.
class VPulseSlot {
 public:
  static VPulseSlot& instance();
  // Test and set in one step: false while an address with a count above 0
  // is held (whatever its area), else a is held and true.
  bool claim(const VRegAddr& a);
  // The held address; false when the slot is empty.
  bool held(VRegAddr* out) const;
  void clear();

  // Posts the deferred reset (code 1283) with the slot and the tick of the
  // pulse; 1 when posted. Registered by the screen.
  using Poster = int (*)(void* slot, uint32_t tick);
  static void setPoster(Poster fn);

 private:
  mutable VMutex lock_;
  VRegAddr addr_{};
};
