/*
 * Checks mounting and unmounting of removable media inside a test root, where a done mount
 * replaces the mount point by a symbolic link to a directory under media/, and umount turns it
 * back into an empty directory. The calls take panel paths such as /disk/sd, and the fixture's
 * path() gives the matching place in the root. Failure shows as -1 with the reason in errno, so
 * errno is set to 0 before a call whose reason is checked.
 */
#include "board/PanelMount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

namespace fs = std::filesystem;

class PanelMountTest : public PanelRootFixture {
 protected:
  void TearDown() override {
    // The hook is set through a free function and not kept in the fixture, so without this reset a
    // refusing hook would still answer mounts in later tests of the same process.
    board::setMountHook(nullptr);
    PanelRootFixture::TearDown();
  }
  std::string log() const { return readFile("board/commands.log"); }
};

struct MountCase {
  const char* device;
  const char* dir;
  int result;          // errno, 0 for done
  const char* medium;  // linked medium when done
};

TEST_F(PanelMountTest, MountLinksTheMountPointToItsMedium) {
  const MountCase cases[] = {
      {"/dev/mmc/blk0/part1", "/disk/sd", 0, "sd"},
      {"/dev/mmc/blk0/part8", "/disk/sd", 0, "sd"},
      {"/dev/sda1", "/disk/usb1", 0, "usb1"},
      {"/dev/sdb1", "/disk/usb2/", 0, "usb2"},
      {"/dev/mmc/blk0/part9", "/disk/sd", ENODEV, nullptr},
      {"/dev/sdc1", "/disk/usb1", ENODEV, nullptr},
      {"/dev/sda", "/disk/usb1", ENODEV, nullptr},
      {"/dev/sda1", "/disk/none", ENOENT, nullptr},
      {"/dev/sda1", "/disk/file", ENOTDIR, nullptr},
      {"/dev/sda1", "/disk/full", EBUSY, nullptr},
      {"/dev/sda1", "/", EBUSY, nullptr},
      {"/dev/sda1", "disk/usb1", EINVAL, nullptr},
  };
  for (const MountCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.dir);
    // Each row needs plain directories again, because a done mount leaves a link behind.
    // fs::remove takes away the link itself, not its medium. Without this the part8 row would find
    // /disk/sd still mounted from the part1 row and get EBUSY.
    for (const char* m : {"sd", "usb1", "usb2"}) {
      fs::create_directories(path(std::string("media/") + m));
      fs::remove(path(std::string("disk/") + m));
      fs::create_directories(path(std::string("disk/") + m));
    }
    writeFile("disk/file", "");
    // One file is enough to make disk/full a non-empty directory, which the mount refuses with
    // EBUSY.
    writeFile("disk/full/x", "");
    errno = 0;
    const int r = board::mountMedium(c.device, c.dir, "vfat", 0, "");
    EXPECT_EQ(r, c.result == 0 ? 0 : -1);
    if (c.result != 0) {
      EXPECT_EQ(errno, c.result);
      EXPECT_TRUE(fs::exists(path("disk/full/x")));
      continue;
    }
    const fs::path point = path(std::string(c.dir));
    // "/disk/usb2/" ends in a slash and so has no filename. Its parent path is the same point
    // without the slash, which matters because a trailing slash would make the link be followed
    // and is_symlink fail.
    const fs::path link = point.has_filename() ? point : point.parent_path();
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(path(std::string("media/") + c.medium)));
  }
}

TEST_F(PanelMountTest, MediumDirectoryMustExist) {
  fs::create_directories(path("disk/usb2"));
  errno = 0;
  // The mount point exists but media/usb2 does not. That is ENXIO, while a missing mount point is
  // ENOENT.
  EXPECT_EQ(board::mountMedium("/dev/sdb1", "/disk/usb2", "vfat", 0, ""), -1);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_TRUE(fs::is_directory(path("disk/usb2")));
  EXPECT_FALSE(fs::is_symlink(path("disk/usb2")));
}

// Each call is a line of the command log; umount gives the mount point back.
TEST_F(PanelMountTest, CallsAreRecordedAndUmountRestoresTheDirectory) {
  fs::create_directories(path("media/sd"));
  writeFile("media/sd/HMI0.hmi", "p");
  // The mode is set by hand so that the check after umount can tell a restored 0600 from a default
  // mode.
  ASSERT_EQ(mkdir(path("disk/sd").c_str(), 0600), 0);
  EXPECT_EQ(board::mountMedium("/dev/mmc/blk0/part2", "/disk/sd", "vfat", board::kMountSync | board::kMountReadOnly,
                               "iocharset=cp936"),
            0);
  EXPECT_EQ(readFile("disk/sd/HMI0.hmi"), "p");
  errno = 0;
  EXPECT_EQ(board::mountMedium("/dev/mmc/blk0/part2", "/disk/sd", "vfat", 0, ""), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(board::umountMedium("/disk/sd"), 0);
  struct stat st;
  // lstat looks at the point itself. stat would follow a leftover link and report a directory as
  // well.
  ASSERT_EQ(lstat(path("disk/sd").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(fs::is_empty(path("disk/sd")));
  EXPECT_EQ(readFile("media/sd/HMI0.hmi"), "p");
  errno = 0;
  EXPECT_EQ(board::umountMedium("/disk/sd"), -1);
  EXPECT_EQ(errno, EINVAL);
  // The refused second mount and second umount are logged too. Options come as ro, then sync, then
  // the data string, whatever the order of the flags in the call, and -o is left out when there
  // are none.
  EXPECT_EQ(log(),
            "mount -t vfat -o ro,sync,iocharset=cp936 /dev/mmc/blk0/part2 /disk/sd\n"
            "mount -t vfat /dev/mmc/blk0/part2 /disk/sd\n"
            "umount /disk/sd\n"
            "umount /disk/sd\n");
}

TEST_F(PanelMountTest, HookRefusalLeavesThePointAlone) {
  fs::create_directories(path("media/usb1"));
  fs::create_directories(path("disk/usb1"));
  // The hook answers 0 to let a mount go on or an errno value to refuse it. & binds tighter than
  // ?:, so the flag test is done first.
  board::setMountHook([](const board::MountCall& c) { return c.flags & board::kMountReadOnly ? 0 : EIO; });
  errno = 0;
  EXPECT_EQ(board::mountMedium("/dev/sda1", "/disk/usb1", "vfat", 0, "iocharset=cp936"), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(fs::is_symlink(path("disk/usb1")));
  EXPECT_EQ(board::mountMedium("/dev/sda1", "/disk/usb1", "vfat", board::kMountReadOnly, "iocharset=cp936"), 0);
  EXPECT_TRUE(fs::is_symlink(path("disk/usb1")));
}

}  // namespace
