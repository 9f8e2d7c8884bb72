/*
 * Checks the tick counter, the steps BfTimer runs from it, and the two real timers. In most tests
 * timerTickOnce stands for one timer expiry: it moves timer_info and the registers on, and a
 * following BfTimer call runs its steps if the tick is new. The fixture swaps those steps and the
 * I2C write for recorders that fill two global lists, then puts the originals back. The last two
 * tests wait for real time, through the Timer thread and a realtime signal.
 */
#include "core/base/VTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VThread.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "testkit/SramFixture.h"

namespace {

// Global, because the recorders are lambdas that capture nothing.
std::vector<std::string> g_steps;
BfTimerStep g_realCheckMem = nullptr;

struct I2cCall {
  std::vector<unsigned char> data;
  int offset, n;
};
std::vector<I2cCall> g_i2c;

// Waits for cond, polling, at most timeout.
template <class F>
bool waitFor(F cond, std::chrono::milliseconds timeout) {
  // A steady clock, so setting the system time cannot stretch or cut the wait. The condition is
  // tested before the deadline, hence at least once.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Tick : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    ASSERT_TRUE(testkit::createSram(32768, uint8_t{0}));
    // Manual mode comes before the reset, so that a Timer thread left over from another test
    // cannot tick in between.
    timerSetManual(true);
    timerResetForTest();
    for (int s = 0; s < kBfSlotCount; ++s) saved_[s] = getBfTimerStep(static_cast<BfTimerSlot>(s));
    savedI2c_ = getBfTimerI2cWrite();
    // Taken from the steps saved before any is replaced. Read after the swap it would be the
    // recorder itself, which would then call itself without end.
    g_realCheckMem = saved_[kBfCheckMem];
    g_steps.clear();
    g_i2c.clear();
    setBfTimerStep(kBfCursorBlink, [] { g_steps.push_back("blink"); });
    setBfTimerStep(kBfCheckMem, [] {
      g_steps.push_back("checkMem");
      g_realCheckMem();
    });
    setBfTimerStep(kBfSaveScreen, [] { g_steps.push_back("saveScreen"); });
    setBfTimerStep(kBfSaveWin, [] { g_steps.push_back("saveWin"); });
    setBfTimerStep(kBfTriggerTimerCmp, [] { g_steps.push_back("timerCmp"); });
    setBfTimerStep(kBfCheckLogTm, [] { g_steps.push_back("logTm"); });
    setBfTimerI2cWrite([](const void* d, int off, int n) {
      const auto* b = static_cast<const unsigned char*>(d);
      // The bytes are copied at once, so the record does not depend on the caller's buffer.
      g_i2c.push_back({std::vector<unsigned char>(b, b + n), off, n});
      return 1;
    });
  }
  void TearDown() override {
    for (int s = 0; s < kBfSlotCount; ++s) setBfTimerStep(static_cast<BfTimerSlot>(s), saved_[s]);
    setBfTimerI2cWrite(savedI2c_);
    // Needed again because RealTimerAdvancesLW9034 switches manual mode off and may leave early on
    // a failed ASSERT.
    timerSetManual(true);
    timerResetForTest();
    board::unfreezePanelTime();
    LocalRegsFixture::TearDown();
  }
  // Only moves forward: a target already reached does nothing.
  static void ticksTo(uint32_t tick) {
    while (timer_info.load() < tick) timerTickOnce();
  }

  BfTimerStep saved_[kBfSlotCount] = {};
  BfTimerI2cWrite savedI2c_ = nullptr;
};

TEST_F(Tick, EachExpiryPublishesTickAndClockIsRefreshedAtTicks1_11_21) {
  // All zero but year and day, so the time is midnight on 1 January. With 25 ticks the second
  // never wraps and equals the tick number.
  std::tm tm{};
  tm.tm_year = 2030 - 1900;
  tm.tm_mday = 1;
  const time_t t0 = board::panelTimeFromTm(tm);  // second 0
  VLwObj* lw = VLwObj::Instance();
  int refreshes = 0;
  for (uint32_t tick = 1; tick <= 25; ++tick) {
    // The panel clock's second names the tick before it, so LW10000 shows
    // which tick refreshed the clock words last.
    board::freezePanelTime(t0 + tick);
    timerTickOnce();
    ASSERT_EQ(static_cast<uint32_t>(lw->read2LwDat(9034)), tick);
    const bool refresh = tick == 1 || tick == 11 || tick == 21;
    refreshes += refresh;
    // Between refreshes the words keep their old value: at ticks 12 to 20 LW10000 still reads 11.
    const int lastRefresh = tick >= 21 ? 21 : tick >= 11 ? 11 : 1;
    EXPECT_EQ(lw->readLwDat(10000), lastRefresh) << "tick " << tick;
    if (tick == 11) {
      EXPECT_EQ(refreshes, 2);
    }
  }
  EXPECT_EQ(lw->readLwDat(10005), 2030);
  EXPECT_EQ(lw->readLwDat(10004), 1);  // month 1..12
}

TEST_F(Tick, BfTimerRunsItsStepsInOrderOncePerNewTick) {
  BfTimer();  // tick 0 was seen at start
  EXPECT_TRUE(g_steps.empty());
  // Tick 8 is a multiple of 8, so the cursor step runs too and the list is complete. Tick 9 below
  // gives the same list without its first entry.
  ticksTo(8);
  BfTimer();
  BfTimer();  // second pass in the same tick
  const std::vector<std::string> all = {"blink", "checkMem", "saveScreen", "saveWin", "timerCmp", "logTm"};
  EXPECT_EQ(g_steps, all);
  g_steps.clear();
  ticksTo(9);
  BfTimer();
  EXPECT_EQ(g_steps, std::vector<std::string>(all.begin() + 1, all.end()));
}

