// A pulse of the panel's own registers ends through the deferred reset 1283
// that the screen posts and drains.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/VPanelSleep.h"
#include "core/base/VTimer.h"
#include "core/regs/VLwObj.h"
#include "core/services/VModeSetReg.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiDispatch.h"
#include "testkit/SramFixture.h"

namespace {

void idleNap() { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
void noSleep(uint32_t) {}

bool waitIdle() {
  for (int i = 0; i < 100000; ++i) {
    if (VModeSetReg::queueIdleForTest()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

class PulseResetTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    procMsgList.reset();
    lastMsgList.reset();
    setInputServices(nullptr);
    VModeSetReg::setIdleStepForTest(idleNap);
    prevSleep_ = setPanelSleepHook(noSleep);
    registerPulsePoster();
    timer_info.store(500);
  }
  void TearDown() override {
    EXPECT_TRUE(waitIdle());
    VPulseSlot::setPoster(nullptr);
    VPulseSlot::instance().clear();
    setPanelSleepHook(prevSleep_);
    procMsgList.reset();
    lastMsgList.reset();
    timer_info.store(0);
    LocalRegsFixture::TearDown();
  }
  static int bit(int n) { return VLwObj::Instance()->readLBDat(n, 1); }
  static VModeSetReg pulse(int n, void* owner) {
    VModeSetReg m;
    m.target = VLwObj::ownLbAddr(static_cast<uint32_t>(n), 1);
    m.kind = VModeSetReg::kPulse;
    m.owner = owner;
    return m;
  }

  PanelSleepFn prevSleep_ = nullptr;
};

TEST_F(PulseResetTest, PulseIsResetOnALaterTickWhileAnotherStaysUnchanged) {
  int timer = 0;
  // A mode-set timer's pulse, performed by the mode-set thread.
  ASSERT_EQ(pulse(100, &timer).sendModeSetRequest(), 1);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(bit(100), 1);
  // A bit-mode component's pulse meanwhile (main loop, slot 0).
  const VModeSetReg other = pulse(200, nullptr);
  EXPECT_EQ(VLwObj::Instance()->readChangeWriteCommDat(other, VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(bit(200), 0);
  // The pass of the same tick leaves it; the next tick's resets it.
  disposeProcMsg();
  EXPECT_EQ(bit(100), 1);
  timer_info.store(501);
  disposeProcMsg();
  EXPECT_EQ(bit(100), 0);
  EXPECT_EQ(bit(200), 0);
  EXPECT_FALSE(VPulseSlot::instance().held(nullptr));
  EXPECT_TRUE(procMsgList.empty());
  EXPECT_TRUE(lastMsgList.empty());
  // The slot is free: the next pulse goes through.
  EXPECT_EQ(VLwObj::Instance()->readChangeWriteCommDat(other, VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(bit(200), 1);
  timer_info.store(502);
  disposeProcMsg();
  EXPECT_EQ(bit(200), 0);
}

// The mode-set thread posts its resets into procMsgList while the main loop
// posts its own messages there and drains it: every pulse is reset, none is
// left over.
TEST_F(PulseResetTest, ConcurrentResetPostsOfTheThreadAndMainLoopPosts) {
  struct Counting : VInputServices {
    int resets = 0;
    void resetPulse(void* target) override {
      ++resets;
      VInputServices::resetPulse(target);
    }
  } inputs;
  setInputServices(&inputs);
  int timer = 0;
  for (int i = 0; i < 300; ++i) {
    pulse(100, &timer).sendModeSetRequest();
    for (int k = 0; k < 4; ++k) postProcMsg(nullptr, 999, 0, 0);  // dropped when run
    timer_info.fetch_add(1);
    disposeProcMsg();
  }
  ASSERT_TRUE(waitIdle());
  for (int k = 0; k < 2; ++k) {
    timer_info.fetch_add(1);
    disposeProcMsg();
  }
  setInputServices(nullptr);
  EXPECT_GT(inputs.resets, 0);
  EXPECT_EQ(bit(100), 0);
  EXPECT_FALSE(VPulseSlot::instance().held(nullptr));
}

}  // namespace
