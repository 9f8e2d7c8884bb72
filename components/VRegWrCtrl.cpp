#include "components/VRegWrCtrl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "components/VCmpCodes.h"
#include "components/VCmpMessage.h"
#include "core/base/VMutex.h"
#include "core/base/VPassGate.h"
#include "core/base/VThread.h"
#include "core/link/VIpMapTable.h"
#include "core/services/VModeSetReg.h"

namespace {

constexpr uint32_t kPassMs = 20;
constexpr int kParkWaitMs = 5000;

// The queue head and its mutex outlive every static object: the write thread
// never ends and may still walk the queue while the process exits.
union HeadStore {
  VListHead head;
  HeadStore() : head() {}
  ~HeadStore() {}
};
union MutexStore {
  VMutex mutex;
  constexpr MutexStore() : mutex() {}
  ~MutexStore() {}
};
HeadStore headStore;
constinit MutexStore mutexStore;

// Pass control of the write thread (manual passes for tests). Never destroyed.
VPassGate& gate() {
  static VPassGate* const g = new VPassGate;
  return *g;
}

std::atomic<int> threadStarts{0};
unsigned long passes = 0;  // under MutexWrList

bool needsNet(const VRegAddr& a) { return !(a == VRegAddr::NullObj()) && a.useSocked(); }

// One pass over the queue: the order is taken under the mutex, each request
// is stepped with the mutex free, finished ones are unlinked and deleted
// under it. Only this thread unlinks and the main thread only links behind
// the head, so the links from the first entry on stay put while the mutex is
// free; requests linked meanwhile wait for the next pass.
void stepWriteQueue() {
  VListHead& head = VCmpMessage::RegWrHead;
  VListHead* first;
  {
    VMutexLock lk(VCmpMessage::MutexWrList);
    first = head.next;
  }
  for (VListHead* l = first; l != &head; l = l->next) {
    VRegWrCtrl* r = VRegWrCtrl::ofNode(l);
    if (r->exe()) r->finished = true;
  }
  VMutexLock lk(VCmpMessage::MutexWrList);
  for (VListHead* l = first; l != &head;) {
    VListHead* next = l->next;
    VRegWrCtrl* r = VRegWrCtrl::ofNode(l);
    if (r->finished) {
      l->unlink();
      delete r;
    }
    l = next;
  }
  ++passes;
}

}  // namespace

VListHead& VCmpMessage::RegWrHead = headStore.head;
VMutex& VCmpMessage::MutexWrList = mutexStore.mutex;

// --- VRegWrCtrl -----------------------------------------------------------------------

VRegWrCtrl::VRegWrCtrl(const void* owner, const VRegAddr& target, const int32_t* data, int n, int cmd, uint32_t flags,
                       const VRegAddr& notifyAddr, int32_t notifyValue)
    : cmd_(cmd), flags_(flags), owner_(owner), target_(target), notifyAddr_(notifyAddr), notifyValue_(notifyValue) {
  n = std::clamp(n, 0, kDataWords);
  if (data != nullptr && n > 0) std::memcpy(data_, data, static_cast<size_t>(n) * sizeof data_[0]);
}

VRegWrCtrl::~VRegWrCtrl() = default;

VRegWrCtrl* VRegWrCtrl::ofNode(VListHead* l) { return static_cast<VRegWrCtrl*>(static_cast<VRegWrLink*>(l)); }

bool VRegWrCtrl::isFinal(int s) {
  return s == vcmp::kAccError || s == vcmp::kAccDone || s == vcmp::kAccTransportFailure;
}

bool VRegWrCtrl::writesNothing() const { return itemCount_ == 1 && target_ == VRegAddr::NullObj(); }

int VRegWrCtrl::exchange(const VRegAddr& t, int cmd, const int32_t* data, int prev) {
  if (t == VRegAddr::NullObj()) return vcmp::kAccDone;
  const bool poll = prev == vcmp::kAccWritePending;
  switch (cmd) {
    case vcmp::kCmdWrite:
      // The access objects take getBytes() bytes of the data words.
      if (!poll && t.getBytes() > static_cast<int>(kDataWords * sizeof(int32_t))) return vcmp::kAccError;
      return poll ? VCmpMessage::sendCommDat(t, nullptr, vcmp::kCmdPollWrite, vcmp::kSlotWriter)
                  : VCmpMessage::sendCommDat(t, data, vcmp::kCmdWrite, vcmp::kSlotWriter);
    case vcmp::kCmdRmw: {
      VModeSetReg m;
      m.target = t;
      m.kind = data[0];
      m.step = data[1];
      m.limit = data[2];
      m.lowerBound = data[3];
      m.direction = data[4];
      return VCmpMessage::readChangeWriteCommDat(&m, poll ? vcmp::kCmdPollRmw : vcmp::kCmdRmw, vcmp::kSlotWriter);
    }
    default: return vcmp::kAccError;
  }
}

int VRegWrCtrl::doWrite() {
  wrStatus_ = exchange(target_, cmd_, data_, wrStatus_);
  return wrStatus_;
}

int VRegWrCtrl::doNotify() {
  // The value fills the first word of the data words; the rest are 0.
  const int32_t words[kDataWords] = {notifyValue_};
  notifyStatus_ = exchange(notifyAddr_, vcmp::kCmdWrite, words, notifyStatus_);
  return notifyStatus_;
}

