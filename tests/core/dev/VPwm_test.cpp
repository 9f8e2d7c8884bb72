// The PWM devices, the backlight and contrast registers, the ramp's
// adjusters and the battery check by board model, seen in the stand-ins'
// logs (PWM, GPIO register file, co-processor and EEPROM files).
#include "core/dev/VPwm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelGpioMmap.h"
#include "board/PanelPwm.h"
#include "core/base/VErrInfoTable.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VI2cEeprom.h"
#include "core/dev/VModelTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "testkit/BoardLogPrint.h"
#include "testkit/SramFixture.h"

namespace {

using board::PwmLogEntry;
using Log = std::vector<PwmLogEntry>;
using sysreg::kLbBatteryLow;
using sysreg::kLbRampFirst;
using A = PwmAdjuster;

constexpr int kLevel = 100;  // the PWM stand-ins' start level
constexpr int kStep = board::kPwmStandInStep;

// Sleeps and EEPROM stores seen; both may come from the ramp thread.
std::mutex seenMutex;
// Tests clear and read both lists without the lock, so they may do so only while no ramp thread is
// running.
std::vector<uint32_t> sleeps;
std::vector<std::string> stores;
// Records the requested time and returns at once, without waiting itself.
void recordSleep(uint32_t ms) {
  std::lock_guard<std::mutex> l(seenMutex);
  sleeps.push_back(ms);
}
int recordStore(int offset, const void* data, int n) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::lock_guard<std::mutex> l(seenMutex);
  // An entry reads "offset=value", with the value taken low byte first: bytes 0x41 0x01 at offset
  // 64 give "64=321". A store of any size but two bytes is noted as -1, so a wrong length fails
  // the comparison.
  stores.push_back(std::to_string(offset) + "=" + std::to_string(n == 2 ? b[0] | b[1] << 8 : -1));
  // 1 reports the store as done.
  return 1;
}

bool statusSet(int code) { return VPLCErrInfo::isErrorSet(code); }

class PwmTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    useModel(100);
    mapSegment(false);
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    ASSERT_EQ(board::createPwmStandIns(kLevel), 0);
    sleeps.clear();
    stores.clear();
    setPanelSleepHook(recordSleep);
    resetSysRegHooks();
    sysRegHooks().eepromWrite = recordStore;
    lastSeen().reset();
    hmidev::resetBatteryCheckForTest();
  }
  void TearDown() override {
    resetSysRegHooks();
    // The pass count outlives the fixture object, so it is reset on the way out as well as on the
    // way in.
    hmidev::resetBatteryCheckForTest();
    LocalRegsFixture::TearDown();
  }
  // SRAM with the model and the backlight and contrast ranges 0..511.
  void useModel(uint8_t model) {
    // ASSERT macros return from the function they stand in, which is why the helpers using them
    // return void.
    ASSERT_TRUE(testkit::createSram(524288, model, 524288));
    // Ten bytes from 60 form five words, low byte first: 60 is 0 and 62 is 511 (backlight range),
    // 64 is 0 (brightness), 66 is 0 and 68 is 511 (contrast range). The contrast value at 70 is
    // not written here.
    ASSERT_TRUE(testkit::writeSram(60, {0, 0, 0xFF, 0x01, 0, 0, 0, 0, 0xFF, 0x01}));
  }
  static int sramWord(int at) {
    const auto b = testkit::readSram(static_cast<uint32_t>(at), 2);
    // A short read gives -1, which no real word can equal because two bytes reach only 65535.
    return b.size() == 2 ? b[0] | b[1] << 8 : -1;
  }
  // The mask drops any sign extension, so words compare as 0 to 65535.
  static int lw(int n) { return VLwObj::Instance()->readLwDat(n) & 0xFFFF; }
  static void clearLogs() {
    ASSERT_EQ(board::createPwmStandIns(kLevel), 0);
    board::clearGpioMmapLog();
  }
  static std::vector<board::GpioMmapLogEntry> gpioWrites() { return board::gpioMmapWrites(); }
};

