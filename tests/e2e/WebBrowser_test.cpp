// The web mirror of a running gui in a browser: gui starts the web server
// stand-in, headless Chromium (through Selenium, tests/e2e/web_click.py)
// shows the picture and clicks a bit switch, and the bit follows.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2eHelpers.h"
#include "board/PanelPath.h"
#include "testkit/SramFixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::exitCode;
using e2e::waitFor;

constexpr int kStartMs = 30000;
constexpr uint8_t kFeedingModel = 100;
const std::string kE2eDir = PANEL_E2E_DIR;
const std::string kSourceDir = kE2eDir + "/../..";
// A bit lamp and a bit switch (100, 20, 60 x 30) on LB0.
const std::string kBits = kSourceDir + "/tests/components/fixtures/bits.json";
const std::string kSwitchOn = kSourceDir + "/tests/components/ref/bit_switch_on.png";

// Binding to port 0 lets the kernel pick an unused loopback port, which getsockname reads back.
// The socket is closed again so that the web server can bind the port itself; 0 means no port was
// found.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) close(s);
  return port;
}

// Matches the name AddressSanitizer prints in its reports and the "runtime error:" of UBSan's
// lines.
bool sanitizerReport(const std::string& err) {
  return err.find("AddressSanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// Alive and not an unreaped zombie.
bool running(int pid) {
  // Signal 0 only asks whether the process exists. Pids of 0 and below are kept from kill, which
  // would take them as process groups.
  if (pid <= 1 || kill(pid, 0) != 0) return false;
  const std::string st = e2e::readText("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold spaces or a ')', so the last ')' is the one to count
  // from. In "12 (boa) Z 1" it is at index 7 and the state letter at 9.
  const size_t close = st.rfind(')');
  return close != std::string::npos && close + 2 < st.size() && st[close + 2] != 'Z';
}

// The web server started by gui ends when its pid file goes.
void stopServer(const std::string& root) {
  const std::string pidFile = root + "/board/boa.pid";
  const std::string s = e2e::readText(pidFile);
  // An empty text gives 0, which running() counts as ended: the wait below returns at once and no
  // signal is sent. The pid has to be read before the file is removed.
  const int pid = s.empty() ? 0 : std::atoi(s.c_str());
  fs::remove(pidFile);
  if (!waitFor([&] { return !running(pid); }, 5000) && pid > 1) kill(pid, SIGTERM);
}

TEST(WebBrowserE2e, ClickInTheBrowserTogglesTheBitSwitch) {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromedriver"}) {
    if (access(p, X_OK) != 0) GTEST_SKIP() << p << " is missing (scripts/setup installs chromium, chromium-driver)";
  }
  if (testkit::runProgram({"/usr/bin/python3", "-c", "import selenium, PIL"}) != 0)
    GTEST_SKIP() << "python3-selenium is missing (scripts/setup installs it)";

  e2e::ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  e2e::AppDir app;
  const std::string root = app.dir() + "/sysroot";
  board::setPanelRoot(root);
  ASSERT_TRUE(testkit::createSram(524288, kFeedingModel));
  e2e::writeText(root + "/dev/eeprom", std::string(256, '\0'));
  std::string out, err;
  ASSERT_EQ(exitCode(testkit::runProgram({PANEL_FBSHOT_PROGRAM, "--make", "800x480x16", root}, &out, &err)), 0)
      << out << err;
  ASSERT_EQ(exitCode(testkit::runProgram({PANEL_MKPROJECT_PROGRAM, kBits, app.dir() + "/HMI0.hmi"}, &out, &err)), 0)
      << out << err;
  // The web server and its start page, as the panel's image holds them.
  fs::create_directories(root + "/home");
  fs::copy_file(kSourceDir + "/testkit/boa/boa", root + "/home/boa");
  fs::copy_file(kSourceDir + "/testkit/web/index.html", root + "/home/index.html");
  const int port = freePort();
  ASSERT_NE(port, 0);
  e2e::writeText(root + "/home/boa.conf", "Listen 127.0.0.1\nPort " + std::to_string(port) + "\n");
  int st = -1;
  // Written while no gui runs yet, so gui starts with LB9910 at 1.
  e2e::segtool({"set", seg.shm(), "lb", "9910", "1"}, &st);
  ASSERT_EQ(exitCode(st), 0);

  testkit::ChildProcess gui;
  ASSERT_TRUE(gui.start({PANEL_GUI_PROGRAM, "0", seg.shm(), seg.sem()}, app.dir()));
  // The pid file stands for the server and hmi.jpg for the picture; the browser needs both.
  const bool served = waitFor([&] { return fs::exists(root + "/board/boa.pid") && fs::exists(root + "/var/hmi.jpg"); },
                              kStartMs);
  // Not an ASSERT: leaving here would skip the shutdown of gui and the server below.
  EXPECT_TRUE(served) << "no web server or picture; gui: " << gui.err();

  const std::string shots = fs::current_path().string() + "/web-shots";
  fs::create_directories(shots);
  if (served) {
    // The last four arguments are the switch's left, top, width and height, as in bits.json; the
    // script also gets the picture of the switch when on.
    const int rc = exitCode(
        testkit::runProgram({"/usr/bin/python3", kE2eDir + "/web_click.py",
                             "http://127.0.0.1:" + std::to_string(port) + "/", seg.shm(), PANEL_SEGTOOL_PROGRAM,
                             PANEL_FBSHOT_PROGRAM, root, kSwitchOn, shots, "100", "20", "60", "30"},
                            &out, &err, 240000));
    EXPECT_EQ(rc, 0) << out << err;
    EXPECT_TRUE(fs::exists(shots + "/web_page.png")) << out;
  }
  // Checked before the signal, as a gui that had died earlier would otherwise look like one ended
  // by SIGTERM.
  EXPECT_TRUE(gui.running());
  kill(gui.pid(), SIGTERM);
  EXPECT_NE(gui.wait(), -1) << "gui did not end";
  stopServer(root);
  board::setPanelRoot("");
  // Read after gui has ended, since leaks are reported only at exit.
  EXPECT_FALSE(sanitizerReport(gui.err())) << gui.err();
}

}  // namespace
