// The real gui program against a segtool segment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2eHelpers.h"
#include "core/regs/VSysRegs.h"

namespace {

using e2e::AppDir;
using e2e::exitCode;
using e2e::ToolSegment;
using e2e::waitFor;

constexpr const char* kUsage = "usage: gui <mode> <shmid> <semid>\n";

class GuiRun {
 public:
  GuiRun(const AppDir& app, const std::vector<std::string>& args) {
    std::vector<std::string> argv{PANEL_GUI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    started_ = proc_.start(argv, app.dir());
  }
  bool started() const { return started_; }
  testkit::ChildProcess& proc() { return proc_; }

 private:
  testkit::ChildProcess proc_;
  bool started_ = false;
};

TEST(GuiE2e, BadArgumentsTouchNothing) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"0"},
      {"0", seg.shm()},
      {"x", seg.shm(), seg.sem()},
      {"0", seg.shm() + "x", seg.sem()},
      {"0", seg.shm(), ""},
      {"0", "-", seg.sem()},
      {"0", seg.shm(), "99999999999999"},
  };
  for (const auto& args : cases) {
    AppDir app;
    GuiRun gui(app, args);
    ASSERT_TRUE(gui.started());
    const int st = gui.proc().wait();
    EXPECT_EQ(exitCode(st), 1) << ::testing::PrintToString(args);
    EXPECT_EQ(gui.proc().err(), kUsage) << ::testing::PrintToString(args);
    EXPECT_EQ(app.rcs(), "cd /app\n./servo &\n");
  }
  EXPECT_EQ(seg.view().guiPid(), 0);
  EXPECT_EQ(semctl(seg.semid(), 0, GETVAL), 1);
}

TEST(GuiE2e, SegmentThatCannotBeAttached) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  int gone = -1;
  {
    ToolSegment removed;
    ASSERT_TRUE(removed.ok());
    gone = removed.shmid();
  }
  AppDir app;
  GuiRun gui(app, {"0", std::to_string(gone), seg.sem()});
  ASSERT_TRUE(gui.started());
  EXPECT_EQ(exitCode(gui.proc().wait()), 1);
  EXPECT_NE(gui.proc().err().find("segment"), std::string::npos) << gui.proc().err();
  EXPECT_EQ(semctl(seg.semid(), 0, GETVAL), 1);  // given back
  EXPECT_EQ(app.rcs(), "cd /app\n./servo &\n");
}

// The by-hand walk: pid at byte 40, the boot script patched, the tick
// advancing in LW9034..9035, and SIGSEGV ending it with status 0 and its
// buffered output written.
TEST(GuiE2e, AttachesTicksAndCrashesCleanly) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  int st = -1;
  e2e::segtool({"info", seg.shm(), seg.sem()}, &st);
  ASSERT_EQ(exitCode(st), 0);
  AppDir app;
  // A font file without the FreeType library: the loader's line goes to
  // standard output (a pipe, so buffered) and must outlive the crash.
  e2e::writeText(app.dir() + "/font_1.ttf", "");
  GuiRun gui(app, {"0", seg.shm(), seg.sem()});
  ASSERT_TRUE(gui.started());
  const pid_t pid = gui.proc().pid();

  ASSERT_TRUE(waitFor([&] { return seg.view().guiPid() == pid; })) << gui.proc().err();
  const std::string pids = e2e::segtool({"dump", seg.shm(), "pids"});
  EXPECT_EQ(pids, "gui=" + std::to_string(pid) + "\nplcgate=0\n");
  // The boot script is patched right after the attach that wrote the pid.
  const std::string patched = "cd /app\nmv servo.bak servo\n./servo &\n";
  EXPECT_TRUE(waitFor([&] { return app.rcs() == patched; })) << app.rcs();
  EXPECT_EQ(seg.view().port(), 4660);  // the information area is left as it was

  ASSERT_TRUE(waitFor([&] { return seg.lw32(9034) >= 1; })) << "no tick";
  const uint32_t first = seg.lw32(9034);
  ASSERT_TRUE(waitFor([&] { return seg.lw32(9034) > first; })) << "tick stands still";

  std::string ipcs;
  ASSERT_EQ(exitCode(testkit::runProgram({"/usr/bin/ipcs", "-m", "-i", seg.shm()}, &ipcs)), 0);
  EXPECT_NE(ipcs.find("bytes=25646"), std::string::npos) << ipcs;
  EXPECT_NE(ipcs.find("mode=0600"), std::string::npos) << ipcs;

  ASSERT_TRUE(waitFor([&] { return seg.view().lbBit(sysreg::kLbTtfLoaded); })) << "fonts never loaded";
  // To the main thread, as a fault of the main loop would be.
  ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGSEGV), 0);
  st = gui.proc().wait();
  ASSERT_TRUE(WIFEXITED(st)) << "status " << st << ": " << gui.proc().err();
  EXPECT_EQ(WEXITSTATUS(st), 0) << gui.proc().err();
  EXPECT_NE(gui.proc().err().find("(11)System Crash\n"), std::string::npos) << gui.proc().err();
  EXPECT_NE(gui.proc().out().find("libfreetype.so not found!\n"), std::string::npos) << gui.proc().out();
}

