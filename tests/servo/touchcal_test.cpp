/*
 * Runs the touch calibration against scripted presses and checks the stored record, the device
 * log, the console text and the screen events. The answer function supplies each press: indexes 0
 * to 4 are calibration touches given as raw samples, and later ones are verification touches aimed
 * through the mapping that the samples of the same run produce. Those samples pile up per run, so
 * a test that calibrates repeatedly through the plan has to clear them and restart the rig before
 * each case. The failure tests install answers of their own, and the last test skips calibration
 * and hands a stored record straight to the start-up code.
 */
#include "servo/touchcal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "TouchCalibRig.h"

namespace {

using namespace servo;

using touchrig::Press;

class CalibTest : public touchrig::TouchCalibRig {
 protected:
  // What the scripted user does: the pressure of each calibration press, how far each verification
  // touch misses its cross, and whether a useless press comes first. An empty off means that each
  // verification touch hits.
  struct Plan {
    uint32_t pressure[5] = {900, 900, 900, 900, 900};
    // Offset of verification touch k (0..4) in run.
    std::function<VCalibPoint(int run, int k)> off;
    bool zeroFirst = false;  // the first press sums x to 0
  };

  // Samples of the calibration presses by run number, in press order. The verification answers
  // derive their mapping from them, so leftovers of an earlier case would bend the aim.
  std::map<int, std::vector<std::vector<VCalibPoint>>> fed;

