// One pass of the main loop: the order of its steps, what it does without a
// display, the load statistic and the touch beep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/dev/VBeeper.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "screen/VTaskBar.h"
#include "tests/screen/ScreenFixture.h"

namespace {

using namespace screentest;

constexpr int kW = 64;
constexpr int kH = 40;
constexpr uint8_t kBeepModel = 150;  // sound 1 on pin 34, sound 2 on pin 35

// Step numbers as traced; a hook's call as 100 + its step.
std::vector<int> seen;

class RunTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    mapSegment(false);
    setSetting32(AppendGlobInfo::kColorBits, 16);
    seen.clear();
    pins.clear();
    resetLoopBeepForTest();
    UxHmiObj.loadStat = VLoadStat{};
    UxHmiObj.touchBeepReq = 0;
  }
  void TearDown() override {
    setBeepGpioHook(nullptr);
    UxHmiObj.touchBeepReq = 0;
    UxHmiObj.loadStat = VLoadStat{};
    touchState = 0;
    sysCpuRate = 0;
    ScreenFixture::TearDown();
  }
  static void setAllHooks() {
    VHmiScrHooks& h = VUxHmiScr::hooks();
    h.traceStep = [](int s) { seen.push_back(s); };
    h.disposeLocalData = [] { seen.push_back(102); };
    h.bkCmpBlockComm = [] { seen.push_back(103); };
    h.refreshHistory = [] { seen.push_back(104); };
    h.getWebPos = [] { seen.push_back(107); };
    h.lookupTouchMsgQueue = [] { seen.push_back(108); };
    h.lookupKeyMsgQueue = [] { seen.push_back(109); };
    h.opConfirmPolling = [] { seen.push_back(110); };
    h.drawMacroRequests = [] {
      seen.push_back(114);
      return 0;
    };
    h.videoPlaying = [] { seen.push_back(117); };
    h.checkBatteryState = [] { seen.push_back(120); };
  }

  struct Pulse {
    int pin;
    int level;
    bool operator==(const Pulse&) const = default;
  };
  static inline std::vector<Pulse> pins;
};

TEST_F(RunTest, OnePassRunsTheStepsInTheTablesOrder) {
  openScreen(0, kW, kH, 16);
  setAllHooks();
  UxHmiObj.scrFlags |= VUxHmiScr::kScrWebOn;
  UxHmiObj.runOnePass();
  const std::vector<int> want = {1,   2,  102, 3,  103, 4,   104, 5,  6,  7,   107, 8,  108, 9,   109, 10,
                                 110, 11, 12,  13, 14,  114, 15,  16, 17, 117, 18,  19, 20,  120, 21};
  EXPECT_EQ(seen, want);

  // Web mirror off: step 7 takes no remote touch; no video control: step 17
  // does nothing.
  UxHmiObj.scrFlags = 0;
  VUxHmiScr::hooks().videoPlaying = nullptr;
  seen.clear();
  UxHmiObj.runOnePass();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 107), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 117), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 110), 1);
  EXPECT_EQ(seen.back(), 21);
}

// The loop: step 22 (the sleep) after every pass, then the next pass. The
// trace hook ends the loop by throwing at the second step 22.
TEST_F(RunTest, TheLoopSleepsAfterEachPass) {
  openScreen(0, kW, kH, 16);
  struct Stop {};
  VUxHmiScr::hooks().traceStep = [](int s) {
    seen.push_back(s);
    if (s == 22 && std::count(seen.begin(), seen.end(), 22) == 2) throw Stop{};
  };
  EXPECT_THROW(UxHmiObj.running(), Stop);
  std::vector<int> want;
  for (int pass = 0; pass < 2; ++pass)
    for (int step = 1; step <= 22; ++step) want.push_back(step);
  EXPECT_EQ(seen, want);
}

TEST_F(RunTest, APassPaintsTheDirtyWindowsOnTheDisplay) {
  openScreen(0, kW, kH, 16);
  WindowDouble w(1, VRect(10, 8, 20, 12), 0x1234);
  windows.list = {&w};
  UxHmiObj.runOnePass();
  EXPECT_EQ(UxHmiObj.dirtyCount, 0);
  EXPECT_EQ(fb(10, 8), 0x1234u);
  EXPECT_EQ(fb(29, 19), 0x1234u);
  EXPECT_EQ(countOutside(w.frame, kSentinel), 0);
}

