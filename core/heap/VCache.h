// Slab caches of the runtime heap: 32 caches of 16..512-byte objects, each
// with its own lock, and in front of them a cache of free slots per thread.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "core/heap/VHeapLayout.h"

// Header at the start of every slab, padded to heap_layout::kSlabHeader.
struct VSlab {
  VSlab* prev;
  VSlab* next;
  uint16_t inUse;       // allocated objects, those parked in a thread cache included
  uint16_t cacheIndex;  // owning cache, checked on free in debug builds
  void* freeHead;       // first free slot, null when full
};
static_assert(sizeof(VSlab) <= heap_layout::kSlabHeader);

struct VThreadSlots;

class VCache {
 public:
  // Built at compile time, so the heap works before the start-up sequence
  // reaches initCacheArr (static constructors of other files allocate).
  static VCache objCacheArr[heap_layout::kCacheCount];

  // Start-up hook; the caches need no work to be ready.
  static void initCacheArr();

  // 1 <= size <= 512. Served from the calling thread's parked slots; a
  // refill, or a free beyond the thread's bound, takes the cache's lock (a new
  // or released slab takes mutex_sysheap inside it). A parked slot stays
  // allocated in its slab, so the slab stays counted in the heap's total.
  static void* allocCacheObj(size_t size);
  // obj came from allocCacheObj(size) with the same size, on any thread.
  static void freeCacheObj(void* obj, size_t size);

  // Returns the calling thread's parked slots to their slabs (thread exit
  // does this too).
  static void flushThreadSlots();
  // Every other thread returns its parked slots at its next small-block call.
  static void requestFlushAll();

  // Slots a thread first keeps parked for a cache: about 4 KiB, 8 to 128.
  static constexpr int parkBound(int cache) {
    const size_t n = 4096 / heap_layout::objSize(cache);
    return n < 8 ? 8 : n > 128 ? 128 : static_cast<int>(n);
  }
  // A thread that overflows its parked slots after taking a refill since the
  // last overflow (it reuses what it parks) doubles that cache's bound, up to
  // kMaxParkSlots, while its bounds together stay within kMaxParkBytes of
  // objects. A flush returns the bounds to parkBound.
  static constexpr int kMaxParkSlots = 2048;
  static constexpr size_t kMaxParkBytes = 2 * 1024 * 1024;
  // The calling thread's bound for a cache (parkBound before its first free).
  static int parkBoundForTest(int cache);

  // Test hooks. The count follows a flush of the calling thread's slots.
  static int slabCountForTest(int cache);
  // Frees every slab of every cache; all small blocks become invalid and
  // every thread forgets its parked slots.
  static void releaseAllForTest();

  constexpr explicit VCache(int index)
      : index_(index),
        objSize_(heap_layout::objSize(index)),
        slotSize_(heap_layout::slotSize(index)),
        slabSize_(heap_layout::slabSize(index)),
        perSlab_(heap_layout::objsPerSlab(index)) {}

 private:
  friend struct VThreadSlots;

  // Out of line, so the fast paths stay short.
  [[gnu::noinline]] static void* allocMiss(size_t size);
  [[gnu::noinline]] static void freeMiss(void* obj, size_t size);
  void* allocSlow(VThreadSlots& t, size_t size);
  void freeSlow(VThreadSlots& t, void* obj);
  // Caller holds lock_. Up to n slots of one slab, linked through their
  // objects; null when no slab can be had.
  void* takeSlots(int n, int& taken);
  void returnSlot(void* obj);
  // Returns a chain of parked objects; takes lock_.
  void returnChain(void* head);
  VSlab* newSlab();
  void releaseSlab(VSlab* slab);
  void checkFree(void* obj, size_t size) const;

  static void unlink(VSlab*& head, VSlab*& tail, VSlab* s);
  static void pushFront(VSlab*& head, VSlab*& tail, VSlab* s);
  static void pushBack(VSlab*& head, VSlab*& tail, VSlab* s);

  int index_;
  size_t objSize_;
  size_t slotSize_;
  size_t slabSize_;
  size_t perSlab_;
  // Guards the slab lists and the slabs' headers. Never destroyed: blocks
  // are still freed while static objects go away at exit.
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  // Slabs with at least one free slot, and full slabs (null-terminated).
  VSlab* partialHead_ = nullptr;
  VSlab* partialTail_ = nullptr;
  VSlab* fullHead_ = nullptr;
  VSlab* fullTail_ = nullptr;
};
