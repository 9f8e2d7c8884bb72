// The lock of one servo per application directory: a live holder sends the
// next servo away, a dead holder's programs (real processes named as the
// programs) are ended and its segment and semaphore removed, and a record
// that does not prove itself ends nothing.
#include <sys/file.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "servo/lock.h"
#include "servo/process.h"
#include "servo/servo.h"
#include "servo/shm.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ChildProcess.h"
#include "testkit/ShmSegment.h"

namespace {

using namespace servo;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool segmentExists(int id) {
  shmid_ds ds{};
  return shmctl(id, IPC_STAT, &ds) == 0;
}
bool semaphoreExists(int id) { return semctl(id, 0, GETVAL) >= 0; }
long semaphoreTime(int id) {
  semid_ds ds{};
  union {
    int val;
    semid_ds* buf;
  } arg{};
  arg.buf = &ds;
  return semctl(id, 0, IPC_STAT, arg) == 0 ? static_cast<long>(ds.sem_ctime) : -1;
}

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testkit::AppDir>();
    ASSERT_TRUE(app_->ok());
    // Programs by name: links to sleep, so /proc/<pid>/cmdline names them.
    for (const char* name : {"gui", "plcgate", "fbserver"})
      ASSERT_EQ(symlink("/bin/sleep", app_->path(name).c_str()), 0);
  }
  void TearDown() override {
    reset_for_test();
    if (HasFailure()) app_->keep();
    app_.reset();
  }
  // The globals of a servo that made seg.
  static void attach(const testkit::ScopedSegment& seg) {
    void* p = shmat(seg.shmid(), nullptr, 0);
    ASSERT_NE(p, reinterpret_cast<void*>(-1));
    shmbuff = static_cast<unsigned char*>(p);
    shmid = seg.shmid();
    semid = seg.semid();
  }
  static void detach() {
    if (shmbuff != nullptr) shmdt(shmbuff);
    shmbuff = nullptr;
    shmid = semid = -1;
  }
  static void setSlot(const testkit::ScopedSegment& seg, int slot, int32_t pid) {
    void* p = shmat(seg.shmid(), nullptr, 0);
    ASSERT_NE(p, reinterpret_cast<void*>(-1));
    std::memcpy(static_cast<unsigned char*>(p) + 36 + slot, &pid, sizeof pid);
    shmdt(p);
  }
  // The program runs once its command line names it: the kernel lets the
  // spawning parent go on before the new image's arguments are set, and an
  // empty /proc/<pid>/cmdline would read as another program.
  bool startProgram(testkit::ChildProcess& c, const char* name) const {
    if (!c.start({name ? app_->path(name) : "/bin/sleep", "30"})) return false;
    for (int waited = 0; waited < 5000; waited += 5) {
      if (!readFile("/proc/" + std::to_string(c.pid()) + "/cmdline").empty()) return true;
      usleep(5000);
    }
    return false;
  }
  static bool ended(testkit::ChildProcess& c) {
    const int st = c.wait(5000);
    return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
  }
  // take_servo_lock with its console output.
  static int take(std::string* out) {
    testing::internal::CaptureStdout();
    const int r = take_servo_lock();
    *out = testing::internal::GetCapturedStdout();
    return r;
  }
  void writeRecord(const std::string& text) const { ASSERT_TRUE(app_->writeFile(kServoLockFile, text)); }
  std::string record() const { return readFile(app_->path(kServoLockFile)); }

  std::unique_ptr<testkit::AppDir> app_;
};

