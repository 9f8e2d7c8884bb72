/*
 * Takes and gives one unit of semaphore 0 in a System V set; a wait interrupted by a signal starts
 * again.
 */
#include "core/VSignal.h"

#include <sys/sem.h>

#include <cerrno>

namespace {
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
  return r;
}

int VSignal::release() { return semOp(semid_, +1); }
