// servo's start-up and state loop run in-process on a stand-in board: frame
// buffer, EEPROM with the model, SRAM, GPIO, touch FIFO and RTC under a fresh
// panel root; the other programs are recording stand-ins and every sleep is
// counted instead of taken.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "board/PanelCommand.h"
#include "board/PanelFb.h"
#include "board/PanelGpioMmap.h"
#include "board/PanelRtc.h"
#include "board/PanelUsb.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VModelTables.h"
#include "servo/ee.h"
#include "servo/i2c.h"
#include "servo/network.h"
#include "servo/process.h"
#include "servo/servo.h"
#include "servo/shm.h"
#include "servo/state.h"
#include "servo/storage.h"
#include "servo/usb.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/ShmSegment.h"
#include "testkit/SramFixture.h"
#include "testkit/touch/TouchFeed.h"

namespace {

using namespace servo;

// The frame buffer and the identity calibration share this size, and the title test walks its
// pixels by it.
constexpr int kW = 160;
constexpr int kH = 120;

// The defaults describe a board with all its devices and a valid touch record, so a case names
// only what differs.
struct Board {
  int model = 100;
  bool frameBuffer = true;
  bool rtc = true;
  bool validTouch = true;
  int medium = 0;      // SRAM project medium
  // -1 is needed because 0 is a meaningful value of the word: it selects the normal launch on
  // model 232.
  int startWord = -1;  // SRAM word 256, -1 untouched
  int switchA = 1, switchB = 1;
};

// make writes the board's files, boot runs the start-up once and passes steps the state loop, so a
// case can look at the state between two passes. Whoever boots more than once calls restart in
// between, which removes the IPC objects and resets servo's state.
class BootTest : public PanelRootFixture {
 protected:
  static inline BootTest* self = nullptr;
  std::vector<uint32_t> sleeps;
  std::vector<std::vector<std::string>> launches;

  void SetUp() override {
    PanelRootFixture::SetUp();
    self = this;
    // With a null buffer getcwd allocates the string itself, so it is copied and then freed.
    char* cwd = getcwd(nullptr, 0);
    oldCwd_ = cwd;
    std::free(cwd);
    ASSERT_EQ(mkdir(path("app").c_str(), 0755), 0);
    // servo starts its programs and finds its project by relative names, so the working directory
    // must be inside the panel root.
    ASSERT_EQ(chdir(path("app").c_str()), 0);
    reset_for_test();
    setPanelSleepHook([](uint32_t ms) { self->sleeps.push_back(ms); });
    board::freezePanelTime(1700000000);
    for (const char* program : {"./gui", "./plcgate", "./fbserver"}) {
      board::registerStandIn(program, [](const std::vector<std::string>& words) {
        // The whole command line is kept, so a case can compare the program, its mode and both ids
        // with launch().
        self->launches.push_back(words);
        return 0;
      });
    }
  }

  // Removes what a start-up made, for the next start-up or the end.
  void restart() {
    // The ids are used before reset_for_test runs; System V objects would otherwise outlive the
    // test process.
    if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
    if (semid >= 0) semctl(semid, 0, IPC_RMID);
    closeFifo();
    reset_for_test();
  }

  void TearDown() override {
    restart();
    // The recording functions are replaced before self is cleared, because they write through it.
    for (const char* program : {"./gui", "./plcgate", "./fbserver"}) board::registerStandIn(program, {});
    setPanelSleepHook(nullptr);
    board::unfreezePanelTime();
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    self = nullptr;
    PanelRootFixture::TearDown();
  }

