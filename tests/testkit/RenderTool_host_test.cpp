// The render tool on the probe fixture, as a user runs it: mkproject, then
// render with the script; the printed register, the first PNG against its
// reference (and read by Pillow), and the operation log's CSV file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"

namespace fs = std::filesystem;

namespace {

std::string tool(const char* name) { return testkit::buildToolPath(name); }

using testkit::exitCode;

// UTF-16LE bytes (after the byte-order mark) as ASCII, '?' for the rest.
std::string narrow(const std::string& b) {
  std::string s;
  for (size_t i = 2; i + 1 < b.size(); i += 2) s += b[i + 1] == 0 && (b[i] & 0x80) == 0 ? b[i] : '?';
  return s;
}

class RenderTool : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "render"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
  }
  // mkproject + render of the probe fixture in the panel root; render's output.
  void runProbe(std::string* out) {
    std::string err;
    const std::string fixtures = testkit::sourcePath("tests/testkit/fixtures/");
    const int st = testkit::runProgram({tool("mkproject"), fixtures + "probe.json", path("probe.hmi")}, out, &err);
    ASSERT_EQ(exitCode(st), 0) << err;
    testkit::ChildProcess p;
    ASSERT_TRUE(p.start({tool("render"), path("probe.hmi"), "--script", fixtures + "probe.txt", "--root", root(),
                         "--dump", "LW100"},
                        root()));
    ASSERT_EQ(exitCode(p.wait(30000)), 0) << p.err();
    *out = p.out();
  }
};

TEST_F(RenderTool, ProbeFixturePrintsTheRegisterMatchesTheReferenceAndLogs) {
  std::string out;
  ASSERT_NO_FATAL_FAILURE(runProbe(&out));
  EXPECT_EQ(out, "LW100=1\n");

  testkit::PngImage actual, expected;
  std::string err;
  ASSERT_TRUE(testkit::readPng(path("probe_forbid.png"), actual, &err)) << err;
  ASSERT_TRUE(testkit::readPng(testkit::sourcePath("tests/testkit/ref/probe_forbid.png"), expected, &err)) << err;
  EXPECT_EQ(testkit::comparePng(actual, expected), 0) << "actual picture: " << path("probe_forbid.png");

  // One daily file in the log folder of the settings name.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(path("disk/sd/log/probe"))) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("20[0-9]{6}\\.csv"))) << files[0].filename();
  const std::string csv = readFile(files[0].string().substr(root().size()));
  ASSERT_GE(csv.size(), 2u);
  EXPECT_EQ(csv.substr(0, 2), "\xFF\xFE");
  const std::string text = narrow(csv);
  const size_t nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(text.substr(0, nl + 1), "TIME\tUSER\tCONTENT\t\n");
  const std::string rest = text.substr(nl + 1);
  EXPECT_TRUE(std::regex_match(rest, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\t\t\\(probe\\)\t\n"))) << rest;
}

// Pillow reads the PNG as written: its size and two pixels (window
// background, the probe's OFF colour).
TEST_F(RenderTool, PillowReadsTheRenderedPng) {
  std::string out;
  ASSERT_NO_FATAL_FAILURE(runProbe(&out));
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\n"
      "print(im.size[0], im.size[1], im.getpixel((5, 5)), im.getpixel((30, 25)))\n";
  std::string err;
  ASSERT_EQ(exitCode(testkit::runProgram({"/usr/bin/python3", "-c", script, path("probe_forbid.png")}, &out, &err)), 0)
      << err;
  EXPECT_EQ(out, "320 240 (132, 130, 132) (0, 0, 255)\n");
}

}  // namespace
