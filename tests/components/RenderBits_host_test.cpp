// The bit fixture as a user runs it: mkproject, then render with its script;
// a bit switch (mode 2) and a bit lamp on LB0, their OFF and ON faces
// compared pixel by pixel with the reference pictures, here and by Pillow.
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

// The pictures the script writes (the component rectangles of bits.json)
// and their references in tests/components/ref.
constexpr const char* kPictures[] = {"bit_lamp_off.png", "bit_lamp_on.png", "bit_switch_off.png", "bit_switch_on.png"};

std::string ref(const char* name) { return testkit::sourcePath(std::string("tests/components/ref/") + name); }

class RenderBits : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    for (const char* t : {"mkproject", "render"}) ASSERT_TRUE(fs::exists(tool(t))) << tool(t) << " not built";
    std::string out, err;
    const std::string fixtures = testkit::sourcePath("tests/components/fixtures/");
    const int st = testkit::runProgram({tool("mkproject"), fixtures + "bits.json", path("bits.hmi")}, &out, &err);
    ASSERT_EQ(exitCode(st), 0) << err;
    testkit::ChildProcess p;
    ASSERT_TRUE(p.start({tool("render"), path("bits.hmi"), "--script", fixtures + "bits.txt", "--root", root(),
                         "--dump", "LB0"},
                        root()));
    ASSERT_EQ(exitCode(p.wait(30000)), 0) << p.err();
    out_ = p.out();
  }
  std::string out_;
};

TEST_F(RenderBits, PressTogglesTheBitAndBothShowTheirFaces) {
  // The script's dump after the press, then --dump at the end.
  EXPECT_EQ(out_, "LB0=1\nLB0=1\n");
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    testkit::PngImage actual, expected;
    std::string err;
    ASSERT_TRUE(testkit::readPng(path(name), actual, &err)) << err;
    ASSERT_TRUE(testkit::readPng(ref(name), expected, &err)) << err;
    EXPECT_EQ(testkit::comparePng(actual, expected), 0) << "actual picture: " << path(name);
  }
}

// Pillow finds no differing pixel either.
TEST_F(RenderBits, PillowFindsTheReferencePictures) {
  const char* script =
      "import sys\n"
      "from PIL import Image, ImageChops\n"
      "a = Image.open(sys.argv[1]).convert('RGB')\n"
      "b = Image.open(sys.argv[2]).convert('RGB')\n"
      "print('same' if a.size == b.size and ImageChops.difference(a, b).getbbox() is None else 'differs')\n";
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    std::string out, err;
    ASSERT_EQ(exitCode(testkit::runProgram({"/usr/bin/python3", "-c", script, path(name), ref(name)}, &out, &err)), 0)
        << err;
    EXPECT_EQ(out, "same\n");
  }
}

}  // namespace
