// Launching gui and plcgate through the board's command runner (stand-ins),
// the pid slots and their kill rules, the FIFO pair, the video stop and the
// watchdog on a frozen panel clock.
#include <fcntl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board/PanelVideo.h"
#include "tests/servo/ProcessRig.h"

namespace {

using namespace servo;

// GoogleTest allows one stdout capture at a time, so fn must not capture on its own or call
// console again.
std::string console(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

int semValue() { return semctl(semid, 0, GETVAL); }

// What the process check was asked, in order; it answers checkAnswer.
std::vector<std::pair<int, std::string>>& checks() {
  static std::vector<std::pair<int, std::string>> asked;
  return asked;
}
bool checkAnswer = false;
// Only the first name of the list is kept, and an empty list is recorded as an empty string, so
// names[0] is never read from an empty vector.
bool recordCheck(int pid, const std::vector<std::string>& names) {
  checks().emplace_back(pid, names.empty() ? std::string() : names[0]);
  return checkAnswer;
}

// A missing file gives 0. Two missing files therefore compare equal and fail an EXPECT_NE instead
// of passing for a replaced one.
ino_t inodeOf(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? st.st_ino : 0;
}

class ProcessTest : public ProcessRig {
 protected:
  // The list and the answer are statics that outlive a test, so they are reset here. With the
  // answer false, a test that does not change it can have no process signalled.
  void SetUp() override {
    ProcessRig::SetUp();
    checks().clear();
    checkAnswer = false;
    board::setProcessCheckHook(recordCheck);
  }

  // Registers a "./gui" stand-in that records the mode word of each start.
  void recordGuiStarts() {
    board::registerStandIn("./gui", [this](const std::vector<std::string>& w) {
      guiModes_.push_back(w.size() > 1 ? w[1] : "?");
      return 0;
    });
  }
  std::vector<std::string> guiModes_;
};

TEST_F(ProcessTest, KillProcessSignalsNoPidItMustNot) {
  // checkSays is what the process check will answer. It is true even for the pids that must be
  // refused by number alone, so the check cannot be what saves them.
  struct Case {
    const char* name;
    int slot;
    int32_t pid;
    bool checkSays;
    const char* out;
  };
  // 0x7FFFFFF0 is above any pid_max: the check passes, the signal cannot go.
  const Case cases[] = {
      {"empty slot", kSlotGui, 0, true, "process id not find\n"},
      {"pid 1", kSlotGui, 1, true, "process id 1 refused\n"},
      {"pid -1", kSlotPlcgate, -1, true, "process id -1 refused\n"},
      {"negative pid", kSlotFbserver, -200, true, "process id -200 refused\n"},
      {"not the slot's program", kSlotPlcgate, 4242, false, "process 4242 is not plcgate, refused\n"},
      {"no such process", kSlotGui, 0x7FFFFFF0, true, "pid=2147483632\nkill the process failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checks().clear();
    checkAnswer = c.checkSays;
    setSlotPid(c.slot, c.pid);
    // Starts at -1 so that the 0 expected below can only come from the call.
    int result = -1;
    const std::string out = console([&] { result = kill_process(c.slot); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, c.out);
    // No case here clears the slot, not even the last one, where the check passed but the signal
    // could not be sent.
    EXPECT_EQ(slotPid(c.slot), c.pid);
    ASSERT_EQ(semValue(), 1) << "semaphore not given back";
    // To kill(), 0 and negative numbers mean process groups, and -1 means every process the caller
    // may signal. Such values have to be turned away before anything else looks at them.
    if (c.pid <= 1) {
      EXPECT_TRUE(checks().empty()) << "a pid <= 1 reached the process check";
    }
  }
}

TEST_F(ProcessTest, KillPlcgateKillsFbserverFirst) {
  plcgate_running = 1;
  setSlotPid(kSlotPlcgate, 4242);
  setSlotPid(kSlotFbserver, 4343);
  // The check answers false, so both pids are refused and nothing is signalled. The test sees only
  // the order of the questions, and that plcgate_running is cleared even when no process was
  // killed.
  kill_plcgate_process();
  EXPECT_EQ(plcgate_running, 0);
  const std::vector<std::pair<int, std::string>> want = {{4343, "fbserver"}, {4242, "plcgate"}};
  EXPECT_EQ(checks(), want);
}

TEST_F(ProcessTest, KillGuiStopsTheVideoWindow) {
  setModel(100);
  ASSERT_EQ(board::createVideoStandIn("/dev/5150a"), 0);
  gui_running = 1;
  // The result is 0 because no gui was killed, yet gui_running is cleared and the decoder still
  // gets its one request. Stopping the video does not depend on the kill.
  EXPECT_EQ(kill_gui_process(), 0);
  EXPECT_EQ(gui_running, 0);
  EXPECT_EQ(board::videoLog("/dev/5150a").size(), 1u);
}

TEST_F(ProcessTest, CloseVideoStopsTheModelsDecoder) {
  struct Case {
    int model;
    std::vector<const char*> devices;
    const char* used;  // null: no request
  };
  // Models 32, 231 and 36 find both decoders present, so the model alone decides. Model 100 finds
  // only the decoder it does not use and must send nothing rather than fall back to it.
  const Case cases[] = {
      {32, {"/dev/tw2835", "/dev/5150a"}, "/dev/tw2835"},
      {35, {"/dev/tw2835"}, "/dev/tw2835"},
      {231, {"/dev/tw2835", "/dev/5150a"}, "/dev/tw2835"},
      {36, {"/dev/tw2835", "/dev/5150a"}, "/dev/5150a"},
      {100, {"/dev/tw2835"}, nullptr},
      {50, {}, nullptr},
  };
  // The request body expected on either decoder, compared byte for byte.
  const std::vector<unsigned char> block = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 1, 0, 30, 0, 10, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.model));
    for (const char* dev : {"/dev/tw2835", "/dev/5150a"}) {
      unlink(path(dev).c_str());
      unlink((path(dev) + ".log").c_str());
    }
    for (const char* dev : c.devices) ASSERT_EQ(board::createVideoStandIn(dev), 0);
    setModel(c.model);
    EXPECT_EQ(closeVideo(), c.used ? 1 : 0);
    for (const char* dev : {"/dev/tw2835", "/dev/5150a"}) {
      const std::vector<board::VideoLogEntry> log = board::videoLog(dev);
      // Compared as std::string, because == on two char pointers would compare addresses and not
      // text.
      if (c.used != nullptr && std::string(dev) == c.used) {
        EXPECT_EQ(log, (std::vector<board::VideoLogEntry>{{0, block}})) << dev;
      } else {
        EXPECT_TRUE(log.empty()) << dev;
      }
    }
  }
}

TEST_F(ProcessTest, LaunchGuiMakesFreshFifosOnFifoModels) {
  setModel(100);
  std::vector<std::vector<std::string>> commands;
  // Each command arrives split into words, and the closing "&" that puts it in the background is a
  // word of its own.
  board::setCommandHook([&](const std::vector<std::string>& w) { commands.push_back(w); });
  recordGuiStarts();
  const std::string out = console([] { launch_gui_process(1); });
  EXPECT_EQ(commands,
            (std::vector<std::vector<std::string>>{{"./gui", "1", std::to_string(shmid), std::to_string(semid), "&"}}));
  EXPECT_NE(out.find("launch gui " + std::to_string(shmid) + "," + std::to_string(semid) + ", sysRet = 0\n"),
            std::string::npos)
      << out;
  // t falls by one with each sleep of 10, from 9: the single sleep here leaves 8, while the nine
  // sleeps of a failed open leave 0.
  EXPECT_NE(out.find("*********t:8, FifoRd:" + std::to_string(FifoRd) + ", FifoWr:" + std::to_string(FifoWr)),
            std::string::npos)
      << out;
  EXPECT_EQ(gui_running, 1);
  EXPECT_EQ(recordedSleeps(), std::vector<uint32_t>{10});
  for (const char* name : {"fifo.1", "fifo.2"}) {
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0) << name;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
  }
  ASSERT_GE(FifoRd, 0);
  ASSERT_GE(FifoWr, 0);

