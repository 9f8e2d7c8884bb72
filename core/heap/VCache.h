// Slab caches of the runtime heap: 32 caches of 16..512-byte objects.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/heap/VHeapLayout.h"

// Header at the start of every slab, padded to heap_layout::kSlabHeader.
struct VSlab {
  VSlab* prev;
  VSlab* next;
  uint16_t inUse;       // allocated objects
  uint16_t cacheIndex;  // owning cache, checked on free in debug builds
  void* freeHead;       // first free slot, null when full
};
static_assert(sizeof(VSlab) <= heap_layout::kSlabHeader);

class VCache {
 public:
  // Built at compile time, so the heap works before the start-up sequence
  // reaches initCacheArr (static constructors of other files allocate).
  static VCache objCacheArr[heap_layout::kCacheCount];

  // Start-up hook; the caches need no work to be ready.
  static void initCacheArr();

  // 1 <= size <= 512. The caller holds mutex_memalloc (a refill or a slab
  // release takes mutex_sysheap inside it).
  static void* allocCacheObj(size_t size);
  // obj came from allocCacheObj(size) with the same size.
  static void freeCacheObj(void* obj, size_t size);

  // Test hooks. Caller holds mutex_memalloc.
  static int slabCountForTest(int cache);
  // Frees every slab of every cache; all small blocks become invalid.
  static void releaseAllForTest();

  constexpr explicit VCache(int index)
      : index_(index),
        objSize_(heap_layout::objSize(index)),
        slotSize_(heap_layout::slotSize(index)),
        slabSize_(heap_layout::slabSize(index)),
        perSlab_(heap_layout::objsPerSlab(index)) {}

 private:
  void* allocObj(size_t size);
  void freeObj(void* obj, size_t size);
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
  // Slabs with at least one free slot, and full slabs (null-terminated).
  VSlab* partialHead_ = nullptr;
  VSlab* partialTail_ = nullptr;
  VSlab* fullHead_ = nullptr;
  VSlab* fullTail_ = nullptr;
};
