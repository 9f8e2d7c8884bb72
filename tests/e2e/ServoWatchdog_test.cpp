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

constexpr int kRelaunchMs = 15000;  // the watchdog samples every 5 s
constexpr int kQuietMs = 10000;     // the new gui's tick runs this long

TEST(ServoWatchdogE2e, AStoppedGuiIsLaunchedAgainOnce) {
  ServoPanel p;
  std::string err;
  ASSERT_TRUE(p.start(&err)) << err;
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
  const bool relaunchedAgain =
      waitFor([&] { return p.guiPid() != second || !runs(second, "gui") || launches() != 2u; }, kQuietMs);
  EXPECT_FALSE(relaunchedAgain) << "gui pid " << p.guiPid() << " (was " << second << "); commands:\n"
                                << p.commands();
  EXPECT_NE(p.guiTick(), t1) << "the relaunched gui does not tick";
  EXPECT_FALSE(e2e::sanitizerReport(p.console())) << p.console();
  if (HasFailure()) p.keep();
}

}  // namespace
