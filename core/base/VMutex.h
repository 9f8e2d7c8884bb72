// Non-recursive POSIX mutex and the process-wide mutexes.
#pragma once
#include <pthread.h>

class VMutex {
 public:
  // Statically initialised, so a VMutex at namespace scope can be used by
  // constructors of other files that run earlier.
  constexpr VMutex() noexcept : m_(PTHREAD_MUTEX_INITIALIZER) {}
  ~VMutex();
  VMutex(const VMutex&) = delete;
  VMutex& operator=(const VMutex&) = delete;

  // Each returns the thread library's result.
  int lock();
  int unlock();

 private:
  pthread_mutex_t m_;
};

// Holds a VMutex locked for the life of a scope.
class VMutexLock {
 public:
  explicit VMutexLock(VMutex& m) : m_(m) { m_.lock(); }
  ~VMutexLock() { m_.unlock(); }
  VMutexLock(const VMutexLock&) = delete;
  VMutexLock& operator=(const VMutexLock&) = delete;

 private:
  VMutex& m_;
};

// Large blocks and heap records. Taken inside a small-block cache's own lock, never the reverse.
extern VMutex& mutex_sysheap;
// The small-block caches' flush requests and test reset (each cache has its own lock).
extern VMutex& mutex_memalloc;
// The per-PLC statistics.
extern VMutex& mutex_plcinfo;
// The serial register transport.
extern VMutex& mutex_serial;