TEST(PwmTables, RegistersAndAdjustersByModelRanges) {
  struct Row {
    int model;
    uint32_t bkReg, ctReg;
    A contrast, backLight;
  };
  constexpr uint32_t r1 = 0x40C00004, r2 = 0x40B00004, r3 = 0xD401A004, r4 = 0xD401A404;
  // A register of 0 means the model has none. Register and adjuster are independent columns:
  // models 0 to 6 have adjusters but no register, and so has the backlight of 235. Models 16 and
  // 233 use the same two registers with the roles of backlight and contrast exchanged.
  const Row rows[] = {
      {0, 0, 0, A::kIic, A::kIic},           {6, 0, 0, A::kIic, A::kIic},         {7, r2, 0, A::kNone, A::kPwm5657},
      {10, r2, 0, A::kNone, A::kPwm5657},    {11, 0, 0, A::kIic, A::kIic},        {15, 0, 0, A::kIic, A::kIic},
      {16, r1, r2, A::kPwm, A::kPwm},        {31, r1, r2, A::kPwm, A::kPwm},      {32, r1, 0, A::kNone, A::kPwm},
      {35, r1, 0, A::kNone, A::kPwm},        {36, r1, r2, A::kPwm, A::kPwm},      {51, r1, r2, A::kPwm, A::kPwm},
      {52, 0, 0, A::kNone, A::kNone},        {55, 0, 0, A::kNone, A::kNone},      {56, r1, r2, A::kPwm, A::kPwm},
      {71, r1, r2, A::kPwm, A::kPwm},        {72, 0, 0, A::kNone, A::kNone},      {75, 0, 0, A::kNone, A::kNone},
      {76, r1, r2, A::kPwm, A::kPwm},        {89, r1, r2, A::kPwm, A::kPwm},      {90, r2, 0, A::kNone, A::kPwm5020},
      {109, r2, 0, A::kNone, A::kPwm5020},   {110, r1, 0, A::kNone, A::kPwm4020}, {111, r1, 0, A::kNone, A::kPwm4020},
      {112, r3, 0, A::kNone, A::kPwm5020},   {113, r3, 0, A::kNone, A::kPwm5020}, {114, r3, 0, A::kNone, A::kPwm4020},
      {127, r3, 0, A::kNone, A::kPwm4020},   {128, r4, 0, A::kNone, A::kPwm5020}, {169, r4, 0, A::kNone, A::kPwm5020},
      {170, 0, 0, A::kNone, A::kNone},       {229, 0, 0, A::kNone, A::kNone},     {230, r1, 0, A::kNone, A::kPwm},
      {231, r1, 0, A::kNone, A::kPwm},       {232, 0, 0, A::kNone, A::kNone},     {233, r2, r1, A::kPwmKm, A::kPwm5020},
      {234, r2, r1, A::kPwmKm, A::kPwm5020}, {235, 0, 0, A::kNone, A::kPwm5020},  {237, 0, 0, A::kNone, A::kPwm5020},
      {238, 0, 0, A::kNone, A::kNone},       {255, 0, 0, A::kNone, A::kNone},
  };
  for (const Row& r : rows) {
    const auto m = static_cast<uint8_t>(r.model);
    EXPECT_EQ(backLightRegOf(m), r.bkReg) << r.model;
    EXPECT_EQ(contrastRegOf(m), r.ctReg) << r.model;
    EXPECT_EQ(contrastAdjuster[m], r.contrast) << r.model;
    EXPECT_EQ(backLightAdjuster[m], r.backLight) << r.model;
  }
}

TEST_F(PwmTest, PwmRequestsReachTheDevices) {
  // Success is 0 for SetPwmVal but 1 for setBackLightByPwm, whose failure value is 0; the two
  // results must not be tested alike.
  EXPECT_EQ(hmidev::SetPwmVal(0, 200), 0);
  EXPECT_EQ(hmidev::SetPwmVal(2, 7), 0);
  EXPECT_EQ(hmidev::setBackLightByPwm(300), 1);
  EXPECT_EQ(board::pwmLog(0), (Log{{0x40040203, 200}}));
  EXPECT_EQ(board::pwmLog(1), (Log{{3, 300}}));
  EXPECT_EQ(board::pwmLog(2), (Log{{0x40040303, 7}}));
  // A step, then the read of the stepped level.
  EXPECT_EQ(hmidev::OperPwm(1, 0x8002F002, 0xF000), 300 - kStep);
  // OperPwm issues its third argument first, as the step, and then its second, as the read. The
  // log still holds the earlier 300, which is also the level the step starts from, so the read
  // gives 300 - kStep.
  EXPECT_EQ(board::pwmLog(1), (Log{{3, 300}, {0xF000, 0}, {0x8002F002, 300 - kStep}}));
  EXPECT_FALSE(statusSet(errinfo::kDeviceError));
}

