/*
 * Checks that GetFileInf returns a file's modification date as the decimal number yyyymmdd
 * together with its size, and zeros when there is no file. Files get a fixed time through utimes
 * first.
 */
#include "core/base/VFileInf.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>

#include "testkit/PanelRootFixture.h"

namespace {

class GetFileInfTest : public PanelRootFixture {};

// Noon local time, so no time zone moves the date.
time_t localNoon(int y, int m, int d) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = 12;
  // -1 lets mktime work out whether daylight saving time applies on that day.
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST_F(GetFileInfTest, DateAndSizeOfAPanelFile) {
  writeFile("disk/sd/a.bin", std::string(1234, 'x'));
  // The first entry is the access time, the second the modification time.
  const timeval tv[2] = {{localNoon(2011, 3, 3), 0}, {localNoon(2011, 3, 3), 0}};
  ASSERT_EQ(utimes(path("disk/sd/a.bin").c_str(), tv), 0);
  const VFileInf inf = GetFileInf("/disk/sd/a.bin");
  // 2011 * 10000 + 3 * 100 + 3.
  EXPECT_EQ(inf.date, 20110303u);
  EXPECT_EQ(inf.size, 1234u);
}

TEST_F(GetFileInfTest, MissingFileGivesZeros) {
  for (const char* p : {"/disk/sd/none.bin", "./no-such-file", ""}) {
    const VFileInf inf = GetFileInf(p);
    EXPECT_EQ(inf.date, 0u) << p;
    EXPECT_EQ(inf.size, 0u) << p;
  }
  // A null path is treated like a missing file.
  const VFileInf inf = GetFileInf(nullptr);
  EXPECT_EQ(inf.date, 0u);
}

TEST_F(GetFileInfTest, LastDayOfTheYear) {
  writeFile("var/b.txt", "ab");
  const timeval tv[2] = {{localNoon(1999, 12, 31), 0}, {localNoon(1999, 12, 31), 0}};
  ASSERT_EQ(utimes(path("var/b.txt").c_str(), tv), 0);
  // December 31 shows a month counted from 0 or a year taken from the wrong side of midnight.
  EXPECT_EQ(GetFileInf("/var/b.txt").date, 19991231u);
}

}  // namespace
