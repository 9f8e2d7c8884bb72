#include "servo/gpio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "board/PanelGpioMmap.h"
#include "board/PanelPwm.h"
#include "core/base/VPanelSleep.h"
#include "servo/backlight.h"
#include "servo/beep.h"
#include "servo/ee.h"
#include "servo/pwm.h"
#include "servo/servo.h"
#include "testkit/BoardLogPrint.h"
#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;

using board::GpioMmapLogEntry;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Runs parallel to sleeps: entry i is the number of register accesses already logged when wait i
// began.
std::vector<size_t> sleepLogSizes;  // log length at each sleep
std::vector<uint32_t> sleeps;
// Records without sleeping, so the tests take no real time. It is installed as a plain function,
// which is why its results live at file scope and SetUp has to clear them.
void recordSleep(uint32_t ms) {
  sleeps.push_back(ms);
  sleepLogSizes.push_back(board::gpioMmapLog().size());
}

class ServoGpioTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    ASSERT_EQ(board::createPwmStandIns(100), 0);
    reset_for_test();
    sleeps.clear();
    sleepLogSizes.clear();
    setPanelSleepHook(recordSleep);
  }
  void TearDown() override {
    setPanelSleepHook(nullptr);
    reset_for_test();
    PanelRootFixture::TearDown();
  }
  // The revision is split low byte first: 141 gives 0x8D in byte 2 and 0 in byte 3. The model gets
  // one byte, so values above 255 would be cut.
  static void setBoard(int model, unsigned revision = 0) {
    eeprom_shadow[kEeModel] = static_cast<unsigned char>(model);
    eeprom_shadow[2] = static_cast<unsigned char>(revision & 0xFF);
    eeprom_shadow[3] = static_cast<unsigned char>(revision >> 8);
  }
  // An SRAM stand-in holding only the brightness word at byte 64.
  void brightness(int value) const {
    // Stored low byte first: 300 is 0x012C, so byte 64 gets 0x2C and byte 65 gets 0x01.
    std::string sram(256, '\0');
    sram[64] = static_cast<char>(value & 0xFF);
    sram[65] = static_cast<char>(value >> 8);
    writeFile("dev/sram-mmap", sram);
  }
  static std::vector<GpioMmapLogEntry> writes() { return board::gpioMmapWrites(); }
};

TEST_F(ServoGpioTest, ModelPicksRegisterSetAndBank) {
  // Line 109 on a late board: bank 3 of set 2 (bit 13).
  setBoard(112);
  EXPECT_EQ(set_gpio(109), 1);
  EXPECT_EQ(clr_gpio(109), 1);
  // Still 1 after the clear, because the line is an input here and the set and clear registers
  // move only outputs.
  EXPECT_EQ(read_gpio(109), 1);
  // Changing a direction is a read followed by a write of the same register, so the other 31 lines
  // of the bank keep theirs. That is the last pair in the log.
  EXPECT_EQ(set_gpdr(109, 1), 1);
  const std::vector<GpioMmapLogEntry> want = {{'w', 0xD4019118, 0x2000},
                                              {'w', 0xD4019124, 0x2000},
                                              {'r', 0xD4019100, 0xFFFFFFFF},
                                              {'r', 0xD401910C, 0},
                                              {'w', 0xD401910C, 0x2000}};
  EXPECT_EQ(board::gpioMmapLog(), want);
  // The same line on an older board: set 1.
  board::clearGpioMmapLog();
  setBoard(100);
  EXPECT_EQ(set_gpio(109), 1);
  EXPECT_EQ(writes(), (std::vector<GpioMmapLogEntry>{{'w', 0x40E00118, 0x2000}}));
}

