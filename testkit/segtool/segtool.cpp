// segtool: creates, fills, inspects and removes a shared register segment and
// its semaphore as the supervisor does. See testkit/README.md.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/regs/VShareMem.h"
#include "core/regs/VSignal.h"
#include "testkit/ShmSegment.h"

namespace {

// Runs one operation per process on a System V shared register segment and its semaphore, chosen
// by the first argument. Each command checks its arguments before it touches any IPC object, and
// nothing is kept between runs, so the ids printed by create have to be passed back to later
// calls. Commands that read or write the segment map it through attach and work on the resulting
// shm::View. Of the commands, info and hold take the semaphore here, while dump and set are given
// no semaphore id. Exit status is 0 for success, 1 for a failed operation and 2 for bad usage.
int usage() {
  std::fputs(
      "usage: segtool create [--older]\n"
      "       segtool info <shmid> <semid>\n"
      "       segtool dump <shmid> header|pids|lw N [n]|lb N [n]\n"
      "       segtool set <shmid> lw N v | lb N 0|1\n"
      "       segtool hold <semid>\n"
      "       segtool remove <shmid> <semid>\n"
      "       segtool sweep <logfile>\n",
      stderr);
  return 2;
}

// Decimal, or hexadecimal with 0x.
bool toLong(const char* s, long lo, long hi, long& out) {
  // Returns false with out untouched for text that is empty, malformed or outside lo..hi. Leading
  // zeros stay decimal, so "010" gives 10, while "0x10" gives 16.
  if (s == nullptr || *s == 0) return false;
  // strtol sets errno on overflow but does not clear it on success, so a stale value would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const long v = std::strtol(s, &end, hex ? 16 : 10);
  // The end check refuses trailing characters such as "5x", and also text without digits, where
  // end stays at the start.
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool toId(const char* s, int& out) {
  long v;
  if (!toLong(s, 0, 0x7FFFFFFF, v)) return false;
  out = static_cast<int>(v);
  return true;
}

// Attaches and opens the segment; prints why not.
bool attach(int shmid, shm::View& view) {
  // The real segment size goes to view.open along with the address, so it is fetched before
  // mapping.
  const long size = testkit::segmentSize(shmid);
  if (size < 0) {
    std::fprintf(stderr, "segtool: segment %d: %s\n", shmid, std::strerror(errno));
    return false;
  }
  void* p = shmat(shmid, nullptr, 0);
  // shmat reports failure as (void*)-1, so a null check would miss it.
  if (p == reinterpret_cast<void*>(-1)) {
    std::fprintf(stderr, "segtool: shmat %d: %s\n", shmid, std::strerror(errno));
    return false;
  }
  if (!view.open(p, static_cast<uint32_t>(size))) {
    std::fprintf(stderr, "segtool: segment %d: damaged header\n", shmid);
    // The mapping already exists when the header is refused, so it is undone here.
    shmdt(p);
    return false;
  }
  return true;
}

int cmdCreate(int argc, char** argv) {
  bool older = false;
  if (argc == 3 && std::strcmp(argv[2], "--older") == 0)
    older = true;
  else if (argc != 2)
    return usage();
  testkit::ShmIds ids;
  std::string err;
  // The caller (a shell or test) uses the ids after this program has ended.
  if (!testkit::createSegment(older, ids, &err, getppid())) {
    std::fprintf(stderr, "segtool: %s\n", err.c_str());
    return 1;
  }
  std::printf("shmid=%d\nsemid=%d\n", ids.shmid, ids.semid);
  return 0;
}

int cmdInfo(int argc, char** argv) {
  int shmid, semid;
  if (argc != 4 || !toId(argv[2], shmid) || !toId(argv[3], semid)) return usage();
  shm::View v;
  if (!attach(shmid, v)) return 1;
  // The default records are written while the semaphore is held. It is released before the result
  // is looked at, so a failed write does not leave it taken.
  VSignal sem(semid);
  if (sem.wait() != 0) {
    std::fprintf(stderr, "segtool: semop %d: %s\n", semid, std::strerror(errno));
    return 1;
  }
  const bool ok = shm::writeDefaultInfo(v);
  sem.release();
  if (!ok) {
    std::fputs("segtool: information area too small for the default records\n", stderr);
    return 1;
  }
  return 0;
}

// lw|lb N [n] arguments; false (after a message) when out of range.
bool rangeArgs(int argc, char** argv, uint32_t limit, long& first, long& count) {
  count = 1;
  if (argc < 5 || argc > 6 || !toLong(argv[4], 0, limit - 1, first)) return false;
  // The count is capped at what remains after first, keeping first + count within limit: with
  // limit 100 and first 98, at most 2 is accepted. Without a sixth argument the count stays 1.
  if (argc == 6 && !toLong(argv[5], 1, limit - first, count)) return false;
  return true;
}

int cmdDump(int argc, char** argv) {
  int shmid;
  if (argc < 4 || !toId(argv[2], shmid)) return usage();
  const std::string what = argv[3];
  long first = 0, count = 0;
  if (what == "header" || what == "pids") {
    if (argc != 4) return usage();
  } else if (what == "lw") {
    if (!rangeArgs(argc, argv, shm::kLwWords, first, count)) return usage();
  } else if (what == "lb") {
    if (!rangeArgs(argc, argv, shm::kLbBits, first, count)) return usage();
  } else {
    return usage();
  }
  shm::View v;
  if (!attach(shmid, v)) return 1;
  if (what == "header") {
    for (int i = 0; i < 9; ++i) std::printf("%s%u", i ? " " : "", v.headerWord(i));
    std::printf("\n");
  } else if (what == "pids") {
    std::printf("gui=%d\nplcgate=%d\n", v.guiPid(), v.plcgatePid());
  } else if (what == "lw") {
    for (long n = first; n < first + count; ++n) std::printf("LW%ld=%u\n", n, v.lwWord(static_cast<uint32_t>(n)));
  } else {
    for (long n = first; n < first + count; ++n)
      std::printf("LB%ld=%d\n", n, v.lbBit(static_cast<uint32_t>(n)) ? 1 : 0);
  }
  return 0;
}

int cmdSet(int argc, char** argv) {
  int shmid;
  long n, val;
  if (argc != 6 || !toId(argv[2], shmid)) return usage();
  const std::string what = argv[3];
  if (what == "lw") {
    // Accepts signed and unsigned spellings of a 16-bit word. The cast below keeps the low 16
    // bits, so -1 is stored as 65535.
    if (!toLong(argv[4], 0, shm::kLwWords - 1, n) || !toLong(argv[5], -32768, 65535, val)) return usage();
  } else if (what == "lb") {
    if (!toLong(argv[4], 0, shm::kLbBits - 1, n) || !toLong(argv[5], 0, 1, val)) return usage();
  } else {
    return usage();
  }
  shm::View v;
  if (!attach(shmid, v)) return 1;
  if (what == "lw")
    v.setLwWord(static_cast<uint32_t>(n), static_cast<uint16_t>(val));
  else
    v.setLbBit(static_cast<uint32_t>(n), val != 0);
  return 0;
}

int cmdHold(int argc, char** argv) {
  int semid;
  if (argc != 3 || !toId(argv[2], semid)) return usage();
  VSignal sem(semid);
  if (sem.wait() != 0) {
    std::fprintf(stderr, "segtool: semop %d: %s\n", semid, std::strerror(errno));
    return 1;
  }
  std::printf("held\n");
  // Output to a pipe is buffered, so without the flush a waiting parent would not see "held" while
  // the semaphore is taken.
  std::fflush(stdout);
  char buf[256];
  // Input is discarded; the hold lasts until standard input reaches its end or a read fails.
  while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  return sem.release() == 0 ? 0 : 1;
}

int cmdRemove(int argc, char** argv) {
  int shmid, semid;
  if (argc != 4 || !toId(argv[2], shmid) || !toId(argv[3], semid)) return usage();
  // Both removals are attempted even if the first fails, so one stale id does not keep the other
  // object alive.
  bool ok = true;
  if (shmctl(shmid, IPC_RMID, nullptr) != 0) {
    std::fprintf(stderr, "segtool: remove segment %d: %s\n", shmid, std::strerror(errno));
    ok = false;
  }
  if (semctl(semid, 0, IPC_RMID) != 0) {
    std::fprintf(stderr, "segtool: remove semaphore %d: %s\n", semid, std::strerror(errno));
    ok = false;
  }
  return ok ? 0 : 1;
}

int cmdSweep(int argc, char** argv) {
  if (argc != 3) return usage();
  const int n = testkit::sweepIpcLog(argv[2]);
  // A negative result is failure; zero removals still counts as success.
  if (n < 0) {
    std::fprintf(stderr, "segtool: cannot use %s\n", argv[2]);
    return 1;
  }
  std::printf("removed %d\n", n);
  return 0;
}

}  // namespace

// Commands receive the full argv, so their argc checks count the program and command names: two
// operands mean argc is 4.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "create") return cmdCreate(argc, argv);
  if (cmd == "info") return cmdInfo(argc, argv);
  if (cmd == "dump") return cmdDump(argc, argv);
  if (cmd == "set") return cmdSet(argc, argv);
  if (cmd == "hold") return cmdHold(argc, argv);
  if (cmd == "remove") return cmdRemove(argc, argv);
  if (cmd == "sweep") return cmdSweep(argc, argv);
  return usage();
}