// Without a frame buffer the pass still runs every step; nothing is drawn on
// the display and the dirty list does not pile up.
TEST_F(RunTest, WithoutADisplayThePassGoesOnAndPaintsNothing) {
  ASSERT_TRUE(testkit::createSram(524288, uint8_t{0}));
  ASSERT_EQ(UxDispDev.init(), 0);
  ASSERT_FALSE(UxDispDev.isOpen());
  UxHmiObj.initObjMem();
  UxHmiObj.setWindows(&windows);
  WindowDouble w(1, VRect(10, 8, 20, 12), 0x1234);
  windows.list = {&w};
  setAllHooks();
  UxHmiObj.invalidateAll();
  for (int i = 0; i < 3; ++i) UxHmiObj.runOnePass();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 21), 3);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 114), 0);  // no macro drawing
  EXPECT_EQ(UxHmiObj.dirtyCount, 0);
}

TEST(LoadStat, TwentyMillisecondPassesPublishTwentyOnTheFiftiethPass) {
  VLoadStat s;
  for (int i = 1; i < 50; ++i) ASSERT_EQ(s.add(20), -1) << "pass " << i;
  EXPECT_EQ(s.add(20), 20);
  // The statics restart: the next second starts over.
  EXPECT_EQ(s.budget, 1000);
  EXPECT_EQ(s.cycles, 0);
  EXPECT_EQ(s.sum, 0);
  EXPECT_EQ(s.add(20), -1);
}

TEST(LoadStat, ValuesAreTheMeanPassTimeClampedAtOneHundred) {
  struct Case {
    std::vector<int> passes;
    int published;  // by the last pass
  };
  const std::vector<Case> cases = {
      {{1000}, 100},                                 // one pass of a whole second
      {{5000}, 100},                                 // longer still
      {{999, 1}, 100},                               // (999 + 1) / 2 = 500
      {{400, 400, 300}, 100}, {{500, 499, 1}, 100},  // (500 + 499 + 1) / 3 = 333
      {{0, 0, 1000}, 100},    {{10, 10, 980}, 100},  // 1000 / 3 = 333
  };
  for (const Case& c : cases) {
    VLoadStat s;
    int r = -1;
    for (size_t i = 0; i < c.passes.size(); ++i) {
      r = s.add(c.passes[i]);
      if (i + 1 < c.passes.size()) {
        ASSERT_EQ(r, -1) << ::testing::PrintToString(c.passes);
      }
    }
    EXPECT_EQ(r, c.published) << ::testing::PrintToString(c.passes);
  }
  // Mean below the clamp: 100 passes of 10 ms publish 10.
  VLoadStat s;
  for (int i = 1; i < 100; ++i) ASSERT_EQ(s.add(10), -1);
  EXPECT_EQ(s.add(10), 10);
  // Idle passes of 0 ms never use the budget up.
  VLoadStat idle;
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(idle.add(0), -1);
}

TEST_F(RunTest, ThePassPublishesTheLoadOnceTheBudgetIsUsed) {
  openScreen(0, kW, kH, 16);
  sysCpuRate = -5;
  // A pass of at least 2 ms uses up a budget of 1.
  UxHmiObj.loadStat.budget = 1;
  VUxHmiScr::hooks().disposeLocalData = [] { usleep(2000); };
  UxHmiObj.runOnePass();
  EXPECT_GE(sysCpuRate, 0);
  EXPECT_LE(sysCpuRate, 100);
  EXPECT_EQ(UxHmiObj.loadStat.budget, 1000);
}

TEST_F(RunTest, TheTouchBeepSoundsTheLowestBitAndStoresTheState) {
  openScreen(kBeepModel, kW, kH, 16);
  setHwModelForTest(kBeepModel);
  setBeepGpioHook([](int pin, int level) { pins.push_back({pin, level}); });
  VLwObj::Instance()->writeLwDat(10012, 1);

  UxHmiObj.touchBeepReq = 0x6;  // bits 1 and 2: sound 2
  UxHmiObj.runOnePass();
  EXPECT_EQ(pins, (std::vector<Pulse>{{35, 1}, {35, 0}}));
  EXPECT_EQ(touchState, 6);
  EXPECT_EQ(UxHmiObj.touchBeepReq, 0u);

  // Consumed: the next pass beeps nothing and keeps the state.
  pins.clear();
  UxHmiObj.runOnePass();
  EXPECT_TRUE(pins.empty());
  EXPECT_EQ(touchState, 6);

  UxHmiObj.touchBeepReq = 0x5;  // sound 1
  UxHmiObj.runOnePass();
  EXPECT_EQ(pins, (std::vector<Pulse>{{34, 1}, {34, 0}}));
  EXPECT_EQ(touchState, 5);

  // A beep length of 0 keeps the beeper quiet; the state is still stored.
  pins.clear();
  VLwObj::Instance()->writeLwDat(10012, 0);
  UxHmiObj.touchBeepReq = 0x2;
  UxHmiObj.runOnePass();
  EXPECT_TRUE(pins.empty());
  EXPECT_EQ(touchState, 2);
  EXPECT_EQ(UxHmiObj.touchBeepReq, 0u);
}

}  // namespace