int VRegWrCtrl::exe() {
  if ((flags_ & vcmp::kExNotify) == 0) return isFinal(doWrite()) ? 1 : 0;
  if (flags_ & vcmp::kExNotifyAfter) {
    if (notifyStatus_ == vcmp::kAccDone) {  // notification not started
      doWrite();
      if (wrStatus_ == vcmp::kAccWritePending) return 0;
      if (wrStatus_ != vcmp::kAccDone) return 1;  // failed: no notification
    }
    return isFinal(doNotify()) ? 1 : 0;
  }
  if (wrStatus_ == vcmp::kAccDone) {  // write not started
    if (doNotify() == vcmp::kAccWritePending) return 0;
  }
  return isFinal(doWrite()) ? 1 : 0;  // also after a failed notification
}

void VRegWrCtrl::add2(VListHead* head) { link()->insertAfter(head); }

int VRegWrCtrl::useSocked() const {
  if (cmd_ != 0 && needsNet(target_)) return 1;
  return (flags_ & vcmp::kExNotify) != 0 && needsNet(notifyAddr_) ? 1 : 0;
}

// --- VMultRegCtrl -------------------------------------------------------------------------

VMultRegCtrl::VMultRegCtrl(const void* owner, const VRegAddr* targets, const int32_t (*data)[kDataWords], int n,
                           const int* cmds, uint32_t flags, const VRegAddr& notifyAddr, int32_t notifyValue)
    : VRegWrCtrl(owner, targets != nullptr && n > 0 ? targets[0] : VRegAddr::NullObj(),
                 data != nullptr && n > 0 ? data[0] : nullptr, kDataWords, cmds != nullptr && n > 0 ? cmds[0] : 0,
                 flags, notifyAddr, notifyValue),
      count_(std::clamp(n, 1, kMaxItems)) {
  itemCount_ = count_;
  for (int i = 0; i < count_ && i < n; ++i) {
    if (targets != nullptr) targets_[i] = targets[i];
    if (data != nullptr) std::memcpy(itemData_[i], data[i], sizeof itemData_[i]);
    if (cmds != nullptr) cmds_[i] = cmds[i];
  }
  // Without items the one item writes nothing.
  if (n <= 0) targets_[0] = VRegAddr::NullObj();
}

int VMultRegCtrl::doWrite() {
  for (;;) {
    wrStatus_ = exchange(targets_[cur_], cmds_[cur_], itemData_[cur_], wrStatus_);
    if (!isFinal(wrStatus_) || cur_ + 1 >= count_) return wrStatus_;
    if ((flags_ & kStopOnFail) != 0 && wrStatus_ != vcmp::kAccDone) return wrStatus_;
    ++cur_;
    wrStatus_ = vcmp::kAccDone;  // the next item is not started
  }
}

int VMultRegCtrl::useSocked() const {
  for (int i = 0; i < count_; ++i) {
    if (cmds_[i] != 0 && needsNet(targets_[i])) return 1;
  }
  return VRegWrCtrl::useSocked();
}

// --- VCmpMessage: building and submitting ------------------------------------------------------

VRegWrCtrl* VCmpMessage::getWrRegInf(const VRegAddr& target, const int* data, int n, int cmd) {
  VRegAddr notify;
  const uint32_t flags = loadNotifyAddr(notify);
  return new VRegWrCtrl(this, target, data, n, cmd, flags, notify, getNotifyVal());
}

VRegWrCtrl* VCmpMessage::getWrRegInf(const VRegAddr* targets, const int (*data)[8], int n, int* cmds, int extraFlags) {
  VRegAddr notify;
  const uint32_t flags = loadNotifyAddr(notify) | static_cast<uint32_t>(extraFlags);
  return new VMultRegCtrl(this, targets, data, n, cmds, flags, notify, getNotifyVal());
}

int VCmpMessage::AddWrRegItem(VRegWrCtrl* req) {
  if (req == nullptr) return 0;
  if (req->writesNothing()) {
    delete req;
    return 1;
  }
  if (req->useSocked()) {
    {
      VMutexLock lk(MutexWrList);
      req->add2(&RegWrHead);
    }
    if (threadGroup[kThreadRegWrite] == 0 && createThread(&threadGroup[kThreadRegWrite], LoopWriteRegs, nullptr, 0)) {
      threadStarts.fetch_add(1, std::memory_order_relaxed);
    }
    return 1;
  }
  for (int i = 0; i < VRegWrCtrl::kSteps; ++i) {
    if (req->exe()) break;
  }
  delete req;
  return 1;
}

int VCmpMessage::IncludeWrRegItem(const void* owner) {
  VMutexLock lk(MutexWrList);
  for (VListHead* l = RegWrHead.next; l != &RegWrHead; l = l->next) {
    if (VRegWrCtrl::ofNode(l)->equal(owner)) return 1;
  }
  return 0;
}

void* VCmpMessage::LoopWriteRegs(void*) {
  for (;;) {
    const bool granted = gate().waitTurn();
    VIpMapTable::DetectConnect(vcmp::kSlotWriter);
    stepWriteQueue();
    gate().endPass(granted, kPassMs);
  }
  return nullptr;
}

// --- test hooks -------------------------------------------------------------------------------

namespace regwr_test {

void setManualPasses(bool on) { gate().setManual(on, threadGroup[kThreadRegWrite] != 0, kParkWaitMs); }

bool runPasses(int n, int timeoutMs) { return gate().run(n, timeoutMs); }

unsigned long passCount() {
  VMutexLock lk(VCmpMessage::MutexWrList);
  return passes;
}

std::vector<const VRegWrCtrl*> queued() {
  std::vector<const VRegWrCtrl*> out;
  VMutexLock lk(VCmpMessage::MutexWrList);
  for (VListHead* l = VCmpMessage::RegWrHead.next; l != &VCmpMessage::RegWrHead; l = l->next) {
    out.push_back(VRegWrCtrl::ofNode(l));
  }
  return out;
}

int threadStarts() { return ::threadStarts.load(std::memory_order_relaxed); }

}  // namespace regwr_test