TEST_F(PwmTest, MissingDeviceOrFailedRequestGivesStatus20AndTheFailureValue) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so calls with different
    // arguments fit one table.
    int (*call)();
    int failure;
  };
  const Case cases[] = {
      {"OperPwm", [] { return hmidev::OperPwm(0, 2, 1); }, hmidev::kPwmFailed},
      {"SetPwmVal", [] { return hmidev::SetPwmVal(0, 5); }, hmidev::kPwmFailed},
      {"setBackLightByPwm", [] { return hmidev::setBackLightByPwm(5); }, 0},
      {"adjuster", [] { return hmidev::adjustBackLightByPwm5020(1); }, 0},
  };
  // With the device files gone the calls have nothing to open.
  for (int index = 0; index < board::kPwmDevices; ++index) std::remove(path("dev/pwm" + std::to_string(index)).c_str());
  for (const Case& c : cases) {
    // Without this reset the status raised by the previous case would satisfy the check for the
    // next one.
    VPLCErrInfo::resetAll();
    EXPECT_EQ(c.call(), c.failure) << c.name;
    EXPECT_TRUE(statusSet(errinfo::kDeviceError)) << c.name;
  }
  // The failed adjuster must not pass a level on to the EEPROM.
  EXPECT_TRUE(stores.empty());
  // The device is there but the read request is not one.
  clearLogs();
  VPLCErrInfo::resetAll();
  // Here a step code stands where the read request belongs, so the failure comes from the request
  // and not from opening the device.
  EXPECT_EQ(hmidev::OperPwm(0, 0xEF01, 0xEF01), hmidev::kPwmFailed);
  EXPECT_TRUE(statusSet(errinfo::kDeviceError));
  // The status is still set from the call before, so only the return value says anything here.
  EXPECT_EQ(hmidev::OperPwm(7, 2, 1), hmidev::kPwmFailed);
}

TEST_F(PwmTest, AdjusterStepsStoreTheValueAndItsDegree) {
  struct Case {
    uint8_t model;
    bool contrast;
    int d;
    int pwm;
    Log log;
    int value;
  };
  const int up = kLevel + kStep, down = kLevel - kStep;
  // In these rows d 1 steps up and 0 steps down. Models 8 and 20 use the plain requests 0, 1 and
  // 2, model 100 the 0xEF00 group, models 120 and 233 the 0xF000 group. The device changes too: on
  // model 20 contrast is device 0 and backlight device 1, while models 8 and 100 have the
  // backlight on device 0.
  const Case cases[] = {
      {20, true, 0, 0, {{0, 0}, {2, down}}, down},
      {20, false, 1, 1, {{1, 0}, {2, up}}, up},
      {8, false, 1, 0, {{1, 0}, {2, up}}, up},
      {100, false, 1, 0, {{0xEF01, 0}, {0x8002EF02, up}}, up},
      {100, false, 0, 0, {{0xEF00, 0}, {0x8002EF02, down}}, down},
      {120, false, 1, 1, {{0xF001, 0}, {0x8002F002, up}}, up},
      {233, true, 0, 1, {{0xF000, 0}, {0x8002F002, down}}, down},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + (c.contrast ? " contrast " : " backlight ") + std::to_string(c.d));
    useModel(c.model);
    clearLogs();
    stores.clear();
    // The same offset serves SRAM and EEPROM: 70 for contrast, 64 for backlight.
    const int byte = c.contrast ? 70 : 64;
    const int degreeWord = c.contrast ? sysreg::kLwContrastDegree : sysreg::kLwBkLightDegree;
    // Seeds the degree word so that one left over from an earlier case cannot pass for this case's
    // result.
    VLwObj::Instance()->writeLwDat(degreeWord, 99);
    EXPECT_EQ(c.contrast ? hmidev::adjustContrast(c.d) : hmidev::adjustBackLight(c.d), 1);
    EXPECT_EQ(board::pwmLog(c.pwm), c.log);
    EXPECT_EQ(sramWord(byte), c.value);
    EXPECT_EQ(stores, (std::vector<std::string>{std::to_string(byte) + "=" + std::to_string(c.value)}));
    // The degree is worked out against 0 to 511, the range useModel wrote to SRAM.
    EXPECT_EQ(lw(degreeWord), degreeOf(c.value, 0, 511));
  }
}

