// The print page of the bit fixture, as a user makes it: mkproject, then
// render with the fixture's script, whose `print` line writes the window's
// page; compared pixel by pixel with its reference, in C++ and by Pillow.
#include <gtest/gtest.h>

#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SceneCheck.h"

namespace {

using testkit::exitCode;

class BitsPrint : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    renderFixture("tests/components/fixtures", "bits");
    ASSERT_FALSE(HasFailure());
  }
  static std::string reference() { return testkit::sourcePath("tests/components/ref/bits_print.png"); }
};

TEST_F(BitsPrint, PageEqualsTheReference) {
  expectPictureEquals("bits_print.png", "tests/components/ref/bits_print.png");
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
