// Register write requests: one write (or read-change-write) with the owner's
// notification before or after it, and a sequence of up to 16 writes. The
// panel's own registers are written at once by the submitting call; requests
// that need the network wait in the queue VCmpMessage::RegWrHead, which the
// write thread VCmpMessage::LoopWriteRegs steps every 20 ms on thread slot 7.
//
// How a component writes (it derives from VCmpMessage):
// - queued write of one value:
//     int32_t v = 1;
//     if (VRegWrCtrl* r = getWrRegInf(addr, &v, 1, vcmp::kCmdWrite)) AddWrRegItem(r);
//   IncludeWrRegItem(this) is 1 while a request of this component is queued.
// - direct write, polled by the component on later passes (slot 0):
//     lastWriteStatus = sendCommDat(addr, &v, vcmp::kCmdWrite, vcmp::kSlotMain);
//     while 3: lastWriteStatus = sendCommDat(addr, nullptr, vcmp::kCmdPollWrite, vcmp::kSlotMain);
// - pulse (read-change-write of kind VModeSetReg::kPulse): directly
//     VModeSetReg m; m.target = addr; m.kind = VModeSetReg::kPulse; m.step = ...;
//     lastWriteStatus = readChangeWriteCommDat(&m, vcmp::kCmdRmw, vcmp::kSlotMain);  // poll: kCmdPollRmw
//   or queued: data words {kind, step, limit, lower bound, direction}, n 5, cmd vcmp::kCmdRmw.
#pragma once
#include <cstdint>
#include <vector>

#include "core/heap/VHashFrm.h"
#include "core/heap/VUxGui.h"
#include "core/regs/VRegAddr.h"

// The queue link of a request, a base of its own so that a link turns back
// into its request without offsetof on a polymorphic class.
struct VRegWrLink : VListHead {};

class VRegWrCtrl : public VUxGui, public VRegWrLink {
 public:
  static constexpr int kDataWords = 8;
  static constexpr int kSteps = 8;  // steps of a local request before it is dropped
  // Multiple request: stop at the first failed item.
  static constexpr uint32_t kStopOnFail = 0x80000000u;

  // The first n data words (n clamped to 0..8, the rest 0); cmd 5 write,
  // 9 read-change-write (words 0..4: kind, step, limit, lower bound,
  // direction), 0 none. flags: the owner's extended control flags.
  VRegWrCtrl(const void* owner, const VRegAddr& target, const int32_t* data, int n, int cmd, uint32_t flags,
             const VRegAddr& notifyAddr, int32_t notifyValue);
  virtual ~VRegWrCtrl();
  VRegWrCtrl(const VRegWrCtrl&) = delete;
  VRegWrCtrl& operator=(const VRegWrCtrl&) = delete;

  // One exchange of the write; returns the write status.
  virtual int doWrite();
  // 1 when a step needs the network.
  virtual int useSocked() const;
  // One exchange of the notification; returns its status.
  int doNotify();
  // One step; 1 when finished.
  int exe();
  // Links in front of head's first entry (right behind head).
  void add2(VListHead* head);
  bool equal(const void* o) const { return owner_ == o; }
  // True when the request writes nothing at all (a single null target).
  bool writesNothing() const;

  static VRegWrCtrl* ofNode(VListHead* l);
  static bool isFinal(int status);

  int command() const { return cmd_; }
  uint32_t flags() const { return flags_; }
  const void* owner() const { return owner_; }
  const VRegAddr& target() const { return target_; }
  const VRegAddr& notifyAddr() const { return notifyAddr_; }
  int writeStatus() const { return wrStatus_; }
  int notifyStatus() const { return notifyStatus_; }
  const int32_t* data() const { return data_; }
  int32_t notifyValue() const { return notifyValue_; }

  VListHead* link() { return static_cast<VRegWrLink*>(this); }
  bool finished = false;  // set by the stepping thread, read when unlinking

 protected:
  // One exchange for one item on slot 7: the write, or its poll when the
  // previous status is 3. A null target writes nothing (1).
  static int exchange(const VRegAddr& target, int cmd, const int32_t* data, int prevStatus);

  int cmd_;
  uint32_t flags_;
  const void* owner_;  // identity only, never dereferenced
  VRegAddr target_;
  VRegAddr notifyAddr_;
  int wrStatus_ = 1;
  int notifyStatus_ = 1;
  int32_t data_[kDataWords] = {};
  int32_t notifyValue_;
  int itemCount_ = 1;
};

// Up to 16 writes in order; item 0 is also the base part.
class VMultRegCtrl : public VRegWrCtrl {
 public:
  static constexpr int kMaxItems = 16;

  // n clamped to 1..16; data[i] holds the 8 words of item i.
  VMultRegCtrl(const void* owner, const VRegAddr* targets, const int32_t (*data)[kDataWords], int n, const int* cmds,
               uint32_t flags, const VRegAddr& notifyAddr, int32_t notifyValue);

  int doWrite() override;
  int useSocked() const override;

  int current() const { return cur_; }
  int count() const { return count_; }

 private:
  int cur_ = 0;
  int count_;
  VRegAddr targets_[kMaxItems] = {};
  int32_t itemData_[kMaxItems][kDataWords] = {};
  int cmds_[kMaxItems] = {};
};

// Test hooks of the write thread and the queue.
namespace regwr_test {
// On: the write thread runs a pass only when runPasses grants it; turning it
// on waits (bounded) until a running thread is parked. Off: every 20 ms.
void setManualPasses(bool on);
// Grants n passes and waits until they ran; false after timeoutMs.
bool runPasses(int n, int timeoutMs);
// Passes finished so far (counted when the pass unlinks, under the mutex).
unsigned long passCount();
// The queue, front first (taken under the mutex).
std::vector<const VRegWrCtrl*> queued();
// Times the write thread was created.
int threadStarts();
}  // namespace regwr_test
