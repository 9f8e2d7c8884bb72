#include "core/dev/VGpio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/PanelGpioMmap.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "testkit/BoardLogPrint.h"
#include "testkit/PanelRootFixture.h"

namespace {

using Log = std::vector<board::GpioMmapLogEntry>;
constexpr int kDeviceError = 20;

std::vector<uint32_t> sleeps;
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

class GpioTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    VPLCErrInfo::resetAll();
    sleeps.clear();
    setPanelSleepHook(recordSleep);
    setHwModelForTest(0);
  }
  void TearDown() override {
    setPanelSleepHook(nullptr);
    setHwModelForTest(0);
    VPLCErrInfo::resetAll();
    PanelRootFixture::TearDown();
  }
};

// Each call on its model: the requests that reach the driver, and the result.
TEST_F(GpioTest, RequestsByModelAndBank) {
  enum Op { kSet, kClr, kRead, kOut, kIn };
  struct Case {
    uint8_t model;
    Op op;
    int pin;
    int result;
    Log log;
  };
  // A pin splits into bank pin / 32 and bit pin % 32. Pin 89 is bank 2, bit 25, so its set
  // register is 0x40E00018 + 2 * 4 = 0x40E00020 and the value is 1u << 25. Direction calls read
  // the register first and write it back with one bit changed, hence their two log entries.
  const Case cases[] = {
      {0, kSet, 14, 1, {{'w', 0x40E00018, 1u << 14}}},
      {0, kClr, 27, 1, {{'w', 0x40E00024, 1u << 27}}},
      {100, kSet, 89, 1, {{'w', 0x40E00020, 1u << 25}}},
      // Register set 2 on 112, 113 and 128..229.
      {130, kClr, 78, 1, {{'w', 0xD401902C, 1u << 14}}},
      {112, kSet, 32, 1, {{'w', 0xD401901C, 1u << 0}}},
      {229, kRead, 63, 1, {{'r', 0xD4019004, 0xFFFFFFFF}}},
      {230, kRead, 3, 1, {{'r', 0x40E00000, 0xFFFFFFFF}}},
      // Bank 3 (96..127): the registers 0x100 above those of bank 0.
      {233, kSet, 100, 1, {{'w', 0x40E00118, 1u << 4}}},
      {233, kClr, 127, 1, {{'w', 0x40E00124, 1u << 31}}},
      {233, kRead, 105, 1, {{'r', 0x40E00100, 0xFFFFFFFF}}},
      {113, kRead, 96, 1, {{'r', 0xD4019100, 0xFFFFFFFF}}},
      {128, kOut, 100, 1, {{'r', 0xD401910C, 0}, {'w', 0xD401910C, 1u << 4}}},
      {0, kOut, 31, 1, {{'r', 0x40E0000C, 0}, {'w', 0x40E0000C, 1u << 31}}},
      {0, kIn, 40, 1, {{'r', 0x40E00010, 0}, {'w', 0x40E00010, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " op " << int(c.op) << " pin " << c.pin);
    setHwModelForTest(c.model);
    board::clearGpioMmapLog();
    // No case expects -2, so an op that the switch passed over would fail the check.
    int r = -2;
    switch (c.op) {
      case kSet: r = hmidev::set_gpio(c.pin); break;
      case kClr: r = hmidev::clr_gpio(c.pin); break;
      case kRead: r = hmidev::read_gpio(c.pin); break;
      case kOut: r = hmidev::set_gpio_direction_out(c.pin); break;
      case kIn: r = hmidev::set_gpio_direction_in(c.pin); break;
    }
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(board::gpioMmapLog(), c.log);
  }
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(kDeviceError));
}

TEST_F(GpioTest, LevelsAndDirectionsOfOnePinOnly) {
  setHwModelForTest(233);
  // Lines without a preset read 1, as pin 104 shows, so a 0 on pin 105 proves that its own bit was
  // picked out.
  ASSERT_EQ(board::presetGpioLine(1, 105, 0), 0);
  EXPECT_EQ(hmidev::read_gpio(105), 0);
  EXPECT_EQ(hmidev::read_gpio(104), 1);

  // Out, then a neighbour out, then the first back in: the neighbour stays.
  ASSERT_EQ(hmidev::set_gpio_direction_out(100), 1);
  ASSERT_EQ(hmidev::set_gpio_direction_out(101), 1);
  ASSERT_EQ(hmidev::set_gpio_direction_in(100), 1);
  EXPECT_EQ(board::gpioLineDirection(1, 100), 0);
  EXPECT_EQ(board::gpioLineDirection(1, 101), 1);

  // An output follows the set and clear registers.
  ASSERT_EQ(hmidev::clr_gpio(101), 1);
  EXPECT_EQ(hmidev::read_gpio(101), 0);
  ASSERT_EQ(hmidev::set_gpio(101), 1);
  EXPECT_EQ(hmidev::read_gpio(101), 1);
  EXPECT_EQ(board::gpioLineLevel(2, 101), 1) << "register set 2 untouched";
}

TEST_F(GpioTest, RegisterValueAndCoprocessorReset) {
  EXPECT_EQ(hmidev::SetGpioRegVal(0x40B00004, 0x1234), 1);
  // The pin has to be an output, since only then does its level follow the set and clear registers
  // and end at 1 below.
  ASSERT_EQ(hmidev::set_gpio_direction_out(11), 1);
  board::clearGpioMmapLog();
  hmidev::reset_avr();
  // The reset is a low pulse: clear pin 11, wait 10 ms, set it again. The log compares in order,
  // so a swapped pair would fail.
  EXPECT_EQ(board::gpioMmapLog(), (Log{{'w', 0x40E00024, 1u << 11}, {'w', 0x40E00018, 1u << 11}}));
  EXPECT_EQ(sleeps, std::vector<uint32_t>{10});
  EXPECT_EQ(board::gpioLineLevel(1, 11), 1);

  setHwModelForTest(150);
  board::clearGpioMmapLog();
  hmidev::reset_avr();
  EXPECT_EQ(board::gpioMmapLog(), (Log{{'w', 0xD4019024, 1u << 11}, {'w', 0xD4019018, 1u << 11}}));
}

// A missing driver and a pin outside 0..127: the failure value and status 20.
TEST_F(GpioTest, FailuresRaiseDeviceError) {
  struct Case {
    const char* name;
    int (*call)();
    int failure;
  };
  // A failed read gives -1 because 0 is a valid level. The other calls give 1 on success, which
  // leaves 0 for failure.
  const Case cases[] = {
      {"read", [] { return hmidev::read_gpio(3); }, -1},
      {"set", [] { return hmidev::set_gpio(3); }, 0},
      {"clr", [] { return hmidev::clr_gpio(3); }, 0},
      {"out", [] { return hmidev::set_gpio_direction_out(3); }, 0},
      {"in", [] { return hmidev::set_gpio_direction_in(3); }, 0},
      {"reg", [] { return hmidev::SetGpioRegVal(0x40C00004, 5); }, 0},
  };
  ASSERT_EQ(std::remove(path("dev/gpio-mmap").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each call, so that a status left by the previous case cannot pass for this
    // one.
    VPLCErrInfo::resetAll();
    EXPECT_EQ(c.call(), c.failure);
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(kDeviceError));
  }

  ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  // These are the nearest values on either side of the four banks of 32. The log stays empty, so
  // such a pin is refused before any request reaches the driver.
  for (int pin : {-1, 128}) {
    SCOPED_TRACE(pin);
    VPLCErrInfo::resetAll();
    EXPECT_EQ(hmidev::read_gpio(pin), -1);
    EXPECT_EQ(hmidev::set_gpio(pin), 0);
    EXPECT_EQ(hmidev::set_gpio_direction_out(pin), 0);
    EXPECT_TRUE(VPLCErrInfo::isErrorSet(kDeviceError));
  }
  EXPECT_TRUE(board::gpioMmapLog().empty());
}

}  // namespace
