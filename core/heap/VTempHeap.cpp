/*
 * Cuts blocks from one runtime-heap buffer by advancing used_, and releases them by moving it
 * back. Until create succeeds, allocate returns null.
 */
#include "core/heap/VTempHeap.h"

#include <cstddef>

#include "core/heap/VMemCtrl.h"

VTempHeap tempHeapObj;

VTempHeap::~VTempHeap() { VFreeSysHeap(base_, static_cast<size_t>(capacity_)); }

int VTempHeap::create(int capacity) {
  // Needs the old capacity_, as the heap frees by size, so the fields are reset afterwards.
  VFreeSysHeap(base_, static_cast<size_t>(capacity_));
  base_ = nullptr;
  used_ = capacity_ = 0;
  if (capacity <= 0) return 0;
  base_ = static_cast<char*>(VMallocSysHeap(static_cast<size_t>(capacity)));
  if (base_ == nullptr) return 0;
  capacity_ = capacity;
  return 1;
}

void* VTempHeap::allocate(int n) {
  if (n < 0 || base_ == nullptr) return nullptr;
  // Computed in 64 bits so n near INT_MAX cannot overflow; 13 becomes 16.
  const int64_t rounded = (static_cast<int64_t>(n) + kRound - 1) / kRound * kRound;
  if (used_ + rounded > capacity_) return nullptr;
  void* p = base_ + used_;
  used_ += static_cast<int>(rounded);
  return p;
}

void VTempHeap::freeCell(void* block) {
  const char* p = static_cast<const char*>(block);
  if (base_ == nullptr || p < base_ || p > base_ + used_) return;
  used_ = static_cast<int>(p - base_);
}
