#include "core/heap/VCache.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/base/VMutex.h"
#include "core/heap/VMemCtrl.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PANEL_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(PANEL_HEAP_ASAN)
#define PANEL_HEAP_ASAN 1
#endif

#ifdef PANEL_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

using namespace heap_layout;

constinit VCache VCache::objCacheArr[kCacheCount] = {
    VCache(0),  VCache(1),  VCache(2),  VCache(3),  VCache(4),  VCache(5),  VCache(6),  VCache(7),
    VCache(8),  VCache(9),  VCache(10), VCache(11), VCache(12), VCache(13), VCache(14), VCache(15),
    VCache(16), VCache(17), VCache(18), VCache(19), VCache(20), VCache(21), VCache(22), VCache(23),
    VCache(24), VCache(25), VCache(26), VCache(27), VCache(28), VCache(29), VCache(30), VCache(31),
};

// Free slots a thread keeps for itself, per cache: objects linked through
// their first word, still allocated in their slabs. In debug builds a parked
// slot's header has its low bit set, so a second free is caught.
struct VThreadSlots {
  void* head[kCacheCount];
  int count[kCacheCount];
  // 0 until the thread's first free to a cache, then its park bound.
  int bound[kCacheCount];
  // Set by a refill, cleared when the parked slots overflow.
  bool refilled[kCacheCount];
  // Sum of bound * object size.
  size_t boundBytes;
  // The flush epoch this thread has seen: 0 before its first call, kGone
  // once its exit hook ran (every call then goes to the slabs). 32 bits: the
  // fast paths load the epoch on every call, and 32-bit ARM has no lock-free
  // 64-bit load; flushes come with memory shortage, far fewer than 2^32.
  uint32_t epoch;

  static constexpr uint32_t kGone = UINT32_MAX;

  void sync();
  // Returns the parked slots, or forgets them when their slabs were freed
  // since this thread last synced.
  void flushOrForget();
  void flushAll();
  void forget() {
    for (int i = 0; i < kCacheCount; ++i) {
      head[i] = nullptr;
      count[i] = 0;
    }
    resetBounds();
  }
  void resetBounds() {
    for (int i = 0; i < kCacheCount; ++i) {
      bound[i] = 0;
      refilled[i] = false;
    }
    boundBytes = 0;
  }
};

namespace {

// Initial-exec: the library is linked into programs only (never a loaded
// module), and the fast paths then reach their slots without a call.
[[gnu::tls_model("initial-exec")]] constinit thread_local VThreadSlots threadSlots{};

// Raised (under mutex_memalloc) to have every thread return its parked
// slots; a thread that last synced before dropEpoch forgets them instead,
// as their slabs are gone.
std::atomic<uint32_t> flushEpoch{1};
std::atomic<uint32_t> dropEpoch{1};

// The first bounds as a table, so the slow paths do not divide.
struct Bounds {
  int park[kCacheCount];
  constexpr Bounds() : park() {
    for (int i = 0; i < kCacheCount; ++i) park[i] = VCache::parkBound(i);
  }
};
constexpr Bounds kBounds;

struct CacheLock {
  explicit CacheLock(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
  ~CacheLock() { pthread_mutex_unlock(&m_); }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  pthread_mutex_t& m_;
};

// Slot headers stay poisoned under the address sanitizer; only the heap
// itself opens them, so an overrun or underrun of an object is reported.
void* readSlotHeader(char* slot) {
  void* v;
  HEAP_UNPOISON(slot, kSlotHeader);
  std::memcpy(&v, slot, sizeof v);
  HEAP_POISON(slot, kSlotHeader);
  return v;
}

void writeSlotHeader(char* slot, void* v) {
  HEAP_UNPOISON(slot, kSlotHeader);
  std::memcpy(slot, &v, sizeof v);
  HEAP_POISON(slot, kSlotHeader);
}

// The link of a parked object, in its (poisoned) first word.
void* readLink(void* obj) { return readSlotHeader(static_cast<char*>(obj)); }
void writeLink(void* obj, void* next) { writeSlotHeader(static_cast<char*>(obj), next); }

char* slotOf(void* obj) { return static_cast<char*>(obj) - kSlotHeader; }

constexpr uintptr_t kParkedBit = 1;
#ifndef NDEBUG
constexpr bool kTagParked = true;
#else
constexpr bool kTagParked = false;
#endif

void* parkedHeader(VSlab* s) { return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(s) | kParkedBit); }
VSlab* slabOfHeader(void* h) { return reinterpret_cast<VSlab*>(reinterpret_cast<uintptr_t>(h) & ~kParkedBit); }

[[noreturn]] void badFree(const void* obj, size_t size, const char* why) {
  std::fprintf(stderr, "VFreeSysHeap: block %p freed with size %zu: %s\n", obj, size, why);
  std::abort();
}

// Runs the thread's flush when it exits.
struct ExitHook {
  ExitHook() {}
  ~ExitHook() {
    threadSlots.flushOrForget();
    threadSlots.epoch = VThreadSlots::kGone;
  }
  ExitHook(const ExitHook&) = delete;
  ExitHook& operator=(const ExitHook&) = delete;
};

void registerExitHook() {
  thread_local ExitHook hook;
  (void)hook;
}

}  // namespace

