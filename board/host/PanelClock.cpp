// Host panel clock: host time plus an offset kept in "<root>/board/clock",
// so setting the panel's clock never sets the PC's. The offset is read again
// when the root changes, and when the file changed, which is looked at once a
// second at most: a read costs no file-system call.
#include "board/PanelClock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

std::mutex clockMutex;
// What the offset was read from: the root, and the file's identity, so a
// clock set by another program of the panel (servo, gui) is seen at once.
struct Source {
  uint64_t generation = UINT64_MAX;  // no root read yet
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  time_t mtimeSec = 0;
  long mtimeNsec = 0;
  bool present = false;
  bool operator==(const Source&) const = default;
};
Source loadedFrom;
int64_t offsetSeconds = 0;
bool frozen = false;
time_t frozenTime = 0;
// Monotonic second from which the file is looked at again; 0: at once.
std::atomic<uint32_t> recheckAt{0};
// Counts the changes of offsetSeconds, frozen and frozenTime, so each thread
// keeps a copy of them and takes the lock only after a change (32 bits: no
// 64-bit atomics on the ARM build).
std::atomic<uint32_t> version{1};

struct Copy {
  uint32_t version = 0;
  uint64_t generation = UINT64_MAX;
  int64_t offset = 0;
  bool frozen = false;
  time_t frozenTime = 0;
};
thread_local Copy seen;

// About 300 years either way: far beyond any clock the panel sets, and small
// enough that host time + offset cannot overflow.
constexpr int64_t kMaxOffset = int64_t{10} * 1000 * 1000 * 1000;

int64_t hostNow() { return static_cast<int64_t>(time(nullptr)); }

uint32_t monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint32_t>(ts.tv_sec);
}

std::string clockFile() { return panelRoot() + "/board/clock"; }

Source currentSource() {
  Source src;
  src.generation = host::rootGeneration();
  struct stat st;
  if (stat(clockFile().c_str(), &st) == 0) {
    src.present = true;
    src.dev = st.st_dev;
    src.ino = st.st_ino;
    src.size = st.st_size;
    src.mtimeSec = st.st_mtim.tv_sec;
    src.mtimeNsec = st.st_mtim.tv_nsec;
  }
  return src;
}

// A missing or damaged file is offset 0: the panel then runs on host time.
int64_t readOffset() {
  const int fd = open(clockFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32];
  ssize_t n;
  do {
    n = read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(buf, &end, 10);
  if (errno != 0 || end == buf || (*end != '\0' && *end != '\n')) return 0;
  if (v > kMaxOffset || v < -kMaxOffset) return 0;
  return static_cast<int64_t>(v);
}

// Caller holds clockMutex, after any change of the state above.
void changedLocked() { version.fetch_add(1, std::memory_order_release); }

// Caller holds clockMutex. The file is only ever replaced by rename; a freed
// inode may come back, so its time and size are compared too.
void refreshLocked() {
  recheckAt.store(monotonicSeconds() + 1, std::memory_order_relaxed);
  const Source src = currentSource();
  if (src == loadedFrom) return;
  offsetSeconds = readOffset();
  loadedFrom = src;
  changedLocked();
}

// Caller holds clockMutex.
void takeCopyLocked(uint64_t generation) {
  seen.version = version.load(std::memory_order_relaxed);
  seen.generation = generation;
  seen.offset = offsetSeconds;
  seen.frozen = frozen;
  seen.frozenTime = frozenTime;
}

bool writeOffset(int64_t offset) {
  const std::string dir = host::boardStateDir();
  if (dir.empty()) return false;
  const std::string path = dir + "/clock";
  const std::string tmp = path + ".tmp." + std::to_string(getpid());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = std::to_string(offset) + "\n";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

time_t panelTime() {
  const uint64_t generation = host::rootGeneration();
  auto due = [] { return static_cast<int32_t>(monotonicSeconds() - recheckAt.load(std::memory_order_relaxed)) >= 0; };
  if (due() || generation != seen.generation || version.load(std::memory_order_acquire) != seen.version) {
    std::lock_guard<std::mutex> lock(clockMutex);
    // Asked again under the lock: threads that queued here behind the one
    // that looked at the file do not look again.
    if (!frozen && (due() || generation != loadedFrom.generation)) refreshLocked();
    takeCopyLocked(generation);
  }
  if (seen.frozen) return seen.frozenTime;
  const int64_t t = hostNow() + seen.offset;
  // A 32-bit time_t (the ARM build) ends in 2038.
  if (t > std::numeric_limits<time_t>::max()) return std::numeric_limits<time_t>::max();
  if (t < std::numeric_limits<time_t>::min()) return std::numeric_limits<time_t>::min();
  return static_cast<time_t>(t);
}

int setPanelTime(time_t t) {
  std::lock_guard<std::mutex> lock(clockMutex);
  refreshLocked();
  const int64_t offset = static_cast<int64_t>(t) - hostNow();
  if (!writeOffset(offset)) return -1;
  offsetSeconds = offset;
  loadedFrom = currentSource();
  if (frozen) frozenTime = t;
  changedLocked();
  return 0;
}

void freezePanelTime(time_t t) {
  std::lock_guard<std::mutex> lock(clockMutex);
  frozen = true;
  frozenTime = t;
  changedLocked();
}

void unfreezePanelTime() {
  std::lock_guard<std::mutex> lock(clockMutex);
  frozen = false;
  changedLocked();
}

void rereadPanelTime() { recheckAt.store(0, std::memory_order_relaxed); }

}  // namespace board
