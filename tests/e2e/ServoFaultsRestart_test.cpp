// A second servo in the application directory of a booted demo panel: beside
// a live servo it prints one line and ends with status 1, touching nothing;
// after "kill -9" of servo it ends the programs the dead one started, removes
// its segment and semaphore and boots, leaving one gui and one plcgate that
// carry out a tap.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ServoE2e.h"
#include "testkit/plcmem/PlcMem.h"

namespace {

using e2e::runs;
using e2e::ServoPanel;
using e2e::waitFor;

constexpr int kMotorX = 150, kMotorY = 250;  // "Motor", writing PLC bit 0
constexpr int kEndMs = 10000;

// The live processes of program name in the application directory.
std::vector<pid_t> running(const ServoPanel& p, const std::string& name) {
  std::vector<pid_t> out;
  for (pid_t pid : testkit::processesIn(p.app()))
    if (runs(pid, name)) out.push_back(pid);
  return out;
}

std::string launchLine(const std::string& program, int shmid, int semid) {
  return "./" + program + " 0 " + std::to_string(shmid) + " " + std::to_string(semid) + " &";
}

// A booted demo panel whose gui ticks; false with the reason.
bool boot(ServoPanel& p, std::string* why) {
  std::string err;
  if (!p.start(&err) || !p.attach() || !p.waitGuiTicking()) {
    *why = err + "\nconsole:\n" + p.console();
    return false;
  }
  return true;
}

TEST(ServoFaultsRestartE2e, ASecondServoBesideALiveOneExitsOne) {
  ServoPanel p;
  std::string why;
  ASSERT_TRUE(boot(p, &why)) << why;
  const pid_t gui = p.guiPid(), plcgate = p.plcgatePid();
  const std::string lock = e2e::readText(p.app() + "/servo.lock");
  ASSERT_NE(lock.find("servo " + std::to_string(p.root().servoPid()) + "\n"), std::string::npos) << lock;

  testkit::ChildProcess second;
  ASSERT_TRUE(second.start({p.app() + "/servo"}, p.app()));
  const int st = second.wait(kEndMs);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
  EXPECT_EQ(second.out(),
            "servo: another servo (pid " + std::to_string(p.root().servoPid()) + ") runs in this directory, exit\n");
  EXPECT_EQ(second.err(), "");

  // The panel is as it was: the same programs, launched once, the same record.
  EXPECT_TRUE(testkit::processAlive(p.root().servoPid()));
  EXPECT_EQ(running(p, "gui"), std::vector<pid_t>{gui});
  EXPECT_EQ(running(p, "plcgate"), std::vector<pid_t>{plcgate});
  EXPECT_EQ(e2e::linesWith(p.commands(), launchLine("gui", p.ids().shmid, p.ids().semid)).size(), 1u) << p.commands();
  EXPECT_EQ(e2e::readText(p.app() + "/servo.lock"), lock);
  const uint32_t t = p.guiTick();
  EXPECT_TRUE(waitFor([&] { return p.guiTick() != t; }, kEndMs)) << "gui stopped ticking";
  if (HasFailure()) p.keep();
}

TEST(ServoFaultsRestartE2e, AServoAfterKill9EndsTheOldProgramsAndTapsWork) {
  ServoPanel p;
  std::string why;
  ASSERT_TRUE(boot(p, &why)) << why;
  const testkit::ShmIds old = p.ids();
  const pid_t oldGui = p.guiPid(), oldPlcgate = p.plcgatePid(), oldFbserver = p.fbserverPid();
  ASSERT_TRUE(runs(oldFbserver, "fbserver")) << oldFbserver;

  // servo dies; the panel runs on without it.
  ASSERT_EQ(kill(p.root().servoPid(), SIGKILL), 0);
  ASSERT_NE(p.root().waitServoExit(kEndMs), -1);
  const uint32_t t = p.guiTick();
  EXPECT_TRUE(waitFor([&] { return p.guiTick() != t; }, kEndMs)) << "the panel stopped with servo";

  std::string err;
  const std::string log = p.app() + "/console2.log";
  ASSERT_TRUE(p.root().startServo(&err, log)) << err;
  auto console = [&] { return e2e::readText(log); };
  int shmid = -1, semid = -1;
  ASSERT_TRUE(waitFor([&] { return p.root().ids(&shmid, &semid) && shmid != old.shmid; }, e2e::kBootMs)) << console();
  testkit::logIpcIds({shmid, semid}, p.root().servoPid());
  for (const std::string& line :
       {"ended fbserver " + std::to_string(oldFbserver) + " ", "ended plcgate " + std::to_string(oldPlcgate) + " ",
        "ended gui " + std::to_string(oldGui) + " ", "removed segment " + std::to_string(old.shmid) + "\n",
        "removed semaphore " + std::to_string(old.semid) + "\n"})
    EXPECT_NE(console().find("servo: " + line), std::string::npos) << line << "\n" << console();
  EXPECT_FALSE(runs(oldGui, "gui") || runs(oldPlcgate, "plcgate") || runs(oldFbserver, "fbserver"));
  // Removed: gone, or (while this test still has it attached) marked to go.
  shmid_ds ds{};
  EXPECT_TRUE(shmctl(old.shmid, IPC_STAT, &ds) != 0 || (ds.shm_perm.mode & SHM_DEST) != 0) << "the old segment stays";
  EXPECT_LT(semctl(old.semid, 0, GETVAL), 0) << "the old semaphore stays";

  // The new servo's programs, one of each, in its segment's slots.
  void* seg = shmat(shmid, nullptr, SHM_RDONLY);
  ASSERT_NE(seg, reinterpret_cast<void*>(-1));
  shm::View v;
  ASSERT_TRUE(v.open(seg, static_cast<uint32_t>(testkit::segmentSize(shmid))));
  EXPECT_TRUE(waitFor([&] { return runs(v.guiPid(), "gui") && runs(v.plcgatePid(), "plcgate"); }, e2e::kBootMs))
      << console();
  auto tick = [&] { return v.lwWord(9034) | uint32_t{v.lwWord(9035)} << 16; };
  const uint32_t t0 = tick();
  EXPECT_TRUE(waitFor([&] { return tick() != t0; }, e2e::kBootMs)) << "the new gui does not tick";

  // A tap on "Motor" reaches the PLC through the new gui and plcgate.
  unsigned char* mem = testkit::openPlcmemFile(p.root().plcMemory(), &err);
  ASSERT_NE(mem, nullptr) << err;
  auto plcBit = [&] {
    uint32_t b = 0;
    return testkit::plcmemRead(mem, 0, 0, 0, 0, &b) ? static_cast<int>(b) : -1;
  };
  ASSERT_EQ(plcBit(), 0);
  auto tap = [&] {
    std::string out;
    return e2e::exitCode(testkit::runProgram({PANEL_TOUCH_PROGRAM, p.sysroot(), "tap", std::to_string(kMotorX),
                                              std::to_string(kMotorY)},
                                             &out)) == 0;
  };
  ASSERT_TRUE(waitFor(tap, e2e::kBootMs)) << "no touch reader";
  EXPECT_TRUE(waitFor([&] { return plcBit() == 1; }, 20000)) << "the tap did not reach the PLC\n" << console();

  EXPECT_EQ(running(p, "gui"), std::vector<pid_t>{v.guiPid()});
  EXPECT_EQ(running(p, "plcgate"), std::vector<pid_t>{v.plcgatePid()});
  EXPECT_EQ(running(p, "servo"), std::vector<pid_t>{p.root().servoPid()});
  EXPECT_EQ(e2e::linesWith(e2e::readText(log), "Bind socket error").size(), 0u);
  testkit::closePlcmemFile(mem);
  shmdt(seg);
  EXPECT_FALSE(e2e::sanitizerReport(console())) << console();
  if (HasFailure()) p.keep();
}

}  // namespace