  // Installs the answer function. The plan is captured by value, so the caller's copy may go out
  // of scope, while fed is reached through this and has to outlive the calibration.
  void use(Plan plan) {
    answer = [this, plan](int run, int index, VCalibPoint cross) -> Press {
      if (index < 5) {
        const auto samples = touchrig::jittered(touchrig::rawOf(cross));
        fed[run].push_back(samples);
        Press p = touchrig::press(samples, plan.pressure[index]);
        // The zero press goes in front of the real one in the same answer and is not added to fed,
        // so the mapping still rests on the real samples alone.
        if (plan.zeroFirst && run == 1 && index == 0) {
          Press zero = touchrig::press({{0, 1500}, {0, 1500}, {0, 1500}}, 700);
          p.insert(p.begin(), zero.begin(), zero.end());
        }
        return p;
      }
      const VCalibPoint o = plan.off ? plan.off(run, index - 5) : VCalibPoint();
      return touchrig::aimed(touchrig::mappingOf(fed[run], kW, kH), VCalibPoint(cross.x + o.x, cross.y + o.y));
    };
  }
};

TEST_F(CalibTest, StoresTheRecordAndDrivesTheDevice) {
  use({});
  std::string out;
  ASSERT_EQ(calibrate(out), 1) << out;
  EXPECT_NE(out.find("TP adjust success!\n"), std::string::npos);
  EXPECT_EQ(out.find("redo"), std::string::npos);
  // The first five crosses are the calibration touches, the last five the verification touches,
  // all 20 pixels from the borders except the centre at (400, 240).
  const std::vector<VCalibPoint> crosses = {{20, 20},   {780, 460}, {780, 20}, {20, 460}, {780, 460},
                                            {400, 240}, {20, 20},   {780, 20}, {20, 460}, {780, 460}};
  EXPECT_EQ(ev.crosses, crosses);
  EXPECT_EQ(ev.texts, (std::vector<std::string>{"TP verifying", "TP verifying.", "TP verifying..", "TP verifying...",
                                                "TP verifying....", "TP adjust success!"}));
  // One beep at each press (busy line 0) and two after storing.
  EXPECT_EQ(ev.beeps, 12);

  // The record: image, SRAM and EEPROM alike, edges as the device got them.
  const std::string rec = eepromRecord();
  EXPECT_EQ(rec, std::string(reinterpret_cast<char*>(image) + 96, 44));
  const auto sram = testkit::readSram(96, 44);
  EXPECT_EQ(rec, std::string(sram.begin(), sram.end()));
  const VTpInfo t = VTpInfo::load(reinterpret_cast<const uint8_t*>(rec.data()));
  EXPECT_TRUE(VTpInfo::sumValid(reinterpret_cast<const uint8_t*>(rec.data())));
  const board::TouchDriverState d = board::touchState();
  EXPECT_TRUE(d.scaling);
  EXPECT_EQ(VCalibPoint(d.edge1x, d.edge1y), t.edge1);
  EXPECT_EQ(VCalibPoint(d.edge2x, d.edge2y), t.edge2);
  const std::string log = readFile("dev/ads7846.log");
  // The 29 characters end right after "3 ", because the edge value that follows depends on the
  // jittered samples. The edges themselves are compared through the device state above.
  EXPECT_EQ(log.substr(0, 29), "5 800\n6 480\n13 0\n14 0\n14 0\n3 ");
  EXPECT_EQ(touchrig::countLines(log, "14 "), 5);
  // Four waits of 500 ms and a closing one of 1 s; the tolerance test counts on that last one.
  EXPECT_EQ(ev.sleeps, (std::vector<uint32_t>{500, 500, 500, 500, 1000}));
}

TEST_F(CalibTest, FailedStoreIsPrintedAndTheRunStands) {
  use({});
  TouchCalibScreen s = screen();
  // A store that reports 0 leaves the EEPROM at its 44 zero bytes, yet the run returns 1, and SRAM
  // and image still agree with each other.
  s.store_eeprom = [](const void*, int, int) { return 0; };
  testing::internal::CaptureStdout();
  EXPECT_EQ(calibrate_ads7846(s, kW, kH), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tp_info store error\n"), std::string::npos);
  EXPECT_EQ(eepromRecord(), std::string(44, '\0'));
  const auto sram = testkit::readSram(96, 44);
  EXPECT_EQ(std::string(sram.begin(), sram.end()), std::string(reinterpret_cast<char*>(image) + 96, 44));
}

TEST_F(CalibTest, VerificationToleranceIs19Pixels) {
  // A miss of 20 pixels on either axis and in either direction fails the run, while 19 passes,
  // even on both axes at once.
  const struct {
    VCalibPoint off;
    int k;  // verification touch that is off in the first run; -1 all
    int failedRuns;
  } cases[] = {{{20, 0}, 0, 1},   {{0, 20}, 1, 1},    {{-20, 0}, 4, 1},
               {{19, 19}, -1, 0}, {{-19, -19}, 0, 0}, {{0, -19}, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    fed.clear();
    restart();
    Plan plan;
    // Only run 1 is off target, so the repeated run succeeds and each case ends with exactly one
    // success message.
    plan.off = [c](int run, int k) { return run == 1 && (k == c.k || c.k < 0) ? c.off : VCalibPoint(); };
    use(plan);
    std::string out;
    ASSERT_EQ(calibrate(out, true), 1);
    EXPECT_EQ(touchrig::countLines(out, "TP adjust fail!"), c.failedRuns);
    EXPECT_EQ(touchrig::countLines(out, "TP adjust success!"), 1);
    if (c.failedRuns) {
      // The miss: its message, a short beep, 1 s, then 1 s before the next run.
      EXPECT_NE(std::find(ev.texts.begin(), ev.texts.end(), "TP adjust fail,try again!"), ev.texts.end());
      // The failed run stops at the touch that missed: five calibration crosses plus k + 1
      // verification crosses, then ten for the good run. With k = 4 that is 10 + 10 = 20.
      EXPECT_EQ(ev.crosses.size(), 10u + 6u + static_cast<size_t>(c.k));
      // Two of the 1 s waits belong to the miss, the third closes the successful run.
      EXPECT_EQ(std::count(ev.sleeps.begin(), ev.sleeps.end(), 1000u), 3) << testing::PrintToString(ev.sleeps);
    } else {
      EXPECT_EQ(ev.crosses.size(), 10u);
    }
  }
}

TEST_F(CalibTest, PressureBlockStoredAboveEighteenHundred) {
  // Half the sum of the five pressures lies on either side of the limit: 5 * 720 = 3600 gives 1800
  // and keeps the preset block, 4 * 720 + 722 = 3602 gives 1801 and replaces it. The value sits in
  // the two middle bytes, low byte first.
  const struct {
    uint32_t last;
    const char* block;
  } cases[] = {{720, "\xAA\xBB\xCC\xDD"}, {722, "\x01\x09\x07\x11"}};  // 1801 = 0x0709
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    fed.clear();
    restart();
    std::memcpy(image + 136, "\xAA\xBB\xCC\xDD", 4);
    Plan plan;
    for (auto& p : plan.pressure) p = 720;
    plan.pressure[4] = c.last;
    use(plan);
    std::string out;
    ASSERT_EQ(calibrate(out), 1);
    EXPECT_EQ(eepromRecord().substr(40), std::string(c.block, 4));
    EXPECT_EQ(out.find("tp_info presAdj:1801\n") != std::string::npos, c.last == 722);
    // The printed pressure is the same in both cases, since 3602 / 5 = 720.4 loses its fraction.
    EXPECT_NE(out.find("tp_ret.presVal:720\n"), std::string::npos);
  }
}

TEST_F(CalibTest, PressSummingXToZeroIsRedone) {
  Plan plan;
  plan.zeroFirst = true;
  use(plan);
  std::string out;
  ASSERT_EQ(calibrate(out), 1);
  EXPECT_EQ(touchrig::countLines(out, "redo"), 1);
  // The press after it gave the edge touch.
  const VCalibPoint raw = touchrig::rawOf({20, 20});
  const VCalibPoint a = touchrig::average(touchrig::jittered(raw));
  // The first sample printed after "redo" still carries index 0, so the rejected press left
  // nothing behind in the numbering or the average.
  EXPECT_NE(out.find("redo\n[0]:x=" + std::to_string(raw.x - 1) + ", y=" + std::to_string(raw.y)), std::string::npos);
  EXPECT_NE(out.find("average raw max x=" + std::to_string(a.x) + "\n"), std::string::npos);
}

TEST_F(CalibTest, BadMatrixOrScreenFailsTheRun) {
  // Raw points of the five calibration touches.
  const struct {
    // In "one point" the last three touches coincide, so they span no triangle and no matrix can
    // be solved from them.
    const char* what;
    VCalibPoint raw[5];
  } cases[] = {
      {"one point", {{3808, 445}, {292, 3702}, {1000, 1000}, {1000, 1000}, {1000, 1000}}},
      // Edges 10 apart: the scaled touches lie thousands of pixels out and
      // the constant terms pass 32 bits.
      {"too big", {{2000, 2000}, {1990, 1990}, {1950, 2080}, {2050, 1920}, {1950, 1920}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // The modulo keeps the lookup within the five points however many presses are asked for.
    answer = [&c](int, int index, VCalibPoint) -> Press { return touchrig::press({c.raw[index % 5]}, 900); };
    std::string out;
    EXPECT_EQ(calibrate(out), -1);
    EXPECT_NE(out.find("tp set matrix error\n"), std::string::npos);
    if (std::string(c.what) == "too big") {
      // Edges 10 raw units apart stretch to 800 / 10 = 80 pixels per unit in x and 480 / 10 = 48
      // in y. Raw (1950, 2080) thus becomes ((2000 - 1950) * 80, (2000 - 2080) * 48) = (4000,
      // -3840).
      EXPECT_NE(out.find("scr:[0](4000, -3840), [1](-4000, 3840), [2](4000, 3840)\n"), std::string::npos);
    }
    // The run ends before the first verification text, and nothing has reached the EEPROM.
    EXPECT_TRUE(ev.texts.empty());
    EXPECT_EQ(eepromRecord(), std::string(44, '\0'));
  }
  // Divider 0 maps nothing.
  VCalibPoint p(5, 5);
  // The failed call must leave the output point at its old value.
  EXPECT_EQ(getDisplayPoint(p, VCalibPoint(1, 2), VMatrix{}), -1);
  EXPECT_EQ(p, VCalibPoint(5, 5));
}

TEST_F(CalibTest, NarrowScreenFailsAndMissingDeviceEnds) {
  answer = [](int, int, VCalibPoint cross) { return touchrig::press({touchrig::rawOf(cross)}, 900); };
  // The crosses lie 20 pixels from each border, so on a side of 40 they meet at 20 and the two
  // edges coincide. Each axis is tried alone.
  for (auto [w, h] : {std::pair{40, 480}, std::pair{800, 40}}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(calibrate_ads7846(screen(), w, h), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tp edge error\n"), std::string::npos) << w << "x" << h;
  }
  EXPECT_EQ(eepromRecord(), std::string(44, '\0'));
  unlink(path("dev/ads7846").c_str());
  testing::internal::CaptureStdout();
  // A device that cannot be opened gives 0 and not -1, and the open error is all that is printed.
  EXPECT_EQ(touch_calibration(screen(), kW, kH), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "open file ads7846 error!\n");
}

TEST_F(CalibTest, StartUpSetsTheDeviceFromAValidRecord) {
  VTpInfo t;
  t.edge1 = VCalibPoint(3900, 3800);
  t.edge2 = VCalibPoint(200, 250);
  t.matrix = VMatrix{1, 0, 0, 0, 1, 0, 1};
  uint8_t rec[VTpInfo::kSize] = {};
  t.store(rec);
  testing::internal::CaptureStdout();
  EXPECT_EQ(setup_touch(rec, kW, kH), 1);
  // A pressure value in the record adds one console line and one device command to the same seven
  // edge and size settings.
  t.setPressure(1801);
  t.store(rec);
  EXPECT_EQ(setup_touch(rec, kW, kH), 1);
  rec[36] ^= 1;  // sum off by one
  EXPECT_EQ(setup_touch(rec, kW, kH), 0);
  // Only the two accepted records appear here and in the device log, so the record with the wrong
  // sum set nothing at all.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "max_x=3900,max_y=3800,min_x=200,min_y=250\nmax_x=3900,max_y=3800,min_x=200,min_y=250\n"
            "tp_info presV:1801\n");
  const std::string once = "5 800\n6 480\n3 3900\n4 3800\n10 200\n11 250\n13 1\n";
  EXPECT_EQ(readFile("dev/ads7846.log"), once + once + "1074020610 1801\n");
}

}  // namespace
