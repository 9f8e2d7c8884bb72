// The real gui program loading a project built by mkproject: the settings in
// the SRAM file and the network and FTP commands in the command log, the SRAM
// copy surviving a restart, and a panel-link record opening the serial line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "E2eHelpers.h"
#include "board/PanelPath.h"
#include "board/PanelSerial.h"
#include "testkit/SramFixture.h"

namespace {

using e2e::AppDir;
using e2e::exitCode;
using e2e::ToolSegment;
using e2e::waitFor;

constexpr int kLoadMs = 20000;  // the link wait alone is 1 s per link + 0.5 s
constexpr uint32_t kSramBytes = 524288;
constexpr uint32_t kPrjSum = 526;       // the project checksum, LW10007..10008
constexpr uint32_t kCopyIp = 532 + 40;  // the settings copy's address words

const std::string kBasic = std::string(PANEL_FIXTURE_DIR) + "/project/basic.json";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Whether process pid has a descriptor open on path.
bool holds(pid_t pid, const std::string& path) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = readdir(d)) {
    char target[PATH_MAX];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) found = true;
  }
  closedir(d);
  return found;
}

// An application directory holding desc (a mkproject description) as
// "HMI0.hmi", a model-150 SRAM file and an EEPROM file; the panel root is
// set to its "sysroot" for the test's own look at those files.
class ProjectApp {
 public:
  explicit ProjectApp(const std::string& descPath) {
    board::setPanelRoot(app_.dir() + "/sysroot");
    std::string out, err;
    const int st = testkit::runProgram({PANEL_MKPROJECT_PROGRAM, descPath, app_.dir() + "/HMI0.hmi"}, &out, &err);
    ok_ = exitCode(st) == 0;
    if (!ok_) ADD_FAILURE() << "mkproject: " << out << err;
    ok_ = ok_ && testkit::createSram(kSramBytes, 150);
    e2e::writeText(root() + "/dev/eeprom", std::string(256, '\0'));
  }
  ~ProjectApp() { board::setPanelRoot(""); }
  bool ok() const { return ok_; }
  const AppDir& app() const { return app_; }
  std::string root() const { return app_.dir() + "/sysroot"; }
  std::string commandLog() const { return e2e::readText(root() + "/board/commands.log"); }

 private:
  AppDir app_;
  bool ok_ = false;
};

// gui 0 in the application directory until stop().
class Gui {
 public:
  Gui(const ProjectApp& p, const ToolSegment& seg) : semid_(seg.semid()) {
    started_ = proc_.start({PANEL_GUI_PROGRAM, "0", seg.shm(), seg.sem()}, p.app().dir());
  }
  bool started() const { return started_; }
  testkit::ChildProcess& proc() { return proc_; }
  // As the supervisor ends it, then the bounded wait for the end. (A signal
  // that lands while gui holds the semaphore would leave it taken for the
  // next start.)
  void stop() {
    if (!started_ || !proc_.running()) return;
    e2e::killHoldingSemaphore(proc_.pid(), semid_, [this] { EXPECT_NE(proc_.wait(), -1) << "gui did not end"; });
  }

 private:
  testkit::ChildProcess proc_;
  bool started_ = false;
  int semid_ = -1;
};

