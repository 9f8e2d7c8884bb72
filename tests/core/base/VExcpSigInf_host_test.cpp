// The crash handlers against real faults, in a child program built without
// sanitizers (testkit/crashprobe).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace {

struct ProbeRun {
  int status = -1;
  int spawnError = 0;
  std::string err;
};

// A cross-built probe cannot be started from under an emulator without
// binfmt: the spawn fails, or (emulated vfork) the child ends with 127 unheard.
bool foreign(const ProbeRun& run) {
  return run.spawnError == ENOEXEC || (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 127 && run.err.empty());
}
#define SKIP_IF_FOREIGN(run) \
  if (foreign(run)) GTEST_SKIP() << "crashprobe cannot be started here"

// <build>/testkit/crashprobe, found from this program's own path
// (<build>/tests/core/base/...).
std::string probePath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string p(self, static_cast<size_t>(n));
  for (int i = 0; i < 4; ++i) p = p.substr(0, p.find_last_of('/'));
  return p + "/testkit/crashprobe";
}

ProbeRun runProbe(const char* kind, bool onThread) {
  ProbeRun run;
  const std::string prog = probePath();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
  const char* argv[] = {prog.c_str(), kind, onThread ? "thread" : nullptr, nullptr};
  pid_t pid = -1;
  const int r = posix_spawn(&pid, prog.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  run.spawnError = r;
  if (r == 0) {
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) run.err.append(buf, static_cast<size_t>(n));
    waitpid(pid, &run.status, 0);
  }
  close(fds[0]);
  return run;
}

TEST(CrashHandling, RealFaultsPaintTheCrashLineAndExitZero) {
  struct Case {
    const char* kind;
    const char* line;
  };
  const Case cases[] = {
      {"segv", "(11)System Crash\n"},
      {"fpe", "(08)System Crash\n"},
      {"abort", "(06)System Crash\n"},
  };
  for (const Case& c : cases) {
    for (bool onThread : {false, true}) {
      SCOPED_TRACE(std::string(c.kind) + (onThread ? " on a second thread" : " on the main thread"));
      const ProbeRun run = runProbe(c.kind, onThread);
      SKIP_IF_FOREIGN(run);
      ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << ", stderr: " << run.err;
      EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
      EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
      // The handler's trace comes first, then the one crash line.
      EXPECT_EQ(run.err.find("HandleExcp0:"), 0u) << run.err;
      EXPECT_EQ(run.err.find("System Crash"), run.err.rfind("System Crash")) << run.err;
    }
  }
}

// A macro run's point 1 catches every fault of its thread (the mask is saved
// with the point), and after the run point 0 catches the main loop's fault.
TEST(CrashHandling, MacroPointRecoversTwiceThenMainPointStillCatches) {
  const ProbeRun run = runProbe("macro", false);
  SKIP_IF_FOREIGN(run);
  ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << ", stderr: " << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.err, "HandleExcp1:11\nHandleExcp1:11\nrecovered 2\nHandleExcp0:11\n(11)System Crash\n");
}

TEST(CrashHandling, NoFaultNoCrashLine) {
  const ProbeRun run = runProbe("none", false);
  SKIP_IF_FOREIGN(run);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 4);
  EXPECT_EQ(run.err.find("System Crash"), std::string::npos);
}

}  // namespace