TEST_F(PwmTest, CoprocessorModelsStepThroughTheBus) {
  useModel(3);
  // The transfers expected below run with the busy line at 0, so it is preset before the first
  // one.
  ASSERT_EQ(board::presetGpioLine(1, coprocBusyGpio(3), 0), 0);
  writeFile("dev/i2c", "");
  writeFile("dev/eeprom", std::string(256, '\0'));
  // 0xA is bits 1 and 3, the steps up for contrast and for brightness.
  VLwObj::Instance()->writeLBDat(kLbRampFirst, 0xA, 4);
  lastSeen().rampRunning.store(1);
  // Called directly, the thread function runs on the test's own thread and has finished when it
  // returns. It clears rampRunning but does not set it, hence the store above.
  hmidev::contrastLightThreadFunc(reinterpret_cast<void*>(intptr_t{0xA}));
  const std::string log = readFile("board/i2c.log");
  // The last byte of each frame equals the sum of the three before it: 04 + 82 + 01 = 87 and 04 +
  // 83 + 01 = 88, in hex.
  const size_t contrast = log.find("> 04 82 01 87"), brightness = log.find("> 04 83 01 88");
  EXPECT_NE(contrast, std::string::npos) << log;
  EXPECT_NE(brightness, std::string::npos) << log;
  EXPECT_LT(contrast, brightness) << log;
  // On these models the step goes over the bus only, so the PWM devices must see no request.
  for (int i = 0; i < board::kPwmDevices; ++i) EXPECT_TRUE(board::pwmLog(i).empty());
  // The co-processor steps on its own: nothing is stored.
  EXPECT_TRUE(stores.empty());
  EXPECT_EQ(lastSeen().rampRunning.load(), 0);
  // Without the bus the step is not done.
  std::remove(path("dev/i2c").c_str());
  EXPECT_EQ(hmidev::adjustContrast(0), 0);
  EXPECT_TRUE(statusSet(errinfo::kDeviceError));
}

TEST_F(PwmTest, ModelsWithoutAdjusterOrRegisterChangeNothing) {
  for (uint8_t m : {52, 170, 232}) {
    useModel(m);
    clearLogs();
    EXPECT_EQ(hmidev::adjustContrast(1), 0) << int{m};
    EXPECT_EQ(hmidev::adjustBackLight(1), 0) << int{m};
    EXPECT_FALSE(hmidev::writeBacklightReg(5)) << int{m};
    EXPECT_FALSE(hmidev::writeContrastReg(5)) << int{m};
    for (int i = 0; i < board::kPwmDevices; ++i) EXPECT_TRUE(board::pwmLog(i).empty()) << int{m};
    // This is the full log and not just the writes, so even a register read would fail the test.
    EXPECT_TRUE(board::gpioMmapLog().empty()) << int{m};
  }
  EXPECT_TRUE(stores.empty());
}

TEST_F(PwmTest, ValueRegistersByModel) {
  struct Case {
    uint8_t model;
    bool contrast;
    uint32_t reg;
  };
  // The cases reach each value register of the model table, and 0x40B00004 and 0x40C00004 in both
  // roles.
  const Case cases[] = {{100, false, 0x40B00004}, {20, false, 0x40C00004},  {20, true, 0x40B00004},
                        {120, false, 0xD401A004}, {150, false, 0xD401A404}, {233, true, 0x40C00004}};
  for (const Case& c : cases) {
    useModel(c.model);
    clearLogs();
    EXPECT_TRUE(c.contrast ? hmidev::writeContrastReg(321) : hmidev::writeBacklightReg(321)) << int{c.model};
    // Exactly one write is expected, carrying 321 unscaled; reads are left out of this list.
    EXPECT_EQ(gpioWrites(), (std::vector<board::GpioMmapLogEntry>{{'w', c.reg, 321}})) << int{c.model};
  }
}

