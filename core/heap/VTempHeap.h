// Stack-like scratch heap: blocks are released with everything cut after them.
#pragma once
#include <cstdint>

class VTempHeap {
 public:
  // Blocks are rounded to this, so row-pointer tables and doubles cut from
  // the heap stay aligned on both targets.
  static constexpr int kRound = 8;

  constexpr VTempHeap() = default;
  ~VTempHeap();
  VTempHeap(const VTempHeap&) = delete;
  VTempHeap& operator=(const VTempHeap&) = delete;

  // Takes a buffer of capacity bytes from the runtime heap, releasing an
  // earlier one. 1 on success, 0 when the heap refuses.
  int create(int capacity);
  // n rounded up to kRound; null when it does not fit (nothing changes) or n < 0.
  void* allocate(int n);
  // Releases block and every block allocated after it. A pointer outside the
  // blocks in use is ignored.
  void freeCell(void* block);

  int usedBytes() const { return used_; }
  int capacity() const { return capacity_; }

 private:
  int used_ = 0;
  int capacity_ = 0;
  char* base_ = nullptr;
};

extern VTempHeap tempHeapObj;
