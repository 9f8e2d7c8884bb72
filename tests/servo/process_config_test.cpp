// servo's host configuration file: the watchdog period that process tests
// shorten, and the lines it skips.
#include <gtest/gtest.h>

#include "servo/process.h"

namespace {

using servo::kWatchdogSeconds;
using servo::servo_parse_config;

TEST(ServoConfig, WatchdogPeriodAndSkippedLines) {
  struct Case {
    const char* text;
    int taken;
    int seconds;  // after parsing, from kWatchdogSeconds
  };
  const Case cases[] = {
      {"", 0, kWatchdogSeconds},
      {"# process test timing\nwatchdog_seconds = 1\n", 1, 1},
      {"watchdog_seconds=2\r\n\n", 1, 2},
      {"watchdog_seconds = 3   # comment\n", 1, 3},
      {"watchdog_seconds = 3600\n", 1, 3600},
      {"watchdog_seconds = 0\n", 0, kWatchdogSeconds},  // would relaunch a gui that ticks
      {"watchdog_seconds = -1\nwatchdog_seconds = 3601\n", 0, kWatchdogSeconds},
      {"watchdog_seconds = 1x\nwatchdog_seconds = 1 2\nwatchdog_seconds\n", 0, kWatchdogSeconds},
      {"unknown_key = 1\n7 = 1\n", 0, kWatchdogSeconds},
      {"watchdog_seconds = 2\nwatchdog_seconds = 5\n", 2, 5},  // the last one holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int seconds = kWatchdogSeconds;
    EXPECT_EQ(servo_parse_config(c.text, seconds), c.taken);
    EXPECT_EQ(seconds, c.seconds);
  }
}

}  // namespace
