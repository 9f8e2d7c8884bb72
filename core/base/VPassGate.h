// Pass control of a worker thread for tests: in manual mode the worker parks
// before each pass until a test grants passes, and counts the passes done.
// Off (the default) the worker runs on its own. Gates of process-wide
// workers are never destroyed: the threads outlive every static object.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/base/VPanelSleep.h"

class VPassGate {
 public:
  // Worker side: true when this pass was granted (manual), false when the
  // worker runs on its own.
  bool waitTurn() {
    std::unique_lock<std::mutex> lk(m_);
    while (manual_ && granted_ == 0) {
      parked_ = true;
      cv_.notify_all();
      cv_.wait(lk);
    }
    parked_ = false;
    if (!manual_) return false;
    --granted_;
    return true;
  }
  // Worker side, after each pass: a granted one is counted, one run on the
  // worker's own is followed by a sleep of idleMs.
  void endPass(bool granted, uint32_t idleMs) {
    if (!granted) {
      panelSleepMs(idleMs);
      return;
    }
    std::lock_guard<std::mutex> lk(m_);
    ++done_;
    cv_.notify_all();
  }

  // Test side. With a running worker, switching on waits (at most
  // parkWaitMs) until it parks.
  void setManual(bool on, bool workerRunning, int parkWaitMs) {
    std::unique_lock<std::mutex> lk(m_);
    manual_ = on;
    if (!on) granted_ = 0;
    parked_ = false;
    cv_.notify_all();
    if (on && workerRunning) cv_.wait_for(lk, std::chrono::milliseconds(parkWaitMs), [&] { return parked_; });
  }
  // Grants n passes and waits until they are done: false on time-out.
  bool run(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_);
    const unsigned long target = done_ + static_cast<unsigned long>(n);
    granted_ += static_cast<unsigned long>(n);
    cv_.notify_all();
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return done_ >= target; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_ = false;
  bool parked_ = false;
  unsigned long granted_ = 0;
  unsigned long done_ = 0;
};
