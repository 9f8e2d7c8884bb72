/*
 * Constant-initialises the lock inside a union whose empty destructor skips the mutex's.
 */
#include "core/VComBase.h"

namespace {
union Undestroyed {
  VMutex mutex;
  constexpr Undestroyed() : mutex() {}
  ~Undestroyed() {}
};
constinit Undestroyed fmutexStore;
}  // namespace

constinit VMutex& VComBase::FMutex = fmutexStore.mutex;
