/*
 * Routes requests by size: 1..512 bytes go to the slab caches, larger ones to the C heap with an
 * entry in VSysHeapRecord. VFreeSysHeap picks its path from the size alone, so a small block from
 * VMallocSysHeap2 must go back through VFreeSysHeap2. The checks compare the recorded total with
 * the marks under mutex_sysheap, and CheckMem and CanAllocNow also weigh the figures of
 * "/proc/meminfo". The reapers and the refusal hook are atomics, read without that lock.
 */
#include "core/heap/VMemCtrl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/PanelPath.h"
#include "core/base/VMutex.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/heap/VCache.h"
#include "core/heap/VSysHeapRecord.h"

namespace {

constexpr int kCodeSystemError = 0;
constexpr int kCodeMemoryShortage = 9;

std::atomic<HeapReaper> reapers[kHeapReaperSlots];
std::atomic<VHeapTest::RefuseFn> refuseHook{nullptr};

// The test hook's refusal, taken as a failed malloc.
bool refused(size_t size) {
  // Loaded once, so a hook cleared by another thread between the null test and the call cannot
  // lead to a call through null.
  const VHeapTest::RefuseFn fn = refuseHook.load(std::memory_order_acquire);
  if (fn == nullptr || !fn(size)) return false;
  VPLCErrInfo::trigErrorInfo(kCodeSystemError);
  return true;
}

#ifndef NDEBUG
[[noreturn]] void badLargeFree(const void* block, size_t size, const char* why) {
  std::fprintf(stderr, "VFreeSysHeap: block %p freed with size %zu: %s\n", block, size, why);
  std::abort();
}
#endif

void* largeAlloc(size_t size) {
  // The C heap is thread-safe; only the records need the lock. A block is
  // recorded after malloc and unrecorded before free, so an address reused
  // by another thread never meets a stale record.
  void* p = std::malloc(size);
  if (p == nullptr) {
    VPLCErrInfo::trigErrorInfo(kCodeSystemError);
    return nullptr;
  }
  VMutexLock lock(mutex_sysheap);
  // The result is dropped: a total over the high mark does not fail the allocation, it only shows
  // up in the later checks.
  VSysHeapRecord::insertHeapAddr(p, size);
  return p;
}

// checkSize < 0: the caller does not know the size.
void largeFree(void* block, int64_t checkSize) {
  {
    VMutexLock lock(mutex_sysheap);
#ifndef NDEBUG
    const int64_t recorded = VSysHeapRecord::recordedSize(block);
    // A missing record proves a bad pointer only while no block has gone unrecorded; after a pool
    // has run dry it may be a genuine block.
    if (recorded < 0 && VSysHeapRecord::allRecorded())
      badLargeFree(block, static_cast<size_t>(checkSize < 0 ? 0 : checkSize), "not a heap block");
    if (recorded >= 0 && checkSize >= 0 && recorded != checkSize) {
      std::fprintf(stderr, "VFreeSysHeap: the block was recorded with size %lld\n", static_cast<long long>(recorded));
      badLargeFree(block, static_cast<size_t>(checkSize), "size does not match the record");
    }
#else
    (void)checkSize;
#endif
    VSysHeapRecord::removeHeapAddr(block);
  }
  std::free(block);
}

// Compares before multiplying, because signed overflow is undefined.
int64_t saturatingKbToBytes(int64_t kb) { return kb > INT64_MAX / 1024 ? INT64_MAX : kb * 1024; }

// The end of line stops the scan too: its zero byte differs from the next character of word.
bool startsWith(const char* line, const char* word) {
  while (*word)
    if (*line++ != *word++) return false;
  return true;
}

// 3/5 of v without overflow.
int64_t threeFifths(int64_t v) { return v / 5 * 3 + v % 5 * 3 / 5; }

// VMallocSysHeap past its small-block path: size 0, a test refusal, a large block.
[[gnu::noinline]] void* allocOther(size_t size) {
  // Size 0 is tested first, so it gives null without asking the hook or raising a status code.
  if (size == 0 || refused(size)) return nullptr;
  // Small sizes get here only when VMallocSysHeap saw a refusal hook set.
  if (size <= heap_layout::kMaxCacheObj) return VCache::allocCacheObj(size);
  return largeAlloc(size);
}

[[gnu::noinline]] void freeOther(void* block, size_t size) {
  if (block == nullptr) return;
  if (size == 0) {
#ifndef NDEBUG
    badLargeFree(block, size, "a block of size 0 was never handed out");
#else
    return;
#endif
  }
  // Clamped because a plain cast could turn negative, which largeFree takes as "size unknown".
  largeFree(block, size > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size));
}

}  // namespace

// Size 0 wraps to the largest size_t in size - 1, so a single compare turns away both 0 and
// anything over 512: 512 gives 511 and passes, 513 gives 512 and does not.
void* VMallocSysHeap(size_t size) {
  // 1..512 bytes go straight to the caches while no refusal hook is set.
  if (size - 1 < heap_layout::kMaxCacheObj && refuseHook.load(std::memory_order_acquire) == nullptr)
    return VCache::allocCacheObj(size);
  return allocOther(size);
}

void VFreeSysHeap(void* block, size_t size) {
  if (block != nullptr && size - 1 < heap_layout::kMaxCacheObj) {
    VCache::freeCacheObj(block, size);
    return;
  }
  freeOther(block, size);
}

