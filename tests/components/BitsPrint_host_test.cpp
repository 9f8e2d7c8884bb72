// The print page of the bit fixture, as a user makes it: mkproject, then
// render with the fixture's script, whose `print` line writes the window's
// page; compared pixel by pixel with its reference, in C++ and by Pillow.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"

namespace fs = std::filesystem;

namespace {

std::string tool(const char* name) { return testkit::buildToolPath(name); }

using testkit::exitCode;

class BitsPrint : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "render"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
    std::string out, err;
    const std::string fixtures = testkit::sourcePath("tests/components/fixtures/");
    const int st = testkit::runProgram({tool("mkproject"), fixtures + "bits.json", path("bits.hmi")}, &out, &err);
    ASSERT_EQ(exitCode(st), 0) << err;
    testkit::ChildProcess p;
    ASSERT_TRUE(
        p.start({tool("render"), path("bits.hmi"), "--script", fixtures + "bits.txt", "--root", root()}, root()));
    ASSERT_EQ(exitCode(p.wait(30000)), 0) << p.err();
  }
  static std::string reference() { return testkit::sourcePath("tests/components/ref/bits_print.png"); }
};

TEST_F(BitsPrint, PageEqualsTheReference) {
  testkit::PngImage actual, expected;
  std::string err;
  ASSERT_TRUE(testkit::readPng(path("bits_print.png"), actual, &err)) << err;
  ASSERT_TRUE(testkit::readPng(reference(), expected, &err)) << err;
  EXPECT_EQ(testkit::comparePng(actual, expected), 0) << "actual picture: " << path("bits_print.png");
}

TEST_F(BitsPrint, PillowFindsNoDifference) {
  const char* script =
      "import sys\n"
      "from PIL import Image, ImageChops\n"
      "a = Image.open(sys.argv[1]).convert('RGB')\n"
      "b = Image.open(sys.argv[2]).convert('RGB')\n"
      "print(a.size == b.size and ImageChops.difference(a, b).getbbox() is None)\n";
  std::string out, err;
  ASSERT_EQ(exitCode(testkit::runProgram({"/usr/bin/python3", "-c", script, path("bits_print.png"), reference()}, &out,
                                         &err)),
            0)
      << err;
  EXPECT_EQ(out, "True\n");
}

}  // namespace
