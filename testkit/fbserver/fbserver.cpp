// fbserver: the frame-buffer server's stand-in that the supervisor starts
// beside plcgate. It attaches the segment, writes its pid to LW9900..LW9901
// (low word first) under the semaphore and sleeps until it is killed.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/regs/VShareMem.h"
#include "core/regs/VSignal.h"
#include "core/regs/VSysRegs.h"

namespace {

int usage() {
  std::fputs("usage: fbserver MODE SHMID SEMID (MODE 0 or 1)\n", stderr);
  return 1;
}

// Null and empty text are refused first, so *end alone then catches text without digits: for "abc"
// strtol leaves end on the 'a'. out changes only on success.
bool toInt(const char* s, long lo, long hi, int& out) {
  if (s == nullptr || *s == 0) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int mode, shmid, semid;
  if (argc != 4 || !toInt(argv[1], 0, 1, mode) || !toInt(argv[2], 0, 0x7FFFFFFF, shmid) ||
      !toInt(argv[3], 0, 0x7FFFFFFF, semid)) {
    return usage();
  }
  struct shmid_ds ds;
  // shmat gives only an address; the segment's size, which the view needs as its limit, comes from
  // here.
  if (shmctl(shmid, IPC_STAT, &ds) != 0) {
    std::fprintf(stderr, "fbserver: segment %d: %s\n", shmid, std::strerror(errno));
    return 1;
  }
  void* p = shmat(shmid, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) {
    std::fprintf(stderr, "fbserver: shmat %d: %s\n", shmid, std::strerror(errno));
    return 1;
  }
  shm::View view;
  // The size is compared before the cast, which would otherwise cut a larger one down to its low
  // 32 bits.
  if (ds.shm_segsz > UINT32_MAX || !view.open(p, static_cast<uint32_t>(ds.shm_segsz))) {
    std::fprintf(stderr, "fbserver: segment %d: damaged header\n", shmid);
    return 1;
  }
  VSignal sem(semid);
  // Held across both writes, so a reader that takes the semaphore does not see half a pid.
  if (sem.wait() != 0) {
    std::fprintf(stderr, "fbserver: semop %d: %s\n", semid, std::strerror(errno));
    return 1;
  }
  const auto pid = static_cast<uint32_t>(getpid());
  // Pid 70000 is 0x11170: the low word gets 0x1170 (4464) and the next one 1.
  view.setLwWord(sysreg::kLwFbserverPid, static_cast<uint16_t>(pid & 0xFFFF));
  view.setLwWord(sysreg::kLwFbserverPid + 1, static_cast<uint16_t>(pid >> 16));
  if (sem.release() != 0) {
    std::fprintf(stderr, "fbserver: semop %d: %s\n", semid, std::strerror(errno));
    return 1;
  }
  // pause returns after a handled signal, hence the loop. The segment stays attached until the
  // process ends.
  for (;;) pause();
}
