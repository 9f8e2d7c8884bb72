// Shared pieces of the whole-program tests: an application directory, the
// segtool command line, a read-only look at a segment, bounded waits.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/regs/VShareMem.h"
#include "testkit/ChildProcess.h"
#include "testkit/ShmSegment.h"

namespace e2e {

inline bool waitFor(const std::function<bool()>& cond, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// A temporary application directory with a panel root "sysroot" and its boot
// script; removed when the test passed.
class AppDir {
 public:
  explicit AppDir(const std::string& rcs = "cd /app\n./servo &\n") {
    const char* bin = std::getenv("PANEL_TEST_BINARY_DIR");
    std::string base = std::string(bin ? bin : "/tmp") + "/tmp";
    mkdir(base.c_str(), 0755);
    std::string templ = base + "/e2e-app-XXXXXX";
    if (mkdtemp(templ.data()) != nullptr) dir_ = templ;
    for (const char* d : {"/sysroot", "/sysroot/etc", "/sysroot/etc/init.d", "/sysroot/dev"}) {
      mkdir((dir_ + d).c_str(), 0755);
    }
    writeText(rcsPath(), rcs);
  }
  ~AppDir() {
    if (!dir_.empty() && !::testing::Test::HasFailure()) {
      testkit::runProgram({"/bin/rm", "-rf", dir_});
    }
  }
  const std::string& dir() const { return dir_; }
  std::string rcsPath() const { return dir_ + "/sysroot/etc/init.d/rcS"; }
  std::string rcs() const { return readText(rcsPath()); }

 private:
  std::string dir_;
};

// segtool with its output; the wait status in status.
inline std::string segtool(const std::vector<std::string>& args, int* status = nullptr) {
  std::vector<std::string> argv{PANEL_SEGTOOL_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int st = testkit::runProgram(argv, &out);
  if (status) *status = st;
  return out;
}

inline int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status; }

// Ends pid the way the supervisor does: with the segment semaphore held, so
// the runtime never dies inside a section that holds it (the semaphore has
// no undo). done waits for the end; the semaphore is given back after it.
inline void killHoldingSemaphore(pid_t pid, int semid, const std::function<void()>& done) {
  sembuf take{0, -1, 0};
  const timespec limit{10, 0};
  const bool held = semtimedop(semid, &take, 1, &limit) == 0;
  kill(pid, SIGKILL);
  done();
  if (held) {
    sembuf give{0, +1, 0};
    semop(semid, &give, 1);
  }
}

// A segment made by "segtool create", removed at scope end.
class ToolSegment {
 public:
  explicit ToolSegment(bool older = false) {
    int st = -1;
    const std::string out = segtool(older ? std::vector<std::string>{"create", "--older"}
                                          : std::vector<std::string>{"create"},
                                    &st);
    if (exitCode(st) == 0 && std::sscanf(out.c_str(), "shmid=%d\nsemid=%d\n", &ids_.shmid, &ids_.semid) != 2) {
      ids_ = {};
    }
    if (ids_.shmid >= 0) base_ = shmat(ids_.shmid, nullptr, SHM_RDONLY);
    if (base_ == reinterpret_cast<void*>(-1)) base_ = nullptr;
    if (base_ != nullptr) view_.open(base_, static_cast<uint32_t>(testkit::segmentSize(ids_.shmid)));
  }
  ~ToolSegment() {
    if (base_ != nullptr) shmdt(base_);
    if (ids_.shmid >= 0) testkit::removeSegment(ids_);
  }
  bool ok() const { return view_.lw != nullptr; }
  int shmid() const { return ids_.shmid; }
  int semid() const { return ids_.semid; }
  std::string shm() const { return std::to_string(ids_.shmid); }
  std::string sem() const { return std::to_string(ids_.semid); }
  const shm::View& view() const { return view_; }
  // LW n..n+1 as one 32-bit value (the gui tick at 9034).
  uint32_t lw32(uint32_t n) const { return view_.lwWord(n) | uint32_t{view_.lwWord(n + 1)} << 16; }
  // Hands the ids to another owner (segtool remove in a test).
  void forget() { ids_ = {}; }

 private:
  testkit::ShmIds ids_;
  void* base_ = nullptr;
  shm::View view_;
};

}  // namespace e2e