void VThreadSlots::sync() {
  if (epoch == kGone) return;
  if (epoch == 0) registerExitHook();
  const uint32_t e = flushEpoch.load(std::memory_order_acquire);
  flushOrForget();
  epoch = e;
}

void VThreadSlots::flushOrForget() {
  if (epoch < dropEpoch.load(std::memory_order_acquire))
    forget();
  else
    flushAll();
}

void VThreadSlots::flushAll() {
  resetBounds();
  for (int i = 0; i < kCacheCount; ++i) {
    if (head[i] == nullptr) continue;
    void* chain = head[i];
    head[i] = nullptr;
    count[i] = 0;
    VCache::objCacheArr[i].returnChain(chain);
  }
}

void VCache::initCacheArr() {}

void* VCache::allocCacheObj(size_t size) {
  const int ci = cacheIndex(size);
  VThreadSlots& t = threadSlots;
  void* obj = t.head[ci];
  if (obj != nullptr && t.epoch == flushEpoch.load(std::memory_order_relaxed)) {
    t.head[ci] = readLink(obj);
    --t.count[ci];
    if constexpr (kTagParked) writeSlotHeader(slotOf(obj), slabOfHeader(readSlotHeader(slotOf(obj))));
    HEAP_UNPOISON(obj, size);
    return obj;
  }
  return allocMiss(size);
}

void* VCache::allocMiss(size_t size) { return objCacheArr[cacheIndex(size)].allocSlow(threadSlots, size); }

void VCache::freeMiss(void* obj, size_t size) { objCacheArr[cacheIndex(size)].freeSlow(threadSlots, obj); }

void VCache::freeCacheObj(void* obj, size_t size) {
  const int ci = cacheIndex(size);
#ifndef NDEBUG
  objCacheArr[ci].checkFree(obj, size);
#endif
  VThreadSlots& t = threadSlots;
  if (t.count[ci] < t.bound[ci] && t.epoch == flushEpoch.load(std::memory_order_relaxed)) {
    HEAP_POISON(obj, objCacheArr[ci].objSize_);
    if constexpr (kTagParked) writeSlotHeader(slotOf(obj), parkedHeader(slabOfHeader(readSlotHeader(slotOf(obj)))));
    writeLink(obj, t.head[ci]);
    t.head[ci] = obj;
    ++t.count[ci];
    return;
  }
  freeMiss(obj, size);
}

void* VCache::allocSlow(VThreadSlots& t, size_t size) {
  if (t.epoch != flushEpoch.load(std::memory_order_acquire)) t.sync();
  const bool gone = t.epoch == VThreadSlots::kGone;
  int taken = 0;
  void* obj;
  const int bound = t.bound[index_] != 0 ? t.bound[index_] : kBounds.park[index_];
  {
    CacheLock lock(lock_);
    obj = takeSlots(gone ? 1 : bound / 2, taken);
  }
  if (obj == nullptr) return nullptr;
  if (!gone) t.refilled[index_] = true;
  if (taken > 1) {
    t.head[index_] = readLink(obj);
    t.count[index_] = taken - 1;
  }
  HEAP_UNPOISON(obj, size);
  return obj;
}

