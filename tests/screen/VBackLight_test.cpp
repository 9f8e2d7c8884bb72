// The backlight switch by board model, seen in the PWM and GPIO stand-ins'
// logs, its state bits and the mode-set records of event 203.
#include "screen/VBackLight.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "board/PanelGpioMmap.h"
#include "board/PanelPwm.h"
#include "core/base/VErrInfoTable.h"
#include "core/base/VPLCErrInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VDeviceHooks.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"
#include "testkit/BoardLogPrint.h"
#include "testkit/SramFixture.h"

namespace {

using board::GpioMmapLogEntry;
using board::PwmLogEntry;
using sysreg::kLbBkLightOff;
using sysreg::kLbBkLightOn;

std::vector<std::string> actions;
// The component is a small integer cast to a pointer and is never dereferenced, so component 1
// with event 203 is noted as "1:203".
int recordAction(void* component, int msg) {
  actions.push_back(std::to_string(reinterpret_cast<intptr_t>(component)) + ":" + std::to_string(msg));
  return 0;
}

class BackLightTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    useModel(100);
    mapSegment(false);
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    ASSERT_EQ(board::createPwmStandIns(0), 0);
    resetBackLightForTest();
    ModeSetCmpWinRecord::clear();
    actions.clear();
    GlobHmiStatus.store(0);
  }
  void TearDown() override {
    resetBackLightForTest();
    ModeSetCmpWinRecord::clear();
    GlobHmiStatus.store(0);
    LocalRegsFixture::TearDown();
  }
  // SRAM with the model, the version word and the brightness at byte 64.
  void useModel(uint8_t model, unsigned version = 0, int brightness = 0) {
    ASSERT_TRUE(testkit::createSram(524288, model, 524288));
    // Both values are stored low byte first: a brightness of 300 (0x012C) becomes 0x2C, 0x01.
    ASSERT_TRUE(testkit::writeSram(2, {static_cast<unsigned char>(version), static_cast<unsigned char>(version >> 8)}));
    ASSERT_TRUE(
        testkit::writeSram(64, {static_cast<unsigned char>(brightness), static_cast<unsigned char>(brightness >> 8)}));
  }
  static void clearLogs() {
    ASSERT_EQ(board::createPwmStandIns(0), 0);
    board::clearGpioMmapLog();
  }
  static std::vector<GpioMmapLogEntry> gpioWrites() { return board::gpioMmapWrites(); }
  static int lb(int n) { return VLwObj::Instance()->readLBDat(n, 1) & 1; }
};