TEST_F(PwmTest, RampStepsEachOnceThenClearsItsBitsAndPauses) {
  struct Case {
    uint8_t model;
    int bits;
    Log pwm0, pwm1;
  };
  // Bits 0 and 1 are contrast down and up, bits 2 and 3 backlight down and up. With 0xF both
  // directions of each pair are asked for, but only the lower bit acts: each device of model 20
  // gets one step down and one read.
  const Case cases[] = {
      // Model 232 has no adjusters: nothing changes.
      {232, 0xF, {}, {}},
      {100, 0x8, {{0xEF01, 0}, {0x8002EF02, kLevel + kStep}}, {}},
      // Bit 0 before bit 1, bit 2 before bit 3.
      {20, 0xF, {{0, 0}, {2, kLevel - kStep}}, {{0, 0}, {2, kLevel - kStep}}},
      {20, 0xA, {{1, 0}, {2, kLevel + kStep}}, {{1, 0}, {2, kLevel + kStep}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " bits " + std::to_string(c.bits));
    useModel(c.model);
    clearLogs();
    sleeps.clear();
    stores.clear();
    // The words are noted beforehand because only their staying the same matters for the model
    // without adjusters.
    const int sram64 = sramWord(64), sram70 = sramWord(70);
    VLwObj* lwo = VLwObj::Instance();
    lwo->writeLBDat(kLbRampFirst, c.bits, 4);
    lwo->writeLwDat(sysreg::kLwBkLightDegree, 7);
    lastSeen().rampRunning.store(1);
    // The bits are cleared before the pause, the running flag after it.
    static int bitsAtPause, runningAtPause;
    // The hook below captures nothing and reaches these two through static storage. Setting them
    // to -1 for each case exposes a hook that never ran.
    bitsAtPause = runningAtPause = -1;
    setPanelSleepHook([](uint32_t ms) {
      recordSleep(ms);
      bitsAtPause = VLwObj::Instance()->readLBDat(kLbRampFirst, 4);
      runningAtPause = lastSeen().rampRunning.load();
    });
    // The bits travel in the pointer value itself, so nothing is allocated, and nothing has to
    // outlive the call.
    hmidev::contrastLightThreadFunc(reinterpret_cast<void*>(static_cast<intptr_t>(c.bits)));
    setPanelSleepHook(recordSleep);
    // One pause of 1000 is made in each case, even on model 232 where no step is done.
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000}));
    EXPECT_EQ(bitsAtPause, 0);
    EXPECT_EQ(runningAtPause, 1);
    EXPECT_EQ(lastSeen().rampRunning.load(), 0);
    EXPECT_EQ(lwo->readLBDat(kLbRampFirst, 4), 0);
    EXPECT_EQ(board::pwmLog(0), c.pwm0);
    EXPECT_EQ(board::pwmLog(1), c.pwm1);
    EXPECT_EQ(board::pwmLog(2), Log{});
    if (c.pwm0.empty() && c.pwm1.empty()) {
      EXPECT_TRUE(board::gpioMmapLog().empty());
      EXPECT_TRUE(stores.empty());
      EXPECT_EQ(sramWord(64), sram64);
      EXPECT_EQ(sramWord(70), sram70);
      EXPECT_EQ(lw(sysreg::kLwBkLightDegree), 7);
    }
  }
}

