/*
 * Keeps a second servo from running in the same directory and cleans up after one that died.
 * take_servo_lock gets an flock, reads the record the last holder left, ends its programs, removes
 * its segment and semaphore, and then writes a record of its own. update_servo_lock keeps that
 * record current from shmbuff, shmid and semid. The descriptor in lockFd carries the lock, so it
 * stays open until release_servo_lock or the end of the process.
 */
#include "servo/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "board/PanelErrno.h"
#include "board/PanelProcess.h"
#include "core/base/VPanelSleep.h"
#include "core/regs/VShareMem.h"
#include "core/regs/VSysRegs.h"
#include "servo/process.h"
#include "servo/shm.h"

namespace servo {

namespace {

constexpr size_t kRecordMax = 4096;
constexpr int kEndWaitMs = 2000;
constexpr int kEndPollMs = 10;
constexpr int kInfoStart = 36;
constexpr int kLwFbserverPid = sysreg::kLwFbserverPid;

int lockFd = -1;
ServoLockRecord written;
bool writtenOnce = false;
int timedSemaphore = -1;  // the semaphore whose creation time is cached
long semaphoreTime = 0;

// The fourth argument of semctl, which on Linux the program has to define itself.
union SemArg {
  int val;
  semid_ds* buf;
  unsigned short* array;
};

bool semaphoreStat(int id, semid_ds* ds) {
  SemArg arg{};
  arg.buf = ds;
  return semctl(id, 0, IPC_STAT, arg) == 0;
}

std::string readRecord(int fd) {
  std::string text(kRecordMax, '\0');
  // A failed read gives an empty text; that parses to a record with servo 0, for which endPrevious
  // does nothing.
  const ssize_t n = pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

bool parseNumber(const std::string& word, long* out) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  // The whole word must be a number from 0 to INT32_MAX: "12x", "-1" and an overflowing value are
  // refused, and out keeps its old value.
  if (errno != 0 || *end != '\0' || v < 0 || v > INT32_MAX) return false;
  *out = v;
  return true;
}

int32_t slotPid(const unsigned char* info, int slot) {
  int32_t pid = 0;
  std::memcpy(&pid, info + slot, sizeof pid);
  return pid;
}

struct Program {
  const char* name;
  pid_t recorded;
  pid_t inSlot;
};

// The pids the previous servo's segment still names, read-only.
void readSlots(int id, uint32_t size, pid_t* gui, pid_t* plcgate, pid_t* fbserver) {
  void* p = shmat(id, nullptr, SHM_RDONLY);
  // When the segment cannot be attached or the view refuses it, the three pids keep the caller's
  // 0, which endPrevious passes over.
  if (p == reinterpret_cast<void*>(-1)) return;
  shm::View v;
  if (v.open(p, size)) {
    *gui = v.guiPid();
    *plcgate = v.plcgatePid();
    *fbserver = static_cast<pid_t>(v.lwWord(kLwFbserverPid) | uint32_t{v.lwWord(kLwFbserverPid + 1)} << 16);
  }
  shmdt(p);
}

bool stillRuns(pid_t pid, const char* name) { return ::kill(pid, 0) == 0 && board::processIsProgram(pid, {name}); }

// Ends what a dead servo recorded. Only a segment that servo created proves
// the record is of this boot: otherwise (a record left from before a restart
// of the board) its pids and ids may name anything now, and nothing is done.
void endPrevious(const ServoLockRecord& r) {
  if (r.servo <= 1 || r.segment < 0) return;
  shmid_ds ds{};
  if (shmctl(r.segment, IPC_STAT, &ds) != 0 || ds.shm_cpid != r.servo) {
    std::printf("servo: segment %d of the previous servo %d is gone, nothing to end\n", r.segment,
                static_cast<int>(r.servo));
    return;
  }
  Program programs[3] = {{"fbserver", r.fbserver, 0}, {"plcgate", r.plcgate, 0}, {"gui", r.gui, 0}};
  readSlots(r.segment, static_cast<uint32_t>(ds.shm_segsz), &programs[2].inSlot, &programs[1].inSlot,
            &programs[0].inSlot);
  std::vector<std::pair<pid_t, const char*>> ended;
  for (const Program& p : programs) {
    // The record can be older than the segment's slots, since it is only rewritten by
    // update_servo_lock, so both pids are tried. When they are equal, the list of ended pids stops
    // a second kill.
    for (pid_t pid : {p.recorded, p.inSlot}) {
      // Pid 0 would make kill signal servo's own process group, and 1 is init. The dead servo's
      // numbers may have been given out again, even to this process.
      if (pid <= 1 || pid == getpid()) continue;
      bool seen = false;
      for (const auto& e : ended) seen = seen || e.first == pid;
      // Only a pid that runs the program it was recorded for, as kill_process.
      if (seen || !board::processIsProgram(pid, {p.name})) continue;
      if (::kill(pid, SIGKILL) == 0) {
        std::printf("servo: ended %s %d of the previous servo %d\n", p.name, static_cast<int>(pid),
                    static_cast<int>(r.servo));
        ended.emplace_back(pid, p.name);
      }
    }
  }
  // Gone before this servo starts their successors (plcgate's port, the touch reader).
  for (int waited = 0; waited < kEndWaitMs; waited += kEndPollMs) {
    bool any = false;
    for (const auto& e : ended) any = any || stillRuns(e.first, e.second);
    // At most 200 polls of 10 ms; after that the clean-up goes on even if a program is still
    // there.
    if (!any) break;
    panelSleepMs(kEndPollMs);
  }
  if (shmctl(r.segment, IPC_RMID, nullptr) == 0) std::printf("servo: removed segment %d\n", r.segment);
  semid_ds sd{};
  // A semaphore id can be given out again, so the set is removed only if it holds one semaphore
  // and its sem_ctime equals the recorded time.
  if (r.semaphore >= 0 && semaphoreStat(r.semaphore, &sd) && sd.sem_nsems == 1 &&
      static_cast<long>(sd.sem_ctime) == r.semaphoreTime && semctl(r.semaphore, 0, IPC_RMID) == 0)
    std::printf("servo: removed semaphore %d\n", r.semaphore);
}

bool operator==(const ServoLockRecord& a, const ServoLockRecord& b) {
  // A new field of the record must be compared here too, or a change in it alone would not reach
  // the file.
  return a.servo == b.servo && a.segment == b.segment && a.semaphore == b.semaphore &&
         a.semaphoreTime == b.semaphoreTime && a.gui == b.gui && a.plcgate == b.plcgate && a.fbserver == b.fbserver;
}

void writeRecord(const ServoLockRecord& r) {
  const std::string text = r.text();
  // The text is written over the old one and the file is then cut to its length; without the cut,
  // the tail of a longer old record would stay and be parsed.
  if (pwrite(lockFd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      ftruncate(lockFd, static_cast<off_t>(text.size())) != 0)
    return;  // tried again at the next change
  written = r;
  writtenOnce = true;
}

}  // namespace

std::string ServoLockRecord::text() const {
  std::ostringstream out;
  out << "servo " << servo << "\n";
  if (segment >= 0) out << "segment " << segment << "\n";
  if (semaphore >= 0) out << "semaphore " << semaphore << " " << semaphoreTime << "\n";
  if (gui > 0) out << "gui " << gui << "\n";
  if (plcgate > 0) out << "plcgate " << plcgate << "\n";
  if (fbserver > 0) out << "fbserver " << fbserver << "\n";
  return out.str();
}

ServoLockRecord ServoLockRecord::parse(const std::string& text) {
  ServoLockRecord r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, a, b, extra;
    words >> key >> a >> b >> extra;
    long x = 0, y = 0;
    // Each line stands alone: one with a fourth word or a bad first number is dropped and the rest
    // still count. "semaphore 3 1700" sets id 3 and time 1700, while "semaphore 3" and "gui 12 7"
    // are skipped.
    if (!extra.empty() || !parseNumber(a, &x)) continue;
    const bool two = parseNumber(b, &y);
    if (key == "semaphore") {
      if (!two) continue;
      r.semaphore = static_cast<int>(x);
      r.semaphoreTime = y;
      continue;
    }
    if (!b.empty()) continue;
    if (key == "servo")
      r.servo = static_cast<pid_t>(x);
    else if (key == "segment")
      r.segment = static_cast<int>(x);
    else if (key == "gui")
      r.gui = static_cast<pid_t>(x);
    else if (key == "plcgate")
      r.plcgate = static_cast<pid_t>(x);
    else if (key == "fbserver")
      r.fbserver = static_cast<pid_t>(x);
  }
  return r;
}

int take_servo_lock() {
  // flock belongs to the open file, not the process, so a lock still held from an earlier call
  // would make the new descriptor fail as if another servo ran.
  release_servo_lock();
  // Close-on-exec: a program started through the shell must not keep the lock.
  const int fd = ::open(kServoLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::printf("servo: %s: %s, started without the lock\n", kServoLockFile, board::errnoText(errno));
    return 0;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK) {
      // The holder may not have written its record yet; the pid printed is then 0 or that of the
      // servo before it.
      const ServoLockRecord holder = ServoLockRecord::parse(readRecord(fd));
      std::printf("servo: another servo (pid %d) runs in this directory, exit\n", static_cast<int>(holder.servo));
      ::close(fd);
      return 1;
    }
    std::printf("servo: %s: %s, started without the lock\n", kServoLockFile, board::errnoText(e));
    ::close(fd);
    return 0;
  }
  // This must come before update_servo_lock, which overwrites the only record of the old pids and
  // ids, and after the lock is held, so that no live holder's programs are ended.
  endPrevious(ServoLockRecord::parse(readRecord(fd)));
  lockFd = fd;
  update_servo_lock();
  std::fflush(stdout);
  return 0;
}

