// The macro runtime seen from outside: a peer process reads the segment
// semaphore after a cancelled run, and the crash probe faults after and
// during real macro runs (testkit/crashprobe).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/VErrInfoTable.h"
#include "core/base/VPLCErrInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VMacroCodeSeg.h"
#include "screen/VUxHmiScr.h"
#include "testkit/AppDirFixture.h"
#include "testkit/SramFixture.h"

// Checks the macro runtime through child processes: capture() starts a program and returns its
// combined output and exit status, and both tests judge that text. The semaphore test loads a
// one-entry macro table from memory, queues a request and waits for the time-out, and only then
// starts the peer, because the peer looks at the state the cancelled run left behind. The crash
// test needs no fixture, since the faults happen inside the probe process.
extern char** environ;

namespace {

// args[0] must be a path, since posix_spawn does not search PATH. *status is written only after a
// successful spawn, so callers preset it to -1, which WIFEXITED rejects. The argv pointers borrow
// from args, which outlives the call.
std::string capture(const std::vector<std::string>& args, int* status) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps the child from inheriting the two original descriptors; the copies made by
  // adddup2 stay open across the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end has to go before the read loop, or read() would never see end of file.
  close(fds[1]);
  std::string out;
  if (r == 0) {
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
    waitpid(pid, status, 0);
  }
  close(fds[0]);
  return out;
}

// The peer: semctl(GETVAL) and a non-blocking take and give back through
// libc, and LW100 through sysv_ipc's view of the segment.
constexpr const char* kPeer = R"(
import ctypes, sys, sysv_ipc
semid, shmid = int(sys.argv[1]), int(sys.argv[2])
libc = ctypes.CDLL(None, use_errno=True)
class sembuf(ctypes.Structure):
    _fields_ = [("sem_num", ctypes.c_ushort), ("sem_op", ctypes.c_short), ("sem_flg", ctypes.c_short)]
value = libc.semctl(semid, 0, 12)
taken = libc.semop(semid, ctypes.byref(sembuf(0, -1, 0o4000)), 1) == 0
if taken:
    libc.semop(semid, ctypes.byref(sembuf(0, 1, 0)), 1)
mem = sysv_ipc.attach(shmid)
lw = int.from_bytes(mem.read(4, 12), "little")
print(value, int(taken), int.from_bytes(mem.read(2, lw + 200), "little"))
)";

class MacroPeer : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    ASSERT_TRUE(app_.ok());
    std::filesystem::copy_file(std::string(PANEL_MACRO_PLUGIN_DIR) + "/macro_6.so", app_.path("macro_6.so"));
    // No write permission for group or others, because the runtime refuses such a plug-in.
    ASSERT_EQ(chmod(app_.path("macro_6.so").c_str(), 0755), 0);
    VUxHmiScr::hooks().sendMacroRequest = queueMacroRequest;
    // A run installs the runtime's crash handlers; the sanitizer's come back.
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
  }
  void TearDown() override {
    // A run still in progress uses the table and the hook, so it must end before they are taken
    // away.
    EXPECT_TRUE(macro_test::waitIdle(20000));
    VUxHmiScr::hooks().sendMacroRequest = nullptr;
    releaseMacroCode();
    macro_tab_len = 0;
    // The offsets were a local array of the test body, which is already gone here.
    macro_tab_offset = nullptr;
    delete pfile;
    pfile = nullptr;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    LocalRegsFixture::TearDown();
  }
  static constexpr int kSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGSEGV};
  struct sigaction saved_[std::size(kSignals)] = {};
  testkit::AppDir app_;
};

TEST_F(MacroPeer, SemaphoreFreeForAPeerAfterCancelledLocalWrites) {
  std::vector<unsigned char> image(16, 0);
  // File number 6 in four little-endian bytes, then eight blocks with two zero 16-bit counts each:
  // 4 + 8 * 4 = 36 bytes.
  const unsigned char entry[36] = {6};
  image.insert(image.end(), entry, entry + sizeof entry);
  // The entry follows 16 filler bytes, as offset 0 marks an empty entry.
  uint32_t offsets[1] = {16};
  pfile = VHmiFile::fromMemory(image.data(), image.size());
  macro_tab_offset = offsets;
  macro_tab_len = 1;
  initMacroCode();
  // A limit of 0 counts as 1, which gives 8 steps of 10 ms before the cancel.
  VLwObj::Instance()->writeLwDat(sysreg::kLwMacroTimeLimit, 0);
  // Read before queueing, so that a run that ends quickly is still counted.
  const int done = macro_test::requestsDone();
  ASSERT_EQ(VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(0)), 1);
  ASSERT_TRUE(macro_test::waitRequestsDone(done + 1, 20000));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kMacroCodeTimeout));
  int status = -1;
  const std::string out = capture({"/usr/bin/python3", "-c", kPeer, std::to_string(segment().semid()),
                                   std::to_string(segment().shmid())},
                                  &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  int value = -1, taken = -1, lw100 = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d", &value, &taken, &lw100), 3) << out;
  // GETVAL gives 1 when nobody holds the semaphore; the peer reads it before its own take.
  EXPECT_EQ(value, 1);
  EXPECT_EQ(taken, 1);
  EXPECT_NE(lw100, 0);  // the macro did write
}

// <build>/testkit/crashprobe from this program's path (<build>/tests/screen/...).
std::string probePath() {
  char self[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string p(self, static_cast<size_t>(n));
  // Three cuts: /b/tests/screen/prog becomes /b/tests/screen, /b/tests, then /b.
  for (int i = 0; i < 3; ++i) p = p.substr(0, p.find_last_of('/'));
  return p + "/testkit/crashprobe";
}

// The macro's fault ends its run with status 6; the main loop's fault after
// the run, or during the next one, still ends in the crash screen.
TEST(MacroCrash, MainThreadFaultAfterAndDuringARunPaintsTheCrashScreen) {
  // The expected texts differ only in their third line, HandleExcp0 after the run and HandleExcp1
  // during one.
  struct Case {
    const char* when;
    const char* out;
  } cases[] = {
      {"after", "HandleExcp1:11\nmacro_2: status 6 set, 0002\nHandleExcp0:11\n(11)System Crash\n"},
      {"during", "HandleExcp1:11\nmacro_2: status 6 set, 0002\nHandleExcp1:11\n(11)System Crash\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    int status = -1;
    const std::string out = capture({probePath(), "macrorun", PANEL_MACRO_PLUGIN_DIR, c.when}, &status);
    // The probe must exit by itself even after the crash screen; death by signal fails here.
    ASSERT_TRUE(WIFEXITED(status)) << status << ": " << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