// A peer of another language attaches the same segment and semaphore: it
// reads gui's pid and tick, and while it holds the semaphore gui's next
// segment write waits for it.
TEST(GuiE2e, PythonPeerSeesTheSegmentAndHoldsTheSemaphore) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  AppDir app;
  GuiRun gui(app, {"0", seg.shm(), seg.sem()});
  ASSERT_TRUE(gui.started());
  const pid_t pid = gui.proc().pid();
  ASSERT_TRUE(waitFor([&] { return seg.view().guiPid() == pid && seg.lw32(9034) >= 1; })) << gui.proc().err();

  // sysv_ipc opens a semaphore only by key, and this one has none (private,
  // as the supervisor makes it): the peer takes it by id through libc.
  static const char* kPeer = R"(
import ctypes, struct, sys, sysv_ipc
mem = sysv_ipc.attach(int(sys.argv[1]))
semid = int(sys.argv[2])
libc = ctypes.CDLL(None, use_errno=True)
class SemBuf(ctypes.Structure):
    _fields_ = [('num', ctypes.c_ushort), ('op', ctypes.c_short), ('flg', ctypes.c_short)]
def semop(delta):
    if libc.semop(semid, ctypes.byref(SemBuf(0, delta, 0)), 1) != 0:
        sys.exit('semop: errno %d' % ctypes.get_errno())
lw = struct.unpack('<I', mem.read(4, 12))[0]
pid = struct.unpack('<i', mem.read(4, 40))[0]
tick = struct.unpack('<H', mem.read(2, lw + 2 * 9034))[0]
print('pid=%d tick=%d' % (pid, tick), flush=True)
semop(-1)
print('held', flush=True)
sys.stdin.read()
semop(1)
)";
  testkit::ChildProcess peer;
  ASSERT_TRUE(peer.start({PANEL_PYTHON3, "-c", kPeer, seg.shm(), seg.sem()}));
  std::string line;
  ASSERT_TRUE(peer.readLine(line)) << peer.err();
  unsigned peerPid = 0, peerTick = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "pid=%u tick=%u", &peerPid, &peerTick), 2) << line;
  EXPECT_EQ(peerPid, static_cast<unsigned>(pid));
  EXPECT_GE(peerTick, 1u);
  ASSERT_TRUE(peer.readLine(line)) << peer.err();
  ASSERT_EQ(line, "held");

  // gui's timer thread blocks in its next tick write.
  ASSERT_TRUE(waitFor([&] { return semctl(seg.semid(), 0, GETNCNT) >= 1; }));
  const uint32_t held = seg.lw32(9034);
  peer.closeStdin();
  EXPECT_EQ(exitCode(peer.wait()), 0) << peer.err();
  ASSERT_TRUE(waitFor([&] { return seg.lw32(9034) > held; })) << "tick did not resume";
  EXPECT_TRUE(gui.proc().running());
}

TEST(GuiE2e, SegtoolRemoveLeavesNothing) {
  int shmid = -1, semid = -1;
  {
    ToolSegment seg;
    ASSERT_TRUE(seg.ok());
    int st = -1;
    e2e::segtool({"remove", seg.shm(), seg.sem()}, &st);
    EXPECT_EQ(exitCode(st), 0);
    shmid = seg.shmid();
    semid = seg.semid();
    seg.forget();
  }
  // Detached now, so the segment is gone as well as the semaphore.
  for (const char* kind : {"-m", "-s"}) {
    const int id = kind[1] == 'm' ? shmid : semid;
    std::string out, err;
    testkit::runProgram({"/usr/bin/ipcs", kind, "-i", std::to_string(id)}, &out, &err);
    EXPECT_NE(err.find("not found"), std::string::npos) << kind << ": " << out << err;
  }
}

}  // namespace
