// A fixed ring of records with one reader: N slots hold at most N - 1
// records; a record for a full ring is dropped.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/base/VMutex.h"

// The writer stores the entry before it advances the write index (release);
// the reader loads the write index (acquire) before it reads the entry.
// Locked rings have more than one writer: each writer holds writerMutex()
// from the full check to the index update.
template <typename T, int N, bool Locked>
class VRing {
 public:
  static constexpr int32_t kSlots = N;

  // 1 when queued, 0 when the ring was full and m was dropped.
  int post(const T& m) {
    if constexpr (Locked) {
      VMutexLock hold(writer_);
      return postHeld(m);
    } else {
      return postHeld(m);
    }
  }
  // As post, for a writer that holds writerMutex() already (a locked ring)
  // or is the only writer.
  int postHeld(const T& m) {
    const int32_t w = write_.load(std::memory_order_relaxed);
    const int32_t next = (w + 1) % N;
    if (next == read_.load(std::memory_order_acquire)) return 0;
    slots_[w] = m;
    write_.store(next, std::memory_order_release);
    return 1;
  }
  // The reader: false when empty.
  bool take(T* out) {
    const int32_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    if (out != nullptr) *out = slots_[r];
    read_.store((r + 1) % N, std::memory_order_release);
    return true;
  }
  bool empty() const { return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire); }
  int32_t size() const {
    return (write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire) + N) % N;
  }
  // Free slots as a writer sees them now.
  int32_t room() const { return N - 1 - size(); }
  VMutex& writerMutex() { return writer_; }
  // Empties the ring while no thread uses it (tests).
  void reset() {
    write_.store(0);
    read_.store(0);
  }

 private:
  T slots_[N];
  std::atomic<int32_t> write_{0};
  std::atomic<int32_t> read_{0};
  VMutex writer_;
};