// The walk: a new project's settings go to SRAM with the project checksum,
// the FTP switch and the network set-up are logged; a second start takes the
// copy as it was left (an address changed meanwhile), runs the network set-up
// with it and leaves the FTP switch alone.
TEST(GuiProjectE2e, BasicProjectSettingsAndRestart) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  ProjectApp p(kBasic);
  ASSERT_TRUE(p.ok());
  const std::vector<std::string> first = {
      "/etc/ftp/ftpd off",
      "/sbin/ifconfig eth0 127.0.0.5 netmask 255.0.0.0",
      "route add default gw 127.0.0.1",
  };
  {
    Gui gui(p, seg);
    ASSERT_TRUE(gui.started());
    ASSERT_TRUE(waitFor([&] { return lines(p.commandLog()).size() >= first.size(); }, kLoadMs))
        << p.commandLog() << gui.proc().err();
    EXPECT_TRUE(waitFor([&] { return seg.view().guiPid() == gui.proc().pid(); })) << gui.proc().err();
    EXPECT_TRUE(gui.proc().running()) << gui.proc().err();
    gui.stop();
  }
  EXPECT_EQ(lines(p.commandLog()), first);

  std::string xxd;
  ASSERT_EQ(exitCode(
                testkit::runProgram({"/usr/bin/xxd", "-s", std::to_string(kPrjSum), "-l", "4", testkit::sramPath()},
                                    &xxd)),
            0);
  EXPECT_NE(xxd.find(": cdab 3412"), std::string::npos) << xxd;  // 0x1234abcd
  // The copy holds the project's address, last octet first.
  EXPECT_EQ(testkit::readSram(kCopyIp, 8), (std::vector<unsigned char>{5, 0, 0, 0, 0, 0, 127, 0}));

  // Changed while gui is down (the words lie outside the checked range).
  ASSERT_TRUE(testkit::writeSram(kCopyIp, {9, 0}));
  {
    Gui gui(p, seg);
    ASSERT_TRUE(gui.started());
    ASSERT_TRUE(waitFor([&] { return lines(p.commandLog()).size() >= first.size() + 2; }, kLoadMs))
        << p.commandLog() << gui.proc().err();
    EXPECT_TRUE(waitFor([&] { return seg.view().guiPid() == gui.proc().pid(); })) << gui.proc().err();
    gui.stop();
  }
  std::vector<std::string> both = first;
  both.push_back("/sbin/ifconfig eth0 127.0.0.9 netmask 255.0.0.0");
  both.push_back("route add default gw 127.0.0.1");
  EXPECT_EQ(lines(p.commandLog()), both);
  EXPECT_EQ(testkit::readSram(kPrjSum, 4), (std::vector<unsigned char>{0xcd, 0xab, 0x34, 0x12}));
  EXPECT_EQ(testkit::readSram(kCopyIp, 8), (std::vector<unsigned char>{9, 0, 0, 0, 0, 0, 127, 0}));
}

// A link record of mode 32 with the panel as slave opens "/dev/ttyS0" while
// the project loads: gui holds the line (a pseudo-terminal here) and has set
// it to 115200 baud, raw.
TEST(GuiProjectE2e, PanelLinkRecordOpensTheSerialLine) {
  std::string desc = e2e::readText(kBasic);
  const std::string links = "\"links\": [";
  const size_t at = desc.find(links);
  ASSERT_NE(at, std::string::npos);
  desc.insert(at + links.size(),
              "\n    {\"id\": 2, \"mode\": 32, \"slave\": 1, \"driver\": 5, \"max_words\": 32, \"max_bits\": 128},");
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  AppDir scratch;
  const std::string descPath = scratch.dir() + "/panel-link.json";
  e2e::writeText(descPath, desc);
  ProjectApp p(descPath);
  ASSERT_TRUE(p.ok());

  int master = -1, slave = -1;
  char name[PATH_MAX] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  ASSERT_NE(cfgetospeed(&t), B115200);
  ASSERT_NE(t.c_lflag & ICANON, 0u);
  ASSERT_TRUE(board::setSerialLine("/dev/ttyS0", name));

  Gui gui(p, seg);
  ASSERT_TRUE(gui.started());
  // Loading is over once the network set-up is logged.
  ASSERT_TRUE(waitFor([&] { return p.commandLog().find("route add") != std::string::npos; }, kLoadMs))
      << p.commandLog() << gui.proc().err();
  EXPECT_TRUE(holds(gui.proc().pid(), name)) << name;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(cfgetispeed(&t), B115200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_TRUE(gui.proc().running()) << gui.proc().err();
  gui.stop();
  close(slave);
  close(master);
}

}  // namespace
