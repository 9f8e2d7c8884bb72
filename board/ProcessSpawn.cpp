// posix_spawn rather than fork: it is safe in a process with threads, reports
// a failed exec itself, and glibc's fork does not survive qemu-arm, under
// which the ARM build's tests run.
#include "board/ProcessSpawn.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdint>

extern char** environ;

namespace board::detail {
namespace {

constexpr int kCannotRun = 127;

int waitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void* reapChild(void* arg) {
  waitChild(static_cast<pid_t>(reinterpret_cast<intptr_t>(arg)));
  return nullptr;
}

// The program starts with no signal blocked or ignored, whatever the
// calling thread had.
class SpawnAttr {
 public:
  SpawnAttr() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ = posix_spawnattr_setsigmask(&attr_, &none) == 0 && posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;

  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

}  // namespace

int spawnProgram(const std::vector<std::string>& argv, bool wait, bool searchPath) {
  if (argv.empty() || argv[0].empty()) return kCannotRun;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& word : argv) {
    if (word.find('\0') != std::string::npos) return kCannotRun;
    args.push_back(const_cast<char*>(word.c_str()));
  }
  args.push_back(nullptr);

  // posix_spawn reports a failed exec itself, but not under qemu-user, which
  // gives the child a copy instead of waiting for its exec; a program that
  // started "&" would then look started.
  if (!searchPath && access(args[0], X_OK) != 0) return kCannotRun;

  const SpawnAttr attr;
  if (!attr.ok()) return kCannotRun;
  pid_t pid = 0;
  const int err = searchPath ? posix_spawnp(&pid, args[0], nullptr, attr.get(), args.data(), environ)
                             : posix_spawn(&pid, args[0], nullptr, attr.get(), args.data(), environ);
  if (err != 0) return kCannotRun;
  if (wait) return waitChild(pid);

  pthread_attr_t threadAttr;
  if (pthread_attr_init(&threadAttr) == 0) {
    pthread_attr_setdetachstate(&threadAttr, PTHREAD_CREATE_DETACHED);
    pthread_t reaper;
    // Without the thread the program still runs; only its status stays uncollected.
    pthread_create(&reaper, &threadAttr, reapChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
    pthread_attr_destroy(&threadAttr);
  }
  return 0;
}

}  // namespace board::detail