TEST_F(Tick, SkippedTicksAreNotMadeUp) {
  int blinks = 0, passes = 0;
  const auto count = [&] {
    for (const auto& s : g_steps) {
      blinks += s == "blink";
      passes += s == "checkMem";
    }
    g_steps.clear();
  };
  ticksTo(7);
  BfTimer();
  count();
  // Tick 8 passes with no BfTimer call. The step depends on the tick BfTimer finds, not on how
  // many went by, so the blink is lost and comes only at 16.
  ticksTo(9);  // 8 passes by between two main-loop passes
  BfTimer();
  count();
  EXPECT_EQ(blinks, 0);
  EXPECT_EQ(passes, 2);
  ticksTo(16);
  BfTimer();
  count();
  EXPECT_EQ(blinks, 1);
}

TEST_F(Tick, CheckMemStepIsTheHeapsMemoryCheck) {
  // Installs the real step without its recorder, to test what it does to code 9.
  setBfTimerStep(kBfCheckMem, g_realCheckMem);
  ASSERT_NE(g_realCheckMem, nullptr);
  VPLCErrInfo::trigErrorInfo(9);
  ticksTo(1);
  BfTimer();
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(9));  // no mark set: memory is never short
}

TEST_F(Tick, BackLightLevelIsSavedOnModels112And113) {
  // A save needs all three: model 112 or 113, LB9913 set, and a tick that is a multiple of 16 (8
  // is not enough). LB9913 is cleared only when the save is made; otherwise it keeps its value.
  struct Case {
    int model;
    uint32_t tick;
    bool lbSet, saved, lbAfter;
  } cases[] = {
      {112, 16, true, true, false},   {113, 32, true, true, false}, {112, 8, true, false, true},
      {112, 16, false, false, false}, {114, 16, true, false, true}, {0, 16, true, false, true},
  };
  ASSERT_TRUE(testkit::writeSram(64, {0x34, 0x12}));
  VLwObj* lw = VLwObj::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "model " << c.model << " tick " << c.tick);
    // Forgets the tick of the previous case; two cases in a row can use 16, and BfTimer skips a
    // tick it has already handled.
    timerResetForTest();
    g_i2c.clear();
    setHwModelForTest(static_cast<uint8_t>(c.model));
    if (c.lbSet)
      lw->setLBDat(9913, 1);
    else
      lw->clrLBDat(9913, 1);
    // Jumps straight to the tick, so no steps run for those before it.
    timer_info.store(c.tick);
    BfTimer();
    ASSERT_EQ(g_i2c.size(), c.saved ? 1u : 0u);
    if (c.saved) {
      EXPECT_EQ(g_i2c[0].data, (std::vector<unsigned char>{0x34, 0x12}));
      EXPECT_EQ(g_i2c[0].offset, 64);
      EXPECT_EQ(g_i2c[0].n, 2);
    }
    EXPECT_EQ(lw->readLBDat(9913, 1), c.lbAfter ? 1 : 0);
  }
}

TEST_F(Tick, StopwatchCountsMicroseconds) {
  // The microseconds have to borrow from the seconds: 2 s minus 500000 us is 1500000.
  EXPECT_EQ(VTimeCounter::elapsedUs({10, 900000}, {12, 400000}), 1500000u);
  EXPECT_EQ(VTimeCounter::elapsedUs({5, 0}, {5, 250}), 250u);
  VTimeCounter c;
  c.StartTime();
  c.StopTime();
  EXPECT_TRUE(c.stop.tv_sec > c.start.tv_sec || (c.stop.tv_sec == c.start.tv_sec && c.stop.tv_usec >= c.start.tv_usec));
}

TEST_F(Tick, RealTimerAdvancesLW9034) {
  timerSetManual(false);
  unsigned long slot = 0;
  // Started detached, so it cannot be joined; manual mode is what stops it from ticking.
  ASSERT_EQ(createThread(&slot, Timer, nullptr, 1), 1);
  VLwObj* lw = VLwObj::Instance();
  const bool advanced = waitFor([&] { return lw->read2LwDat(9034) >= 2; }, std::chrono::seconds(10));
  timerSetManual(true);  // the thread stays, idle, until the process ends
  EXPECT_TRUE(advanced);
  EXPECT_GE(timer_info.load(), 2u);
}

std::atomic<int> g_rtSignals{0};

TEST(RtTimer, DeliversTheFirstRealtimeSignal) {
  // Plain variables are enough because they are read only after the join. They start as failures,
  // so an early return in the thread fails the test.
  int armedLong = -1, armed = -1;
  bool seen = false;
  std::thread t([&] {
    if (initRtSigaction([](int) { g_rtSignals.fetch_add(1); }) != 0) return;
    armedLong = initRtTime(1500);  // a period above one second is valid
    armed = initRtTime(10);
    // Two signals, not one, are awaited, so that a timer firing only once is not enough.
    seen = waitFor([] { return g_rtSignals.load() >= 2; }, std::chrono::seconds(10));
    initRtTime(3600 * 1000);  // push the next expiry out of the test's life
  });
  t.join();
  EXPECT_EQ(armedLong, 0);
  EXPECT_EQ(armed, 0);
  EXPECT_TRUE(seen);
}

}  // namespace