  // Writes the EEPROM first, as the steps after it build on that file. It only adds devices and
  // takes none away: a case that needs one missing after an earlier case had it must remove it
  // itself.
  void make(const Board& b) {
    std::string ee(256, '\0');
    ee[kEeModel] = static_cast<char>(b.model);
    ee[4] = static_cast<char>(0xCC);  // gui version word 20172: new enough for every board
    ee[5] = 0x4E;
    writeFile("dev/eeprom", ee);
    // 150 is a late board by this range, 232 and 233 are not.
    const bool late = b.model >= 128 && b.model <= 229;
    ASSERT_TRUE(testkit::createSram(64 * 1024, static_cast<uint8_t>(b.model), late ? 64 * 1024 : 0));
    if (b.validTouch) {
      ASSERT_TRUE(testkit::writeIdentityCalibration(kW, kH));
    } else {
      std::string bad = readFile("dev/eeprom");
      bad[kEeTpInfo] = 7;  // sum of 0..35 is 7, the stored sum 0
      writeFile("dev/eeprom", bad);
    }
    ASSERT_TRUE(testkit::makeTouchFifo());
    if (b.frameBuffer) {
      ASSERT_EQ(board::createFbStandIn(kW, kH, 16), 0);
    }
    if (b.rtc) writeFile("dev/rtc", "");
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    const int set = gpioRegSetOfModel(static_cast<uint8_t>(b.model));
    const bool swapped = b.model == 233 || b.model == 234;
    // Start with the default pair, then let the model's group replace it: 100 gets 93 and 94, 150
    // gets 54 and 55, 233 gets 98 and 99. The levels must be on the lines servo reads, or a case's
    // switches have no effect.
    int la = 29, lb = 31;
    if (b.model >= 90 && b.model <= 109) la = 93, lb = 94;
    if (late) la = 54, lb = 55;
    if (swapped) la = 98, lb = 99;
    ASSERT_EQ(board::presetGpioLine(set, la, b.switchA), 0);
    ASSERT_EQ(board::presetGpioLine(set, lb, b.switchB), 0);
    if (b.medium) {
      // The word is stored low byte first with a zero high byte; medium 0 leaves the SRAM as it
      // was created.
      ASSERT_TRUE(testkit::writeSram(kSramProjectMedium, {static_cast<unsigned char>(b.medium), 0}));
    }
    if (b.startWord >= 0) {
      ASSERT_TRUE(testkit::writeSram(256, {static_cast<unsigned char>(b.startWord), 0}));
    }
  }

  // Start-up with its console; the ids are logged for the sweep.
  int boot(std::string& console) {
    testing::internal::CaptureStdout();
    const int status = servo_startup();
    // Text still in the stdio buffer has to reach the captured descriptor before the capture ends.
    std::fflush(stdout);
    console = testing::internal::GetCapturedStdout();
    // Logged after a failed start-up too, since the ids may have been created before the failure.
    testkit::logIpcIds({shmid, semid});
    return status;
  }

  std::string passes(int n) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < n; ++i) servo_loop_pass();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  int countOf(const std::vector<uint32_t>& v, uint32_t ms) {
    int n = 0;
    for (uint32_t s : v) n += s == ms;
    return n;
  }

 private:
  std::string oldCwd_;
};

// Takes a real path, unlike readFile, which looks under the panel root. Reading to the end of the
// stream also works for /proc files, whose reported size is 0.
std::string readFileAt(const char* file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Uses the ids of this moment, so an expected command line must be built after boot.
std::vector<std::string> launch(const char* program, int mode) {
  return {program, std::to_string(mode), std::to_string(shmid), std::to_string(semid)};
}

// ---------------------------------------------------------------------------

struct StartCase {
  const char* name;
  Board board;
  // The number of lines is also the number of passes the test runs, one state entry per pass.
  std::vector<const char*> lines;  // entry lines of the first passes, in order
  int guiMode;                     // mode of the gui launched at the end
  int calibrations;
};

// Lets a failing parameter print as its name instead of as raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartStateTest : public BootTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartStateTest, ChoosesTheStartStateAndLaunches) {
  const StartCase& c = GetParam();
  make(c.board);
  static int runs;
  // The counter is static because the hook cannot capture it, so it is set back for each
  // parameter.
  runs = 0;
  ServoHooks hooks;
  // Counts the run and returns 1, which ends the calibration as a success.
  hooks.calibrate = [] { return ++runs, 1; };
  set_servo_hooks(hooks);
  std::string console;
  ASSERT_EQ(boot(console), 0) << console;
  const std::string out = passes(static_cast<int>(c.lines.size()));
  size_t at = 0;
  for (const char* line : c.lines) {
    // Each search starts where the last line was found, so lines in the wrong order fail.
    const size_t found = out.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << out;
    at = found;
  }
  EXPECT_EQ(runs, c.calibrations);
  EXPECT_EQ(main_status, kStateRun);
  // One launch of each program in total: a calibration pass starts nothing by itself.
  ASSERT_EQ(launches.size(), 3u) << out;
  EXPECT_EQ(launches[0], launch("./plcgate", 0));
  EXPECT_EQ(launches[1], launch("./fbserver", 0));
  EXPECT_EQ(launches[2], launch("./gui", c.guiMode));
}