TEST_F(ServoGpioTest, OutputsFollowSetAndClearInputsKeepPreset) {
  setBoard(140);
  EXPECT_EQ(read_gpio(54), 1);  // levels start at 1
  EXPECT_EQ(board::presetGpioLine(2, 55, 0), 0);
  EXPECT_EQ(read_gpio(55), 0);
  // An input ignores set and clear.
  clr_gpio(54);
  EXPECT_EQ(read_gpio(54), 1);
  set_gpio(55);
  EXPECT_EQ(read_gpio(55), 0);
  // An output follows them; making it an input again keeps its level.
  ASSERT_EQ(set_gpdr(54, 1), 1);
  EXPECT_EQ(board::gpioLineDirection(2, 54), 1);
  clr_gpio(54);
  EXPECT_EQ(read_gpio(54), 0);
  set_gpio(54);
  EXPECT_EQ(read_gpio(54), 1);
  // The result 1 reports success and not the direction, which is why the direction is checked
  // separately.
  ASSERT_EQ(set_gpdr(54, 0), 1);
  EXPECT_EQ(board::gpioLineDirection(2, 54), 0);
  // Other lines of the bank and the other register set stay as they were.
  EXPECT_EQ(board::gpioLineDirection(2, 55), 0);
  EXPECT_EQ(board::gpioLineLevel(1, 54), 1);
}

TEST_F(ServoGpioTest, BeepsPulseTheModelsLinesThroughSet1) {
  setBoard(100);
  CaptureStdout();
  gpio_beep();
  gpio_beep_short();
  // Both beeps ran under the capture, so this also shows that gpio_beep_short prints nothing.
  EXPECT_EQ(GetCapturedStdout(), "-----gpio_beep-------\n");
  // 95: bank 2 bit 31; 101: bank 3 bit 5; each raised, 1 ms, lowered.
  const std::vector<GpioMmapLogEntry> want = {{'w', 0x40E00020, 0x80000000},
                                              {'w', 0x40E0002C, 0x80000000},
                                              {'w', 0x40E00118, 0x20},
                                              {'w', 0x40E00124, 0x20}};
  EXPECT_EQ(board::gpioMmapLog(), want);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1, 1}));
  // The first wait starts after one write and the second after three, so both fall between raising
  // a line and lowering it.
  EXPECT_EQ(sleepLogSizes, (std::vector<size_t>{1, 3}));
}

TEST_F(ServoGpioTest, BackLightByModel) {
  struct Case {
    int model;
    unsigned revision;
    int on;
    std::vector<GpioMmapLogEntry> gpio;
  };
  const Case cases[] = {
      {131, 0, 1, {{'w', 0xD4019020, 0x4000}}},  // line 78 set for on
      {131, 0, 0, {{'w', 0xD401902C, 0x4000}}},
      {32, 141, 1, {{'w', 0x40E00018, 0x4000}}},  // line 14, polarity 1 above 140
      {32, 140, 1, {{'w', 0x40E00024, 0x4000}}},
      {32, 140, 0, {{'w', 0x40E00018, 0x4000}}},
      {230, 141, 0, {{'w', 0x40E00024, 0x4000}}},
      {100, 0, 1, {{'w', 0x40E00020, 0x02000000}}},  // line 89: bank 2 set
      {233, 0, 1, {{'w', 0x40E00020, 0x00800000}}},  // line 87
  };
  for (const Case& c : cases) {
    board::clearGpioMmapLog();
    setBoard(c.model, c.revision);
    EXPECT_EQ(back_light(c.on, c.model), 1) << c.model;
    EXPECT_EQ(board::gpioMmapLog(), c.gpio) << "model " << c.model << " rev " << c.revision << " on " << c.on;
    // These models switch the light by GPIO alone, so a PWM request on any device is a failure.
    for (int i = 0; i < board::kPwmDevices; ++i) EXPECT_TRUE(board::pwmLog(i).empty()) << c.model;
  }
}

