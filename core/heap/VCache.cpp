#include "core/heap/VCache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

namespace {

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

[[noreturn]] void badFree(const void* obj, size_t size, const char* why) {
  std::fprintf(stderr, "VFreeSysHeap: block %p freed with size %zu: %s\n", obj, size, why);
  std::abort();
}

}  // namespace

void VCache::initCacheArr() {}

void* VCache::allocCacheObj(size_t size) { return objCacheArr[cacheIndex(size)].allocObj(size); }

void VCache::freeCacheObj(void* obj, size_t size) { objCacheArr[cacheIndex(size)].freeObj(obj, size); }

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

void* VCache::allocObj(size_t size) {
  VSlab* s = partialHead_;
  if (s == nullptr && (s = newSlab()) == nullptr) return nullptr;
  char* slot = static_cast<char*>(s->freeHead);
  s->freeHead = readSlotHeader(slot);
  writeSlotHeader(slot, s);
  ++s->inUse;
  if (s->freeHead == nullptr) {
    unlink(partialHead_, partialTail_, s);
    pushFront(fullHead_, fullTail_, s);
  }
  char* obj = slot + kSlotHeader;
  HEAP_UNPOISON(obj, size);
  return obj;
}

void VCache::checkFree(void* obj, size_t size) const {
#ifdef PANEL_HEAP_ASAN
  if (__asan_address_is_poisoned(obj)) badFree(obj, size, "not an allocated block (freed twice?)");
#endif
  auto* slab = static_cast<char*>(readSlotHeader(static_cast<char*>(obj) - kSlotHeader));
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
  if ((off - kFirstSlot - kSlotHeader) % slotSize_ != 0 || off >= slabSize_ || s->inUse == 0)
    badFree(obj, size, "not an allocated small block (freed twice?)");
}

void VCache::freeObj(void* obj, size_t size) {
#ifndef NDEBUG
  checkFree(obj, size);
#else
  (void)size;
#endif
  char* slot = static_cast<char*>(obj) - kSlotHeader;
  auto* s = static_cast<VSlab*>(readSlotHeader(slot));
  HEAP_POISON(obj, objSize_);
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

int VCache::slabCountForTest(int cache) {
  if (cache < 0 || cache >= kCacheCount) return 0;
  int n = 0;
  for (VSlab* s = objCacheArr[cache].partialHead_; s; s = s->next) ++n;
  for (VSlab* s = objCacheArr[cache].fullHead_; s; s = s->next) ++n;
  return n;
}

void VCache::releaseAllForTest() {
  for (VCache& c : objCacheArr) {
    for (VSlab** list : {&c.partialHead_, &c.fullHead_}) {
      while (VSlab* s = *list) {
        *list = s->next;
        c.releaseSlab(s);
      }
    }
    c.partialTail_ = c.fullTail_ = nullptr;
  }
}