void* VMallocSysHeap2(size_t size) { return refused(size) ? nullptr : largeAlloc(size); }

void VFreeSysHeap2(void* block) {
  if (block != nullptr) largeFree(block, -1);
}

bool isHeapMemShort() {
  VMutexLock lock(mutex_sysheap);
  return VSysHeapRecord::sysHeapUsedSize > VSysHeapRecord::guiHeapMemHigh;
}

bool isHeapMemNorm() {
  VMutexLock lock(mutex_sysheap);
  return VSysHeapRecord::sysHeapUsedSize < VSysHeapRecord::guiHeapMemNorm;
}

int64_t AtoiNext(const char* text) {
  if (text == nullptr) return 0;
  while (*text && (*text < '0' || *text > '9')) ++text;
  int64_t v = 0;
  for (int digits = 0; *text >= '0' && *text <= '9'; ++text) {
    if (digits++ >= 63) continue;  // the rest of the run is not kept
    const int d = *text - '0';
    // Tests v * 10 + d against INT64_MAX without computing it. With v = 922337203685477580, d = 7
    // gives exactly INT64_MAX, while d = 8 saturates.
    v = v > (INT64_MAX - d) / 10 ? INT64_MAX : v * 10 + d;
  }
  return v;
}

VMemInf GetMemInf() {
  VMemInf mi{0, 0};
  const std::string path = board::sysPath("/proc/meminfo");
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return mi;
  // The two figures are on the first lines; a longer file is cut.
  char buf[8192];
  // One byte stays free for the terminator that the line scan below relies on.
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  for (const char* line = buf; *line;) {
    // 9 and 8 are the label lengths; AtoiNext skips the padding before the number.
    if (startsWith(line, "MemTotal:")) mi.memTotal = saturatingKbToBytes(AtoiNext(line + 9));
    if (startsWith(line, "MemFree:")) mi.memFree = saturatingKbToBytes(AtoiNext(line + 8));
    while (*line && *line != '\n') ++line;
    if (*line) ++line;
  }
  return mi;
}

int64_t GetFreeMem() { return GetMemInf().memFree; }

int CanAllocNow(size_t n) {
  const VMemInf mi = GetMemInf();
  // Without figures only the high mark decides.
  if (mi.memTotal > 0 && mi.memFree <= mi.memTotal / 8) return 0;
  const int64_t want = n > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
  VMutexLock lock(mutex_sysheap);
  // Subtracting keeps used + want from overflowing. With a mark of 100 and 90 used, 10 more bytes
  // pass and 11 do not; a total already over the mark gives a negative difference and so 0.
  return VSysHeapRecord::guiHeapMemHigh - VSysHeapRecord::sysHeapUsedSize >= want ? 1 : 0;
}

bool RegisterHeapReaper(int slot, HeapReaper fn) {
  if (slot < 0 || slot >= kHeapReaperSlots) return false;
  reapers[slot].store(fn, std::memory_order_release);
  return true;
}

int ReapMemorys() {
  for (auto& slot : reapers) {
    HeapReaper fn = slot.load(std::memory_order_acquire);
    // The first reaper to report success ends the round, so later slots keep their entries. No
    // lock is held here, as isHeapMemNorm takes mutex_sysheap itself.
    if (fn != nullptr && fn() != 0) return 1;
  }
  return 0;
}

int CheckMem() {
  int64_t used = 0;
  // Besides answering, it leaves the total it read in used, for the 3/5 test further down.
  auto shortNow = [&used] {
    VMutexLock lock(mutex_sysheap);
    used = VSysHeapRecord::sysHeapUsedSize;
    return used > VSysHeapRecord::guiHeapMemHigh;
  };
  if (shortNow()) {
    // Parked small-block slots hold their slabs: this thread returns its own
    // now, the others at their next small-block call.
    VCache::flushThreadSlots();
    VCache::requestFlushAll();
    ReapMemorys();
  }
  // Measured again, since the flush and the reapers may have brought the total down.
  const bool stillShort = shortNow();
  const VMemInf mi = GetMemInf();
  // Being over the high mark is not enough: free memory must also be below one frame, or the heap
  // above 3/5 of all memory. With a memTotal of 1000 that means more than 600 used.
  if (stillShort && (mi.memFree < static_cast<int64_t>(system_info.frameSize) || threeFifths(mi.memTotal) < used)) {
    VPLCErrInfo::trigErrorInfo(kCodeMemoryShortage);
    return 0;
  }
  // Also reached with the total still over the mark while the system has memory to spare, so the
  // shortage code is cleared then too.
  VSysHeapRecord::mirrorLw(VSysHeapRecord::kLwMemFree, mi.memFree);
  VPLCErrInfo::clearErrorInfo(kCodeMemoryShortage);
  return 1;
}

// Slabs are recorded blocks, so they are released before the records are dropped.
void VHeapTest::reset() {
  VCache::releaseAllForTest();
  VSysHeapRecord::resetForTest();
  for (auto& slot : reapers) slot.store(nullptr, std::memory_order_release);
  refuseHook.store(nullptr, std::memory_order_release);
}

void VHeapTest::setRefuseHook(RefuseFn fn) { refuseHook.store(fn, std::memory_order_release); }

int VHeapTest::slabCount(int cache) { return VCache::slabCountForTest(cache); }
