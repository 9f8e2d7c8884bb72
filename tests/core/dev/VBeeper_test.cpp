/*
 * Checks which pin each model range uses for sounds 1 and 2, then when single and repeating beeps
 * pulse that pin. Hooks record pin changes and sleeps in shared lists, which the fixture empties
 * before each test, along with setting the tick counter to 1000 and resetting the repeating beep.
 * The repeat is driven by the test itself: it moves timer_info forward and calls gpio_loopbeep(0),
 * and the number of recorded changes shows whether a pulse was made.
 */
#include "core/dev/VBeeper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/VPanelSleep.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "testkit/SramFixture.h"

namespace {

std::vector<std::string> gpio;
void recordGpio(int pin, int level) { gpio.push_back(std::to_string(pin) + (level ? "+" : "-")); }
std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

TEST(Beeper, PinsByModelRow) {
  struct Row {
    uint8_t model;
    int sound1, sound2;
  };
  const Row rows[] = {{0, 9, 17},      {6, 9, 17},      {7, 9, 4},     {89, 9, 4},    {90, 95, 101}, {109, 95, 101},
                      {110, 77, 78},   {111, 77, 78},   {112, 34, 35}, {169, 34, 35}, {170, 9, 4},   {232, 9, 4},
                      {233, 100, 101}, {234, 100, 101}, {235, 9, 4},   {255, 9, 4}};
  // The rows hold both ends of each range: 89 and 90, for example, show the change from pins 9 and
  // 4 to 95 and 101.
  for (const Row& r : rows) {
    EXPECT_EQ(beepPin(r.model, 1), r.sound1) << int{r.model};
    EXPECT_EQ(beepPin(r.model, 2), r.sound2) << int{r.model};
    for (int s : {-1, 0, 3, 9, 10}) EXPECT_EQ(beepPin(r.model, s), 0) << int{r.model} << " sound " << s;
  }
}

class BeeperTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 120));
    mapSegment(false);
    gpio.clear();
    sleeps.clear();
    setBeepGpioHook(recordGpio);
    setPanelSleepHook(recordSleep);
    resetLoopBeepForTest();
    timer_info.store(1000);
  }
  void TearDown() override {
    setBeepGpioHook(nullptr);
    resetLoopBeepForTest();
    timer_info.store(0);
    LocalRegsFixture::TearDown();
  }
};

TEST_F(BeeperTest, PulseOnlyWhenAskedAndWired) {
  EXPECT_EQ(gpio_beep(1, 0), 34);
  EXPECT_TRUE(gpio.empty());
  EXPECT_EQ(gpio_beep(2, 1), 35);
  EXPECT_EQ(gpio, (std::vector<std::string>{"35+", "35-"}));
  EXPECT_EQ(sleeps, std::vector<uint32_t>{1});
  EXPECT_EQ(gpio_beep(5, 1), 0);
  EXPECT_EQ(gpio.size(), 2u);
}

TEST_F(BeeperTest, RepeatingBeep) {
  gpio_loopbeep(0);  // nothing running
  EXPECT_TRUE(gpio.empty());
  gpio_loopbeep(2);  // 20 ticks
  EXPECT_EQ(gpio.size(), 2u);
  // The beep started at 1000 for 20 ticks, so 1019 still pulses and 1020 pulses once more and ends
  // it. Each pulse adds two entries: 2, 4, 6, then no more.
  timer_info.store(1019);
  gpio_loopbeep(0);
  EXPECT_EQ(gpio.size(), 4u);
  timer_info.store(1020);
  gpio_loopbeep(0);  // the last pulse
  gpio_loopbeep(0);
  EXPECT_EQ(gpio.size(), 6u);

  // LB9141 stops it and is cleared.
  gpio_loopbeep(5);
  VLwObj* lw = VLwObj::Instance();
  ASSERT_EQ(lw->setLBDat(9141, 1), 1);
  gpio_loopbeep(0);
  EXPECT_EQ(lw->readLBDat(9141, 1), 0);
  gpio_loopbeep(0);
  EXPECT_EQ(gpio.size(), 8u);  // only the starting pulse

  gpio_loopbeep(5);
  gpio_loopbeep(-1);
  gpio_loopbeep(0);
  EXPECT_EQ(gpio.size(), 10u);
  for (const std::string& g : gpio) EXPECT_EQ(g.substr(0, 2), "34");
}

}  // namespace
