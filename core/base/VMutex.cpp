#include "core/base/VMutex.h"

VMutex::~VMutex() { pthread_mutex_destroy(&m_); }
int VMutex::lock() { return pthread_mutex_lock(&m_); }
int VMutex::unlock() { return pthread_mutex_unlock(&m_); }

namespace {
// The process-wide mutexes outlive every other static object: destructors of
// other files (the global sweep arena, caches of pictures) still free heap
// blocks at exit, after this file's objects would have been destroyed.
union Undestroyed {
  VMutex mutex;
  constexpr Undestroyed() : mutex() {}
  ~Undestroyed() {}
};
constinit Undestroyed sysheapStore;
constinit Undestroyed memallocStore;
constinit Undestroyed plcinfoStore;
constinit Undestroyed serialStore;
}  // namespace

constinit VMutex& mutex_sysheap = sysheapStore.mutex;
constinit VMutex& mutex_memalloc = memallocStore.mutex;
constinit VMutex& mutex_plcinfo = plcinfoStore.mutex;
constinit VMutex& mutex_serial = serialStore.mutex;
