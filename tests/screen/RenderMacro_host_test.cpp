// The macro fixture as a user runs it: mkproject, then render with its
// script beside a copy of macro_5.so; the start-up macro's drawing is
// compared pixel by pixel with the reference picture, and its output words
// say each service queued its request. A macro that outlives an idle's time
// fails the script.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

class RenderMacro : public PanelRootFixture {};

TEST_F(RenderMacro, StartUpMacroDrawsEveryKindOverTheWindow) {
  const std::string plugin = path("macro_5.so");
  std::filesystem::copy_file(std::string(PANEL_MACRO_PLUGIN_DIR) + "/macro_5.so", plugin);
  ASSERT_EQ(chmod(plugin.c_str(), 0755), 0);
  const std::string out = renderFixture("tests/screen/fixtures", "macro");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(out,
            "LW100=1\nLW101=1\nLW102=1\nLW103=1\nLW104=1\nLW105=1\nLW106=1\nLW107=1\n"
            "LW108=16\n");
  expectPictureEquals("macro_draw.png", "tests/screen/ref/macro_draw.png");
  expectPillowSeesPictureEquals("macro_draw.png", "tests/screen/ref/macro_draw.png");
}

TEST_F(RenderMacro, IdleThatRunsOutFailsNamingItsLine) {
  const std::string plugin = path("macro_3.so");
  std::filesystem::copy_file(std::string(PANEL_MACRO_PLUGIN_DIR) + "/macro_3.so", plugin);
  ASSERT_EQ(chmod(plugin.c_str(), 0755), 0);
  EXPECT_NONFATAL_FAILURE(renderFixture("tests/screen/fixtures", "macro_busy"),
                          "macro_busy.txt:3: macro runtime not idle after 10 ms");
}

}  // namespace
