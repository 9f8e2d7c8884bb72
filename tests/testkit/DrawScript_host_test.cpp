// The drawscript program itself: its exit status, its error text and the
// picture it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "testkit/ChildProcess.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"

namespace {

std::string tool() {
  // Without the variable the program is looked for under the current directory, as
  // ./testkit/drawscript.
  const char* dir = std::getenv("PANEL_TEST_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/testkit/drawscript";
}

TEST(DrawScriptProgram, UnknownCommandFailsNamingItsLine) {
  const std::string script = "drawscript_bad.txt";
  std::ofstream(script) << "memory s 10 10 16\n# a comment\nclear 0\nsquiggle 3 4\n";
  std::string out, err;
  const int status = testkit::runProgram({tool(), script, "-o", "drawscript_bad.png"}, &out, &err);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("line 4: unknown command 'squiggle'"), std::string::npos) << err;
}

TEST(DrawScriptProgram, BadArgumentsPrintUsage) {
  std::string err;
  const int status = testkit::runProgram({tool(), "only-a-script.txt"}, nullptr, &err);
  ASSERT_TRUE(WIFEXITED(status));
  // Wrong arguments end with 2, a script that fails with 1, so a caller can tell them apart.
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(err.find("usage: drawscript"), std::string::npos);
}

TEST(DrawScriptProgram, PrimitivesEqualTheReference) {
  const std::string png = "drawscript_primitives.png";
  const int status = testkit::runProgram(
      {tool(), testkit::sourcePath("tests/graphics/scenes/primitives.txt"), "-o", png});
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  testkit::PngImage got, ref;
  std::string err;
  ASSERT_TRUE(testkit::readPng(png, got, &err)) << err;
  ASSERT_TRUE(testkit::readPng(testkit::sourcePath("tests/graphics/ref/primitives.png"), ref, &err)) << err;
  EXPECT_EQ(testkit::comparePng(got, ref), 0);
}

}  // namespace
