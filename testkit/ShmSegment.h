// Shared register segment and semaphore for tests and tools, created the way
// the supervisor creates them (but with mode 0600). Every id created here is
// logged in the build tree so that the test run's clean-up fixture removes it
// even when a test dies before its own clean-up.
#pragma once
#include <sys/types.h>

#include <string>

namespace testkit {

struct ShmIds {
  int shmid = -1;
  int semid = -1;
};

// Segment of the current (or older) size, zero-filled with its header; a
// semaphore set of one with value 1. owner is the process whose end makes the
// ids fair game for the clean-up sweep (0: this process). On failure nothing
// is left behind and err says why.
bool createSegment(bool older, ShmIds& ids, std::string* err = nullptr, pid_t owner = 0);
// Removes both; true when both went.
bool removeSegment(const ShmIds& ids);
// Logs ids that another routine created (the supervisor's own calls in a
// test) for the sweep, as createSegment does; -1 ids are left out.
void logIpcIds(const ShmIds& ids, pid_t owner = 0);

// Size the system reports for the segment, or -1.
long segmentSize(int shmid);

// The log that createSegment appends to.
std::string ipcLogPath();
// Removes every logged segment and semaphore whose owner has ended and that
// still looks like one of ours (size, mode 0600); keeps the others in the log.
// Returns the number removed, -1 when the log cannot be used.
int sweepIpcLog(const std::string& logPath);

// A segment for one test, removed at scope end.
class ScopedSegment {
 public:
  explicit ScopedSegment(bool older = false);
  ~ScopedSegment();
  ScopedSegment(const ScopedSegment&) = delete;
  ScopedSegment& operator=(const ScopedSegment&) = delete;

  bool ok() const { return ids_.shmid >= 0; }
  const ShmIds& ids() const { return ids_; }
  int shmid() const { return ids_.shmid; }
  int semid() const { return ids_.semid; }
  const std::string& error() const { return err_; }

 private:
  ShmIds ids_;
  std::string err_;
};

}  // namespace testkit
