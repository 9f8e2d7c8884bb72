// The segment semaphore: a SysV semaphore set of one, taken and given back
// without SEM_UNDO, so a process that dies holding it leaves it taken, as the
// supervisor expects.
#pragma once
#include <cstdint>

class VSignal {
 public:
  explicit VSignal(int semid) : semid_(semid) {}
  VSignal(const VSignal&) = delete;
  VSignal& operator=(const VSignal&) = delete;

  // P operation. An interrupted wait is repeated, so 0 always means held.
  int wait();
  // V operation.
  int release();
  int id() const { return semid_; }
  // Waits that took a semaphore in this process so far, for counting the
  // sections of a path.
  static uint64_t takes();

 private:
  int semid_;
};
