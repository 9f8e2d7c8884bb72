// Timer components: invisible components of a window that act repeatedly
// or on a condition while the window is open. VCmpTimer holds the timing
// and trigger rules and the queue of registered timers that the main loop
// runs once per gui tick; the kinds copy a register into another
// (VCmpDataTranTimer), request a macro (VCmpMacroCodeTimer) or step a
// register's value (VCmpModeSetTimer). Main thread only, except the
// mode-set thread's direction store (under VModeSetReg::ownerLock()).
//
// Record: u32 record word, u32 absolute offset of the 28-byte timer block
// (u32 interval in ticks, u8 trigger mode, u8 delayed start, u8 trigger
// flags, u8 spare, 16-byte trigger bit, u32 repeat count); the kind data
// follows the block.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "components/VCmpMessage.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VRegAddr.h"
#include "core/services/VDataTran.h"

class VCmpTimer : public VCmpMessage {
 public:
  static constexpr int kQueueSlots = 256;
  static constexpr int kSlotTrigger = 10;
  static constexpr size_t kRecordBytes = 8;
  static constexpr size_t kBlockBytes = 28;
  // Trigger modes.
  static constexpr uint8_t kModeOpen = 0, kModeOpen1 = 1, kModeClose = 2, kModeTrigger = 3;
  // Trigger flags: the level that triggers; leave the trigger bit as it is.
  static constexpr uint8_t kTrigLevel = 0x1, kTrigKeepBit = 0x2;
  // Run states.
  static constexpr int32_t kIdle = 0, kStopped = 1, kRunning = 2;

  // The registered timers in slot order (null: free).
  static VCmpTimer* timerQueueBuf[kQueueSlots];

  ~VCmpTimer() override;
  VCmpTimer(const VCmpTimer&) = delete;
  VCmpTimer& operator=(const VCmpTimer&) = delete;

  // Slot 53: the kind's action when it is due.
  virtual void execute() = 0;
  // Nothing to refresh.
  int isRefreshCmp() override { return 1; }

  // closing false: the periodic test, true when the action is due now
  // (once per tick). closing true: whether this is a close-time timer.
  bool isTriggerReg(bool closing);
  // The first free slot; false when all are taken (never registered then).
  bool insertTimerQueue();
  void removeTimerQueue();
  bool isInTimeQueue() const;

  // execute() of every registered timer in slot order (BfTimer's step).
  static void triggerTimerCmp();
  // The mode-set thread's owner check: owner is a registered timer. The
  // pointer is only compared, never followed.
  static bool isOwnerInQueue(void* owner);
  // The tick step and the mode-set thread's owner check and direction sink.
  static void registerServices();
  // The registered timers (tests).
  static int queuedCount();

  // The component type (0xFF01..0xFF03).
  int32_t timerType() const { return type_; }
  // The record and its block were read whole; a timer that was not never acts.
  bool isLoaded() const { return loaded_; }

  // Fields, in the order the system keeps them (after the base's).
  uint32_t recordWord = 0;
  uint32_t interval = 1;
  uint8_t triggerMode = kModeOpen;
  uint8_t delayedStart = 0;
  uint8_t triggerFlags = 0;
  uint8_t spare = 0;
  VRegAddr triggerAddr{};
  uint32_t repeatCount = 0;
  uint32_t remaining = 0;
  int32_t runState = kIdle;

 protected:
  // Reads the record at offset and registers the timer when the record and
  // its block fit; the kind reads its data at kindCursor() next and calls
  // dropKind() when it does not fit.
  VCmpTimer(int offset, int32_t type);
  VHmiFile::Cursor& kindCursor() { return kind_; }
  // A kind whose data did not fit: unregistered, it never acts.
  void dropKind();

 private:
  // Step 5 (run-check) with atLevel the trigger bit's state (always true
  // outside mode 3 and in a counted run).
  bool runCheck(bool atLevel);
  bool start();
  bool endRun();
  // The trigger bit's lowest bit; false when unreadable or absent.
  bool readTrigger(int* bit) const;
  void writeTrigger(int bit) const;

  int32_t type_;
  bool loaded_ = false;
  int slot_ = -1;
  VHmiFile::Cursor kind_{nullptr, 0};
};

// 0xFF01: copies its source (the window buffer's value) into a shared
// transfer buffer keyed by the record offset and queues the write to the
// target. Kind data: source, target (16-byte addresses).
class VCmpDataTranTimer : public VCmpTimer {
 public:
  static constexpr int32_t kType = 0xFF01;
  explicit VCmpDataTranTimer(int offset);
  // Mode 2 acts once with a valid source; the buffer reference goes back.
  ~VCmpDataTranTimer() override;
  void execute() override { executDataTran(false); }
  // closing: act without the periodic test. 1 when a transfer was asked for.
  int executDataTran(bool closing);
  // Source, trigger and target at their loaded addresses plus n. 1.
  int offsetPlcAddr(int n) override;

  VDataTranReg tran;
  VRegAddr loadedTarget{};
};

// 0xFF02: queues its macro request word.
class VCmpMacroCodeTimer : public VCmpTimer {
 public:
  static constexpr int32_t kType = 0xFF02;
  explicit VCmpMacroCodeTimer(int offset);
  ~VCmpMacroCodeTimer() override;
  void execute() override { executMacroCode(false); }
  int executMacroCode(bool closing);

  uint32_t macroCode = 0;
};

// 0xFF03: queues one step change of its target (read and written directly)
// for the mode-set thread, which hands a swing's new direction back. Kind
// data: target, then i32 kind, step, limit, lower bound, direction.
class VCmpModeSetTimer : public VCmpTimer {
 public:
  static constexpr int32_t kType = 0xFF03;
  explicit VCmpModeSetTimer(int offset);
  // Mode 2 acts once; then the timer leaves the queue under the owner lock.
  ~VCmpModeSetTimer() override;
  void execute() override { executModeSet(false); }
  int executModeSet(bool closing);
  // The request made now (owner: this timer).
  VModeSetReg modeSetReg();
  // The direction sink: owner is a registered mode-set timer (the check ran
  // under the same lock).
  static void storeDirection(void* owner, int direction);

  int32_t kind = 0;
  int32_t step = 0;
  int32_t limit = 0;
  int32_t lowerBound = 0;
  std::atomic<int32_t> direction{0};
};
