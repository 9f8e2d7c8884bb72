/*
 * Checks file calls that serve negative descriptors from memory and hand positive ones to the
 * system; descriptor -3 is slot 3, filled by mem_file_put. The seek steps share one read position,
 * so their order matters.
 */
#include "servo/memfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace servo;

TEST(MemFiles, SeekReadAndCloseInMemory) {
  reset_mem_files();
  ASSERT_TRUE(mem_file_put(3, {'a', 'b', 'c', 'd', 'e'}));
  EXPECT_FALSE(mem_file_put(kMemFileSlots, {'x'}));
  EXPECT_FALSE(mem_file_put(-1, {'x'}));
  char buf[8] = {};
  // SEEK_END counts back from the end: 2 gives 5 - 2 = 3. Positions stay between 0 and 5, so 99
  // becomes 5, and -9 from position 4 becomes 0.
  struct Step {
    off_t offset;
    int whence;
    off_t at;
    size_t ask;
    std::string got;
  } steps[] = {
      {1, SEEK_SET, 1, 2, "bc"},   {1, SEEK_CUR, 4, 8, "e"}, {0, SEEK_END, 5, 4, ""},       {2, SEEK_END, 3, 1, "d"},
      {-9, SEEK_CUR, 0, 3, "abc"}, {99, SEEK_SET, 5, 1, ""}, {-1, SEEK_SET, 0, 5, "abcde"}, {9, SEEK_END, 0, 1, "a"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.offset) + " " + std::to_string(s.whence));
    EXPECT_EQ(VLseek(-3, s.offset, s.whence), s.at);
    const ssize_t n = VRead(-3, buf, s.ask);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), s.got);
  }
  EXPECT_EQ(mem_file_size(3), 5u);
  // Closing empties the slot, so a later read returns 0 and not an error.
  EXPECT_EQ(VClose(-3), 0);
  EXPECT_EQ(mem_file_size(3), 0u);
  EXPECT_EQ(VRead(-3, buf, 4), 0);
  // Bad slots are bad descriptors.
  EXPECT_EQ(VLseek(-kMemFileSlots, 0, SEEK_SET), -1);
  EXPECT_EQ(VRead(-kMemFileSlots, buf, 1), -1);
  EXPECT_EQ(VClose(-kMemFileSlots), -1);
}

TEST(MemFiles, PositiveDescriptorsAreFiles) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "xyz", 3), 3);
  char buf[4] = {};
  EXPECT_EQ(VRead(p[0], buf, 4), 3);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  EXPECT_EQ(VClose(p[0]), 0);
  EXPECT_EQ(VClose(p[1]), 0);
}

}  // namespace