TEST_F(LockTest, ALiveHolderSendsTheNextServoAway) {
  writeRecord("servo 4242\n");
  const int other = open(kServoLockFile, O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  std::string out;
  EXPECT_EQ(take(&out), 1);
  EXPECT_EQ(out, "servo: another servo (pid 4242) runs in this directory, exit\n");
  EXPECT_EQ(record(), "servo 4242\n");
  close(other);
  EXPECT_EQ(take(&out), 0) << out;
  EXPECT_EQ(record(), "servo " + std::to_string(getpid()) + "\n");
}

TEST_F(LockTest, ProgramsStartedByServoDoNotKeepTheLock) {
  std::string out;
  ASSERT_EQ(take(&out), 0) << out;
  testkit::ChildProcess shell;
  ASSERT_TRUE(shell.start({"/bin/sh", "-c", "sleep 30"}));
  release_servo_lock();  // servo ends; the program it started runs on
  const int next = open(kServoLockFile, O_RDWR | O_CLOEXEC);
  ASSERT_GE(next, 0);
  EXPECT_EQ(flock(next, LOCK_EX | LOCK_NB), 0) << "the started program holds the lock";
  close(next);
}

// A servo records its segment, semaphore and the slots' pids; the servo
// after it ends those programs and removes both ids.
TEST_F(LockTest, TheNextServoEndsWhatADeadOneRecorded) {
  testkit::ScopedSegment seg;
  ASSERT_TRUE(seg.ok()) << seg.error();
  std::string out;
  ASSERT_EQ(take(&out), 0) << out;
  attach(seg);
  testkit::ChildProcess gui, plcgate, fbserver, relaunched;
  ASSERT_TRUE(startProgram(gui, "gui") && startProgram(plcgate, "plcgate") && startProgram(fbserver, "fbserver"));
  setSlot(seg, kSlotGui, gui.pid());
  setSlot(seg, kSlotPlcgate, plcgate.pid());
  setSlot(seg, kSlotFbserver, fbserver.pid());
  update_servo_lock();
  const std::string self = std::to_string(getpid());
  EXPECT_EQ(record(), "servo " + self + "\nsegment " + std::to_string(seg.shmid()) + "\nsemaphore " +
                          std::to_string(seg.semid()) + " " + std::to_string(semaphoreTime(seg.semid())) + "\ngui " +
                          std::to_string(gui.pid()) + "\nplcgate " + std::to_string(plcgate.pid()) + "\nfbserver " +
                          std::to_string(fbserver.pid()) + "\n");
  // A gui relaunched after the last record: its pid is only in the slot.
  ASSERT_TRUE(startProgram(relaunched, "gui"));
  setSlot(seg, kSlotGui, relaunched.pid());

  release_servo_lock();  // the holder dies; segment and programs stay
  detach();
  ASSERT_EQ(take(&out), 0);
  for (testkit::ChildProcess* c : {&gui, &plcgate, &fbserver, &relaunched}) EXPECT_TRUE(ended(*c)) << c->pid();
  EXPECT_FALSE(segmentExists(seg.shmid()));
  EXPECT_FALSE(semaphoreExists(seg.semid()));
  for (const std::string& line :
       {"ended fbserver " + std::to_string(fbserver.pid()), "ended plcgate " + std::to_string(plcgate.pid()),
        "ended gui " + std::to_string(gui.pid()), "ended gui " + std::to_string(relaunched.pid()),
        "removed segment " + std::to_string(seg.shmid()), "removed semaphore " + std::to_string(seg.semid())})
    EXPECT_NE(out.find("servo: " + line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(record(), "servo " + self + "\n");
}

TEST_F(LockTest, ARecordThatDoesNotProveItselfEndsNothing) {
  struct Case {
    const char* name;
    bool foreignSegment;     // the record's servo did not create the segment
    bool wrongSemTime;       // the semaphore is not the one recorded
    const char* guiProgram;  // what the recorded gui pid runs (null: sleep)
    bool ownPids;            // gui 1 and plcgate this process
    bool guiEnded, segmentGone, semaphoreGone;
  };
  const Case cases[] = {
      {"segment of another servo (a restart of the board)", true, false, "gui", false, false, false, false},
      {"another semaphore under the id", false, true, "gui", false, true, true, false},
      {"another program under the gui pid", false, false, nullptr, false, false, true, true},
      {"pid 1 and servo's own pid", false, false, "gui", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScopedSegment seg;
    ASSERT_TRUE(seg.ok()) << seg.error();
    testkit::ChildProcess gui;
    ASSERT_TRUE(startProgram(gui, c.guiProgram));
    const pid_t holder = c.foreignSegment ? getpid() + 100000 : getpid();
    const long time = semaphoreTime(seg.semid()) + (c.wrongSemTime ? 1 : 0);
    std::string text = "servo " + std::to_string(holder) + "\nsegment " + std::to_string(seg.shmid()) + "\nsemaphore " +
                       std::to_string(seg.semid()) + " " + std::to_string(time) + "\n";
    text += c.ownPids ? "gui 1\nplcgate " + std::to_string(getpid()) + "\n" : "gui " + std::to_string(gui.pid()) + "\n";
    writeRecord(text + "junk line\nfbserver x\n");
    std::string out;
    ASSERT_EQ(take(&out), 0);
    release_servo_lock();
    EXPECT_EQ(c.guiEnded, gui.wait(300) != -1) << out;
    EXPECT_EQ(c.segmentGone, !segmentExists(seg.shmid())) << out;
    EXPECT_EQ(c.semaphoreGone, !semaphoreExists(seg.semid())) << out;
    if (c.foreignSegment) {
      EXPECT_NE(out.find("is gone, nothing to end"), std::string::npos) << out;
    }
  }
}

}  // namespace