TEST_F(BackLightTest, EachModelSwitchesThroughItsMeans) {
  struct Case {
    const char* name;
    uint8_t model;
    unsigned version;
    int on;
    std::vector<PwmLogEntry> pwm0, pwm1;
    std::vector<GpioMmapLogEntry> gpio;
  };
  using P = std::vector<PwmLogEntry>;
  using G = std::vector<GpioMmapLogEntry>;
  // A GPIO number gives a bank of 32 lines and a bit in it: 78 = 2 * 32 + 14 expects 1u << 14, and
  // 89 = 2 * 32 + 25 expects 1u << 25. Polarity decides whether off writes the set or the clear
  // register, so for model 32 the same request goes to 0x40E00018 at version 140 and to 0x40E00024
  // at version 141.
  const Case cases[] = {
      {"26 off: 511 on pwm1", 26, 0, 0, {}, P{{3, 511}}, {}},
      {"26 on: the stored brightness", 26, 0, 1, {}, P{{3, 300}}, {}},
      {"129 off: 0 on pwm0", 129, 0, 0, P{{0x40040203, 0}}, {}, {}},
      {"150 on", 150, 0, 1, P{{0x40040203, 300}}, {}, {}},
      {"130 off: GPIO 78 polarity 1, set 2 bank 2 clear", 130, 0, 0, {}, {}, G{{'w', 0xD401902C, 1u << 14}}},
      {"130 on", 130, 0, 1, {}, {}, G{{'w', 0xD4019020, 1u << 14}}},
      {"32 at version 140 off: polarity 0", 32, 140, 0, {}, {}, G{{'w', 0x40E00018, 1u << 14}}},
      {"32 at version 141 off: polarity 1", 32, 141, 0, {}, {}, G{{'w', 0x40E00024, 1u << 14}}},
      {"230 at version 141 on", 230, 141, 1, {}, {}, G{{'w', 0x40E00018, 1u << 14}}},
      {"100 off: GPIO 89", 100, 0, 0, {}, {}, G{{'w', 0x40E0002C, 1u << 25}}},
      {"7 on: GPIO 27 polarity 0", 7, 0, 1, {}, {}, G{{'w', 0x40E00024, 1u << 27}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useModel(c.model, c.version, 300);
    // On from off, off from on.
    resetBackLightForTest();
    // The reset leaves the light on, and asking for the present state does nothing, so a case for
    // on must switch off first.
    if (c.on == 1) {
      ASSERT_EQ(backLight(0), 1);
    }
    // Drops the writes of that preparing switch.
    clearLogs();
    EXPECT_EQ(backLight(c.on), 1);
    EXPECT_EQ(backLightState(), c.on);
    EXPECT_EQ(board::pwmLog(0), c.pwm0);
    EXPECT_EQ(board::pwmLog(1), c.pwm1);
    EXPECT_EQ(gpioWrites(), c.gpio);
    // The two bits are always expected as opposites, whichever way the light went.
    EXPECT_EQ(lb(kLbBkLightOn), c.on);
    EXPECT_EQ(lb(kLbBkLightOff), 1 - c.on);
  }
  // Checked once after the loop, so it covers every model in the table.
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(errinfo::kDeviceError));
}

// backLight returns 1 when it changed the state and 0 when there was nothing to do.
TEST_F(BackLightTest, SameStateTwiceChangesNothingTheSecondTime) {
  EXPECT_EQ(backLight(1), 0);  // on at start
  EXPECT_EQ(backLight(0), 1);
  clearLogs();
  EXPECT_EQ(backLight(0), 0);
  EXPECT_EQ(backLight(1), 1);
  EXPECT_EQ(backLight(1), 0);
  // Of the three calls since clearLogs only the middle one changes the state, so one write is
  // expected.
  EXPECT_EQ(gpioWrites().size(), 1u);
}

TEST_F(BackLightTest, OffRunsEveryEvent203EntryWhateverItsWindow) {
  ModeSetCmpWinRecord::setAction(ModeSetCmpWinRecord::kKindBitSet, recordAction);
  ModeSetCmpWinRecord::setAction(ModeSetCmpWinRecord::kKindWordSet, recordAction);
  // Made-up addresses that only tell two windows apart.
  const auto* w1 = reinterpret_cast<const VManageWindow*>(0x100);
  const auto* w2 = reinterpret_cast<const VManageWindow*>(0x200);
  ModeSetCmpWinRecord::appendItemToRec(w1, reinterpret_cast<void*>(1), ModeSetCmpWinRecord::kKindBitSet, 203);
  ModeSetCmpWinRecord::appendItemToRec(w2, reinterpret_cast<void*>(2), ModeSetCmpWinRecord::kKindWordSet, 203);
  // The one entry with another event; it must stay out of the actions below.
  ModeSetCmpWinRecord::appendItemToRec(w1, reinterpret_cast<void*>(3), ModeSetCmpWinRecord::kKindBitSet, 201);
  ModeSetCmpWinRecord::appendItemToRec(nullptr, reinterpret_cast<void*>(4), ModeSetCmpWinRecord::kKindBitSet, 203);
  EXPECT_EQ(backLight(0), 1);
  // The entries run in the order they were appended, including the one with no window.
  EXPECT_EQ(actions, (std::vector<std::string>{"1:203", "2:203", "4:203"}));
  actions.clear();
  EXPECT_EQ(backLight(1), 1);
  // Switching on runs no entry, not even those of event 203.
  EXPECT_TRUE(actions.empty());
}

TEST_F(BackLightTest, CalibrationKeepsTheLightOn) {
  ModeSetCmpWinRecord::setAction(ModeSetCmpWinRecord::kKindBitSet, recordAction);
  ModeSetCmpWinRecord::appendItemToRec(nullptr, reinterpret_cast<void*>(1), ModeSetCmpWinRecord::kKindBitSet, 203);
  // Set by hand because no switch has written the bits yet; the checks below then show that the
  // refused call left them alone.
  VLwObj::Instance()->setLBDat(kLbBkLightOn, 1);
  GlobHmiStatus.store(kHmiStatusCalibrating);
  clearLogs();
  // The refusal looks like "nothing to do" to the caller: it returns 0 with no GPIO access, no
  // action and no change of state.
  EXPECT_EQ(backLight(0), 0);
  EXPECT_EQ(backLightState(), 1);
  EXPECT_TRUE(board::gpioMmapLog().empty());
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(lb(kLbBkLightOn), 1);
  EXPECT_EQ(lb(kLbBkLightOff), 0);
  // Switching on still works during the calibration.
  GlobHmiStatus.store(0);
  // Off is refused while calibrating, so the light has to go off before the status is set again.
  ASSERT_EQ(backLight(0), 1);
  GlobHmiStatus.store(kHmiStatusCalibrating);
  EXPECT_EQ(backLight(1), 1);
}

TEST_F(BackLightTest, DefaultInputServicesSwitchTheLight) {
  // Null selects the default services, whose backLight must act and return as the plain function
  // does.
  setInputServices(nullptr);
  EXPECT_EQ(inputServices().backLight(0), 1);
  EXPECT_EQ(backLightState(), 0);
  EXPECT_EQ(inputServices().backLight(1), 1);
  EXPECT_EQ(inputServices().backLight(1), 0);
  // Counted from SetUp on: one write for off, one for on, none for the repeated on.
  EXPECT_EQ(gpioWrites().size(), 2u);
}

TEST_F(BackLightTest, MissingDeviceRaisesStatus20AndTheStateMoves) {
  // Model 100 switches its light by GPIO, so this takes away the device it needs.
  std::remove(path("dev/gpio-mmap").c_str());
  EXPECT_EQ(backLight(0), 1);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(errinfo::kDeviceError));
  // The state follows the request even though the device could not be reached.
  EXPECT_EQ(backLightState(), 0);
}

