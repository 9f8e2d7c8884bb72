// The web mirror's change ring: the screen copy is its only writer and the
// web thread its only reader. An entry only says that the screen changed.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "graphics/VGeometry.h"

class VDirtRectList {
 public:
  static constexpr int32_t kSlots = 32;

  // False when full (one slot stays free, so full and empty differ).
  bool push(const VRect& r) {
    const int32_t w = write_.load(std::memory_order_relaxed);
    const int32_t next = (w + 1) % kSlots;
    if (next == read_.load(std::memory_order_acquire)) return false;
    rects_[w] = r;
    write_.store(next, std::memory_order_release);
    return true;
  }
  // False when empty.
  bool pop(VRect* out) {
    const int32_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    if (out != nullptr) *out = rects_[r];
    read_.store((r + 1) % kSlots, std::memory_order_release);
    return true;
  }
  int32_t size() const {
    return (write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire) + kSlots) % kSlots;
  }
  // Empties the ring while no thread uses it (tests).
  void reset() {
    write_.store(0);
    read_.store(0);
  }

 private:
  VRect rects_[kSlots];
  std::atomic<int32_t> write_{0};
  std::atomic<int32_t> read_{0};
};

extern VDirtRectList dirtRectList;

// Held by the screen copy while it writes the display and by the web thread
// while it saves the display as a picture, so no picture holds a frame half
// copied.
std::mutex& displayCopyMutex();
