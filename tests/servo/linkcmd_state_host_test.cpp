// The mode screens read back with fbshot against their reference pictures,
// the download request through the state loop, and the line settings that
// stty reads after OpenComDev and the COM test.
#include <gtest/gtest.h>

#include <string>

#include "LinkStateRig.h"
#include "board/PanelFb.h"
#include "servo/fb.h"
#include "servo/modescreen.h"
#include "testkit/ChildProcess.h"

namespace {

using namespace servo;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kW = 800, kH = 480;  // the panel root's screen

class LinkStateHostTest : public LinkStateRig {
 protected:
  void SetUp() override {
    LinkStateRig::SetUp();
    ASSERT_EQ(board::createFbStandIn(kW, kH, 16), 0);
    // For 800 by 480 this gives x 50, y 240, width 700 and height 60: a bar with 50 pixels free on
    // both sides, its top at half the screen's height.
    bar_x = kW / 16;
    bar_y = kH / 2;
    bar_width = 14 * kW / 16;
    bar_height = kH / 8;
    ServoHooks hooks;
    fill_state_hooks(hooks);
    set_servo_hooks(hooks);
  }
  void expectScreen(const std::string& name) {
    std::string err;
    // fbshot reads the panel root's frame buffer and writes the picture under that root. ASSERT
    // leaves just this helper, so on a failed run the comparison is skipped and the calling test
    // goes on.
    ASSERT_EQ(testkit::runProgram({testkit::buildToolPath("fbshot"), root(), path(name)}, nullptr, &err), 0) << err;
    expectPictureEquals(name, "tests/servo/ref/" + name);
  }
  static std::string stty(const std::string& slave) {
    std::string out, err;
    const int st = testkit::runProgram({"/bin/stty", "-F", slave, "-a"}, &out, &err);
    // EXPECT and not ASSERT, because gtest's ASSERT needs a function that returns void.
    EXPECT_EQ(st, 0) << err;
    return out;
  }
};

TEST_F(LinkStateHostTest, ModeScreensMatchTheirReferences) {
  struct Case {
    int state, version;
    const char* picture;
  };
  // The version picks the picture for kStateVersionLow, 1 for old and 2 for new; the other states
  // are drawn with 0. Download and package loading share one picture.
  const Case cases[] = {
      {kStateDownload, 0, "screen_download.png"},      {kStateLoadPackage, 0, "screen_download.png"},
      {kStateSimulation, 0, "screen_simulation.png"},  {kStateVersionLow, 1, "screen_version_old.png"},
      {kStateVersionLow, 2, "screen_version_new.png"}, {kStateStraight, 0, "screen_straight.png"},
      {kStateComTest, 0, "screen_comtest.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    ASSERT_EQ(draw_mode_screen(c.state, c.version), 1);
    expectScreen(c.picture);
  }
  // Done last, since no screen can be drawn or read back once the device file is gone.
  ASSERT_EQ(unlink(path("dev/fb0").c_str()), 0);
  CaptureStdout();
  EXPECT_EQ(draw_mode_screen(kStateDownload, 0), 0);
  EXPECT_NE(GetCapturedStdout().find("open frame buffer error"), std::string::npos);
}

// 0x01 for each version: the answer, then the loop's state 2 kills what runs
// and shows the download screen; the panel returns to state 1.
TEST_F(LinkStateHostTest, DownloadRequestShowsTheDownloadScreen) {
  for (uint8_t version : {1, 2, 3}) {
    SCOPED_TRACE(static_cast<int>(version));
    // Another screen is drawn first. Otherwise the download picture of the round before would
    // still be there, and the comparison would pass without a new drawing.
    draw_mode_screen(kStateComTest, 0);
    main_status = kStateRun;
    gui_running = plcgate_running = 1;
    HostSlaveMode = 1;
    // Versions 1 and 2 are answered with their own number, 3 with 4.
    EXPECT_EQ(status(0x01, tagged(version)), version == 3 ? 4 : version);
    CaptureStdout();
    servo_loop_pass();
    const std::string console = GetCapturedStdout();
    EXPECT_NE(console.find("enter downloading mode"), std::string::npos) << console;
    EXPECT_EQ(gui_running, 0);
    EXPECT_EQ(plcgate_running, 0);
    EXPECT_EQ(HostSlaveMode, 0);
    EXPECT_EQ(main_status, kStateRun);
    expectScreen("screen_download.png");
    CaptureStdout();
    servo_loop_pass();  // state 1: the next entry prints its line again
    GetCapturedStdout();
  }
}

TEST_F(LinkStateHostTest, SttyReadsTheLinesOpenComDevAndTheComTestSet) {
  const std::string pcLine = line("/dev/ttyS0");
  const std::string port0 = line("/dev/ttyS1");
  pc_com_fd = OpenComDev(DefComInf);
  ASSERT_GE(pc_com_fd, 0);
  const std::string pc = stty(pcLine);
  EXPECT_NE(pc.find("speed 115200 baud"), std::string::npos) << pc;
  // A minus means off: one stop bit, no line editing, no echo, no hardware flow control, no output
  // processing. "-opost" has no leading space because stty begins a line with it.
  for (const char* flag : {" -cstopb", " -icanon", " -echo", " -crtscts", "-opost", "ignbrk"})
    EXPECT_NE(pc.find(flag), std::string::npos) << flag << "\n" << pc;

  ASSERT_EQ(status(0xA5, {3}), 1);
  const std::string row3 = stty(port0);
  EXPECT_NE(row3.find("speed 19200 baud"), std::string::npos) << row3;
  EXPECT_NE(row3.find(" -cstopb"), std::string::npos) << row3;
  // The COM test sends back what it receives, so the three bytes must return unchanged.
  const Bytes probe = {0x31, 0x32, 0x33};
  feed("/dev/ttyS1", probe, comtest_fd);
  EXPECT_EQ(got("/dev/ttyS1"), probe);
  // This comes while the test of row 3 still holds the port; the new row has to take over the same
  // line and change its speed.
  ASSERT_EQ(status(0xA5, {7}), 1);  // port 0 again at 115200
  EXPECT_NE(stty(port0).find("speed 115200 baud"), std::string::npos);
}

}  // namespace
