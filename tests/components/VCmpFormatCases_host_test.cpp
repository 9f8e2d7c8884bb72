// The committed format case table is what its generator writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/SceneCheck.h"

namespace {

// Runs the generator script and compares its standard output byte for byte with the table in the
// source tree, once the script has exited with code 0.
TEST(FormatCasesHost, GeneratorWritesTheCommittedTable) {
  std::string out, err;
  const int st = testkit::runProgram({"/usr/bin/python3", testkit::sourcePath("tests/components/data/format_cases.py")},
                                     &out, &err);
  ASSERT_EQ(testkit::exitCode(st), 0) << err;
  std::ifstream in(testkit::sourcePath("tests/components/data/format_cases.txt"));
  std::stringstream committed;
  committed << in.rdbuf();
  // A table that cannot be opened reads as empty, and would otherwise match a generator that
  // printed nothing.
  ASSERT_FALSE(committed.str().empty());
  EXPECT_TRUE(out == committed.str())
      << "tests/components/data/format_cases.txt differs from format_cases.py's output: regenerate it";
}

}  // namespace
