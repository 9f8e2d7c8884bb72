/*
 * Keeps the address and size of each recorded block in a pool entry, found by address through a
 * hash item in hash frame 1. insertHeapAddr and removeHeapAddr move an entry and an item between
 * the free chains and that frame, adjusting sysHeapUsedSize in step. Entry points that touch the
 * pools call ensurePools first, so recording works before init has set the marks. The bookkeeping
 * takes its storage from static pools, not from the heap it records.
 */
#include "core/heap/VSysHeapRecord.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "core/base/VMutex.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VMemCtrl.h"

int64_t VSysHeapRecord::sysHeapUsedSize = 0;
int64_t VSysHeapRecord::guiHeapMemHigh = VSysHeapRecord::kNoMark;
int64_t VSysHeapRecord::guiHeapMemNorm = VSysHeapRecord::kNoMark;

namespace {

// Pools live in static storage and are constructed on first use, never
// destroyed: blocks are still freed while static objects go away at exit.
VSysHeapRecord recordPool[VSysHeapRecord::kPoolSize];
alignas(VStaticHashItem) unsigned char itemStore[VSysHeapRecord::kPoolSize][sizeof(VStaticHashItem)];

// All guarded by mutex_sysheap.
bool poolsReady = false;
VSysHeapRecord* freeRecords = nullptr;
VStaticHashItem* freeItems = nullptr;  // chained through their data pointers
int recordsInUse = 0;
// Not lowered when such a block is freed, as an unknown address cannot be told from a stray one. A
// single miss therefore keeps allRecorded() false until a test reset.
int64_t unrecorded = 0;

std::atomic<VSysHeapRecord::LwMirrorFn> mirrorHook{nullptr};

VHashFrm* recordFrame() { return hashFrmArr[1]; }

void ensurePools() {
  if (poolsReady) return;
  VHashFrm::initHashArray();
  freeRecords = nullptr;
  freeItems = nullptr;
  // Counts down so that entry 0 ends up at the head of both chains.
  for (int i = VSysHeapRecord::kPoolSize - 1; i >= 0; --i) {
    recordPool[i].link = freeRecords;
    freeRecords = &recordPool[i];
    auto* it = ::new (itemStore[i]) VStaticHashItem();
    it->data = freeItems;
    freeItems = it;
  }
  recordsInUse = 0;
  poolsReady = true;
}

}  // namespace

void VSysHeapRecord::setLwMirrorHook(LwMirrorFn fn) { mirrorHook.store(fn, std::memory_order_release); }

void VSysHeapRecord::mirrorLw(int lw, int64_t value) {
  LwMirrorFn fn = mirrorHook.load(std::memory_order_acquire);
  if (fn == nullptr) return;
  fn(lw, static_cast<uint32_t>(std::clamp<int64_t>(value, 0, INT64_C(0xFFFFFFFF))));
}

void VSysHeapRecord::init() {
  // Read before the lock is taken, so heap users do not wait for file access.
  const VMemInf mi = GetMemInf();
  VMutexLock lock(mutex_sysheap);
  ensurePools();
  // Unreadable figures would give marks of 0, and a heap short for ever.
  if (mi.memTotal <= 0) return;
  // With memTotal 1000 and memFree 600 the high mark is min(500, 350) = 350 and the normal mark
  // 250.
  guiHeapMemHigh = std::min(mi.memTotal / 2, mi.memFree - mi.memTotal / 4);
  guiHeapMemNorm = mi.memTotal / 4;
  mirrorLw(kLwHeapHigh, guiHeapMemHigh);
}

int VSysHeapRecord::insertHeapAddr(void* block, size_t size) {
  ensurePools();
  if (freeRecords == nullptr || freeItems == nullptr) {
    // The block is not added to the total, so the answer describes the total without it.
    ++unrecorded;
    return sysHeapUsedSize <= guiHeapMemHigh ? 1 : 0;
  }
  VSysHeapRecord* r = freeRecords;
  freeRecords = r->link;
  VStaticHashItem* it = freeItems;
  // The next item must be taken out of data before data is pointed at the record below.
  freeItems = static_cast<VStaticHashItem*>(it->data);
  r->link = nullptr;
  r->addr = reinterpret_cast<uintptr_t>(block);
  r->size = size;
  it->data = r;
  recordFrame()->insItemAddr(block, it);
  ++recordsInUse;
  sysHeapUsedSize += static_cast<int64_t>(size);
  mirrorLw(kLwHeapUsed, sysHeapUsedSize);
  return sysHeapUsedSize <= guiHeapMemHigh ? 1 : 0;
}

int VSysHeapRecord::removeHeapAddr(void* block) {
  ensurePools();
  VHashItem* it = recordFrame()->lookUpAddr(block);
  if (it == nullptr) return 1;
  // The record has to be fetched before data is reused as the chain pointer.
  auto* r = static_cast<VSysHeapRecord*>(it->remove());
  // Uses the recorded size, so callers need not know it and the total drops by exactly what was
  // added.
  sysHeapUsedSize -= static_cast<int64_t>(r->size);
  r->link = freeRecords;
  freeRecords = r;
  it->data = freeItems;
  freeItems = static_cast<VStaticHashItem*>(it);
  --recordsInUse;
  mirrorLw(kLwHeapUsed, sysHeapUsedSize);
  return 1;
}

int64_t VSysHeapRecord::recordedSize(void* block) {
  ensurePools();
  VHashItem* it = recordFrame()->lookUpAddr(block);
  return it ? static_cast<int64_t>(static_cast<VSysHeapRecord*>(it->data)->size) : -1;
}

bool VSysHeapRecord::allRecorded() { return unrecorded == 0; }

void VSysHeapRecord::resetForTest() {
  VMutexLock lock(mutex_sysheap);
  if (poolsReady) {
    VListHead* lru = recordFrame()->lruList();
    while (!lru->isEmpty()) VHashItem::getLruItem(lru->next)->remove();
  }
  // The removed entries were not chained back; clearing this makes the next ensurePools rebuild
  // both chains in full.
  poolsReady = false;
  // Blocks whose records were dropped are still freed later; they count as
  // unrecorded so the debug check does not take them for strangers.
  unrecorded = recordsInUse;
  recordsInUse = 0;
  sysHeapUsedSize = 0;
  guiHeapMemHigh = guiHeapMemNorm = kNoMark;
  mirrorHook.store(nullptr, std::memory_order_release);
}

int VSysHeapRecord::recordCountForTest() {
  VMutexLock lock(mutex_sysheap);
  return recordsInUse;
}