void VCache::freeSlow(VThreadSlots& t, void* obj) {
  if (t.epoch != flushEpoch.load(std::memory_order_acquire)) t.sync();
  HEAP_POISON(obj, objSize_);
  if (t.epoch == VThreadSlots::kGone) {
    CacheLock lock(lock_);
    returnSlot(obj);
    return;
  }
  int& bound = t.bound[index_];
  if (bound == 0) {
    bound = kBounds.park[index_];
    t.boundBytes += static_cast<size_t>(bound) * objSize_;
  }
  if (t.count[index_] >= bound) {
    const int grown = bound < kMaxParkSlots / 2 ? 2 * bound : kMaxParkSlots;
    const size_t more = static_cast<size_t>(grown - bound) * objSize_;
    if (t.refilled[index_] && grown > bound && t.boundBytes + more <= kMaxParkBytes) {
      // The thread reuses what it parks: room for up to twice as many.
      bound = grown;
      t.boundBytes += more;
    } else {
      // Keep the newest half, return the rest.
      const int keep = bound / 2;
      void* last = t.head[index_];
      for (int i = 1; i < keep; ++i) last = readLink(last);
      void* rest = readLink(last);
      writeLink(last, nullptr);
      t.count[index_] = keep;
      returnChain(rest);
    }
    t.refilled[index_] = false;
  }
  if constexpr (kTagParked) writeSlotHeader(slotOf(obj), parkedHeader(slabOfHeader(readSlotHeader(slotOf(obj)))));
  writeLink(obj, t.head[index_]);
  t.head[index_] = obj;
  ++t.count[index_];
}

void VCache::unlink(VSlab*& head, VSlab*& tail, VSlab* s) {
  (s->prev ? s->prev->next : head) = s->next;
  (s->next ? s->next->prev : tail) = s->prev;
  s->prev = s->next = nullptr;
}

void VCache::pushFront(VSlab*& head, VSlab*& tail, VSlab* s) {
  s->prev = nullptr;
  s->next = head;
  (head ? head->prev : tail) = s;
  head = s;
}

void VCache::pushBack(VSlab*& head, VSlab*& tail, VSlab* s) {
  s->next = nullptr;
  s->prev = tail;
  (tail ? tail->next : head) = s;
  tail = s;
}

VSlab* VCache::newSlab() {
  // Above 512 bytes, so the slab is a recorded large block.
  char* base = static_cast<char*>(VMallocSysHeap(slabSize_));
  if (base == nullptr) return nullptr;
  if (reinterpret_cast<uintptr_t>(base) % kHeapAlign != 0) {
    // The C heap aligns to max_align_t; a slab that does not would misplace
    // every object.
    VFreeSysHeap(base, slabSize_);
    return nullptr;
  }
  auto* s = reinterpret_cast<VSlab*>(base);
  s->prev = s->next = nullptr;
  s->inUse = 0;
  s->cacheIndex = static_cast<uint16_t>(index_);
  HEAP_POISON(base + kSlabHeader, slabSize_ - kSlabHeader);
  char* slot = base + kFirstSlot;
  s->freeHead = slot;
  for (size_t i = 0; i + 1 < perSlab_; ++i, slot += slotSize_) writeSlotHeader(slot, slot + slotSize_);
  writeSlotHeader(slot, nullptr);
  pushFront(partialHead_, partialTail_, s);
  return s;
}

void VCache::releaseSlab(VSlab* s) {
  HEAP_UNPOISON(s, slabSize_);
  VFreeSysHeap(s, slabSize_);
}

void* VCache::takeSlots(int n, int& taken) {
  // One slab only, so a refill adds at most the slab one block would.
  VSlab* s = partialHead_;
  if (s == nullptr && (s = newSlab()) == nullptr) return nullptr;
  void* first = nullptr;
  void* prev = nullptr;
  taken = 0;
  while (taken < n && s->freeHead != nullptr) {
    char* slot = static_cast<char*>(s->freeHead);
    s->freeHead = readSlotHeader(slot);
    // The first is handed out, the others are parked.
    writeSlotHeader(slot, kTagParked && taken > 0 ? parkedHeader(s) : s);
    void* obj = slot + kSlotHeader;
    if (prev != nullptr)
      writeLink(prev, obj);
    else
      first = obj;
    prev = obj;
    ++taken;
  }
  writeLink(prev, nullptr);
  s->inUse = static_cast<uint16_t>(s->inUse + taken);
  if (s->freeHead == nullptr) {
    unlink(partialHead_, partialTail_, s);
    pushFront(fullHead_, fullTail_, s);
  }
  return first;
}

