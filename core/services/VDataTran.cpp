/*
 * Sends buffered register values and copies values between register addresses, using two worker
 * threads that each drain their own ring. VDataTranReg::init binds a target to a buffer shared by
 * key through a hash table; putData stores a value there, and sendTranDataRequest queues the send
 * that the first worker carries out. VDataTranParam has no shared buffer: its exe reads the source
 * and writes the target, directly or on the second worker when an address uses a socket. A
 * buffer's use count includes one for the table, so the heap reaper frees only buffers that nobody
 * else holds. initDataTran has to run before buffers are bound, since init fails without the
 * table.
 */
#include "core/services/VDataTran.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "core/base/VBytes.h"
#include "core/base/VPassGate.h"
#include "core/base/VThread.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VMemCtrl.h"
#include "core/link/VIpMapTable.h"
#include "core/regs/VComObj.h"

VDataTranRing<VDataTranReg> datatranList;
VDataTranRing<VDataTranParam> datatranExList;

namespace {

constexpr int kFrame = 4;
constexpr int kSlotTransfer = VIpMapTable::kSlotTransfer;
constexpr int kSlotCopy = 6;
constexpr uint32_t kIdleMs = 1;
constexpr int kParkWaitMs = 5000;

static_assert(kSlotCopy < build_const::kLinkSlots);

// Pass control of one worker (tests) and its start count.
struct PassGate : VPassGate {
  std::atomic<int> starts{0};
};
// The array is never deleted, so worker loops can still use their gates while static objects are
// destroyed at exit.
PassGate& gate(int w) {
  static PassGate* const g = new PassGate[2];
  return g[w];
}
ThreadSlot slotOf(datatran_test::Worker w) {
  return w == datatran_test::kTran ? kThreadDataTransfer : kThreadDataTransferEx;
}

size_t allocBytes(int dataBytes) { return sizeof(VDataTranBuf) + static_cast<size_t>(dataBytes); }

// The size is read before the destructor runs, because VFreeSysHeap needs the allocated length and
// the header that holds it is gone afterwards.
void freeBuf(VDataTranBuf* b) {
  const size_t n = allocBytes(b->dataBytes());
  b->~VDataTranBuf();
  VFreeSysHeap(b, n);
}

// One timer transfer: the value is copied under the buffer's lock once the
// entry has left the ring, so a value stored before a refused request is the
// one sent. The use count is the last access to the buffer.
void runTransfer(const VDataTranReg& e) {
  VDataTranBuf* const b = e.buf;
  // Lowered before the copy: a request that now reads 0 queues a new entry, so a value stored too
  // late for this copy still goes out.
  b->queued.fetch_sub(1, std::memory_order_acq_rel);
  const int n = b->dataBytes();
  auto* value = n > 0 ? static_cast<unsigned char*>(VMallocSysHeap2(static_cast<size_t>(n))) : nullptr;
  if (value != nullptr) {
    {
      VMutexLock lk(b->dataLock);
      std::memcpy(value, b->data(), static_cast<size_t>(n));
    }
    VComObj::sendDataDividePacks(e.target, value, kSlotTransfer);  // result not checked
    VFreeSysHeap2(value);
  }
  b->useCount.fetch_sub(1, std::memory_order_acq_rel);
}

// The test of id and the thread start are separate steps without a lock, so requests for one
// worker must come from a single thread.
void startOnce(datatran_test::Worker w, void* (*fn)(void*)) {
  unsigned long& id = threadGroup[slotOf(w)];
  if (id != 0) return;
  if (createThread(&id, fn, nullptr, 0)) gate(w).starts.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// --- VDataTranReg ---------------------------------------------------------------------------

int VDataTranReg::init(VHmiFile::Cursor& c, int key) {
  unsigned char raw[sizeof(VRegAddr)];
  // A short read drops the old binding too, so a failed load never leaves the previous buffer
  // attached.
  if (!c.read(raw, sizeof raw)) {
    release();
    return 0;
  }
  return init(VRegAddr::load(raw), key);
}

// The first init for a key fixes the buffer size. If it was made for 4 bytes, a later 8-byte
// target on that key returns 0 and stays unbound, while a 2-byte target shares it.
int VDataTranReg::init(const VRegAddr& addr, int key) {
  release();
  target = addr;
  VDataTranBuf* b = lookupDataTranBufHashTab(static_cast<unsigned int>(key));
  // The thread sends the target's bytes out of a copy of the buffer.
  if (b != nullptr && b->dataBytes() < addr.getBytes()) return 0;
  if (b == nullptr) {
    if (hashFrmArr[kFrame] == nullptr) return 0;
    const int bytes = addr.getBytes() > 0 ? addr.getBytes() : 0;
    void* mem = VMallocSysHeap(allocBytes(bytes));
    if (mem == nullptr) return 0;
    // The count starts at 1 for the table and the binding below makes it 2; it falls back to 1
    // when the last user releases, which is what the reaper looks for.
    b = ::new (mem) VDataTranBuf{{1}, static_cast<uint32_t>(bytes) + VDataTranBuf::kHeaderBytes, {0}, {}};
    std::memset(b->data(), 0, static_cast<size_t>(bytes));
    if (hashFrmArr[kFrame]->insItem(static_cast<unsigned int>(key), b) == nullptr) {
      freeBuf(b);
      return 0;
    }
  }
  b->useCount.fetch_add(1, std::memory_order_acq_rel);
  buf = b;
  return 1;
}

void VDataTranReg::release() {
  if (buf != nullptr) buf->useCount.fetch_sub(1, std::memory_order_acq_rel);
  buf = nullptr;
}

// Copies at most the buffer's size and returns the bytes stored: 8 bytes offered to a 4-byte
// buffer store 4.
int VDataTranReg::putData(const void* src, int n) const {
  if (buf == nullptr || src == nullptr || n <= 0) return 0;
  const int k = n < buf->dataBytes() ? n : buf->dataBytes();
  VMutexLock lk(buf->dataLock);
  std::memcpy(buf->data(), src, static_cast<size_t>(k));
  return k;
}

int VDataTranReg::getData(void* out, int n) const {
  if (buf == nullptr || out == nullptr || n <= 0) return 0;
  const int k = n < buf->dataBytes() ? n : buf->dataBytes();
  VMutexLock lk(buf->dataLock);
  std::memcpy(out, buf->data(), static_cast<size_t>(k));
  return k;
}

VDataTranBuf* VDataTranReg::lookupDataTranBufHashTab(unsigned int key) {
  if (hashFrmArr[kFrame] == nullptr) return nullptr;
  VHashItem* item = hashFrmArr[kFrame]->lookUp(key);
  return item != nullptr ? static_cast<VDataTranBuf*>(item->data) : nullptr;
}

// Returns 0 only when the ring is full; an unbound object or a request already waiting counts as
// accepted.
int VDataTranReg::sendTranDataRequest() const {
  VDataTranBuf* const b = buf;
  if (b == nullptr) return 1;
  // An entry still in the ring has not copied the value yet: it sends the newest.
  if (b->queued.load(std::memory_order_acquire) != 0 &&
      datatranList.anyQueued([&](const VDataTranReg& e) { return e.buf == b && e.target == target; })) {
    return 1;
  }
  // Both counts rise before the push because the worker may take the entry at once and lower them.
  // Raised later, they could wrap below 0, or the buffer could be reaped while still queued.
  b->useCount.fetch_add(1, std::memory_order_acq_rel);
  b->queued.fetch_add(1, std::memory_order_acq_rel);
  if (!datatranList.push(*this)) {
    b->queued.fetch_sub(1, std::memory_order_acq_rel);
    b->useCount.fetch_sub(1, std::memory_order_acq_rel);
    return 0;
  }
  startOnce(datatran_test::kTran, datatranThreadFunc);
  return 1;
}

int VDataTranReg::reapDataTranBuf() {
  VHashFrm* const frm = hashFrmArr[kFrame];
  if (frm == nullptr) return 0;
  VListHead* const lru = frm->lruList();
  for (VListHead* l = lru->next; l != lru;) {
    // The successor is saved first, as the item may be removed and its buffer freed below.
    VListHead* const next = l->next;
    VHashItem* const item = VHashItem::getLruItem(l);
    auto* b = static_cast<VDataTranBuf*>(item->data);
    if (b != nullptr && b->useCount.load(std::memory_order_acquire) == 1) {
      frm->rmItem(item);
      freeBuf(b);
      // Stops as soon as the heap is back to normal; 0 at the end means it was not, even if some
      // buffers were freed.
      if (isHeapMemNorm()) return 1;
    }
    l = next;
  }
  return 0;
}

void* datatranThreadFunc(void*) {
  PassGate& g = gate(datatran_test::kTran);
  for (;;) {
    const bool granted = g.waitTurn();
    VDataTranReg e;
    while (datatranList.peek(&e)) {
      datatranList.pop();
      runTransfer(e);
    }
    VIpMapTable::DetectConnect(kSlotTransfer);
    g.endPass(granted, kIdleMs);
  }
  return nullptr;
}

// --- VDataTranParam -----------------------------------------------------------------------

bool VDataTranParam::useSocked() const {
  const bool notifies = (flags & kNotify) != 0 && notifyAddr.getBytes() > 0;
  return source.useSocked() || target.useSocked() || (notifies && notifyAddr.useSocked());
}

// The notification goes out only when timing matches the kNotifyAfter bit in flags: timing 0 needs
// it clear, kNotifyAfter needs it set. Addresses of 1 to 4 bytes are accepted, matching the 4-byte
// value; 0x1234 is laid out as 34 12 00 00.
int VDataTranParam::doNotify(unsigned int timing) const {
  if ((flags & kNotify) == 0 || ((timing ^ flags) & kNotifyAfter) != 0) return 0;
  const int n = notifyAddr.getBytes();
  if (n <= 0 || n > 4) return 0;
  unsigned char value[4];
  vbytes::storeU32Le(value, notifyValue);
  return VComObj::finishSendPackData(notifyAddr, value, kSlotCopy);
}

// A target wider than the source is refused, as the send would read past data. The early
// notification is sent even if the copy then fails, the late one only after both transfers
// succeed.
int VDataTranParam::exe() const {
  const int n = source.getBytes();
  if (target.getBytes() > n) return 0;
  doNotify(0);
  if (n <= 0) return 0;
  void* data = VMallocSysHeap2(static_cast<size_t>(n));
  if (data == nullptr) return 0;
  int done = 0;
  if (VComObj::recvDataDividePacks(source, data, kSlotCopy) == 1 &&
      VComObj::sendDataDividePacks(target, data, kSlotCopy) == 1) {
    done = 1;
    doNotify(kNotifyAfter);
  }
  VFreeSysHeap2(data);
  return done;
}

// A direct copy returns 1 whatever exe reports. On the queued path 0 means a duplicate or a full
// ring.
int VDataTranParam::sendTranDataRequest() const {
  if (target.getBytes() > source.getBytes()) return 0;
  if (!useSocked()) {
    exe();
    return 1;
  }
  if (datatranExList.anyQueued([&](const VDataTranParam& e) { return e == *this; })) return 0;
  startOnce(datatran_test::kCopy, datatranThreadExFunc);
  return datatranExList.push(*this);
}

void* datatranThreadExFunc(void*) {
  PassGate& g = gate(datatran_test::kCopy);
  for (;;) {
    const bool granted = g.waitTurn();
    VDataTranParam e;
    // Released after the copy: a request equal to the running one is dropped.
    while (datatranExList.peek(&e)) {
      e.exe();
      datatranExList.pop();
    }
    VIpMapTable::DetectConnect(kSlotCopy);
    g.endPass(granted, kIdleMs);
  }
  return nullptr;
}

void initDataTran() {
  VHashFrm::initHashArray();
  RegisterHeapReaper(kReapDataTran, &VDataTranReg::reapDataTranBuf);
}

// --- test hooks ----------------------------------------------------------------------------

namespace datatran_test {

void setManualPasses(bool on) {
  for (Worker w : {kTran, kCopy}) gate(w).setManual(on, threadGroup[slotOf(w)] != 0, kParkWaitMs);
}

// Without a started worker no pass could ever be taken, so this fails at once instead of waiting
// for the timeout.
bool runPasses(Worker w, int n, int timeoutMs) {
  if (threadGroup[slotOf(w)] == 0) return false;
  return gate(w).run(n, timeoutMs);
}

int threadStarts(Worker w) { return gate(w).starts.load(std::memory_order_relaxed); }

}  // namespace datatran_test
