// The real gui program on the frame-buffer stand-in: the first frame of a
// project (compared as PNG with the reviewed reference), a lamp following its
// bit, the runtime without a project, and the device files it opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "E2eHelpers.h"
#include "board/PanelGpioMmap.h"
#include "board/PanelPath.h"
#include "board/PanelPwm.h"
#include "testkit/SramFixture.h"

namespace {

using e2e::AppDir;
using e2e::exitCode;
using e2e::ToolSegment;
using e2e::waitFor;

constexpr int kStartMs = 30000;  // start-up under the sanitizers, the link wait
constexpr uint32_t kSramBytes = 524288;
// A model that has the GPIO register change at start-up (the "/dev/mem" open).
constexpr uint8_t kModel = 100;
constexpr const char* kScreen = "800x480x16";

const std::string kFirstWindow = std::string(PANEL_E2E_DIR) + "/fixtures/first_window.json";
const std::string kFirstWindowRef = std::string(PANEL_E2E_DIR) + "/ref/first_window.png";

// Pillow: exit 0 when both images have the same size and pixels.
constexpr const char* kSameImage =
    "import sys\n"
    "from PIL import Image, ImageChops\n"
    "a = Image.open(sys.argv[1]).convert('RGB')\n"
    "b = Image.open(sys.argv[2]).convert('RGB')\n"
    "sys.exit(0 if a.size == b.size and ImageChops.difference(a, b).getbbox() is None else 1)\n";

bool sanitizerReport(const std::string& err) {
  return err.find("AddressSanitizer") != std::string::npos || err.find("LeakSanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

// An application directory with SRAM, EEPROM and the frame-buffer stand-in
// in its panel root, and (when desc is given) desc built as "HMI0.hmi".
class ScreenApp {
 public:
  explicit ScreenApp(const std::string& desc, bool display = true) {
    board::setPanelRoot(root());
    ok_ = testkit::createSram(kSramBytes, kModel);
    e2e::writeText(root() + "/dev/eeprom", std::string(256, '\0'));
    // The GPIO and PWM devices (a missing one raises status 20, shown on the screen).
    ok_ = ok_ && board::createGpioMmapStandIn() == 0 && board::createPwmStandIns(0) == 0;
    std::string out, err;
    int st = display ? testkit::runProgram({PANEL_FBSHOT_PROGRAM, "--make", kScreen, root()}, &out, &err) : 0;
    if (exitCode(st) != 0) {
      ADD_FAILURE() << "fbshot --make: " << out << err;
      ok_ = false;
    }
    if (!desc.empty()) {
      st = testkit::runProgram({PANEL_MKPROJECT_PROGRAM, desc, app_.dir() + "/HMI0.hmi"}, &out, &err);
      if (exitCode(st) != 0) {
        ADD_FAILURE() << "mkproject: " << out << err;
        ok_ = false;
      }
    }
  }
  ~ScreenApp() { board::setPanelRoot(""); }
  bool ok() const { return ok_; }
  const AppDir& app() const { return app_; }
  std::string root() const { return app_.dir() + "/sysroot"; }

  // The frame as PNG at path; false when fbshot failed.
  bool shot(const std::string& path) const {
    return exitCode(testkit::runProgram({PANEL_FBSHOT_PROGRAM, root(), path})) == 0;
  }
  // One raw pixel of the frame; -1 when fbshot failed.
  long pixel(int x, int y) const {
    std::string out;
    const int st = testkit::runProgram({PANEL_FBSHOT_PROGRAM, "--pixel", root(), std::to_string(x), std::to_string(y)},
                                       &out);
    return exitCode(st) == 0 ? std::strtol(out.c_str(), nullptr, 10) : -1;
  }

 private:
  AppDir app_;
  bool ok_ = false;
};

bool sameImage(const std::string& a, const std::string& b) {
  return exitCode(testkit::runProgram({"/usr/bin/python3", "-c", kSameImage, a, b})) == 0;
}

// gui 0 in the application directory, optionally under a wrapper (strace).
class Gui {
 public:
  Gui(const ScreenApp& app, const ToolSegment& seg, std::vector<std::string> wrapper = {}) {
    wrapper.insert(wrapper.end(), {PANEL_GUI_PROGRAM, "0", seg.shm(), seg.sem()});
    started_ = proc_.start(wrapper, app.app().dir());
  }
  bool started() const { return started_; }
  testkit::ChildProcess& proc() { return proc_; }
  // SIGTERM to pid (gui itself), then the bounded wait for the end.
  void stop(pid_t pid) {
    if (!started_ || !proc_.running()) return;
    kill(pid > 0 ? pid : proc_.pid(), SIGTERM);
    EXPECT_NE(proc_.wait(), -1) << "gui did not end";
  }

 private:
  testkit::ChildProcess proc_;
  bool started_ = false;
};

// The start window (a lamp on LB0), the common window's lamp (LB1) on it and
// the task bar with its three LEDs: the frame equals the reviewed picture.
// Setting LB0 turns the start window's lamp to its ON face.
TEST(GuiScreenE2e, FirstWindowMatchesTheReferenceAndTheLampFollowsItsBit) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  ScreenApp app(kFirstWindow);
  ASSERT_TRUE(app.ok());
  const std::string shot = app.app().dir() + "/frame.png";
  Gui gui(app, seg);
  ASSERT_TRUE(gui.started());
  const bool same = waitFor([&] { return app.shot(shot) && sameImage(shot, kFirstWindowRef); }, kStartMs);
  EXPECT_TRUE(same) << "the frame (" << shot << ") differs from " << kFirstWindowRef;

  constexpr int kX = 104, kY = 104;      // inside the lamp's face, clear of its text
  EXPECT_EQ(app.pixel(kX, kY), 0x8000);  // OFF face
  int st = -1;
  e2e::segtool({"set", seg.shm(), "lb", "0", "1"}, &st);
  ASSERT_EQ(exitCode(st), 0);
  EXPECT_TRUE(waitFor([&] { return app.pixel(kX, kY) == 0x07E0; }, kStartMs)) << app.pixel(kX, kY);
  EXPECT_EQ(app.pixel(504, 104), 0x0010);  // the common window's lamp stays OFF
  EXPECT_TRUE(gui.proc().running());
  gui.stop(0);
  EXPECT_FALSE(sanitizerReport(gui.proc().err())) << gui.proc().err();
}

// Without HMI0.hmi the runtime keeps running: the tick advances and the
// information window stands at its place with its frame (status 0 raised).
TEST(GuiScreenE2e, WithoutAProjectTheLoopRunsAndShowsTheInformationWindow) {
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  ScreenApp app("");
  ASSERT_TRUE(app.ok());
  Gui gui(app, seg);
  ASSERT_TRUE(gui.started());
  ASSERT_TRUE(waitFor([&] { return seg.view().guiPid() == gui.proc().pid(); }, kStartMs));
  const uint32_t first = seg.lw32(9034);
  EXPECT_TRUE(waitFor([&] { return seg.lw32(9034) > first + 2; }, kStartMs)) << first;

  // The frame's outer edge and corners are drawn, the screen around it is
  // cleared (0) and the window stands nowhere else.
  struct Point {
    int x, y;
    bool frame;
  };
  const std::vector<Point> points = {
      {280, 210, true},  {519, 210, true},  {280, 269, true},  {519, 269, true},  {400, 210, true},  {400, 269, true},
      {280, 240, true},  {519, 240, true},  {287, 240, true},  {400, 217, true},  {279, 209, false}, {520, 270, false},
      {279, 240, false}, {520, 240, false}, {400, 209, false}, {400, 270, false}, {0, 0, false},     {799, 479, false},
  };
  EXPECT_TRUE(waitFor([&] { return app.pixel(280, 210) > 0; }, kStartMs));
  for (const Point& p : points) {
    if (p.frame)
      EXPECT_GT(app.pixel(p.x, p.y), 0) << p.x << "," << p.y;
    else
      EXPECT_EQ(app.pixel(p.x, p.y), 0) << p.x << "," << p.y;
  }
  EXPECT_TRUE(gui.proc().running());
  gui.stop(0);
  EXPECT_FALSE(sanitizerReport(gui.proc().err())) << gui.proc().err();
}

// Without a frame buffer (and with or without a project) the loop goes on:
// the tick advances and nothing fails.
TEST(GuiScreenE2e, WithoutADisplayTheLoopRuns) {
  for (const std::string& desc : {kFirstWindow, std::string()}) {
    ToolSegment seg;
    ASSERT_TRUE(seg.ok());
    ScreenApp app(desc, false);
    ASSERT_TRUE(app.ok());
    Gui gui(app, seg);
    ASSERT_TRUE(gui.started());
    ASSERT_TRUE(waitFor([&] { return seg.view().guiPid() == gui.proc().pid(); }, kStartMs)) << desc;
    const uint32_t first = seg.lw32(9034);
    EXPECT_TRUE(waitFor([&] { return seg.lw32(9034) > first + 2; }, kStartMs)) << desc;
    EXPECT_TRUE(gui.proc().running()) << desc;
    gui.stop(0);
    EXPECT_FALSE(sanitizerReport(gui.proc().err())) << gui.proc().err();
  }
}

// Every device file gui opens lies under the panel root.
TEST(GuiScreenE2e, NoDeviceOpenOutsideThePanelRoot) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
  ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  ScreenApp app(kFirstWindow);
  ASSERT_TRUE(app.ok());
  const std::string trace = app.app().dir() + "/opens.txt";
  Gui gui(app, seg, {"/usr/bin/strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace});
  ASSERT_TRUE(gui.started());
  ASSERT_TRUE(waitFor([&] { return seg.view().guiPid() > 0; }, kStartMs)) << gui.proc().err();
  // Start-up is over once the first frame reached the stand-in.
  EXPECT_TRUE(waitFor([&] { return app.pixel(104, 104) == 0x8000; }, kStartMs));
  const uint32_t tick = seg.lw32(9034);
  EXPECT_TRUE(waitFor([&] { return seg.lw32(9034) > tick + 2; }, kStartMs));
  gui.stop(seg.view().guiPid());

  // "1234 openat(AT_FDCWD, "/path", O_RDWR) = 3": the path of each open.
  const std::regex open(R"re(\bopen(at)?\((AT_FDCWD, )?"([^"]*)")re");
  std::set<std::string> opened;
  std::istringstream in(e2e::readText(trace));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, open)) opened.insert(m[3].str());
  }
  ASSERT_FALSE(opened.empty()) << e2e::readText(trace);
  for (const char* dev : {"/dev/mem", "/dev/tty1", "/dev/mouse", "/dev/fb0"})
    EXPECT_EQ(opened.count(dev), 0u) << dev << " opened outside the panel root";
  // The stand-ins were opened in the panel root instead.
  EXPECT_EQ(opened.count(app.root() + "/dev/fb0"), 1u);
  EXPECT_EQ(opened.count(app.root() + "/dev/mem"), 1u);
  EXPECT_FALSE(sanitizerReport(gui.proc().err())) << gui.proc().err();
}

}  // namespace