void VCache::returnSlot(void* obj) {
  char* slot = slotOf(obj);
  VSlab* s = slabOfHeader(readSlotHeader(slot));
#ifndef NDEBUG
  if (s->inUse == 0) badFree(obj, objSize_, "not an allocated small block (freed twice?)");
#endif
  const bool wasFull = s->freeHead == nullptr;
  writeSlotHeader(slot, s->freeHead);
  s->freeHead = slot;
  if (wasFull) {
    unlink(fullHead_, fullTail_, s);
    pushBack(partialHead_, partialTail_, s);
  }
  if (--s->inUse == 0 && !(partialHead_ == s && partialTail_ == s)) {
    // Keep the last slab so an allocate-free cycle at a slab boundary does
    // not reach the C heap each time.
    unlink(partialHead_, partialTail_, s);
    releaseSlab(s);
  }
}

void VCache::returnChain(void* head) {
  CacheLock lock(lock_);
  while (head != nullptr) {
    void* next = readLink(head);
    returnSlot(head);
    head = next;
  }
}

void VCache::checkFree(void* obj, size_t size) const {
#ifdef PANEL_HEAP_ASAN
  if (__asan_address_is_poisoned(obj)) badFree(obj, size, "not an allocated block (freed twice?)");
#endif
  void* header = readSlotHeader(slotOf(obj));
  if ((reinterpret_cast<uintptr_t>(header) & kParkedBit) != 0)
    badFree(obj, size, "a free block parked in a thread cache (freed twice?)");
  auto* slab = static_cast<char*>(header);
  const uintptr_t off = reinterpret_cast<uintptr_t>(obj) - reinterpret_cast<uintptr_t>(slab);
  // A free slot's header links to another slot, never at a slot offset
  // (kFirstSlot is not a multiple of the alignment), so this also catches a
  // second free outside the sanitizer.
  if (slab == nullptr || off < kFirstSlot + kSlotHeader || off >= slabSizeArr[7])
    badFree(obj, size, "not an allocated small block (freed twice?)");
  const auto* s = reinterpret_cast<const VSlab*>(slab);
  if (s->cacheIndex != index_) {
    std::fprintf(stderr, "VFreeSysHeap: the block belongs to the cache of %zu-byte objects\n",
                 heap_layout::objSize(s->cacheIndex < kCacheCount ? s->cacheIndex : 0));
    badFree(obj, size, "size does not match the block's cache");
  }
  // The slab's count is checked when the slot goes back to it, under the lock.
  if ((off - kFirstSlot - kSlotHeader) % slotSize_ != 0 || off >= slabSize_)
    badFree(obj, size, "not an allocated small block (freed twice?)");
}

void VCache::flushThreadSlots() {
  VThreadSlots& t = threadSlots;
  if (t.epoch != VThreadSlots::kGone) t.flushOrForget();
}

void VCache::requestFlushAll() {
  VMutexLock lock(mutex_memalloc);
  flushEpoch.store(flushEpoch.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

int VCache::parkBoundForTest(int cache) {
  if (cache < 0 || cache >= kCacheCount) return 0;
  const int b = threadSlots.bound[cache];
  return b != 0 ? b : kBounds.park[cache];
}

int VCache::slabCountForTest(int cache) {
  if (cache < 0 || cache >= kCacheCount) return 0;
  flushThreadSlots();
  VCache& c = objCacheArr[cache];
  CacheLock lock(c.lock_);
  int n = 0;
  for (VSlab* s = c.partialHead_; s; s = s->next) ++n;
  for (VSlab* s = c.fullHead_; s; s = s->next) ++n;
  return n;
}

void VCache::releaseAllForTest() {
  VMutexLock epochLock(mutex_memalloc);
  for (VCache& c : objCacheArr) {
    CacheLock lock(c.lock_);
    for (VSlab** list : {&c.partialHead_, &c.fullHead_}) {
      while (VSlab* s = *list) {
        *list = s->next;
        c.releaseSlab(s);
      }
    }
    c.partialTail_ = c.fullTail_ = nullptr;
  }
  threadSlots.forget();
  const uint32_t e = flushEpoch.load(std::memory_order_relaxed) + 1;
  dropEpoch.store(e, std::memory_order_release);
  flushEpoch.store(e, std::memory_order_release);
}
