// Runtime heap: slab caches for blocks up to 512 bytes (with free slots parked
// per thread, no process-wide lock), recorded C-heap blocks above, and the
// memory figures and checks built on them. The heap total counts whole slabs,
// so a slot parked in a thread cache counts as used until it goes back.
#pragma once
#include <cstddef>
#include <cstdint>

// Null for size 0 or when memory is exhausted (status code 0 is raised).
void* VMallocSysHeap(size_t size);
// size is the size the block was asked with; null is ignored.
void VFreeSysHeap(void* block, size_t size);
// Always the C heap with a record, whatever the size.
void* VMallocSysHeap2(size_t size);
void VFreeSysHeap2(void* block);

// The recorded total above the high mark.
bool isHeapMemShort();
// The recorded total below the normal mark (the reapers free until it holds).
bool isHeapMemNorm();

// Bytes from "/proc/meminfo"; {0, 0} when it cannot be read.
struct VMemInf {
  int64_t memTotal;
  int64_t memFree;
};
VMemInf GetMemInf();
int64_t GetFreeMem();
// 0 when MemFree is at most MemTotal / 8, else whether n more bytes stay
// within the high mark.
int CanAllocNow(size_t n);
// The first run of decimal digits in text, ended by a non-digit (at most 63
// digits taken, saturating); 0 when there is none.
int64_t AtoiNext(const char* text);

// Once per gui tick: 1 normal, 0 memory short (status code 9 raised). When
// short, parked slots are returned first (the calling thread's at once).
int CheckMem();
// 1 when a reaper brought the heap back under its normal mark.
int ReapMemorys();

// Cache reapers, called in this order. Each frees unreferenced entries
// oldest first and returns non-zero once isHeapMemNorm() holds.
enum HeapReaperSlot : int {
  kReapImgBuf3 = 0,   // picture cache 3
  kReapFrmBuf = 1,    // frame pictures
  kReapImgBuf6 = 2,   // picture cache 6
  kReapBgBuf = 3,     // background buffers
  kReapDataTran = 4,  // data-transfer buffers
  kReapGlyphs = 5,    // TrueType glyph renderings
  kHeapReaperSlots = 6,
};
using HeapReaper = int (*)();
// Registers (or clears, with null) the reaper of a slot; false for a bad slot.
bool RegisterHeapReaper(int slot, HeapReaper fn);

// Test hooks.
struct VHeapTest {
  // Frees every slab (small blocks become invalid), drops every record,
  // unsets the marks, the reapers and the LW mirror hook.
  static void reset();
  // Slabs of a cache, after the calling thread's parked slots went back.
  static int slabCount(int cache);
  // While set, VMallocSysHeap and VMallocSysHeap2 refuse a block for which
  // fn(size) is true, as when malloc fails (status code 0 is raised). Null
  // removes it; reset() does too.
  using RefuseFn = bool (*)(size_t size);
  static void setRefuseHook(RefuseFn fn);
};
