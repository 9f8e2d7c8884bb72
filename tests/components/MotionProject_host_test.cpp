// The moving pictures as a user builds them: mkproject writes the moving
// component's part by format (24, 25, 26) and the path animation's points,
// hmidump prints them after the window, and fields a format lacks are
// refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SceneCheck.h"

namespace fs = std::filesystem;

namespace {

using testkit::exitCode;

std::string tool(const char* name) { return testkit::buildToolPath(name); }

// One window holding a moving component with the given move part.
std::string moveProject(int version, const std::string& move) {
  // The move text is pasted in unquoted, so it has to be a complete JSON object with its own
  // braces. The multi_state part before it gives the component a single state.
  return "{\"version\": " + std::to_string(version) +
         ", \"settings\": {\"start_window\": 0, \"window_count\": 1}, \"windows\": [{\"corners\": [0, 0, 99, 99], "
         "\"components\": [{\"type\": \"0x205\", \"component\": {\"head\": [0, 0, 9, 9], \"major\": {\"area\": 255, "
         "\"count\": 3}, \"parts\": [{\"multi_state\": {\"texts\": [0]}}, {\"move\": " +
         move + "}]}}]}]}";
}

class MotionProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  // mkproject's exit code for a description; out the hmidump --window 0 text.
  int build(const std::string& json, std::string* dump, std::string* err) {
    const std::string file = path("m.json");
    // The temporary stream closes here, so the description is on disk before mkproject starts.
    std::ofstream(file) << json;
    std::string out;
    const int rc = exitCode(testkit::runProgram({tool("mkproject"), file, path("m.hmi")}, &out, err));
    // After a refusal dump is left as it was, so callers check the returned code before they look
    // at the text.
    if (rc == 0) testkit::runProgram({tool("hmidump"), "--window", "0", path("m.hmi")}, dump, err);
    return rc;
  }
};

TEST_F(MotionProject, MovePartFollowsTheFormat) {
  const std::string first = "\"mode\": 3, \"first\": {\"upper\": 100, \"lower\": -5, \"upper_offset\": 200}";
  // Left without its closing brace so that a case can append the second block or just close it.
  const std::string full = "{" + first + ", \"limit\": {\"area\": 255, \"start\": 40, \"count\": 4}";
  // Each expected text is one unbroken stretch, so an extra or missing line inside it fails. Keys
  // left out appear as 0, such as lower_offset in the first block, and at 26 options reads 1
  // although the description has no such key.
  struct Case {
    int version;
    std::string move;
    std::string shown;  // from the mode line to the end line
  } cases[] = {
      {24, "{" + first + "}", "  move: mode 3\n  first: upper 100 lower -5 upper_offset 200 lower_offset 0\n  end @"},
      {25, full + "}", "  move: mode 3\n  first: upper 100 lower -5 upper_offset 200 lower_offset 0\n  disp_ctrl @"},
      {26, full + ", \"second\": {\"upper\": 7, \"lower_offset\": -3}}",
       "  options: 0x00000001\n  limit: area 255 start 40 count 4 width 2 (station 0, link 0, plc 0, unit 2, "
       "format 0x00, flags 0x00)\n  second: upper 7 lower 0 upper_offset 0 lower_offset -3\n  end @"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::string dump, err;
    ASSERT_EQ(build(moveProject(c.version, c.move), &dump, &err), 0) << err;
    EXPECT_NE(dump.find(c.shown), std::string::npos) << dump;
  }
  std::string dump, err;
  // The blocks are refused one version before they appear above: second at 25, even when empty,
  // and limit at 24.
  EXPECT_NE(build(moveProject(25, full + ", \"second\": {}}"), &dump, &err), 0);
  EXPECT_NE(build(moveProject(24, full + "}"), &dump, &err), 0);
}

TEST_F(MotionProject, HmidumpShowsTheAnimationPoints) {
  std::string out, err;
  // The description is read from the source tree, while m.hmi is written through the fixture's
  // path().
  ASSERT_EQ(exitCode(testkit::runProgram({tool("mkproject"),
                                          testkit::sourcePath("tests/components/fixtures/motion.json"), path("m.hmi")},
                                         &out, &err)),
            0)
      << err;
  ASSERT_EQ(exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("m.hmi")}, &out, &err)), 0) << err;
  // The points must come out in this order with disp_ctrl directly after them, so a fourth point
  // would fail as well.
  EXPECT_NE(out.find("  animate: 3 points\n    [0] (10, 64)\n    [1] (50, 64)\n    [2] (90, 64)\n  disp_ctrl @"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  move: mode 7\n  first: upper 100 lower 0 upper_offset 80 lower_offset 0\n"), std::string::npos)
      << out;
}

}  // namespace
