// Input faults on the booted demo panel: a gui killed while the watchdog is
// on comes back and carries out the first tap that finds its touch device,
// and a tap made while gui was stopped is dropped when it goes on, not
// carried out seconds late.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ServoE2e.h"
#include "testkit/plcmem/PlcMem.h"

namespace {

using e2e::regtool;
using e2e::runs;
using e2e::ServoPanel;
using e2e::waitFor;

// "Motor" toggles PLC bit 0 (element 0 of area 0, station 0).
constexpr unsigned kPlc = 0, kArea = 0;
constexpr uint32_t kMotorBit = 0;
constexpr int kMotorX = 150, kMotorY = 250;
constexpr int kComeBackMs = 20000;  // a killed gui taps again within this
constexpr int kActMs = 10000;       // a tap reaches the PLC within this
const std::string kDropped = "touch samples dropped";

// The state letter of /proc/<pid>/stat ('T' stopped), 0 when gone.
char procState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(in, s);
  const size_t p = s.rfind(')');
  return p != std::string::npos && p + 2 < s.size() ? s[p + 2] : 0;
}

class ServoFaultsInputE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    panel_ = new ServoPanel;
    std::string err;
    ok_ = panel_->start(&err) && panel_->attach() && panel_->waitGuiTicking();
    if (ok_) mem_ = testkit::openPlcmemFile(panel_->root().plcMemory(), &err);
    ok_ = ok_ && mem_ != nullptr;
    // Taps work: the first one that finds the touch thread reading acts.
    ok_ = ok_ && waitFor([] { return tap() == 0; }, e2e::kBootMs) &&
          waitFor([] { return plcBit(kMotorBit) == 1; }, kActMs);
    if (!ok_) why_ = err + "\nconsole:\n" + panel_->console();
  }
  static void TearDownTestSuite() {
    if (mem_ != nullptr) testkit::closePlcmemFile(mem_);
    mem_ = nullptr;
    e2e::endSuitePanel(panel_);
  }
  void SetUp() override { ASSERT_TRUE(ok_) << why_; }

  static ServoPanel& P() { return *panel_; }
  static int plcBit(uint32_t n) {
    uint32_t v = 0;
    return testkit::plcmemRead(mem_, kPlc, kArea, 0, n, &v) ? static_cast<int>(v) : -1;
  }
  static int tap() {
    std::string out;
    return e2e::exitCode(testkit::runProgram({PANEL_TOUCH_PROGRAM, P().sysroot(), "tap", std::to_string(kMotorX),
                                              std::to_string(kMotorY)},
                                             &out));
  }
  static void watchdog(bool on) {
    std::string out;
    ASSERT_EQ(regtool(P(), {"write", "LB9145", on ? "1" : "0"}, &out), 0) << out;
    ASSERT_EQ(P().view().lbBit(9145), on);
  }

  static inline ServoPanel* panel_ = nullptr;
  static inline unsigned char* mem_ = nullptr;
  static inline bool ok_ = false;
  static inline std::string why_;
};

TEST_F(ServoFaultsInputE2e, ATapMadeWhileGuiWasStoppedIsDroppedWhenItGoesOn) {
  // The watchdog off: the stop must not end in a relaunch.
  watchdog(false);
  const pid_t gui = P().guiPid();
  ASSERT_TRUE(runs(gui, "gui"));
  const int before = plcBit(kMotorBit);
  ASSERT_GE(before, 0);
  const size_t lines = e2e::linesWith(P().console(), kDropped).size();

  ASSERT_EQ(kill(gui, SIGSTOP), 0);
  ASSERT_TRUE(waitFor([&] { return procState(gui) == 'T'; }, 5000));
  // The stopped gui still holds the device: the tap waits in it.
  EXPECT_EQ(tap(), 0);
  // Older than the 1 s bound when gui reads it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ASSERT_EQ(kill(gui, SIGCONT), 0);

  EXPECT_TRUE(waitFor([&] { return e2e::linesWith(P().console(), kDropped).size() == lines + 1; }, kActMs))
      << P().console();
  // A second of ticks later the bit is still as it was.
  const uint32_t t0 = P().guiTick();
  ASSERT_TRUE(waitFor([&] { return P().guiTick() - t0 >= 11; }, kActMs));
  EXPECT_EQ(plcBit(kMotorBit), before) << "the stale tap was carried out";
  // A fresh tap acts, once.
  EXPECT_EQ(tap(), 0);
  EXPECT_TRUE(waitFor([&] { return plcBit(kMotorBit) == 1 - before; }, kActMs));
  EXPECT_EQ(P().guiPid(), gui) << "gui was launched again";
  EXPECT_EQ(e2e::linesWith(P().console(), kDropped).size(), lines + 1) << "one line for the burst";
}

TEST_F(ServoFaultsInputE2e, AKilledGuiComesBackAndCarriesOutItsFirstTap) {
  watchdog(true);
  const pid_t first = P().guiPid();
  ASSERT_TRUE(runs(first, "gui"));
  const int before = plcBit(kMotorBit);
  ASSERT_GE(before, 0);

  ASSERT_EQ(kill(first, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] { return !runs(first, "gui"); }, 5000));
  // Taps fail while no gui reads; the first that finds the new one is the
  // only one written.
  int written = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        if (tap() != 0) return false;
        ++written;
        return true;
      },
      kComeBackMs))
      << "no reader within 20 s; console:\n"
      << P().console();
  EXPECT_EQ(written, 1);
  const int spent = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count());
  EXPECT_TRUE(waitFor([&] { return plcBit(kMotorBit) == 1 - before; }, std::max(kComeBackMs - spent, 0)))
      << "the first tap after the relaunch was lost; console:\n"
      << P().console();
  const pid_t second = P().guiPid();
  EXPECT_NE(second, first);
  EXPECT_TRUE(runs(second, "gui"));
}

}  // namespace
