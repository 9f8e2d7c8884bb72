/*
 * Checks the flash partition calls against plain files in the test root: dev/mtd2 holds the bytes,
 * and files beside it with the endings .info, .log, .faults and .free hold the sizes, the command
 * log, the planned faults and the free space. Tests write those files, call through a descriptor
 * and then read the files back.
 */
#include "board/PanelMtd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

class PanelMtdTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    writeFile("dev/mtd2", std::string(8192, 'a'));
    writeFile("dev/mtd2.info", "size 8192\nerasesize 4096\nwritesize 512\n");
  }
};

TEST_F(PanelMtdTest, DescriptionEraseAndBounds) {
  const int fd = board::mtdOpen("/dev/mtd2");
  ASSERT_GE(fd, 0);
  board::MtdInfo info;
  ASSERT_EQ(board::mtdGetInfo(fd, info), 0);
  EXPECT_EQ(info.size, 8192u);
  EXPECT_EQ(info.erasesize, 4096u);
  EXPECT_EQ(info.writesize, 512u);

  // Only whole blocks inside the partition.
  const struct { uint32_t start, length; } bad[] = {{0, 0}, {100, 4096}, {0, 100}, {4096, 8192}};
  // One broken rule per row: no length, a start off the 4096 grid, a length that is no whole
  // block, and an end at 4096 + 8192 = 12288, past the 8192 bytes.
  for (const auto& b : bad) {
    errno = 0;
    EXPECT_EQ(board::mtdErase(fd, b.start, b.length), -1);
    EXPECT_EQ(errno, EINVAL) << b.start << " " << b.length;
  }
  ASSERT_EQ(board::mtdErase(fd, 4096, 4096), 0);
  EXPECT_EQ(readFile("dev/mtd2"), std::string(4096, 'a') + std::string(4096, '\xFF'));

  ASSERT_EQ(lseek(fd, 8000, SEEK_SET), 8000);
  errno = 0;
  // 8000 + 193 = 8193 is one byte too many, so nothing is written. The next write still lands at
  // 8000, which shows that the refusal did not move the position.
  EXPECT_EQ(board::mtdWrite(fd, std::string(193, 'b').data(), 193), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(board::mtdWrite(fd, "bc", 2), 2);
  EXPECT_EQ(readFile("dev/mtd2.log"), "erase 4096 4096\nwrite 8000 2\n");
  EXPECT_EQ(readFile("dev/mtd2").size(), 8192u);
  board::mtdClose(fd);
}

TEST_F(PanelMtdTest, FaultsAndMissingDescription) {
  writeFile("dev/mtd2.faults", "erase 1\nreadback 5\n");
  const int fd = board::mtdOpen("/dev/mtd2");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(board::mtdErase(fd, 0, 4096), 0);
  errno = 0;
  // The erase of the first block alone passed. This one also covers the second block and fails
  // with EIO.
  EXPECT_EQ(board::mtdErase(fd, 0, 8192), -1);
  EXPECT_EQ(errno, EIO);
  char buf[8];
  ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
  ASSERT_EQ(board::mtdRead(fd, buf, 3), 3);
  // The read covers bytes 4, 5 and 6, and only byte 5 comes back as 0. The length is given because
  // that zero would otherwise end the expected string.
  EXPECT_EQ(std::string(buf, 3), std::string("\xFF\x00\xFF", 3));  // the file keeps 0xFF
  board::mtdClose(fd);

  unlink(path("dev/mtd2.info").c_str());
  const int again = board::mtdOpen("/dev/mtd2");
  board::MtdInfo info;
  errno = 0;
  EXPECT_EQ(board::mtdGetInfo(again, info), -1);
  EXPECT_EQ(errno, ENOTTY);
  board::mtdClose(again);
  EXPECT_EQ(board::mtdOpen("/dev/mtd3"), -1);
}

}  // namespace

namespace {

TEST_F(PanelMtdTest, FreeSpaceFromTheRootsFile) {
  EXPECT_EQ(board::mtdFreeSpace("/dev/mtd3"), 64 * 1024 * 1024);
  writeFile("dev/mtd3.free", "4096\n");
  writeFile("dev/mtdblock3.free", "lots");
  // Free space is looked up by device name, so mtd3 and mtdblock3 have separate files. Text that
  // is no number gives -1, and no file at all gave the 64 MiB above.
  EXPECT_EQ(board::mtdFreeSpace("/dev/mtd3"), 4096);
  EXPECT_EQ(board::mtdFreeSpace("/dev/mtdblock3"), -1);
}

}  // namespace
