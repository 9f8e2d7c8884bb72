// The timer components as a user builds them: mkproject writes the three
// kinds (tests/components/fixtures/timers.json), hmidump prints each record
// after its window, and a block the file does not hold is named as damage.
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

// Runs the built tools as child processes and judges them by exit code and printed text. A
// description in JSON goes to mkproject, and dump() then hands the project file it wrote to
// hmidump. The description that must be refused goes to mkproject directly, because dump() reports
// a failed build as a test failure.
std::string tool(const char* name) { return testkit::buildToolPath(name); }

class TimersProject : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a tool that was not built is
    // reported by its path.
    for (const char* t : {"mkproject", "hmidump"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  // hmidump --window 0 of a description and its exit code.
  int dump(const std::string& json, std::string* out) {
    std::string err;
    if (exitCode(testkit::runProgram({tool("mkproject"), json, path("t.hmi")}, out, &err)) != 0) {
      ADD_FAILURE() << err;
      // Differs from 0 and 1, the codes the tests expect of hmidump, so a failed build cannot pass
      // for a damage report.
      return -1;
    }
    return exitCode(testkit::runProgram({tool("hmidump"), "--window", "0", path("t.hmi")}, out, &err));
  }
};

TEST_F(TimersProject, HmidumpShowsEachKind) {
  std::string out;
  ASSERT_EQ(dump(testkit::sourcePath("tests/components/fixtures/timers.json"), &out), 0) << out;
  // Each fragment is searched from the start of the output, so the order between fragments is not
  // checked; only a fragment of several lines fixes their sequence.
  for (const std::string& line : {
           std::string("  [0] type 0xff01 VCmpDataTranTimer @0x000002f0\n"),
           std::string("component @0x000002f0 (version 26)\n  timer: word 0x00000007 block @0x000002f8\n"
                       "    interval 10 mode 3 (on the trigger bit) delayed 0 flags 0x01 (level 1) spare 0 repeat 2\n"
                       "    trigger: area 254 start 5 count 1 width 0"),
           std::string("  addr: area 255 start 100 count 1 width 2"),
           std::string("  addr: area 255 start 200 count 1 width 2"),
           std::string("    interval 5 mode 0 (at opening) delayed 1 flags 0x00 (level 0) spare 0 repeat 0\n"),
           std::string("  macro_word: 0x00030001 (macro 3, low half 0x0001)\n"),
           std::string("    interval 1 mode 2 (at close)"),
           std::string("  addr: area 255 start 300 count 1 width 2"),
           std::string("  mode_set: kind 4 step 2 limit 10 lower 1 direction 1\n  end @"),
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST_F(TimersProject, ABlockPastTheEndIsDamage) {
  {
    // The inner scope closes the stream, and so flushes the file, before mkproject opens it. The
    // offset 4096 is the 0x1000 the message must name.
    std::ofstream f(path("cut.json"));
    f << R"({"version": 26, "windows": [{"components": [{"type": "0xff02", "timer": {"block_offset": 4096}}]}]})";
  }
  std::string out;
  EXPECT_EQ(dump(path("cut.json"), &out), 1) << out;
  EXPECT_NE(out.find("damaged: timer block at 0x1000 (28 bytes) past the end"), std::string::npos) << out;
}

// mkproject refuses keys another timer type has.
TEST_F(TimersProject, KindKeysBelongToTheirType) {
  {
    std::ofstream f(path("bad.json"));
    f << R"({"version": 26, "windows": [{"components": [{"type": "0xff02", "timer": {"source": {"area": 255}}}]}]})";
  }
  std::string out, err;
  EXPECT_NE(exitCode(testkit::runProgram({tool("mkproject"), path("bad.json"), path("b.hmi")}, &out, &err)), 0);
  EXPECT_NE(err.find("not a key of this timer type"), std::string::npos) << err;
}

}  // namespace