void update_servo_lock() {
  if (lockFd < 0) return;
  ServoLockRecord r;
  r.servo = getpid();
  if (shmbuff != nullptr) {
    r.segment = shmid;
    const unsigned char* info = shmbuff + kInfoStart;
    r.gui = slotPid(info, kSlotGui);
    r.plcgate = slotPid(info, kSlotPlcgate);
    r.fbserver = slotPid(info, kSlotFbserver);
  }
  if (semid >= 0) {
    // The time is asked for once per semaphore id, not on every pass; a failed query stores 0.
    if (semid != timedSemaphore) {
      semid_ds sd{};
      semaphoreTime = semaphoreStat(semid, &sd) ? static_cast<long>(sd.sem_ctime) : 0;
      timedSemaphore = semid;
    }
    r.semaphore = semid;
    r.semaphoreTime = semaphoreTime;
  }
  // This runs once a pass, so an unchanged record costs no file write.
  if (writtenOnce && r == written) return;
  writeRecord(r);
}

void release_servo_lock() {
  if (lockFd >= 0) ::close(lockFd);
  lockFd = -1;
  // Forgetting the last record makes the next take_servo_lock write its own, even if the values
  // are the same.
  written = ServoLockRecord{};
  writtenOnce = false;
  timedSemaphore = -1;
  semaphoreTime = 0;
}

}  // namespace servo