  // An old gui still holds the pair, so their inodes stay taken.
  const int oldToGui = open("fifo.1", O_RDWR | O_NONBLOCK);
  // On Linux a FIFO opened read-write does not wait for another end, so the test can play the old
  // gui alone.
  const int oldFromGui = open("fifo.2", O_RDWR | O_NONBLOCK);
  const ino_t firstToGui = inodeOf("fifo.1"), firstFromGui = inodeOf("fifo.2");
  // The second launch has to replace both names, not reuse them. Otherwise the old gui and the new
  // one would share a pair and could take each other's bytes.
  console([] { launch_gui_process(0); });
  EXPECT_NE(inodeOf("fifo.1"), firstToGui);
  EXPECT_NE(inodeOf("fifo.2"), firstFromGui);
  close(oldToGui);
  close(oldFromGui);

  // FifoWr writes fifo.1, FifoRd reads fifo.2, as the new gui sees them.
  const int guiIn = open("fifo.1", O_RDONLY | O_NONBLOCK);
  // A non-blocking open for writing fails when nobody has the FIFO open for reading. A valid
  // guiOut thus already shows that FifoRd is open on the new fifo.2.
  const int guiOut = open("fifo.2", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(guiIn, 0);
  ASSERT_GE(guiOut, 0);
  char c = 0;
  ASSERT_EQ(write(FifoWr, "s", 1), 1);
  EXPECT_EQ(read(guiIn, &c, 1), 1);
  EXPECT_EQ(c, 's');
  ASSERT_EQ(write(guiOut, "g", 1), 1);
  EXPECT_EQ(read(FifoRd, &c, 1), 1);
  EXPECT_EQ(c, 'g');
  close(guiIn);
  close(guiOut);
  // One start for each launch, in order, with the mode passed on as the first argument.
  EXPECT_EQ(guiModes_, (std::vector<std::string>{"1", "0"}));
}

TEST_F(ProcessTest, LaunchGuiWithoutFifosOnlyRunsTheCommand) {
  struct Case {
    const char* name;
    bool program;
    const char* ret;
  };
  // Without a "./gui" the start fails, and gui still counts as running.
  const Case cases[] = {{"started", true, "sysRet = 0\n"}, {"no program", false, "sysRet = 127\n"}};
  // Model 50 uses no FIFOs, so the launch must neither create the names nor open them nor sleep.
  setModel(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves gui_running at 1, which would hide a second launch that fails to set
    // it.
    gui_running = 0;
    recordedSleeps().clear();
    if (c.program) {
      recordGuiStarts();
    } else {
      board::registerStandIn("./gui", nullptr);
    }
    const std::string out = console([] { launch_gui_process(0); });
    EXPECT_NE(out.find(c.ret), std::string::npos) << out;
    EXPECT_EQ(out.find("*********"), std::string::npos) << out;
    EXPECT_EQ(gui_running, 1);
    EXPECT_TRUE(recordedSleeps().empty());
    EXPECT_EQ(FifoRd, -1);
    EXPECT_EQ(FifoWr, -1);
    EXPECT_NE(access("fifo.1", F_OK), 0);
    EXPECT_NE(access("fifo.2", F_OK), 0);
  }
}

TEST_F(ProcessTest, OpenFifoGivesUpAfterNineTries) {
  setModel(100);
  // openFifo is called directly here, without the launch that makes the FIFOs, so the test
  // provides both names itself.
  ASSERT_EQ(mkfifo("fifo.2", 0644), 0);
  ASSERT_EQ(mkdir("fifo.1", 0755), 0);  // opens read-only, never read-write
  const std::string out = console(openFifo);
  ASSERT_GE(FifoRd, 0);
  // A pair of which only one end opens is kept that way: FifoRd stays valid while FifoWr is -1, so
  // users of the two have to check each one.
  EXPECT_EQ(FifoWr, -1);
  EXPECT_EQ(out, "*********t:0, FifoRd:" + std::to_string(FifoRd) + ", FifoWr:-1\n");
  // Nine tries, each with a sleep of 10. This count is what brings t down to 0 in the line above.
  EXPECT_EQ(recordedSleeps(), std::vector<uint32_t>(9, 10));
  rmdir("fifo.1");
}

TEST_F(ProcessTest, LaunchPlcgateStartsFbserverWithTheSameNumbers) {
  std::vector<std::vector<std::string>> commands;
  board::setCommandHook([&](const std::vector<std::string>& w) { commands.push_back(w); });
  for (const char* name : {"./plcgate", "./fbserver"}) {
    board::registerStandIn(name, [](const std::vector<std::string>&) { return 0; });
  }
  // The mode, 1 here, goes to fbserver as well as to plcgate, and plcgate is started first.
  console([] { launch_plcgate_process(1); });
  const std::string s = std::to_string(shmid), m = std::to_string(semid);
  EXPECT_EQ(commands,
            (std::vector<std::vector<std::string>>{{"./plcgate", "1", s, m, "&"}, {"./fbserver", "1", s, m, "&"}}));
  EXPECT_EQ(plcgate_running, 1);
}

TEST_F(ProcessTest, WatchdogRestartsAStuckGuiOnThePanelClock) {
  // starts is a running total for the case and includes a launch made before the steps.
  struct Step {
    time_t t;
    uint32_t tick;
    size_t starts;  // gui starts so far
  };
  struct Case {
    const char* name;
    bool watch;      // LB9145
    int launchMode;  // gui launched at launchAt before the steps, -1 none
    time_t launchAt;
    std::vector<Step> steps;  // the first tick is also the tick at the launch
  };
  // The period is 5 seconds. In "stuck tick" the value 7 is first seen at 1000, so 1004 is too
  // early and 1005 restarts; that restart begins a new period, which ends at 1010. In "clock set
  // back" the measure begins again at 500, so the restart comes at 505.
  const Case cases[] = {
      {"LB9145 clear", false, -1, 0, {{1000, 7, 0}, {1005, 7, 0}, {1010, 7, 0}, {2000, 7, 0}}},
      {"stuck tick", true, -1, 0, {{1000, 7, 0}, {1004, 7, 0}, {1005, 7, 1}, {1009, 7, 1}, {1010, 7, 2}, {1011, 7, 2}}},
      {"stuck after a setup launch", true, 1, 1000, {{1004, 7, 1}, {1005, 7, 2}}},
      // A launch is the first sample: a gui whose tick has not started yet
      // gets its full time (LB9145 set by its own start window).
      {"new gui not ticking yet", true, 0, 1000, {{1001, 0, 1}, {1004, 0, 1}, {1005, 0, 2}}},
      {"advancing tick", true, -1, 0, {{1000, 1, 0}, {1005, 2, 0}, {1010, 3, 0}, {1100, 4, 0}}},
      {"clock set back", true, -1, 0, {{1000, 7, 0}, {500, 7, 0}, {504, 7, 0}, {505, 7, 1}}},
  };
  // A model without FIFOs: a launch adds no sleep of its own, so the sleep recorded at a restart
  // is the watchdog's.
  setModel(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guiModes_.clear();
    recordGuiStarts();
    // Forgets the tick and time sampled in the case before. Otherwise the same tick value 7 could
    // count as stuck from the start.
    reset_watchdog();
    board::freezePanelTime(900);
    gui_running = 1;
    if (c.launchMode >= 0) {
      // The clock and the tick must be in place before the launch, because the launch takes them
      // as its first sample.
      board::freezePanelTime(c.launchAt);
      // The tick is a 32-bit count in two 16-bit words, low word first: 7 is stored as 7 and 0,
      // and 0x00010002 would be 2 and 1.
      SetLW(9034, static_cast<int>(c.steps[0].tick & 0xFFFF));
      SetLW(9035, static_cast<int>(c.steps[0].tick >> 16));
      const int mode = c.launchMode;
      console([mode] { launch_gui_process(mode); });
    }
    // Written either way in each case, because the bit may still have the setting of the case
    // before.
    if (c.watch) {
      SetLB(9145);
    } else {
      ClrLB(9145);
    }
    for (const Step& s : c.steps) {
      SCOPED_TRACE("t=" + std::to_string(s.t));
      board::freezePanelTime(s.t);
      SetLW(9034, static_cast<int>(s.tick & 0xFFFF));
      SetLW(9035, static_cast<int>(s.tick >> 16));
      recordedSleeps().clear();
      const size_t before = guiModes_.size();
      console(TestGui);
      ASSERT_EQ(guiModes_.size(), s.starts);
      if (guiModes_.size() > before) {
        // The watchdog starts gui in mode 0 even in the case where the launch before it used mode
        // 1.
        EXPECT_EQ(guiModes_.back(), "0");
        EXPECT_EQ(recordedSleeps(), std::vector<uint32_t>{1});
        EXPECT_EQ(gui_running, 1);
      }
    }
  }
}

}  // namespace