// Levels 1/0 calibrate first and then launch normally, 0/0 starts only the setup mode of the gui,
// and 1/1 and 0/1 launch at once. On model 233 the lines are inverted, so 0/1 there acts as 1/0
// does elsewhere and calibrates.
INSTANTIATE_TEST_SUITE_P(
    Boot, StartStateTest,
    testing::Values(
        // SRAM word 256 decides; the switches (0/0 would be setup) are not read.
        StartCase{"Id232Word1",
                  {.model = 232, .startWord = 1, .switchA = 1, .switchB = 1},
                  {"SETUP: lauch gui with 1 mode "},
                  1,
                  0},
        StartCase{"Id232Word0",
                  {.model = 232, .startWord = 0, .switchA = 0, .switchB = 0},
                  {"Launch plcgate & gui"},
                  0,
                  0},
        StartCase{"Switches10",
                  {.model = 100, .switchA = 1, .switchB = 0},
                  {"adjusting tp...", "Launch plcgate & gui"},
                  0,
                  1},
        StartCase{"Switches00", {.model = 100, .switchA = 0, .switchB = 0}, {"SETUP: lauch gui with 1 mode "}, 1, 0},
        StartCase{"Switches11", {.model = 100, .switchA = 1, .switchB = 1}, {"Launch plcgate & gui"}, 0, 0},
        StartCase{"Switches01", {.model = 20, .switchA = 0, .switchB = 1}, {"Launch plcgate & gui"}, 0, 0},
        StartCase{"LateBoardSwitches10",
                  {.model = 150, .switchA = 1, .switchB = 0},
                  {"adjusting tp...", "Launch plcgate & gui"},
                  0,
                  1},
        // Inverted lines: 0/1 reads as 16.
        StartCase{"Id233Inverted",
                  {.model = 233, .switchA = 0, .switchB = 1},
                  {"adjusting tp...", "Launch plcgate & gui"},
                  0,
                  1}),
    [](const testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------

TEST_F(BootTest, BadTouchRecordCalibratesBeforeTheSegmentExists) {
  make({.model = 100, .validTouch = false});
  static int runs;
  static bool segmentSeen;
  runs = 0;
  segmentSeen = false;
  ServoHooks hooks;
  hooks.calibrate = [] {
    // The |= keeps a sighting from any run, so one early segment is enough to fail the test.
    segmentSeen |= shmid >= 0 || shmbuff != nullptr || semid >= 0;
    // Fails twice and succeeds on the third run, which gives the two 1000 ms sleeps counted below.
    return ++runs < 3 ? -1 : 1;
  };
  set_servo_hooks(hooks);
  std::string console;
  ASSERT_EQ(boot(console), 0) << console;
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(segmentSeen);
  EXPECT_EQ(countOf(sleeps, 1000), 2);  // after each failed run
  const size_t retry = console.find("checksum=7,tempint=0\ntp_info error. re_adjust!\n");
  ASSERT_NE(retry, std::string::npos) << console;
  // The retry message has to come before the line that reports the segment, which confirms the
  // order from the console as well.
  EXPECT_LT(retry, console.find("shmid="));
  EXPECT_NE(shmbuff, nullptr);
  // The start-up launches nothing by itself; programs start in the loop passes, and none has run
  // yet.
  EXPECT_TRUE(launches.empty());
}

TEST_F(BootTest, BoardLinesByHardwareId) {
  struct Case {
    int model;
    int a, b, inverted, busy, logo;
  };
  // One model for each group of boards: 150 and 112 lie in different ranges but share their lines,
  // 115 has a pair of its own, and only 233 is inverted.
  const Case cases[] = {
      {20, 29, 31, 0, 8, 262000},    {100, 93, 94, 0, 105, 262000}, {150, 54, 55, 0, 32, 2097152},
      {112, 54, 55, 0, 32, 2097152}, {115, 15, 16, 0, 13, 2097152}, {233, 98, 99, 1, 105, 262000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    make({.model = c.model});
    std::string console;
    ASSERT_EQ(boot(console), 0) << console;
    EXPECT_EQ(switch_line_a, c.a);
    EXPECT_EQ(switch_line_b, c.b);
    EXPECT_EQ(switch_inverted, c.inverted);
    EXPECT_EQ(GPIO_I2C_BUSY, c.busy);
    EXPECT_EQ(MAX_LOGO_SIZE, c.logo);
    // Line 7 is an output driven low, in the model's register set.
    const int set = gpioRegSetOfModel(static_cast<uint8_t>(c.model));
    EXPECT_EQ(board::gpioLineDirection(set, 7), 1);
    EXPECT_EQ(board::gpioLineLevel(set, 7), 0);
    // Each model needs a start-up from a clean state, since the lines are chosen there.
    restart();
  }
}

TEST_F(BootTest, MissingDevicesAtStart) {
  struct Case {
    const char* name;
    Board board;
    bool removeTouch;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"no frame buffer", {.frameBuffer = false}, false, 1, "open frame buffer error\n"},
      {"no touch device", {}, true, -1, "open file ads7846 error!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.board);
    if (c.removeTouch) {
      // Removed after make, which creates the FIFO for each board.
      ASSERT_EQ(unlink(path("dev/ads7846").c_str()), 0);
    }
    std::string console;
    EXPECT_EQ(boot(console), c.status);
    EXPECT_NE(console.find(c.line), std::string::npos) << console;
    // Both failures end the start-up before the shared memory is created, so there is no segment
    // to remove.
    EXPECT_EQ(shmid, -1);
    EXPECT_TRUE(launches.empty());
    reset_servo_loop();
    ASSERT_TRUE(testkit::makeTouchFifo());
  }
}

TEST_F(BootTest, RtcSetUp) {
  struct Case {
    const char* name;
    int model;
    bool rtc;
    bool fault;              // LB9904 and the console line
    const char* requestLog;  // the RTC request log after start-up
  };
  // Only the old board sends a request to the clock. A clock that cannot be opened does not stop
  // the start-up: it sets the fault bit and prints the line.
  const Case cases[] = {
      {"old board", 10, true, false, "1074032657 9\n"},
      {"newer board", 100, true, false, ""},
      {"no rtc", 100, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(board::rtcLogPath().c_str());
    ::unlink(path("dev/rtc").c_str());
    // The log and the device of the case before are gone by now. Without that, "no rtc" would
    // still find the file, because make only ever adds it.
    make({.model = c.model, .rtc = c.rtc});
    std::string console;
    ASSERT_EQ(boot(console), 0) << console;
    EXPECT_EQ(console.find("open rtc file error!check ds1302\n") != std::string::npos, c.fault);
    EXPECT_EQ(ReadLB(9904) != 0, c.fault);
    EXPECT_EQ(readFile("dev/rtc.log"), c.requestLog);
    restart();
  }
}

TEST_F(BootTest, MediumMissingFallsBackToTheWorkingDirectory) {
  struct Case {
    int medium;
    int mountSleeps;
  };
  // Medium 0 looks in the working directory at once. Medium 2 is not there, and the start-up
  // sleeps eight times for 1000 ms before it falls back.
  const Case cases[] = {{0, 0}, {2, 8}};
  testkit::ProjectBuilder b;
  // The port 4321 marks this project: finding it in the segment proves that this file was loaded.
  b.setNetwork(testkit::ProjectBuilder::ipv4(127, 0, 0, 1), testkit::ProjectBuilder::ipv4(127, 0, 0, 1),
               testkit::ProjectBuilder::ipv4(255, 0, 0, 0), 0, 4321);
  const auto image = b.build();
  writeFile("app/HMI0.hmi", std::string(image.bytes().begin(), image.bytes().end()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.medium);
    sleeps.clear();
    launches.clear();
    make({.model = 100, .medium = c.medium});
    std::string console;
    ASSERT_EQ(boot(console), 0) << console;
    EXPECT_EQ(countOf(sleeps, 1000), c.mountSleeps);
    const std::string out = passes(1);
    EXPECT_EQ(out.find("dat file not find"), std::string::npos) << out;
    ASSERT_NE(shmbuff, nullptr);
    // The port lies low byte first: 4321 is 0x10E1, so byte 36 is 0xE1 and byte 37 is 0x10.
    EXPECT_EQ(shmbuff[36] | shmbuff[37] << 8, 4321);
    EXPECT_EQ(launches.size(), 3u);
    restart();
  }
}

// ---------------------------------------------------------------------------

TEST_F(BootTest, CpuLedBlinksUnlessLb9160) {
  struct Case {
    int model;
    int line;
    bool steady;
  };
  const Case cases[] = {
      {100, 27, false}, {100, 27, true}, {20, 19, false}, {150, 37, false}, {150, 37, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << (c.steady ? " LB9160" : ""));
    make({.model = c.model});
    std::string console;
    ASSERT_EQ(boot(console), 0) << console;
    // Goes straight to the run state, so the four passes below contain no launch.
    main_status = kStateRun;
    if (c.steady) SetLB(9160);
    // Drops the writes of the start-up, which would otherwise be mixed into the blink pattern.
    board::clearGpioMmapLog();
    passes(4);
    const GpioRegSet& regs = gpioRegsOfModel(static_cast<uint8_t>(c.model));
    const uint32_t bit = 1u << (c.line % 32);
    std::string seen;
    for (const auto& e : board::gpioMmapLog()) {
      // Keeps only writes of exactly this one bit; reads and writes for other lines are passed
      // over.
      if (e.op != 'w' || e.value != bit) continue;
      if (e.address == regs.set[c.line / 32]) seen += 'S';
      if (e.address == regs.clear[c.line / 32]) seen += 'C';
    }
    // One letter per pass: the LED changes on every pass, starting with a clear, while LB9160
    // makes every pass write the clear register.
    EXPECT_EQ(seen, c.steady ? "CCCC" : "CSCS");
    restart();
  }
}

// ---------------------------------------------------------------------------

TEST_F(BootTest, LoadPackageIsAttemptedAtMostFourTimes) {
  struct Case {
    int failures;  // before the load succeeds; 99 never
    int attempts;
    int result;  // given to the result screen
  };
  // With 99 failures no attempt succeeds, so the fourth ends the state with -1. With 1 the second
  // attempt succeeds and the result is 0.
  const Case cases[] = {{99, 4, -1}, {1, 2, 0}, {0, 1, 0}};
  make({.model = 100});
  std::string console;
  ASSERT_EQ(boot(console), 0) << console;
  static int calls, failures, shown, lastNo, lastFd;
  ServoHooks hooks;
  hooks.LoadPrj = [](int fd, int no) {
    lastFd = fd;
    lastNo = no;
    // The counter is compared before it grows: with failures = 1, call 0 returns -1 and call 1
    // returns 0.
    return calls++ < failures ? -1 : 0;
  };
  hooks.CheckLoadResult = [](int result) { shown = result; };
  set_servo_hooks(hooks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    calls = 0;
    failures = c.failures;
    // 99 is neither result, so a result screen that was never called is noticed.
    shown = 99;
    writeFile("app/pkg.bin", "x");
    PkgFd = ::open("pkg.bin", O_RDONLY | O_CLOEXEC);
    // Copied because PkgFd is -1 after the load, and the number is still needed to see that it was
    // closed.
    const int fd = PkgFd;
    HmiNo = 3;
    main_status = kStateLoadPackage;
    std::string out;
    // The limit of ten passes ends the test with a failure, not a hang, if the state is never
    // left.
    for (int i = 0; i < 10 && main_status == kStateLoadPackage; ++i) out += passes(1);
    EXPECT_EQ(calls, c.attempts);
    EXPECT_EQ(lastFd, fd);
    EXPECT_EQ(lastNo, 3);
    EXPECT_EQ(shown, c.result);
    EXPECT_EQ(main_status, kStateLaunch);
    EXPECT_EQ(PkgFd, -1);
    EXPECT_EQ(HmiNo, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the package was closed
    EXPECT_EQ(first_launch, 1);
    // The entry line appears once although the state may last four passes.
    EXPECT_EQ(out, "enter ldprj mode\n");
    // Skips the launch that would follow and runs one pass in another state, so the next case
    // enters the load state anew.
    main_status = kStateRun;
    passes(1);
  }
}

TEST_F(BootTest, LaunchStates) {
  struct Case {
    const char* name;
    int state;
    int running;  // gui and plcgate
    int firstLaunch;
    int unpacked;   // ParseExSoFiles
    uint32_t wait;  // after killing plcgate, 0 none
    int next;
    int guiMode;  // -1 nothing launched
    int guiVersion = 20172;
  };
  // Containers are unpacked only on a first launch: with first_launch 0 a failing ParseExSoFiles
  // changes nothing. The plcgate wait appears only where the programs were running, 2000 ms for a
  // relaunch and 1 ms for setup.
  const Case cases[] = {
      {"first launch", kStateLaunch, 0, 1, 1, 0, kStateRun, 0},
      {"relaunch", kStateLaunch, 1, 0, 1, 2000, kStateRun, 0},
      {"containers fail", kStateLaunch, 0, 1, 0, 0, kStateDownload, -1},
      {"later launch unpacks nothing", kStateLaunch, 0, 0, 0, 0, kStateRun, 0},
      {"gui version too low", kStateLaunch, 0, 1, 1, 0, kStateVersionLow, -1, 1999},
      {"setup", kStateSetup, 1, 0, 1, 1, kStateRun, 1},
  };
  make({.model = 100});
  std::string console;
  ASSERT_EQ(boot(console), 0) << console;
  static int unpacked;
  ServoHooks hooks;
  hooks.ParseExSoFiles = [] { return unpacked; };
  set_servo_hooks(hooks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unpacked = c.unpacked;
    // The version word is stored low byte first: 1999 is 0x07CF, so byte 4 is 0xCF and byte 5 is
    // 0x07.
    eeprom_shadow[4] = static_cast<unsigned char>(c.guiVersion);
    eeprom_shadow[5] = static_cast<unsigned char>(c.guiVersion >> 8);
    gui_running = plcgate_running = c.running;
    first_launch = c.firstLaunch;
    main_status = c.state;
    sleeps.clear();
    launches.clear();
    passes(1);
    EXPECT_EQ(main_status, c.next);
    // The first check allows no second wait of either length, the next one requires the right
    // length. A case without a wait must show neither.
    EXPECT_EQ(countOf(sleeps, 2000) + countOf(sleeps, 1), c.wait ? 1 : 0);
    EXPECT_EQ(countOf(sleeps, c.wait ? c.wait : 2000), c.wait ? 1 : 0);
    if (c.guiMode < 0) {
      EXPECT_TRUE(launches.empty());
      // A launch that was refused leaves first_launch set, so the next attempt unpacks and checks
      // again.
      EXPECT_EQ(first_launch, 1);
    } else {
      ASSERT_EQ(launches.size(), 3u);
      EXPECT_EQ(launches[2], launch("./gui", c.guiMode));
      EXPECT_EQ(first_launch, 0);
    }
    closeFifo();
  }
}

TEST_F(BootTest, ModeStatesKillAndReturnToRun) {
  struct Case {
    int state;
    const char* line;
    int hostSlave;
    std::vector<std::vector<std::string>> launched;
  };
  make({.model = 100});
  std::string console;
  ASSERT_EQ(boot(console), 0) << console;
  static std::vector<int> screens;
  ServoHooks hooks;
  // Records the state and returns 1; the screens are drawn by this hook here, not on the frame
  // buffer.
  hooks.mode_screen = [](int state, int) { return screens.push_back(state), 1; };
  set_servo_hooks(hooks);
  // Built after boot, because launch() reads the ids of the segment and the semaphore.
  const Case cases[] = {
      {kStateDownload, "enter downloading mode", 0, {}},
      {kStateSimulation, "enter simulation mode", 0, {launch("./plcgate", 1), launch("./fbserver", 1)}},
      {kStateVersionLow, "enter version illegal", 1, {}},
      {kStateStraight, "enter straight mode", 0, {}},
      {kStateComTest, "enter test mode", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    screens.clear();
    launches.clear();
    // Both programs count as running and HostSlaveMode is on, so that every state has something to
    // end.
    gui_running = plcgate_running = 1;
    HostSlaveMode = 1;
    main_status = c.state;
    const std::string out = passes(1);
    EXPECT_EQ(out.substr(0, out.find('\n')), c.line);
    EXPECT_EQ(screens, std::vector<int>{c.state});
    EXPECT_EQ(gui_running, 0);
    // Simulation stops plcgate like the others but starts it again in mode 1, so its flag is set
    // afterwards.
    EXPECT_EQ(plcgate_running, c.state == kStateSimulation ? 1 : 0);
    // Only the version state leaves HostSlaveMode on.
    EXPECT_EQ(HostSlaveMode, c.hostSlave);
    EXPECT_EQ(main_status, kStateRun);
    EXPECT_EQ(launches, c.launched);
  }
}

TEST_F(BootTest, DefaultScreensDrawTheTitleOnOneMapping) {
  make({.model = 100});
  std::string console;
  ASSERT_EQ(boot(console), 0) << console;
  const std::string fbPath = path("dev/fb0");
  // Entering the screen three times would show a mapping that is made anew each time and not
  // released.
  for (int i = 0; i < 3; ++i) {
    main_status = kStateDownload;
    passes(2);
  }
  int maps = 0;
  std::istringstream lines(readFileAt("/proc/self/maps"));
  // Each mapping has its own line with the file's path, so the matching lines are the number of
  // mappings.
  for (std::string line; std::getline(lines, line);) maps += line.find(fbPath) != std::string::npos;
  EXPECT_EQ(maps, 1);
  // Black title pixels on white, in the title's rows only.
  const auto* px = reinterpret_cast<const uint16_t*>(fb.mem + fb.offset);
  int titleBlack = 0, otherBlack = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint16_t v = px[y * kW + x];
      // Any colour other than black and white stops the test at the first such pixel.
      ASSERT_TRUE(v == 0 || v == 0xFFFF) << x << "," << y;
      (y >= bar_y - 20 && y < bar_y - 12 ? titleBlack : otherBlack) += v == 0;
    }
  }
  EXPECT_GT(titleBlack, 0);
  // The rows from bar_y - 20 to bar_y - 13 hold the title; black anywhere else is a failure.
  EXPECT_EQ(otherBlack, 0);
}

// ---------------------------------------------------------------------------

// Connect requests in the gadget log.
int connects(const std::string& log, const std::string& request) {
  int n = 0;
  for (size_t at = 0; (at = log.find(request + " 0\n", at)) != std::string::npos; at += request.size()) {
    // Counts a match only at the start of a line: the request "1" also matches the end of "11 0",
    // which is a different request.
    if (at == 0 || log[at - 1] == '\n') ++n;
  }
  return n;
}

// The busy loop's 10 us is a real sleep (the thread gives up the processor
// each pass), not a millisecond sleep of 0 that returns at once.
TEST_F(BootTest, BusyPassesSleepIdlePassesWaitHalfASecond) {
  make({.model = 100});
  std::string console;
  ASSERT_EQ(boot(console), 0) << console;
  main_status = kStateRun;
  passes(1);
  constexpr int kPasses = 50;
  auto switches = [] {
    rusage ru{};
    // Voluntary switches of this thread alone; other threads of the process would blur the count.
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_nvcsw;
  };
  loop_usleep_time = kBusyUsleep;
  sleeps.clear();
  const long before = switches();
  passes(kPasses);
  const long slept = switches() - before;
  EXPECT_EQ(sleeps, std::vector<uint32_t>{}) << "no millisecond sleep in a busy pass";
  // Each real sleep gives up the processor once, so 50 passes should give about 50 switches. Half
  // is enough, which leaves room for a sleep that is not counted.
  EXPECT_GE(slept, kPasses / 2) << "busy passes that never sleep";
  loop_usleep_time = kIdleUsleep;
  passes(1);
  // The idle pass does go through the sleep hook, with a single wait of 500 ms.
  EXPECT_EQ(sleeps, std::vector<uint32_t>{500});
}

TEST_F(BootTest, UsbOpensWhileIdleOrEvery17thSerialPass) {
  struct Case {
    const char* name;
    int usleep;
    int serial;
    std::vector<int> opens;  // passes (of 40) that opened the gadget line
  };
  // On a busy serial link the first pass opens the line and then every 17th: 0, 17 and 34 within
  // 40 passes. Another busy link never opens it.
  const Case cases[] = {
      {"idle", kIdleUsleep, 0, {0}},
      {"serial link busy", kBusyUsleep, 1, {0, 17, 34}},
      {"other link busy", kBusyUsleep, 0, {}},
  };
  make({.model = 100});
  std::string console;
  ASSERT_EQ(boot(console), 0) << console;
  writeFile("dev/ttygserial", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the loop's own counters back, so each case counts its passes from 0.
    reset_servo_loop();
    ::unlink(board::usbGadgetLogPath().c_str());
    main_status = kStateRun;
    std::vector<int> opens;
    for (int pass = 0; pass < 40; ++pass) {
      usb_opened = 0;  // the line is dropped again: only the cadence counts
      loop_usleep_time = c.usleep;
      IsSerialCom = c.serial;
      passes(1);
      if (usb_opened) opens.push_back(pass);
      // The idle case looks at its first pass only.
      if (c.usleep == kIdleUsleep) break;
    }
    EXPECT_EQ(opens, c.opens);
    // Each open must also send its connect request, so both counts are the same.
    EXPECT_EQ(connects(readFile("dev/ttygserial.log"), "32513"), static_cast<int>(c.opens.size()));
  }
}

TEST_F(BootTest, UsbRequestsAndSuspend) {
  struct Case {
    int model;
    const char* connect;
    const char* suspendRead;
  };
  // The two boards use different request numbers for the same steps; the sequence below is the
  // same for both.
  const Case cases[] = {{100, "32513", "2147778304"}, {20, "1", "0"}};
  static int received;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    make({.model = c.model});
    std::string console;
    ASSERT_EQ(boot(console), 0) << console;
    ServoHooks hooks;
    hooks.receive_from_usb = [] { ++received; };
    set_servo_hooks(hooks);
    writeFile("dev/ttygserial", "");
    // The frame number tells whether the bus is running: it stays at 11111 while the line is
    // suspended and changes to 22222 when the bus comes back.
    writeFile("proc/driver/udc", "udc: x\nufnr: 11111\n");
    ::unlink(board::usbGadgetLogPath().c_str());
    ::unlink(board::usbGadgetSuspendPath().c_str());
    reset_is_suspend();
    received = 0;
    main_status = kStateRun;
    passes(1);  // opens and connects
    passes(2);  // flag 0: receives
    EXPECT_EQ(usb_opened, 1);
    EXPECT_EQ(received, 2);
    writeFile("dev/ttygserial.suspend", "1");
    passes(1);  // suspended; the first frame-number read answers 0: reconnects
    passes(2);  // the number stands still: suspended, nothing received
    EXPECT_EQ(received, 2);
    EXPECT_EQ(usb_suspend, 1);
    const std::string log = readFile("dev/ttygserial.log");
    // One connect from opening the line and one from the first suspended pass.
    EXPECT_EQ(connects(log, c.connect), 2) << log;
    EXPECT_NE(log.find(std::string(c.suspendRead) + " 1\n"), std::string::npos) << log;
    writeFile("proc/driver/udc", "udc: x\nufnr: 22222\n");
    writeFile("dev/ttygserial.suspend", "0");
    passes(1);  // the bus runs again: reconnects
    EXPECT_EQ(usb_suspend, 0);
    EXPECT_EQ(connects(readFile("dev/ttygserial.log"), c.connect), 3);
    passes(1);
    // The reconnecting pass received nothing; receiving goes on with the pass after it.
    EXPECT_EQ(received, 3);
    // Puts the default hooks back before the next model's start-up.
    set_servo_hooks(ServoHooks{});
    restart();
  }
}

}  // namespace
