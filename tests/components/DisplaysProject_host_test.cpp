// The value and clock displays as a user builds them: mkproject writes the
// legacy numeric and text displays (format 7) and the date and time display
// (format 26), hmidump prints their parts after the window, and the legacy
// layouts are not applied from format 8 on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SceneCheck.h"

namespace fs = std::filesystem;

namespace {

using testkit::exitCode;

std::string tool(const char* name) { return testkit::buildToolPath(name); }

class DisplaysProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  // hmidump --window 0 of a description; empty when a tool fails.
  std::string dump(const std::string& json) {
    std::string out, err;
    if (exitCode(testkit::runProgram({tool("mkproject"), json, path("d.hmi")}, &out, &err)) != 0) {
      ADD_FAILURE() << err;
      return "";
    }
    if (exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("d.hmi")}, &out, &err)) != 0) {
      ADD_FAILURE() << err;
      return "";
    }
    return out;
  }
};

TEST_F(DisplaysProject, HmidumpShowsTheDisplayParts) {
  const std::string fixtures = testkit::sourcePath("tests/components/fixtures/");
  const std::string legacy = dump(fixtures + "displays_v7.json");
  EXPECT_NE(legacy.find("  digit: type 0 scaling 0 digits 3.1 p 0 0 0 0 font 0x00000001 size 16 style 0 align 2\n"),
            std::string::npos)
      << legacy;
  EXPECT_NE(legacy.find("  text_font: colour 0x00000001 size 16 style 0 align 0\n  end @"), std::string::npos)
      << legacy;
  const std::string clock = dump(fixtures + "datetime_v26.json");
  EXPECT_NE(clock.find("  multi_state: states 2 text_kind 0 key 0x00 symbols @0x00000000 pictures @0x00000000\n"
                       "    text[0]: 0x00000000\n    text[1]: 0x00000000\n"
                       "  date_time: text_rect (2, 2)-(197, 21) date_mode 3 separator 47 time_mode 2 options 0xd\n"
                       "  font: colour 0x00000001 size 16 style 0 align 0\n  disp_ctrl @"),
            std::string::npos)
      << clock;
}

TEST_F(DisplaysProject, LegacyLayoutsStopAtFormatEight) {
  std::ifstream in(testkit::sourcePath("tests/components/fixtures/displays_v7.json"));
  std::stringstream s;
  s << in.rdbuf();
  std::string json = s.str();
  json.replace(json.find("\"version\": 7"), 12, "\"version\": 8");
  // 0x204 is the text entry's record from format 8 too (TextEntryProject):
  // the text display's bytes stay behind the numeric one under a type
  // without a layout.
  json.replace(json.find("\"0x204\""), 7, "\"0x9999\"");
  {
    std::ofstream f(path("v8.json"));
    f << json;
  }
  const std::string out = dump(path("v8.json"));
  EXPECT_NE(out.find("VCmpDigitDispEx"), std::string::npos) << out;
  // 0x203 is the numeric entry's record from format 8.
  EXPECT_NE(out.find("  trigger:"), std::string::npos) << out;
  EXPECT_EQ(out.find("text_font"), std::string::npos) << out;
}

// The multi-state lamp: its part with the first N list entries and texts,
// then one value per state.
TEST_F(DisplaysProject, HmidumpShowsTheMultiStateLamp) {
  const std::string out = dump(testkit::sourcePath("tests/components/fixtures/multi.json"));
  const std::string values =
      ": \"TWO\"\n  multi_lamp: 3 values\n    value[0]: 0\n    value[1]: 1\n    value[2]: 2\n  disp_ctrl @";
  for (const std::string& line :
       {std::string("  multi_state: states 3 text_kind 1 (label) key 0x00\n"), std::string("      [0] 0x00000000\n"),
        std::string("          [0] type 0x0106 ellipse"), std::string("    text[1]: none\n"), values})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
