/*
 * Checks how a name sent over the PC link becomes a file path, which mode the stored file gets and
 * how an existing file is replaced. The name is cut out of the frame and judged, and it also
 * decides between 0755 for programs and 0644 for data. New content goes to a temporary file and
 * takes the target's place only on commit, so a transfer that breaks off leaves the old file
 * whole.
 */
#include "servo/linkfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;
namespace fs = std::filesystem;

class LinkFileTest : public PanelRootFixture {
 protected:
  // Returns -1 when stat fails, which no mode can equal. The mask drops the file type bits, so the
  // result compares directly with values such as 0755.
  static int modeOf(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  // Files of the folder other than the given one (left-over temporary files).
  static int othersIn(const std::string& dir, const std::string& name) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != name) ++n;
    return n;
  }
};

// A bare name may have 19 characters: the one ending in s passes and the one ending in t is
// refused. Full paths pass directly below the three disk folders, and the two /var pictures only
// when upload is set.
TEST_F(LinkFileTest, NameRule) {
  struct Case {
    const char* name;
    bool upload;
    std::string want;  // "" refused; "@x" the root's path of x
  } cases[] = {
      {"HMI0.hmi", false, "HMI0.hmi"},
      {"drv_p3.so", false, "drv_p3.so"},
      {"abcdefghijklmnopqrs", false, "abcdefghijklmnopqrs"},
      {"/disk/sd/HMI0.hmi", false, "@disk/sd/HMI0.hmi"},
      {"/disk/usb1/HMI0.hmi", false, "@disk/usb1/HMI0.hmi"},
      {"/disk/usb2/a", false, "@disk/usb2/a"},
      {"abcdefghijklmnopqrst", false, ""},
      {"", false, ""},
      {".", false, ""},
      {"..", false, ""},
      {"../x", false, ""},
      {"a/b", false, ""},
      {"/etc/init.d/rcS", false, ""},
      {"/disk/sd/../x", false, ""},
      {"/disk/sd/", false, ""},
      {"/disk/sdx/a", false, ""},
      {"/disk/sd/a/b", false, ""},
      {"/var/hmi.jpg", false, ""},
      {"/var/hmi.jpg", true, "@var/hmi.jpg"},
      {"/var/hmi.gif", true, "@var/hmi.gif"},
      {"/var/index.html", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = c.want.rfind('@', 0) == 0 ? path(c.want.substr(1)) : c.want;
    EXPECT_EQ(link_file_path(c.name, c.upload), want);
  }
  // The name ends at the first zero byte, or with the given length if none comes earlier.
  const unsigned char frame[] = {'g', 'u', 'i', 0, '/', 'x'};
  EXPECT_EQ(link_name(frame, sizeof frame), "gui");
  EXPECT_EQ(link_name(frame, 2), "gu");
}

TEST_F(LinkFileTest, ModesOfProgramsAndData) {
  for (const char* n : {"drv_p3.so", "sim_drv_p1.so", "gui", "plcgate", "servo.bak", "fbserver", "/disk/sd/x.so"})
    EXPECT_EQ(link_file_mode(n), 0755u) << n;
  // A program's name must match as a whole: gui.bak is data, although servo.bak counts as a
  // program.
  for (const char* n : {"HMI0.hmi", "uncompile", "font_3.ttf", "fw.bin", "gui.bak", "so", "/disk/sd/gui.txt"})
    EXPECT_EQ(link_file_mode(n), 0644u) << n;
}

TEST_F(LinkFileTest, ReplacedFileKeepsTheOldFileUntilCommit) {
  const std::string dir = path("app");
  fs::create_directories(dir);
  const std::string target = dir + "/gui";
  writeFile("app/gui", "old");
  {
    ReplacedFile f;
    ASSERT_TRUE(f.open(target, 0755));
    ASSERT_TRUE(f.write("new!", 4));
    EXPECT_EQ(readFile("app/gui"), "old");
    // Dropped without commit: the old file stays, no temporary file is left.
  }
  EXPECT_EQ(readFile("app/gui"), "old");
  EXPECT_EQ(othersIn(dir, "gui"), 0);
  // Set to 0600 first, so that the 0755 found afterwards cannot come from the replaced file.
  chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_replaced_file(target, "new!", 4));
  EXPECT_EQ(readFile("app/gui"), "new!");
  EXPECT_EQ(modeOf(target), 0755);
  EXPECT_EQ(othersIn(dir, "gui"), 0);
  ASSERT_TRUE(write_replaced_file(dir + "/HMI0.hmi", "p", 1));
  EXPECT_EQ(modeOf(dir + "/HMI0.hmi"), 0644);
}

TEST_F(LinkFileTest, ReplacedFileRefusesTargetsThatAreNoRegularFile) {
  const std::string dir = path("app");
  fs::create_directories(dir + "/folder");
  writeFile("outside", "keep");
  // The link leads to an ordinary file outside the folder. Opening must fail instead of following
  // it and overwriting that file.
  ASSERT_EQ(symlink(path("outside").c_str(), (dir + "/link").c_str()), 0);
  for (const char* name : {"link", "folder"}) {
    SCOPED_TRACE(name);
    ReplacedFile f;
    EXPECT_FALSE(f.open(dir + "/" + name, 0644));
    EXPECT_FALSE(f.commit());
  }
  EXPECT_EQ(readFile("outside"), "keep");
  EXPECT_FALSE(write_replaced_file(path("missing/dir/x"), "x", 1));
}

}  // namespace
