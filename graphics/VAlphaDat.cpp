/*
 * Owns a heap block of width times height bytes, row after row without padding, and hands out
 * addresses in it after checking the bounds.
 */
#include "graphics/VAlphaDat.h"

#include "core/heap/VMemCtrl.h"

VAlphaDat::VAlphaDat(int w, int h) { init(w, h); }

VAlphaDat::~VAlphaDat() { reset(); }

void VAlphaDat::init(int w, int h) {
  reset();
  if (w <= 0 || h <= 0) return;
  const int64_t size = static_cast<int64_t>(w) * h;
  if (static_cast<uint64_t>(size) > SIZE_MAX) return;
  data_ = static_cast<unsigned char*>(VMallocSysHeap(static_cast<size_t>(size)));
  if (data_ == nullptr) return;
  width_ = w;
  height_ = h;
}

void VAlphaDat::reset() {
  // The size comes from the fields, so they are zeroed only after the free.
  VFreeSysHeap(data_, static_cast<size_t>(static_cast<int64_t>(width_) * height_));
  data_ = nullptr;
  width_ = 0;
  height_ = 0;
}

unsigned char* VAlphaDat::operator[](int row) const {
  // As unsigned, a negative row becomes huge and fails the same comparison: -1 turns into
  // 4294967295.
  if (data_ == nullptr || static_cast<unsigned>(row) >= static_cast<unsigned>(height_)) return nullptr;
  return data_ + static_cast<size_t>(row) * static_cast<size_t>(width_);
}

unsigned char* VAlphaDat::getPtr(int x, int y) const {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_)) return nullptr;
  unsigned char* row = (*this)[y];
  return row == nullptr ? nullptr : row + x;
}
