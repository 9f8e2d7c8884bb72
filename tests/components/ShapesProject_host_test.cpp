// The shape fixture as a user builds it: mkproject writes the six shapes and
// a bit lamp with vector-symbol faces (one shape of each ahead of its symbol
// record), hmidump prints them as shapes-window0.txt holds; descriptions
// with a field the shape's type lacks are refused with the key's path.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SceneCheck.h"

namespace fs = std::filesystem;

namespace {

// The first test sends a JSON fixture through mkproject and hmidump and compares the printed
// window with a stored text, so the two tools are checked together. The second wraps one small
// part after another in a minimal project and expects mkproject to refuse it, then ends with a
// symbol description that must be accepted. Its refusals concern keys and ranges, so hmidump isn't
// run there.
std::string tool(const char* name) { return testkit::buildToolPath(name); }

using testkit::exitCode;

// A missing file reads as an empty string, so a lost reference text shows up as a mismatch and not
// as an error of its own.
std::string wholeFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ShapesProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  int make(const std::string& json, std::string* err) const { return makeProject(json, err); }
};

TEST_F(ShapesProject, HmidumpShowsTheWindowsShapesAndSymbols) {
  std::string out, err;
  const std::string fixtures = testkit::sourcePath("tests/components/fixtures/");
  ASSERT_EQ(exitCode(testkit::runProgram({tool("mkproject"), fixtures + "shapes.json", path("s.hmi")}, &out, &err)), 0)
      << err;
  ASSERT_EQ(exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("s.hmi")}, &out, &err)), 0) << err;
  // The whole output is compared, spacing included, so any change to what hmidump prints for these
  // parts needs the stored text changed with it.
  EXPECT_EQ(out, wholeFile(fixtures + "shapes-window0.txt"));
}

TEST_F(ShapesProject, FieldsTheTypeLacksAreRefused) {
  struct Case {
    const char* part;
    const char* error;
  } cases[] = {
      {R"({"shape": {"type": "0x102", "brush": {}}})", "parts[0].shape.brush: not a field of shape type 258"},
      {R"({"shape": {"type": "0x106", "points": []}})", "parts[0].shape.points: not a field of shape type 262"},
      {R"({"shape": {"type": "0x106", "head": [0, 0, 9, 9]}})", "parts[0].shape.head: not a field of shape type 262"},
      {R"({"shape": {"type": "0x107"}})", "parts[0].shape.type: expected a shape type from 0x101 to 0x106"},
      {R"({"shape": {"type": "0x101", "count": 65536}})", "parts[0].shape.count: expected an integer from 0 to 65535"},
      {R"({"symbol": {"entries": [{"type": 1}]}})", "parts[0].symbol.entries[0]: expected one of shape, offset"},
      {R"({"symbol": {"entries": [{"offset": -16}]}})", "parts[0].symbol.entries[0]: missing key \"type\""},
  };
  // Types are written in hex but reported in decimal: 0x102 appears as 258 and 0x106 as 262. The
  // rows for 0x107 and for count 65536 each lie one above the largest value allowed.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.part);
    std::string err;
    // The 0x106 here is the type of the window's component and has no bearing on the shape type
    // inside the part, which each row sets for itself.
    const std::string json = std::string(R"({"version": 26, "windows": [{"components": [{"type": "0x106",)") +
                             R"( "component": {"head": [0, 0, 9, 9], "parts": [)" + k.part + "]}}]}]}";
    EXPECT_EQ(make(json, &err), 1);
    EXPECT_NE(err.find(k.error), std::string::npos) << err;
  }
  std::string err;
  // The accepted counterpart to the rows above: a plain number among the faces, a raw entry with
  // both type and offset, and a shape marked to go before its symbol. The raw entry may carry type
  // 300, although a shape key takes only 0x101 to 0x106 (257 to 262).
  EXPECT_EQ(
      make(
          R"({"version": 26, "windows": [{"components": [{"type": "0x201", "component": {"parts": [)"
          R"({"two_state": {"symbols": {"entries": [7, {"symbol": {"width": 4, "entries": [)"
          R"({"type": 300, "offset": -16}, {"shape": {"type": "0x105", "head": [0, 0, 3, 3]}, "before": true}]}}]}}}]}}]}]})",
          &err),
      0)
      << err;
}

}  // namespace