// The registered hooks reach the devices of the model.
TEST_F(BackLightTest, RegisteredHooksReachTheDevices) {
  resetSysRegHooks();
  // Emptied first, so that finding it set below proves registerDeviceHooks did it.
  VUxHmiScr::hooks().checkBatteryState = nullptr;
  registerDeviceHooks();
  const VSysRegHooks& h = sysRegHooks();
  // Fatal, because calling an empty hook further down would end the test program.
  ASSERT_TRUE(h.startRamp && h.writeBacklightReg && h.writeContrastReg && h.eepromWrite && h.gpioRead && h.gpioWrite);
  EXPECT_NE(VUxHmiScr::hooks().checkBatteryState, nullptr);
  clearLogs();
  EXPECT_TRUE(h.writeBacklightReg(77));
  EXPECT_FALSE(h.writeContrastReg(77));  // model 100 has none
  h.gpioWrite(54, 1);
  h.gpioWrite(85, 0);
  EXPECT_EQ(gpioWrites(), (std::vector<GpioMmapLogEntry>{{'w', 0x40B00004, 77},
                                                         {'w', 0x40E0001C, 1u << 22},
                                                         {'w', 0x40E0002C, 1u << 21}}));
  ASSERT_EQ(board::presetGpioLine(1, 57, 0), 0);
  EXPECT_EQ(h.gpioRead(57), 0);
  EXPECT_EQ(h.gpioRead(0), 1);
  // EEPROM bytes of a model with the EEPROM device.
  useModel(150);
  // The count is given because a plain literal would end at its first zero byte. The hooks are not
  // registered again after the change of model.
  writeFile("dev/eeprom", std::string(256, '\0'));
  const unsigned char ip[4] = {192, 168, 1, 2};
  EXPECT_EQ(h.eepromWrite(164, ip, 4), 1);
  EXPECT_EQ(readFile("dev/eeprom").substr(164, 4), std::string(reinterpret_cast<const char*>(ip), 4));
  // TearDown does not touch the hooks, so they are taken back here before the next test.
  resetSysRegHooks();
  VUxHmiScr::hooks().checkBatteryState = nullptr;
}

}  // namespace