TEST_F(ServoGpioTest, BackLightByPwm) {
  struct Case {
    int model;
    int on;
    int device;
    board::PwmLogEntry entry;
  };
  // "On" sends the stored brightness, 300. "Off" depends on the device: 0 on device 0, but 511 on
  // device 1.
  const Case cases[] = {
      {140, 1, 0, {0x4002EF03, 300}}, {140, 0, 0, {0x4002EF03, 0}}, {229, 1, 0, {0x4002EF03, 300}},
      {25, 1, 1, {3, 300}},           {25, 0, 1, {3, 511}},         {26, 0, 1, {3, 511}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(board::createPwmStandIns(100), 0);
    setBoard(c.model);
    brightness(300);
    EXPECT_EQ(back_light(c.on, c.model), 1) << c.model;
    EXPECT_EQ(board::pwmLog(c.device), (std::vector<board::PwmLogEntry>{c.entry})) << c.model << " on " << c.on;
    EXPECT_EQ(board::pwmLevel(c.device), static_cast<int>(c.entry.argument));
    EXPECT_TRUE(board::gpioMmapLog().empty()) << c.model;
  }
}

TEST_F(ServoGpioTest, PwmChannelsAndRequests) {
  EXPECT_EQ(SetPwmVal(2, 77), 1);
  EXPECT_EQ(board::pwmLog(2), (std::vector<board::PwmLogEntry>{{0x4002F003, 77}}));
  EXPECT_EQ(setBackLightByPwm(9), 1);
  EXPECT_EQ(board::pwmLevel(1), 9);
  // Channels 0 to 2 exist; the numbers on either side are refused with 0.
  EXPECT_EQ(SetPwmVal(3, 1), 0);
  EXPECT_EQ(SetPwmVal(-1, 1), 0);
}

TEST_F(ServoGpioTest, MissingDevicesAndBadLines) {
  setBoard(100);
  ASSERT_EQ(std::remove(path("dev/gpio-mmap").c_str()), 0);
  ASSERT_EQ(std::remove(path("dev/pwm0").c_str()), 0);
  ASSERT_EQ(std::remove(path("dev/pwm1").c_str()), 0);
  CaptureStdout();
  EXPECT_EQ(set_gpio(3), 0);
  EXPECT_EQ(clr_gpio(3), 0);
  EXPECT_EQ(GetCapturedStdout(), "Cann't open file \nCann't open file \n");
  // Failure values differ by call: read_gpio uses -1 because 0 and 1 are levels, and write_reg
  // returns -1 against 0 for success, while set_gpio and clr_gpio return 0 against 1.
  EXPECT_EQ(read_gpio(3), -1);
  EXPECT_EQ(set_gpdr(3, 1), 0);
  EXPECT_EQ(read_reg(0x40E00000), 0u);
  EXPECT_EQ(write_reg(0x40E00000, 1), -1);
  EXPECT_EQ(SetPwmVal(0, 5), 0);
  EXPECT_EQ(setBackLightByPwm(5), 0);
  // The model argument selects PWM device 0, one of the files removed above, so the failure of the
  // open reaches the caller.
  EXPECT_EQ(back_light(1, 140), 0);

  // Lines beyond bank 3 touch nothing.
  ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  EXPECT_EQ(set_gpio(128), 0);
  EXPECT_EQ(clr_gpio(-1), 0);
  EXPECT_EQ(read_gpio(128), -1);
  EXPECT_EQ(set_gpdr(200, 1), 0);
  EXPECT_TRUE(board::gpioMmapLog().empty());
}

TEST_F(ServoGpioTest, AnyRegisterThroughTheDevice) {
  EXPECT_EQ(read_reg(0xD4019004), 0xFFFFFFFFu);
  // The address lies outside both GPIO register sets, and the value is still stored and read back.
  EXPECT_EQ(write_reg(0x40C00004, 0x1FF), 0);
  EXPECT_EQ(read_reg(0x40C00004), 0x1FFu);
  const std::vector<GpioMmapLogEntry> want = {{'r', 0xD4019004, 0xFFFFFFFF},
                                              {'w', 0x40C00004, 0x1FF},
                                              {'r', 0x40C00004, 0x1FF}};
  EXPECT_EQ(board::gpioMmapLog(), want);
}

}  // namespace
