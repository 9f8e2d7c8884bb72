// mksoex run as a program: its containers equal SoexBuilder's, unpack as
// cmp and stat see them, and a bad description names its path and writes
// nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "servo/ee.h"
#include "servo/servo.h"
#include "servo/soex.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/SoexBuilder.h"

namespace {

namespace fs = std::filesystem;
using testkit::SoexBuilder;

// Reads through stream buffer iterators in binary mode, so white space and NUL bytes are kept. A
// file that cannot be opened gives an empty string, which then fails the comparison.
std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MksoexTest : public PanelRootFixture {
 protected:
  // mksoex's exit code for the description (written to d.json) into out.
  int mksoex(const std::string& desc, const std::string& out, std::string* err) {
    // Each call overwrites d.json, so a loop can run many descriptions in one panel root.
    writeFile("d.json", desc);
    return testkit::exitCode(
        testkit::runProgram({testkit::buildToolPath("mksoex"), path("d.json"), path(out)}, nullptr, err));
  }
};

TEST_F(MksoexTest, BuildsWhatTheBuilderBuildsAndItUnpacks) {
  writeFile("fw.bin", "module firmware");
  // The items mix the ways to write a value: the string "0x10" must equal the builder's 16 below,
  // the missing version of type 99 must equal 0, and "00 ff 10" must give three bytes despite its
  // spaces.
  const std::string desc = std::string(R"({"version": 3, "items": [
      {"type": 19, "version": 1, "text": "#!/bin/sh\n"},
      {"type": 18, "version": "0x10", "file": "fw.bin"},
      {"type": 17, "version": 9, "file": ")") +
                           PLCSIM_PLAIN_SO + R"("},
      {"type": 99, "hex": "00 ff 10"}]})";
  fs::create_directory(path("app"));
  std::string err;
  ASSERT_EQ(mksoex(desc, "app/drv_p3.so", &err), 0) << err;
  SoexBuilder b;
  b.version(3).add(19, 1, {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  ASSERT_TRUE(b.addFile(18, 16, path("fw.bin")));
  ASSERT_TRUE(b.addFile(17, 9, PLCSIM_PLAIN_SO));
  b.add(99, 0, {0x00, 0xFF, 0x10});
  const auto want = b.bytes();
  EXPECT_EQ(slurp(path("app/drv_p3.so")), std::string(want.begin(), want.end()));

  // Unpacked on a panel without the module upgrade.
  const fs::path old = fs::current_path();
  // ParseExSoFiles works on the working directory, so the test moves into app and back. The check
  // between the moves is an EXPECT, because a failing ASSERT would return with the directory still
  // changed.
  fs::current_path(path("app"));
  servo::reset_for_test();
  servo::eeprom_shadow[servo::kEeModel] = 50;
  testing::internal::CaptureStdout();
  EXPECT_EQ(servo::ParseExSoFiles(), 1);
  testing::internal::GetCapturedStdout();
  fs::current_path(old);
  servo::reset_for_test();
  const std::string app = path("app");
  // cmp prints nothing for equal files and && joins the commands, so "same" appears only if both
  // comparisons pass. drv_p3.so was the container and must now be the plug-in.
  EXPECT_EQ(testkit::shellOutput("cd '" + app + "' && cmp drv_p3.so '" + PLCSIM_PLAIN_SO +
                                 "' && cmp mpi.bin ../fw.bin && echo same"),
            "same\n");
  EXPECT_EQ(testkit::shellOutput("cd '" + app + "' && stat -c '%n %a' drv_p3.so fbserver mpi.bin"),
            "drv_p3.so 755\nfbserver 755\nmpi.bin 644\n");
  // The full listing shows that the item of type 99 left no file and that no drv_p3.so.bak
  // remains.
  EXPECT_EQ(testkit::shellOutput("cd '" + app + "' && ls"), "drv_p3.so\nfbserver\nmpi.bin\n");
}

TEST_F(MksoexTest, BadDescriptionsNameTheirPath) {
  // The size 4294967296 is 2^32, one above the accepted range, and the type -1 is one below it.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"versoin": 1})", "mksoex: versoin: unknown key\n"},
      {R"({"items": {}})", "mksoex: items: expected an array\n"},
      {R"({"items": [{"version": 1, "text": "x"}]})", "mksoex: items[0]: missing key \"type\"\n"},
      {R"({"items": [{"type": 17}]})", "mksoex: items[0]: expected one of \"file\", \"hex\" and \"text\"\n"},
      {R"({"items": [{"type": 17, "text": "a", "hex": "00"}]})",
       "mksoex: items[0]: expected one of \"file\", \"hex\" and \"text\"\n"},
      {R"({"items": [{"type": 17, "hex": "0"}]})", "mksoex: items[0].hex: odd number of hex digits\n"},
      {R"({"items": [{"type": -1, "text": ""}]})", "mksoex: items[0].type: expected an integer 0..4294967295\n"},
      {R"({"items": [{"type": 17, "text": "", "size": 4294967296}]})",
       "mksoex: items[0].size: expected an integer 0..4294967295\n"},
      {R"({"count": "0x1g"})", "mksoex: count: expected an integer 0..4294967295 (or a \"0x...\" string)\n"},
      {R"({"items": [{"type": 17, "file": "nothere.so"}]})", "mksoex: items[0].file: cannot read "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string err;
    EXPECT_EQ(mksoex(c.json, "bad.so", &err), 1);
    // Only the start is compared, because the table leaves open what follows "cannot read ".
    EXPECT_EQ(err.substr(0, std::string(c.error).size()), c.error);
    EXPECT_FALSE(exists("bad.so"));
  }
  std::string err;
  // Without arguments the exit code is 2, unlike the 1 for a bad description.
  EXPECT_EQ(testkit::exitCode(testkit::runProgram({testkit::buildToolPath("mksoex")}, nullptr, &err)), 2);
}

}  // namespace
