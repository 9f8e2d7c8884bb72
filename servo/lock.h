// One servo per application directory: an exclusive lock (flock) on
// "servo.lock", whose text records what this servo made, so that the servo
// started after a dead one can end its programs and remove its segment and
// semaphore before it boots.
//
// Record, one "key value" line each (absent keys: nothing made yet):
//   servo PID            the holder
//   segment SHMID        the register segment (its creator is the holder)
//   semaphore SEMID CTIME   the semaphore and its creation time
//   gui PID, plcgate PID, fbserver PID   the pids in the segment's slots
#pragma once
#include <sys/types.h>

#include <string>

namespace servo {

inline constexpr const char* kServoLockFile = "servo.lock";

struct ServoLockRecord {
  pid_t servo = 0;
  int segment = -1;
  int semaphore = -1;
  long semaphoreTime = 0;
  pid_t gui = 0, plcgate = 0, fbserver = 0;

  std::string text() const;
  // Unknown lines and bad numbers are skipped; a field not given stays unset.
  static ServoLockRecord parse(const std::string& text);
};

// Takes the lock in the working directory. 0: taken, after ending and
// removing what a dead holder recorded; 1: a live servo holds it (one
// console line). A lock file that cannot be opened leaves servo without a
// lock (one console line) and answers 0.
int take_servo_lock();
// Rewrites the record when this servo's ids or the pid slots changed; does
// nothing without the lock. Called after the segment is made and once a pass.
void update_servo_lock();
// Closes the lock (tests; the end of the process does the same).
void release_servo_lock();

}  // namespace servo
