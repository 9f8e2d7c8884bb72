// gui on a panel root with the touch FIFO and an identity calibration: taps
// from the touch tool on a bit switch flip its bit; a held press holds a
// momentary switch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "E2eHelpers.h"
#include "board/PanelPath.h"
#include "testkit/SramFixture.h"
#include "testkit/touch/TouchFeed.h"

namespace {

using e2e::exitCode;
using e2e::waitFor;

constexpr int kStartMs = 30000;
constexpr uint8_t kModel = 100;  // a model with a touch thread
// A bit lamp and a bit switch (mode 2: toggle), both on LB0; the switch
// covers (100, 20)-(159, 49).
const std::string kBits = std::string(PANEL_FIXTURE_DIR) + "/../components/fixtures/bits.json";

int tool(const std::vector<std::string>& args, std::string* err = nullptr) {
  std::vector<std::string> argv{PANEL_TOUCH_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return exitCode(testkit::runProgram(argv, &out, err));
}

// The panel root of app with the touch FIFO, an identity calibration and
// the frame buffer, and the project of the description json.
void layOut(const e2e::AppDir& app, const std::string& json) {
  const std::string root = app.dir() + "/sysroot";
  board::setPanelRoot(root);
  ASSERT_TRUE(testkit::createSram(524288, kModel));
  ASSERT_TRUE(testkit::writeIdentityCalibration(800, 480));
  ASSERT_TRUE(testkit::makeTouchFifo());
  std::string out, err;
  ASSERT_EQ(exitCode(testkit::runProgram({PANEL_FBSHOT_PROGRAM, "--make", "800x480x16", root}, &out, &err)), 0) << err;
  ASSERT_EQ(exitCode(testkit::runProgram({PANEL_MKPROJECT_PROGRAM, json, app.dir() + "/HMI0.hmi"}, &out, &err)), 0)
      << err;
  board::setPanelRoot("");
}

TEST(GuiTouchE2e, TapsOnABitSwitchFlipItsBit) {
  e2e::ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  e2e::AppDir app;
  const std::string root = app.dir() + "/sysroot";
  ASSERT_NO_FATAL_FAILURE(layOut(app, kBits));
  std::string err;

  // No gui yet: the tool fails at once.
  EXPECT_EQ(tool({root, "tap", "130", "35"}, &err), 1);
  EXPECT_NE(err.find("no reader"), std::string::npos) << err;

  testkit::ChildProcess gui;
  ASSERT_TRUE(gui.start({PANEL_GUI_PROGRAM, "0", seg.shm(), seg.sem()}, app.dir()));
  ASSERT_TRUE(waitFor([&] { return seg.view().guiPid() == gui.pid(); }, kStartMs));
  auto lb0 = [&] { return e2e::segtool({"dump", seg.shm(), "lb", "0"}); };
  EXPECT_EQ(lb0(), "LB0=0\n");
  // The first tap that finds the touch thread reading.
  EXPECT_TRUE(waitFor([&] { return tool({root, "tap", "130", "35"}) == 0; }, kStartMs));
  EXPECT_TRUE(waitFor([&] { return lb0() == "LB0=1\n"; }, kStartMs)) << lb0();
  EXPECT_EQ(tool({root, "tap", "130", "35"}), 0);
  EXPECT_TRUE(waitFor([&] { return lb0() == "LB0=0\n"; }, kStartMs)) << lb0();
  // A tap beside the switch changes nothing.
  EXPECT_EQ(tool({root, "tap", "170", "35"}), 0);
  EXPECT_EQ(tool({root, "tap", "130", "35"}), 0);
  EXPECT_TRUE(waitFor([&] { return lb0() == "LB0=1\n"; }, kStartMs)) << lb0();
  EXPECT_EQ(e2e::readText(root + "/dev/ads7846.log").substr(0, 5), "18 0\n");

  EXPECT_TRUE(gui.running());
  kill(gui.pid(), SIGTERM);
  EXPECT_NE(gui.wait(), -1) << "gui did not end";
  EXPECT_EQ(gui.err().find("Sanitizer"), std::string::npos) << gui.err();
}

// A held pen keeps sending samples: a momentary switch (the bit fixture's
// switch in mode 3) is on from the press for as long as the pen stays down,
// and off after the release.
TEST(GuiTouchE2e, AHeldPressKeepsAMomentarySwitchOnUntilTheRelease) {
  e2e::ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  e2e::AppDir app;
  const std::string root = app.dir() + "/sysroot";
  std::string json = e2e::readText(kBits);
  const size_t at = json.find("\"mode\": 2, \"sound\"");
  ASSERT_NE(at, std::string::npos);
  json.replace(at, 10, "\"mode\": 3,");
  const std::string momentary = app.dir() + "/momentary.json";
  { std::ofstream(momentary) << json; }
  ASSERT_NO_FATAL_FAILURE(layOut(app, momentary));

  testkit::ChildProcess gui;
  ASSERT_TRUE(gui.start({PANEL_GUI_PROGRAM, "0", seg.shm(), seg.sem()}, app.dir()));
  ASSERT_TRUE(waitFor([&] { return seg.view().guiPid() == gui.pid(); }, kStartMs));
  auto lb0 = [&] { return e2e::segtool({"dump", seg.shm(), "lb", "0"}); };
  EXPECT_TRUE(waitFor([&] { return tool({root, "press", "130", "35"}) == 0; }, kStartMs));
  EXPECT_TRUE(waitFor([&] { return lb0() == "LB0=1\n"; }, kStartMs)) << lb0();
  // Still down a while later: the pen has not left.
  const uint32_t t0 = seg.view().lwWord(9034);
  EXPECT_TRUE(waitFor([&] { return static_cast<uint16_t>(seg.view().lwWord(9034) - t0) >= 10; }, kStartMs));
  EXPECT_EQ(lb0(), "LB0=1\n");
  EXPECT_EQ(tool({root, "release"}), 0);
  EXPECT_TRUE(waitFor([&] { return lb0() == "LB0=0\n"; }, kStartMs)) << lb0();

  kill(gui.pid(), SIGTERM);
  EXPECT_NE(gui.wait(), -1) << "gui did not end";
  EXPECT_EQ(gui.err().find("Sanitizer"), std::string::npos) << gui.err();
}

// --- Data entry: a tap on a numeric entry, then the console keyboard --------------------

// The entry fixture's first entry (LW100, 3 integer digits, here no
// fraction digit) at (20, 20)-(107, 43): a tap starts its entry, "125" and
// Enter written to the console keyboard's device put 125 into LW100.
TEST(GuiTouchE2e, TapAndTypedDigitsWriteTheEntrysRegister) {
  e2e::ToolSegment seg;
  ASSERT_TRUE(seg.ok());
  e2e::AppDir app;
  const std::string root = app.dir() + "/sysroot";
  std::string json = e2e::readText(std::string(PANEL_FIXTURE_DIR) + "/../components/fixtures/entry.json");
  const size_t at = json.find("\"frac_digits\": 1");
  ASSERT_NE(at, std::string::npos);
  json.replace(at, 16, "\"frac_digits\": 0");
  const std::string entry = app.dir() + "/entry.json";
  { std::ofstream(entry) << json; }
  ASSERT_NO_FATAL_FAILURE(layOut(app, entry));
  const std::string tty = root + "/dev/tty1";
  ASSERT_EQ(mkfifo(tty.c_str(), 0600), 0);

  testkit::ChildProcess gui;
  ASSERT_TRUE(gui.start({PANEL_GUI_PROGRAM, "0", seg.shm(), seg.sem()}, app.dir()));
  ASSERT_TRUE(waitFor([&] { return seg.view().guiPid() == gui.pid(); }, kStartMs));
  auto lw100 = [&] { return e2e::segtool({"dump", seg.shm(), "lw", "100"}); };
  EXPECT_TRUE(waitFor([&] { return tool({root, "tap", "63", "31"}) == 0; }, kStartMs));
  // The entry is active once its limits are published (LW9002 = 1000).
  EXPECT_TRUE(waitFor([&] { return e2e::segtool({"dump", seg.shm(), "lw", "9002"}) == "LW9002=1000\n"; }, kStartMs));
  {
    std::ofstream keys(tty);
    keys << "125\r" << std::flush;
  }
  EXPECT_TRUE(waitFor([&] { return lw100() == "LW100=125\n"; }, kStartMs)) << lw100();

  EXPECT_TRUE(gui.running());
  kill(gui.pid(), SIGTERM);
  EXPECT_NE(gui.wait(), -1) << "gui did not end";
  EXPECT_EQ(gui.err().find("Sanitizer"), std::string::npos) << gui.err();
}

}  // namespace