TEST_F(PwmTest, BatteryCheckActsOnPass4AndEvery16After) {
  struct Case {
    uint8_t model;
    int level;
    bool status17;
  };
  // Model 27 still reads the pin and sets the battery bit at level 0; only the status depends on
  // the model. At level 1 neither is raised on model 26.
  const Case cases[] = {{26, 0, true}, {25, 0, true}, {27, 0, false}, {26, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " level " + std::to_string(c.level));
    useModel(c.model);
    hmidev::resetBatteryCheckForTest();
    VPLCErrInfo::resetAll();
    ASSERT_EQ(board::presetGpioLine(1, 3, c.level), 0);
    // Emptied after the preset so that the log holds only what the passes do.
    board::clearGpioMmapLog();
    VLwObj* lwo = VLwObj::Instance();
    lwo->writeLBDat(kLbBatteryLow, 0, 1);
    std::vector<int> reads;  // the passes that read the pin
    for (int pass = 1; pass <= 40; ++pass) {
      // A pass that reads the pin makes the log grow; the other passes must not touch the
      // registers at all.
      const size_t before = board::gpioMmapLog().size();
      hmidev::CheckBatteryState();
      if (board::gpioMmapLog().size() != before) reads.push_back(pass);
      if (pass == 4) {
        EXPECT_EQ(lwo->readLBDat(kLbBatteryLow, 1), c.level == 0 ? 1 : 0);
        // One low reading alone raises nothing.
        EXPECT_FALSE(statusSet(errinfo::kBatteryLow));
      }
      if (pass == 19) {
        EXPECT_FALSE(statusSet(errinfo::kBatteryLow));
      }
    }
    // The reads fall on 4, 4 + 16 = 20 and 20 + 16 = 36; the next would be 52, beyond the 40
    // passes.
    EXPECT_EQ(reads, (std::vector<int>{4, 20, 36}));
    for (const auto& e : board::gpioMmapLog()) EXPECT_EQ(e.address, 0x40E00000u) << e;  // level, bank 0
    EXPECT_EQ(statusSet(errinfo::kBatteryLow), c.status17);
  }
}

// The ramp thread and the main loop on the co-processor bus at once: the
// ramp's stores reach the EEPROM through the bus while the main loop writes
// and reads other EEPROM bytes; every transaction stays whole.
TEST_F(PwmTest, ConcurrentRampAndMainLoopShareTheBus) {
  // Model 20 steps through the PWM devices, so only the ramp's stores, not its steps, compete for
  // the bus.
  useModel(20);
  ASSERT_EQ(board::presetGpioLine(1, coprocBusyGpio(20), 0), 0);
  writeFile("dev/i2c", "");
  writeFile("dev/eeprom", std::string(256, '\0'));
  // The hook gets the offset first while VI2cWrite wants the data first, so the lambda also
  // reorders the arguments.
  sysRegHooks().eepromWrite = [](int offset, const void* data, int n) { return hmidev::VI2cWrite(data, offset, n); };
  // Set before the start; otherwise the wait further down could see 0 before the ramp has begun
  // and end too early.
  lastSeen().rampRunning.store(1);
  hmidev::startContrastLightRamp(0x5);  // contrast down, backlight down
  int written = 0, readBack = 0;
  for (int i = 0; i < 20; ++i) {
    const unsigned char v[2] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i + 1)};
    // A successful write returns 1, so the sum counts the successes. Bytes 100 and 101 lie clear
    // of the ramp's 64 to 71, and the pair changes each round, so a stale read does not match.
    written += hmidev::VI2cWrite(v, 100, 2);
    unsigned char got[2] = {};
    if (hmidev::VI2cRead(got, 100, 2) == 1 && got[0] == v[0] && got[1] == v[1]) ++readBack;
    // The pass's own register traffic meanwhile.
    VLwObj::Instance()->writeLwDat(100, i);
    VLwObj::Instance()->readLBDat(kLbRampFirst, 4);
  }
  // The ramp ends by clearing its flag; its thread is detached.
  for (int spin = 0; spin < 100000000 && lastSeen().rampRunning.load() != 0; ++spin) std::this_thread::yield();
  // The wait gives up after a fixed number of yields, so a stuck ramp fails here instead of
  // hanging the test.
  ASSERT_EQ(lastSeen().rampRunning.load(), 0);
  EXPECT_EQ(written, 20);
  EXPECT_EQ(readBack, 20);
  unsigned char ee[8] = {};
  // Eight bytes from 64 cover both stored words: indexes 0 and 1 are bytes 64 and 65, indexes 6
  // and 7 are bytes 70 and 71.
  ASSERT_EQ(hmidev::VI2cRead(ee, 64, 8), 1);
  EXPECT_EQ(ee[0] | ee[1] << 8, kLevel - kStep);  // brightness, byte 64
  EXPECT_EQ(ee[6] | ee[7] << 8, kLevel - kStep);  // contrast, byte 70
  EXPECT_EQ(VLwObj::Instance()->readLBDat(kLbRampFirst, 4), 0);
}

}  // namespace
