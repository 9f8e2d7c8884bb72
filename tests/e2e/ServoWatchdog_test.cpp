// servo's watchdog on the booted demo panel: with LB9145 set (by the demo's
// start window, and by regtool through plcgate: the tool reaches the system
// registers too), a gui whose tick stops is killed and launched again once,
// and the new gui keeps ticking without a further relaunch.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "ServoE2e.h"

namespace {

using e2e::regtool;
using e2e::runs;
using e2e::ServoPanel;
using e2e::waitFor;

// servo's host setting shortens the watchdog period (4 s on the panel); it
// samples once the period has passed, so every period + 1 s.
// 3 s: a loaded CI machine can hold the first gui up past 2 s after the
// start window turned the watchdog on.
constexpr int kWatchdogSeconds = 3;
constexpr int kSampleMs = (kWatchdogSeconds + 1) * 1000;
constexpr int kRelaunchMs = 4 * kSampleMs;      // bound of the wait for the relaunch
constexpr int kQuietMs = 2 * kSampleMs + 1000;  // two samples of the new gui

TEST(ServoWatchdogE2e, AStoppedGuiIsLaunchedAgainOnce) {
  ServoPanel p;
  std::string err;
  ASSERT_TRUE(p.start(&err, true, "watchdog_seconds = " + std::to_string(kWatchdogSeconds) + "\n")) << err;
  ASSERT_TRUE(p.attach()) << p.console();
  ASSERT_TRUE(p.waitGuiTicking()) << "gui does not run or tick; console:\n" << p.console();
  const std::string launch = "./gui 0 " + p.shm() + " " + p.sem() + " &";
  auto launches = [&] { return e2e::linesWith(p.commands(), launch).size(); };
  ASSERT_EQ(launches(), 1u) << p.commands();

  // The demo's start window sets LB9145; regtool reaches it through plcgate too.
  ASSERT_TRUE(waitFor([&] { return p.view().lbBit(9145); }, e2e::kBootMs));
  std::string out;
  ASSERT_EQ(regtool(p, {"write", "LB9145", "1"}, &out), 0) << out;
  EXPECT_EQ(out, "status=ok\n");
  ASSERT_TRUE(p.view().lbBit(9145));
  ASSERT_EQ(regtool(p, {"read", "LB9145"}, &out), 0) << out;
  EXPECT_EQ(out, "status=ok value=1\n");

  const pid_t first = p.guiPid();
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  ASSERT_TRUE(waitFor([&] { return p.guiPid() != first && runs(p.guiPid(), "gui"); }, kRelaunchMs))
      << "no relaunch; console:\n"
      << p.console();
  const pid_t second = p.guiPid();
  EXPECT_EQ(testkit::processCmdline(second), (std::vector<std::string>{"./gui", "0", p.shm(), p.sem()}));
  EXPECT_EQ(launches(), 2u) << p.commands();
  EXPECT_TRUE(waitFor([&] { return !runs(first, "gui"); }, 5000)) << "the stopped gui was not ended";

  // The new gui ticks on; nothing launches it a third time.
  const uint32_t t1 = p.guiTick();
  const bool relaunchedAgain = waitFor([&] { return p.guiPid() != second || !runs(second, "gui") || launches() != 2u; },
                                       kQuietMs);
  EXPECT_FALSE(relaunchedAgain) << "gui pid " << p.guiPid() << " (was " << second << "); commands:\n" << p.commands();
  EXPECT_NE(p.guiTick(), t1) << "the relaunched gui does not tick";
  EXPECT_FALSE(e2e::sanitizerReport(p.console())) << p.console();
  if (HasFailure()) p.keep();
}

}  // namespace
