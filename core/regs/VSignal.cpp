#include "core/regs/VSignal.h"

#include <sys/sem.h>

#include <atomic>
#include <cerrno>

#if defined(__SANITIZE_THREAD__)
#define PANEL_TSAN_SEM 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PANEL_TSAN_SEM 1
#endif
#endif

#ifdef PANEL_TSAN_SEM
// ThreadSanitizer does not see a SysV semaphore order the threads it admits:
// each set is told to it as a lock of its own.
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {
std::atomic<uint64_t> takeCount{0};

#ifdef PANEL_TSAN_SEM
char semTokens[256];
void* tokenOf(int semid) { return &semTokens[static_cast<unsigned>(semid) % sizeof semTokens]; }
#endif

int semOp(int semid, short delta) {
  sembuf op{};
  op.sem_num = 0;
  op.sem_op = delta;
  op.sem_flg = 0;
  return semop(semid, &op, 1);
}
}  // namespace

int VSignal::wait() {
  int r;
  do {
    r = semOp(semid_, -1);
  } while (r == -1 && errno == EINTR);
  if (r == 0) takeCount.fetch_add(1, std::memory_order_relaxed);
#ifdef PANEL_TSAN_SEM
  if (r == 0) __tsan_acquire(tokenOf(semid_));
#endif
  return r;
}

int VSignal::release() {
#ifdef PANEL_TSAN_SEM
  __tsan_release(tokenOf(semid_));
#endif
  return semOp(semid_, +1);
}

uint64_t VSignal::takes() { return takeCount.load(std::memory_order_relaxed); }
