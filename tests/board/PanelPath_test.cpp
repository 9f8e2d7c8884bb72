#include "board/PanelPath.h"

#include <gtest/gtest.h>

#include "testkit/PanelRootFixture.h"

namespace {

using PanelPathTest = PanelRootFixture;

struct PathCase {
  const char* in;
  const char* rel;  // expected: root + rel; nullptr when the path comes back unchanged
};

TEST_F(PanelPathTest, MapsAbsolutePathsIntoTheRootAndClampsDotDot) {
  const PathCase cases[] = {
      {"/dev/fb0", "/dev/fb0"},
      {"/var/", "/var/"},  // callers append file names to it
      {"/", "/"},
      {"//disk//sd", "/disk/sd"},
      {"/a/./b/../c", "/a/c"},
      {"/..", "/"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/disk/../../../disk/sd/", "/disk/sd/"},
      {"/a/b/..", "/a/"},
      {"/a/.", "/a/"},
      {"/proc/partitions", "/proc/partitions"},  // other /proc names only from the root
      {"/proc/driver/udc", "/proc/driver/udc"},
      {"./HMI0.hmi", nullptr},
      {"HMI0.hmi", nullptr},
      {"../outside", nullptr},
      {"lib/libmad.so", nullptr},
      {"", nullptr},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string want = c.rel ? root() + c.rel : std::string(c.in);
    EXPECT_EQ(board::sysPath(c.in), want);
  }
}

TEST_F(PanelPathTest, MeminfoComesFromTheHostUnlessTheRootHoldsAFake) {
  EXPECT_EQ(board::sysPath("/proc/meminfo"), "/proc/meminfo");
  EXPECT_EQ(board::sysPath("/proc/../proc/meminfo"), "/proc/meminfo");
  writeFile("proc/meminfo", "MemTotal:       1048576 kB\n");
  EXPECT_EQ(board::sysPath("/proc/meminfo"), path("proc/meminfo"));
  EXPECT_EQ(board::sysPath("/../proc/meminfo"), path("proc/meminfo"));
}

TEST_F(PanelPathTest, RootIsAbsoluteWithoutTrailingSlash) {
  board::setPanelRoot(root() + "/inner//");
  EXPECT_EQ(board::panelRoot(), root() + "/inner");
  EXPECT_EQ(board::sysPath("/dev/fb0"), root() + "/inner/dev/fb0");

  // A relative root is taken against the working directory when set.
  board::setPanelRoot("rel-root");
  const std::string rel = board::panelRoot();
  ASSERT_FALSE(rel.empty());
  EXPECT_EQ(rel.front(), '/');
  EXPECT_EQ(rel.substr(rel.size() - 9), "/rel-root");

  // Empty returns to the default: "sysroot" under the working directory.
  board::setPanelRoot("");
  const std::string def = board::panelRoot();
  EXPECT_EQ(def.substr(def.size() - 8), "/sysroot");
  EXPECT_EQ(board::sysPath("/var/"), def + "/var/");
}

}  // namespace
