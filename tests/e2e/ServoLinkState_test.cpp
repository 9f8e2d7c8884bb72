// The download mode of a booted panel: pclink enters it over UDP, servo ends
// gui and shows its download screen; "end" leaves it and gui runs again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServoE2e.h"

namespace {

using e2e::pclink;
using e2e::ServoPanel;
using e2e::waitFor;

const std::string kDownloadRef = std::string(PANEL_E2E_DIR) + "/../servo/ref/screen_download.png";

TEST(ServoLinkStateE2e, EnterDownloadThenEndRelaunchesGui) {
  ServoPanel panel;
  ASSERT_FALSE(panel.dir().empty());
  std::string err;
  ASSERT_TRUE(panel.start(&err) && panel.attach()) << err << "\nconsole:\n" << panel.console();
  ASSERT_TRUE(panel.waitGuiTicking()) << panel.console();
  const pid_t firstGui = panel.guiPid();

  std::string out;
  // "enter" alone is a usage error, not a request.
  EXPECT_EQ(pclink(panel, {"enter"}, &out), 2) << out;
  ASSERT_EQ(pclink(panel, {"enter", "download"}, &out), 0) << out << "\nconsole:\n" << panel.console();
  EXPECT_NE(out.find("command 0x01 status 1"), std::string::npos) << out;

  const bool shown = waitFor([&] { return !e2e::runs(firstGui, "gui") && panel.frameEquals(kDownloadRef, "download"); },
                             e2e::kBootMs);
  if (!shown) panel.keep();
  ASSERT_TRUE(shown) << "console:\n" << panel.console();
  EXPECT_TRUE(panel.waitConsole("enter downloading mode"));

  ASSERT_EQ(pclink(panel, {"end"}, &out), 0) << out << "\nconsole:\n" << panel.console();
  EXPECT_NE(out.find("command 0x0F status 1"), std::string::npos) << out;
  const bool relaunched = waitFor([&] { return panel.guiPid() != firstGui && e2e::runs(panel.guiPid(), "gui"); },
                                  e2e::kBootMs);
  if (!relaunched) panel.keep();
  ASSERT_TRUE(relaunched) << panel.console();
  EXPECT_TRUE(panel.waitGuiTicking()) << panel.console();
  EXPECT_FALSE(e2e::sanitizerReport(panel.console())) << panel.console();
}

}  // namespace
