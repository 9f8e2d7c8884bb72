#include "board/PanelClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/PanelPath.h"
#include "testkit/PanelRootFixture.h"

namespace {

using PanelClockTest = PanelRootFixture;

constexpr time_t k2030 = 1893456000;  // 2030-01-01 00:00:00 UTC, a Tuesday
// Slack for the seconds that pass while a test runs.
constexpr long kSlack = 60;

bool near(time_t a, time_t b) { return a - b < kSlack && b - a < kSlack; }

TEST_F(PanelClockTest, SetPanelTimeMovesOnlyThePanelClockAndSurvivesAReload) {
  const time_t hostBefore = time(nullptr);
  ASSERT_EQ(board::setPanelTime(k2030), 0);
  EXPECT_TRUE(near(board::panelTime(), k2030)) << board::panelTime();
  EXPECT_TRUE(near(time(nullptr), hostBefore)) << "the PC's clock moved";
  EXPECT_TRUE(exists("board/clock"));
  EXPECT_FALSE(readFile("board/clock").empty());

  // Another root has its own clock; coming back reads the offset again.
  const std::string other = path("other-root");
  board::setPanelRoot(other);
  EXPECT_TRUE(near(board::panelTime(), time(nullptr)));
  board::setPanelRoot(root());
  EXPECT_TRUE(near(board::panelTime(), k2030)) << board::panelTime();

  const std::tm tm = board::panelTm();
  EXPECT_EQ(tm.tm_year, 130);
  EXPECT_EQ(tm.tm_mon, 0);
  EXPECT_EQ(tm.tm_mday, 1);
}

// servo and gui are separate programs: a clock one of them sets (a new file
// put in place by rename) is the other's within a second; the hook stands for
// that second.
TEST_F(PanelClockTest, ClockSetByAnotherProgramIsSeen) {
  EXPECT_TRUE(near(board::panelTime(), time(nullptr)));
  writeFile("board/clock.new", std::to_string(static_cast<long long>(k2030 - time(nullptr))) + "\n");
  std::filesystem::rename(path("board/clock.new"), path("board/clock"));
  board::rereadPanelTime();
  EXPECT_TRUE(near(board::panelTime(), k2030)) << board::panelTime();
}

TEST_F(PanelClockTest, FrozenClockBreaksDownInUtc) {
  board::freezePanelTime(k2030 + 13 * 3600 + 4 * 60 + 5);
  const std::tm tm = board::panelTm();
  EXPECT_EQ(tm.tm_year, 130);
  EXPECT_EQ(tm.tm_mon, 0);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_hour, 13);
  EXPECT_EQ(tm.tm_min, 4);
  EXPECT_EQ(tm.tm_sec, 5);
  EXPECT_EQ(tm.tm_wday, 2);
  EXPECT_EQ(board::panelTimeFromTm(tm), k2030 + 13 * 3600 + 4 * 60 + 5);

  // Setting the clock while frozen moves the frozen value and the stored offset.
  ASSERT_EQ(board::setPanelTime(k2030 + 86400), 0);
  EXPECT_EQ(board::panelTime(), k2030 + 86400);
  board::unfreezePanelTime();
  EXPECT_TRUE(near(board::panelTime(), k2030 + 86400));
}

TEST_F(PanelClockTest, DamagedOffsetFileRunsOnHostTime) {
  const char* damaged[] = {"", "garbage\n", "12abc\n", "99999999999999999999999\n", "-99999999999999999\n"};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    writeFile("board/clock", text);
    board::setPanelRoot(root());  // read it again
    EXPECT_TRUE(near(board::panelTime(), time(nullptr)));
  }
}

}  // namespace
