/*
 * Runs SetInitRcs on boot scripts written below a test root and compares the return value, the
 * resulting text and the directory contents. The function puts the line "mv servo.bak servo" in
 * front of the first line that starts ./servo. It returns 1 when it inserted the line, 0 when the
 * line was already there and -1 when there is no start line or no readable script.
 */
#include "core/base/VBootScript.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testkit/PanelRootFixture.h"

namespace {

constexpr const char* kRcs = "etc/init.d/rcS";

class SetInitRcsTest : public PanelRootFixture {
 protected:
  // Names starting with a dot are skipped, which drops "." and "..". A directory that cannot be
  // opened gives an empty list.
  std::vector<std::string> initDirEntries() const {
    std::vector<std::string> names;
    // readdir64: the 32-bit readdir fails on 64-bit directory offsets.
    if (DIR* d = opendir(path("etc/init.d").c_str())) {
      while (dirent64* e = readdir64(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
      }
      closedir(d);
    }
    return names;
  }
};

struct Case {
  const char* name;
  std::string before;
  int result;
  std::string after;
};

TEST_F(SetInitRcsTest, Scripts) {
  // With 1500 characters ahead of them, the lines that matter lie past the first 1024 bytes, so a
  // search limited to a buffer of that size would miss them.
  const std::string longHead(1500, '#');
  const std::vector<Case> cases = {
      {"line already present, no start line", "echo hi\nmv servo.bak servo\n", 0, "echo hi\nmv servo.bak servo\n"},
      {"line present after the start line", "./servo &\nmv servo.bak servo\n", 0, "./servo &\nmv servo.bak servo\n"},
      {"cd and start", "cd /app\n./servo", 1, "cd /app\nmv servo.bak servo\n./servo"},
      {"start line with text and lines after it", "cd /app\n./servo &\necho done\nexit 0\n", 1,
       "cd /app\nmv servo.bak servo\n./servo &\necho done\nexit 0\n"},
      {"only the first start line", "./servo 1\n./servo 2\n", 1, "mv servo.bak servo\n./servo 1\n./servo 2\n"},
      {"no start line", "cd /app\n./gui 0 1 2 &\n", -1, "cd /app\n./gui 0 1 2 &\n"},
      {"empty script", "", -1, ""},
      {"over 1024 bytes", longHead + "\ncd /app\n./servo &\n" + longHead + "\n", 1,
       longHead + "\ncd /app\nmv servo.bak servo\n./servo &\n" + longHead + "\n"},
      {"line present beyond 1024 bytes", longHead + "\nmv servo.bak servo\n./servo &\n", 0,
       longHead + "\nmv servo.bak servo\n./servo &\n"},
  };
  // The cases share one root and each overwrites the script of the one before, so a file left by
  // any case also shows up in the later ones.
  for (const Case& c : cases) {
    writeFile(kRcs, c.before);
    EXPECT_EQ(SetInitRcs(), c.result) << c.name;
    EXPECT_EQ(readFile(kRcs), c.after) << c.name;
    // Only rcS may remain, so a temporary file used for the rewrite must be gone, also when
    // nothing was changed.
    EXPECT_EQ(initDirEntries(), std::vector<std::string>{"rcS"}) << c.name << ": stray files";
  }
}

TEST_F(SetInitRcsTest, SecondRunLeavesTheScriptAlone) {
  writeFile(kRcs, "cd /app\n./servo &\n");
  EXPECT_EQ(SetInitRcs(), 1);
  // The line inserted by the first run is what the second one finds, so repeated starts do not
  // pile up copies.
  EXPECT_EQ(SetInitRcs(), 0);
  EXPECT_EQ(readFile(kRcs), "cd /app\nmv servo.bak servo\n./servo &\n");
}

TEST_F(SetInitRcsTest, RewriteKeepsTheMode) {
  writeFile(kRcs, "./servo &\n");
  // 0750 differs from the usual modes of a new file, so a rewrite that creates a fresh file
  // without copying the mode is noticed.
  ASSERT_EQ(chmod(path(kRcs).c_str(), 0750), 0);
  EXPECT_EQ(SetInitRcs(), 1);
  struct stat st {};
  ASSERT_EQ(stat(path(kRcs).c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(SetInitRcsTest, MissingScriptIsNotCreated) {
  EXPECT_EQ(SetInitRcs(), -1);
  EXPECT_FALSE(exists(kRcs));
}

TEST_F(SetInitRcsTest, DirectoryInPlaceOfTheScript) {
  // EEXIST is accepted because the directory may already be in the root.
  ASSERT_EQ(mkdir(path("etc").c_str(), 0755) == 0 || errno == EEXIST, true);
  ASSERT_EQ(mkdir(path("etc/init.d").c_str(), 0755) == 0 || errno == EEXIST, true);
  ASSERT_EQ(mkdir(path(kRcs).c_str(), 0755), 0);
  EXPECT_EQ(SetInitRcs(), -1);
}

}  // namespace
