// The board devices on the booted demo panel (model 100), driven through
// plcgate by regtool: the ramp steps the backlight on PWM 0 and clears its
// bits; a backlight degree reaches the duty register, SRAM and the EEPROM.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "ServoE2e.h"
#include "board/PanelGpioMmap.h"
#include "board/PanelPath.h"
#include "board/PanelPwm.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegs.h"
#include "testkit/BoardLogPrint.h"

namespace {

using e2e::lb;
using e2e::lw;
using e2e::regtool;
using e2e::ServoPanel;
using e2e::waitFor;

constexpr int kCommandMs = 10000;  // a few passes of gui's main loop
constexpr uint32_t kBackLightReg = 0x40B00004;
constexpr int kMax = 511;  // the backlight range set for the test: 0..511

// Two bytes, little-endian, at offset of a file; -1 when it is shorter.
int fileWord(const std::string& path, int offset) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[2];
  if (!in.seekg(offset) || !in.read(reinterpret_cast<char*>(b), 2)) return -1;
  return b[0] | b[1] << 8;
}
bool putFileWords(const std::string& path, int offset, const std::vector<uint16_t>& words) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!f.seekp(offset)) return false;
  for (uint16_t w : words) {
    const char b[2] = {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
    f.write(b, 2);
  }
  return static_cast<bool>(f.flush());
}

class ServoDevicesE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ok = e2e::bootSuitePanel(p);
    // The board layer of this process reads the root's device logs.
    board::setPanelRoot(p->sysroot());
  }
  static void TearDownTestSuite() { e2e::endSuitePanel(p); }
  void SetUp() override { ASSERT_TRUE(ok); }

  static int ramp() {
    int bits = 0;
    for (int i = 0; i < 4; ++i) bits |= (p->view().lbBit(sysreg::kLbRampFirst + i) ? 1 : 0) << i;
    return bits;
  }
  static std::string sram() { return p->sysroot() + "/dev/sram-mmap"; }
  static std::string eeprom() { return p->sysroot() + "/dev/eeprom"; }

  static ServoPanel* p;
  static bool ok;
};

ServoPanel* ServoDevicesE2e::p = nullptr;
bool ServoDevicesE2e::ok = false;

TEST_F(ServoDevicesE2e, RampStepsTheBacklightOnPwm0AndClearsItsBits) {
  const size_t before = board::pwmLog(0).size();
  std::string out;
  ASSERT_EQ(regtool(*p, {"write", lb(sysreg::kLbRampLast), "1"}, &out), 0) << out;
  ASSERT_EQ(out, "status=ok\n");
  // Model 100 steps up with 0xEF01 and reads the level back with 0x8002EF02.
  ASSERT_TRUE(waitFor([&] { return board::pwmLog(0).size() >= before + 2; }, kCommandMs)) << p->console();
  const std::vector<board::PwmLogEntry> log = board::pwmLog(0);
  const int level = board::pwmLevel(0);
  EXPECT_EQ(log[before], (board::PwmLogEntry{0xEF01, 0}));
  EXPECT_EQ(log[before + 1].request, 0x8002EF02u);
  EXPECT_EQ(static_cast<int>(log[before + 1].argument), level);
  EXPECT_GT(level, 0);
  // The bits go before the ramp's one-second pause.
  EXPECT_TRUE(waitFor([] { return ramp() == 0; }, kCommandMs)) << "LB9091..9094 " << ramp();
  ASSERT_EQ(regtool(*p, {"--count", "4", "read", lb(sysreg::kLbRampFirst)}, &out), 0) << out;
  EXPECT_EQ(out, "status=ok value=0 0 0 0\n");
}

TEST_F(ServoDevicesE2e, BackLightDegreeReachesItsRegisterSramAndEeprom) {
  // The range the degree spans (minimum at SRAM 60, maximum at 62).
  ASSERT_TRUE(putFileWords(sram(), 60, {0, kMax}));
  const int value = inverseDegree(16, 0, kMax);
  ASSERT_NE(fileWord(sram(), 64), value);
  board::clearGpioMmapLog();
  std::string out;
  ASSERT_EQ(regtool(*p, {"write", lw(sysreg::kLwBkLightDegree), "16"}, &out), 0) << out;
  ASSERT_EQ(out, "status=ok\n");
  auto written = [] {
    for (const auto& e : board::gpioMmapLog())
      if (e.op == 'w' && e.address == kBackLightReg) return static_cast<int>(e.value);
    return -1;
  };
  ASSERT_TRUE(waitFor([&] { return written() >= 0; }, kCommandMs)) << p->console();
  EXPECT_EQ(written(), value);
  EXPECT_TRUE(waitFor([&] { return fileWord(sram(), 64) == value && fileWord(eeprom(), 64) == value; }, kCommandMs))
      << "SRAM 64 " << fileWord(sram(), 64) << ", EEPROM 64 " << fileWord(eeprom(), 64);
  EXPECT_EQ(p->view().lwWord(sysreg::kLwBkLightDegree), 16);
}

}  // namespace
