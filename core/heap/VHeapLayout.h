// Layout of the runtime heap's slabs, shared by the allocator and its tests.
//
// A slot is {header word, object}; the header is one pointer (the slab while
// the slot is allocated, the next free slot while it is free). Objects are
// aligned to kHeapAlign: slots are whole multiples of it and the first slot
// starts kSlotHeader bytes short of an aligned offset, so every object does.
#pragma once
#include <cstddef>
#include <cstdint>

namespace heap_layout {

inline constexpr size_t kHeapAlign = sizeof(void*) == 8 ? 16 : 8;
inline constexpr size_t kSlotHeader = sizeof(void*);
inline constexpr int kCacheCount = 32;
inline constexpr size_t kCacheStep = 16;
inline constexpr size_t kMaxCacheObj = kCacheCount * kCacheStep;  // 512
inline constexpr uint16_t slabSizeArr[8] = {2032, 4080, 8176, 12272, 16368, 20464, 24560, 28656};

// The slab header {previous, next, allocated count, cache index, free head},
// padded to the alignment.
inline constexpr size_t kSlabHeaderRaw = 3 * sizeof(void*) + 4;
inline constexpr size_t roundUp(size_t n, size_t a) { return (n + a - 1) / a * a; }
inline constexpr size_t kSlabHeader = roundUp(kSlabHeaderRaw, kHeapAlign);
inline constexpr size_t kFirstSlot = kSlabHeader + kHeapAlign - kSlotHeader;

constexpr size_t objSize(int cache) { return kCacheStep * static_cast<size_t>(cache + 1); }
constexpr size_t slotSize(int cache) { return roundUp(kSlotHeader + objSize(cache), kHeapAlign); }
constexpr size_t slabSize(int cache) { return slabSizeArr[(objSize(cache) % 512) / 64]; }
constexpr size_t objsPerSlab(int cache) { return (slabSize(cache) - kFirstSlot) / slotSize(cache); }
// Cache serving a request of 1..512 bytes.
constexpr int cacheIndex(size_t size) { return static_cast<int>((size - 1) / kCacheStep); }

static_assert(kHeapAlign >= 8 && kHeapAlign % kSlotHeader == 0);
static_assert((kFirstSlot + kSlotHeader) % kHeapAlign == 0);
static_assert(kSlabHeader % kHeapAlign == 0);
static_assert(slabSize(0) == 2032 && slabSize(3) == 4080 && slabSize(31) == 2032);
static_assert(objsPerSlab(0) == (sizeof(void*) == 8 ? 62 : 83));
static_assert(objsPerSlab(31) == 3);
// Slabs come from the C heap, which aligns to max_align_t.
static_assert(kHeapAlign <= alignof(std::max_align_t));
// Every slab is a large block (recorded), and the count fits its 16-bit field.
static_assert(slabSizeArr[0] > kMaxCacheObj);
static_assert(slabSizeArr[7] / kHeapAlign < 65536);

}  // namespace heap_layout
