/*
 * Creates System V shared memory and a semaphore for tests, and removes those whose owner process
 * has ended. createSegment appends each id with an owner pid to a log file; sweepIpcLog reads the
 * log, checks the ids against the system and rewrites the log with what must stay. Both hold the
 * same file lock, so appending and rewriting do not overlap. ScopedSegment ties one pair to a
 * scope.
 */
#include "testkit/ShmSegment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "core/base/VBuildConst.h"
#include "core/regs/VShareMem.h"

#ifndef PANEL_TEST_TMP_DIR
#define PANEL_TEST_TMP_DIR "/tmp"
#endif

namespace testkit {

namespace {
// Also the mark by which the sweep recognises its own objects, so creation and the isOur checks
// must agree.
constexpr int kMode = 0600;

// Reads errno, so it must run before any clean-up call that could change it.
void setErr(std::string* err, const char* what) {
  if (err) *err = std::string(what) + ": " + std::strerror(errno);
}

// Appends under an exclusive lock, so a concurrent sweep never loses an entry.
void logIds(const ShmIds& ids, pid_t owner) {
  mkdir(PANEL_TEST_TMP_DIR, 0755);
  const int fd = open(ipcLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  char line[96];
  int n = 0;
  if (ids.shmid >= 0) n += std::snprintf(line, sizeof line, "shm %d %d\n", ids.shmid, static_cast<int>(owner));
  if (ids.semid >= 0) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "sem %d %d\n", ids.semid,
                       static_cast<int>(owner));
  }
  ssize_t r = write(fd, line, static_cast<size_t>(n));
  (void)r;
  flock(fd, LOCK_UN);
  close(fd);
}

// Signal 0 just tests for existence; EPERM means the process lives under another user. Zero and
// negative pids address groups, so they are ruled out first.
bool ownerAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The system can reuse an id for a stranger's segment, so mode and size must match before the
// sweep touches it. The mask drops status bits kept above the permissions.
bool isOurSegment(int shmid) {
  shmid_ds ds{};
  if (shmctl(shmid, IPC_STAT, &ds) != 0) return false;
  const auto size = static_cast<uint32_t>(ds.shm_segsz);
  return (ds.shm_perm.mode & 0777) == kMode &&
         (size == build_const::kShmSizeCurrent || size == build_const::kShmSizeOlder);
}

bool isOurSemaphore(int semid) {
  semid_ds ds{};
  if (semctl(semid, 0, IPC_STAT, &ds) != 0) return false;
  return (ds.sem_perm.mode & 0777) == kMode && ds.sem_nsems == 1;
}
}  // namespace

std::string ipcLogPath() { return std::string(PANEL_TEST_TMP_DIR) + "/ipc-ids.log"; }

bool createSegment(bool older, ShmIds& ids, std::string* err, pid_t owner) {
  ids = ShmIds{};
  const uint32_t size = older ? build_const::kShmSizeOlder : build_const::kShmSizeCurrent;
  const uint32_t infoSize = older ? build_const::kShmInfoSizeOlder : build_const::kShmInfoSizeCurrent;
  const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | kMode);
  if (shmid < 0) {
    setErr(err, "shmget");
    return false;
  }
  void* p = shmat(shmid, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) {
    setErr(err, "shmat");
    shmctl(shmid, IPC_RMID, nullptr);
    return false;
  }
  std::memset(p, 0, size);
  shm::writeHeader(p, infoSize);
  shmdt(p);
  const int semid = semget(IPC_PRIVATE, 1, IPC_CREAT | kMode);
  if (semid < 0) {
    setErr(err, "semget");
    shmctl(shmid, IPC_RMID, nullptr);
    return false;
  }
  // Adds 1 to semaphore 0 of the new set, raising it from 0 to 1, so the first taker does not
  // block.
  sembuf v{0, 1, 0};
  if (semop(semid, &v, 1) != 0) {
    setErr(err, "semop");
    shmctl(shmid, IPC_RMID, nullptr);
    semctl(semid, 0, IPC_RMID);
    return false;
  }
  ids = ShmIds{shmid, semid};
  logIds(ids, owner > 0 ? owner : getpid());
  return true;
}

void logIpcIds(const ShmIds& ids, pid_t owner) { logIds(ids, owner > 0 ? owner : getpid()); }

bool removeSegment(const ShmIds& ids) {
  bool ok = true;
  if (ids.shmid >= 0) ok = shmctl(ids.shmid, IPC_RMID, nullptr) == 0 && ok;
  // The call stands before ok, so the semaphore is removed even when removing the segment failed.
  if (ids.semid >= 0) ok = semctl(ids.semid, 0, IPC_RMID) == 0 && ok;
  return ok;
}

long segmentSize(int shmid) {
  shmid_ds ds{};
  if (shmctl(shmid, IPC_STAT, &ds) != 0) return -1;
  return static_cast<long>(ds.shm_segsz);
}

int sweepIpcLog(const std::string& logPath) {
  const int fd = open(logPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  flock(fd, LOCK_EX);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  std::istringstream in(text);
  std::string kind, kept;
  int id = 0, owner = 0, removed = 0;
  while (in >> kind >> id >> owner) {
    const bool exists = kind == "shm" ? isOurSegment(id) : kind == "sem" && isOurSemaphore(id);
    if (!exists) continue;  // already gone: drop the entry
    if (ownerAlive(owner)) {
      kept += kind + " " + std::to_string(id) + " " + std::to_string(owner) + "\n";
      continue;
    }
    // A failed removal keeps its entry for the next sweep. For "shm 7 1234" with process 1234
    // gone, segment 7 is removed and its line dropped.
    const bool gone = kind == "shm" ? shmctl(id, IPC_RMID, nullptr) == 0 : semctl(id, 0, IPC_RMID) == 0;
    if (gone)
      ++removed;
    else
      kept += kind + " " + std::to_string(id) + " " + std::to_string(owner) + "\n";
  }
  // Reading left the offset at the end; without the seek the new text would follow a gap of zero
  // bytes.
  bool ok = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
  if (ok && !kept.empty()) ok = write(fd, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
  flock(fd, LOCK_UN);
  close(fd);
  return ok ? removed : -1;
}

ScopedSegment::ScopedSegment(bool older) { createSegment(older, ids_, &err_); }
ScopedSegment::~ScopedSegment() {
  if (ok()) removeSegment(ids_);
}

}  // namespace testkit
