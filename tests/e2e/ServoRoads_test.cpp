// The demo panel's two roads through the booted programs: a tap on "Motor"
// reaches the simulated PLC's memory through gui's write thread and plcgate
// and comes back on the "Motor (PLC)" lamp; a bit the PLC sets lights the
// "Running (PLC)" lamp, and goes dark when it is cleared.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ServoE2e.h"
#include "testkit/plcmem/PlcMem.h"

namespace {

using e2e::ServoPanel;
using e2e::waitFor;

// PLC bit N: element N of area 0, station 0 of the simulated PLC.
constexpr unsigned kPlc = 0, kArea = 0;
constexpr uint32_t kMotorBit = 0, kRunningBit = 1;
// Centre of "Motor"; points of the lamps' faces clear of their labels.
constexpr int kMotorX = 150, kMotorY = 250;
// Faces: OFF grey, ON green (Motor) and amber (Running).
struct Lamp {
  const char* name;
  int x, y;
  long on;
};
constexpr Lamp kMotorLamp{"Motor (PLC)", 296, 206, 0x2608};
constexpr Lamp kRunningLamp{"Running (PLC)", 546, 206, 0xF584};
constexpr long kOff = 0x632D;

class ServoRoadsE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    panel_ = new ServoPanel;
    std::string err;
    ok_ = panel_->start(&err) && panel_->attach();
    if (ok_) mem_ = testkit::openPlcmemFile(panel_->root().plcMemory(), &err);
    ok_ = ok_ && mem_ != nullptr;
    // Booted: the first frame shows both lamps OFF.
    ok_ = ok_ && waitFor([] { return panel_->pixel(kMotorLamp.x, kMotorLamp.y) == kOff; }, e2e::kBootMs) &&
          panel_->pixel(kRunningLamp.x, kRunningLamp.y) == kOff;
    if (!ok_) why_ = err + "\nconsole:\n" + panel_->console();
  }
  static void TearDownTestSuite() {
    if (mem_ != nullptr) testkit::closePlcmemFile(mem_);
    mem_ = nullptr;
    e2e::endSuitePanel(panel_);
  }
  void SetUp() override { ASSERT_TRUE(ok_) << why_; }

  static ServoPanel& P() { return *panel_; }
  // The PLC bit, -1 when it cannot be read.
  static int plcBit(uint32_t n) {
    uint32_t v = 0;
    return testkit::plcmemRead(mem_, kPlc, kArea, 0, n, &v) ? static_cast<int>(v) : -1;
  }
  static bool lampShows(const Lamp& l, long colour) {
    return waitFor([&] { return P().pixel(l.x, l.y) == colour; }, e2e::kBootMs);
  }
  static int touch(const std::vector<std::string>& args) {
    std::vector<std::string> argv{PANEL_TOUCH_PROGRAM, P().sysroot()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    return e2e::exitCode(testkit::runProgram(argv, &out));
  }

  static inline ServoPanel* panel_ = nullptr;
  static inline unsigned char* mem_ = nullptr;
  static inline bool ok_ = false;
  static inline std::string why_;
};

TEST_F(ServoRoadsE2e, TapOnMotorSetsThePlcBitAndLightsItsLamp) {
  ASSERT_EQ(plcBit(kMotorBit), 0);
  // The first tap that finds gui's touch thread reading.
  ASSERT_TRUE(waitFor(
      [] {
        return touch({"tap", std::to_string(kMotorX), std::to_string(kMotorY)}) == 0;
      },
      e2e::kBootMs));
  EXPECT_TRUE(waitFor([] { return plcBit(kMotorBit) == 1; }, e2e::kBootMs)) << "PLC bit 0 stays clear";
  EXPECT_TRUE(lampShows(kMotorLamp, kMotorLamp.on)) << kMotorLamp.name << ": " << P().pixel(kMotorLamp.x, kMotorLamp.y);
  EXPECT_EQ(plcBit(kRunningBit), 0);
  EXPECT_EQ(P().pixel(kRunningLamp.x, kRunningLamp.y), kOff) << kRunningLamp.name;
}

TEST_F(ServoRoadsE2e, APlcBitLightsItsLampAndClearedGoesDark) {
  ASSERT_TRUE(testkit::plcmemWrite(mem_, kPlc, kArea, 0, kRunningBit, 1));
  EXPECT_TRUE(lampShows(kRunningLamp, kRunningLamp.on))
      << kRunningLamp.name << ": " << P().pixel(kRunningLamp.x, kRunningLamp.y);
  ASSERT_TRUE(testkit::plcmemWrite(mem_, kPlc, kArea, 0, kRunningBit, 0));
  EXPECT_TRUE(lampShows(kRunningLamp, kOff)) << kRunningLamp.name << ": " << P().pixel(kRunningLamp.x, kRunningLamp.y);
}

}  // namespace
