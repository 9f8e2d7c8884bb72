// Records of the runtime heap's large blocks, the heap total and its marks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/regs/VSysRegs.h"

class VSysHeapRecord {
 public:
  VSysHeapRecord* link;  // free-pool chain
  uintptr_t addr;
  size_t size;

  static constexpr int kPoolSize = 1024;
  // Local words mirroring the figures (each 32 bits over two words).
  static constexpr int kLwMemFree = sysreg::kLwMemFree;
  static constexpr int kLwHeapUsed = sysreg::kLwHeapUsed;
  static constexpr int kLwHeapHigh = sysreg::kLwHeapHigh;
  // A mark not set: the heap is never short and always at its normal level.
  static constexpr int64_t kNoMark = INT64_MAX;

  // Guarded by mutex_sysheap; read them through the functions of VMemCtrl.h.
  static int64_t sysHeapUsedSize;  // bytes in recorded blocks, slabs included
  static int64_t guiHeapMemHigh;
  static int64_t guiHeapMemNorm;

  // Sets the marks from "/proc/meminfo" (left unset when it cannot be read).
  // The pools are chained on first use, so blocks are recorded before this runs.
  static void init();

  // Caller holds mutex_sysheap. A block is left unrecorded (and uncounted)
  // when a pool is empty. Returns 1 while the total is at most the high mark.
  static int insertHeapAddr(void* block, size_t size);
  // Caller holds mutex_sysheap; an unknown block changes nothing. Returns 1.
  static int removeHeapAddr(void* block);
  // Caller holds mutex_sysheap. The recorded size, or -1 when not recorded.
  static int64_t recordedSize(void* block);
  // Caller holds mutex_sysheap. True while no block has gone unrecorded.
  static bool allRecorded();

  // Receives the LW mirrors (set by the local-register code). It is called
  // with mutex_sysheap held, so it must not use the runtime heap.
  using LwMirrorFn = void (*)(int lw, uint32_t value);
  static void setLwMirrorHook(LwMirrorFn fn);
  // Clamps value to 0..0xFFFFFFFF and hands it to the hook, if any.
  static void mirrorLw(int lw, int64_t value);

  // Test hooks. Drops every record (the blocks stay allocated), unsets the
  // marks and the hook.
  static void resetForTest();
  static int recordCountForTest();
};
