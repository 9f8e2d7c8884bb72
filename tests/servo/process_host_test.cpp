// fbserver, and kill_process on real programs: the slot's own program is
// killed and its slot cleared, any other process keeps running.
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "tests/servo/ProcessRig.h"

namespace {

using namespace servo;

std::string toolPath(const std::string& name) { return testkit::buildToolPath(name); }

// Polls (10 ms steps, at most 10 s) until done answers true.
bool eventually(const std::function<bool()>& done) {
  // The count bounds the waiting at 1000 steps of 10 ms, so a condition that is never met fails
  // the caller's assertion instead of hanging the run.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  // One more look after the last sleep, so a change that came during that sleep still counts.
  return done();
}

class ProcessHostTest : public ProcessRig {
 protected:
  // fbserver copied into the application directory as name.
  std::string copyFbserver(const std::string& name) {
    // The name of the copy matters as much as its content: the process check goes by program name,
    // so the same binary passes for gui or plcgate when it is copied under that name.
    const std::string to = app().path(name);
    std::error_code ec;
    // The error_code form reports a failed copy through the expectation below instead of throwing.
    // A name copied before is overwritten.
    std::filesystem::copy_file(toolPath("fbserver"), to, std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    chmod(to.c_str(), 0755);
    return to;
  }
  static uint32_t lwPid() { return static_cast<uint32_t>(slotPid(kSlotFbserver)); }
  // fbserver attaches to the rig's own shared memory and semaphore through these decimal ids, so
  // what it writes can be read back in this process.
  std::vector<std::string> fbserverArgs(const std::string& program) const {
    return {program, "0", std::to_string(shmid), std::to_string(semid)};
  }
};

TEST_F(ProcessHostTest, FbserverWritesItsPidUnderTheSemaphoreAndEndsOnSigkill) {
  testkit::ChildProcess fb;
  ASSERT_TRUE(fb.start(fbserverArgs(toolPath("fbserver"))));
  // The child writes its pid some time after the start, so the slot is polled. If it never
  // appears, the failure shows what the child wrote to stderr.
  ASSERT_TRUE(eventually([&] { return lwPid() == static_cast<uint32_t>(fb.pid()); })) << fb.err();
  // LW9900 holds the low word.
  EXPECT_EQ(shmbuff[24196] | (shmbuff[24197] << 8), fb.pid() & 0xFFFF);
  // GETPID names the last process that operated on the semaphore. This process must therefore not
  // take it between the child's write and this check.
  EXPECT_EQ(semctl(semid, 0, GETPID), fb.pid()) << "the pid was not written under the semaphore";
  // A value of 1 means free: the child has given the semaphore back and does not keep it while it
  // runs.
  EXPECT_EQ(semctl(semid, 0, GETVAL), 1);
  EXPECT_TRUE(fb.running());
  ASSERT_EQ(kill(fb.pid(), SIGKILL), 0);
  const int status = fb.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(ProcessHostTest, FbserverRefusesBadArguments) {
  const std::string fb = toolPath("fbserver");
  const std::string s = std::to_string(shmid), m = std::to_string(semid);
  // In order: no arguments, the semaphore id missing, a first number that is refused, an id that
  // is no number, a negative id, and a well-formed id that names nothing.
  const std::vector<std::vector<std::string>> cases = {
      {fb},
      {fb, "0", s},
      {fb, "2", s, m},
      {fb, "0", "x", m},
      {fb, "0", s, "-1"},
      {fb, "0", "2147483647", m},  // no such segment
  };
  for (const auto& args : cases) {
    // args[2] exists only in lists of three or more entries; the first list is labelled by its
    // size, "1".
    SCOPED_TRACE(args.size() > 2 ? args[1] + " " + args[2] : std::to_string(args.size()));
    std::string out, err;
    const int status = testkit::runProgram(args, &out, &err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_FALSE(err.empty());
    // A refused start must end before the pid is written, so the slot keeps its 0.
    EXPECT_EQ(lwPid(), 0u);
  }
}

TEST_F(ProcessHostTest, KillProcessKillsOnlyTheSlotsProgram) {
  struct Case {
    const char* name;
    int slot;
    const char* program;  // a copy of fbserver by that name; null: /bin/sleep
    bool killed;
  };
  const Case cases[] = {
      {"gui", kSlotGui, "gui", true},
      {"plcgate", kSlotPlcgate, "plcgate", true},
      {"fbserver, slot written by itself", kSlotFbserver, "fbserver", true},
      {"fbserver in the gui slot", kSlotGui, "fbserver", false},
      {"another program", kSlotPlcgate, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each copy writes its pid into the fbserver slot whatever its file is called, so after the
    // gui and plcgate cases this slot still names a dead child. It starts from 0 again here.
    setSlotPid(kSlotFbserver, 0);
    testkit::ChildProcess child;
    if (c.program != nullptr) {
      ASSERT_TRUE(child.start(fbserverArgs(copyFbserver(c.program))));
      // Once the pid is in the slot, the copy is certain to be running under its own name, which
      // the process check in kill_process depends on.
      ASSERT_TRUE(eventually([&] { return lwPid() == static_cast<uint32_t>(child.pid()); })) << child.err();
    } else {
      ASSERT_TRUE(child.start({"/bin/sleep", "30"}));
      // sleep writes no slot, so the wait asks the process check itself. The refusal below is then
      // about the name sleep, not about a child that has not become sleep yet.
      ASSERT_TRUE(eventually([&] { return board::processIsProgram(child.pid(), {"sleep"}); }));
    }
    // The fbserver slot already holds the pid the child wrote; the other slots are filled in by
    // the test.
    if (c.slot != kSlotFbserver) setSlotPid(c.slot, child.pid());
    testing::internal::CaptureStdout();
    const int result = kill_process(c.slot);
    const std::string out = testing::internal::GetCapturedStdout();
    // Killed or refused, the semaphore must be free again, or the next process to take it would
    // block.
    EXPECT_EQ(semctl(semid, 0, GETVAL), 1);
    if (c.killed) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(out, "pid=" + std::to_string(child.pid()) + "\n");
      EXPECT_EQ(slotPid(c.slot), 0);
      const int status = child.wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(out.find("pid="), std::string::npos) << out;
      // A refusal leaves the pid in the slot as it was; only a kill clears it.
      EXPECT_EQ(slotPid(c.slot), child.pid());
      EXPECT_TRUE(child.running());
    }
  }
}

// A child that takes the semaphore and stops holding it.
pid_t stoppedHolder() {
  const pid_t pid = fork();
  if (pid == 0) {
    // The flags are 0, without SEM_UNDO, so the kernel does not give the semaphore back when this
    // child dies. If it is free after the kill, kill_process freed it.
    sembuf p{0, -1, 0};
    if (semop(semid, &p, 1) != 0) _exit(1);
    raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops, not only when it ends. By then the
  // semaphore is taken. A child whose semop failed has exited instead and yields -1.
  if (pid < 0 || waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return -1;
  return pid;
}

TEST_F(ProcessHostTest, KillProcessWaitsOutAStoppedHolderOfTheSemaphore) {
  struct Case {
    const char* name;
    bool holderInSlot;  // else the slot names this test's own process
  };
  for (const Case c : {Case{"the slot's gui holds it", true}, Case{"another process holds it", false}}) {
    SCOPED_TRACE(c.name);
    const pid_t holder = stoppedHolder();
    ASSERT_GT(holder, 0);
    ASSERT_EQ(semctl(semid, 0, GETVAL), 0);
    // In the second case the slot names the test program itself, so a signal sent despite the held
    // semaphore would end the whole run.
    const pid_t inSlot = c.holderInSlot ? holder : getpid();
    setSlotPid(kSlotGui, inSlot);
    // The holder is a fork of the test and not a program called gui, so the real check would
    // refuse it. The hook accepts any pid, but only when the question is about gui alone.
    board::setProcessCheckHook(
        [](int, const std::vector<std::string>& names) { return names == std::vector<std::string>{"gui"}; });
    testing::internal::CaptureStdout();
    const int result = kill_process(kSlotGui);
    const std::string out = testing::internal::GetCapturedStdout();
    board::setProcessCheckHook(nullptr);
    int status = 0;
    if (c.holderInSlot) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(out, "pid=" + std::to_string(holder) + "\n");
      EXPECT_EQ(slotPid(kSlotGui), 0);
      EXPECT_EQ(semctl(semid, 0, GETVAL), 1) << "the killed holder's semaphore was not given back";
      ASSERT_EQ(waitpid(holder, &status, 0), holder);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(out, "semop: held by process " + std::to_string(holder) + "\n");
      EXPECT_EQ(slotPid(kSlotGui), inSlot);
      EXPECT_EQ(semctl(semid, 0, GETVAL), 0);
      // The holder dies without giving the semaphore back, so the test adds the 1 itself. SIGKILL
      // also ends a stopped process, which SIGTERM would not do until it is continued.
      kill(holder, SIGKILL);
      waitpid(holder, &status, 0);
      sembuf v{0, 1, 0};
      ASSERT_EQ(semop(semid, &v, 1), 0);
    }
  }
}

TEST_F(ProcessHostTest, LaunchedFbserverIsFoundAndKilledWithPlcgate) {
  copyFbserver("fbserver");
  board::registerStandIn("./plcgate", [](const std::vector<std::string>&) { return 0; });
  testing::internal::CaptureStdout();
  launch_plcgate_process(0);
  ASSERT_TRUE(eventually([] { return lwPid() != 0; }));
  const int pid = slotPid(kSlotFbserver);
  kill_plcgate_process();
  const std::string out = testing::internal::GetCapturedStdout();
  // The two lines must follow each other directly: fbserver is killed first, then the empty
  // plcgate slot gives the second message.
  EXPECT_NE(out.find("pid=" + std::to_string(pid) + "\nprocess id not find\n"), std::string::npos) << out;
  EXPECT_EQ(slotPid(kSlotFbserver), 0);
  // The board's runner reaps it.
  EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0 && errno == ESRCH; }));
}

}  // namespace
