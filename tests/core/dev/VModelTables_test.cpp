/*
 * Checks the lookups that turn an 8-bit board model number into GPIO registers, beeper and
 * backlight lines, backlight means and sign, and serial mode lines. The lookups take the model as
 * an argument, so the tests need no fixture and no set order. Expected values are written out row
 * by row, mostly at the first and last model of a range, so a range limit moved by one shows up as
 * a mismatch naming the model.
 */
#include "core/dev/VModelTables.h"

#include <gtest/gtest.h>

namespace {

TEST(ModelTables, RegisterSetByModel) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
  for (int m = 0; m < 256; ++m) {
    // Models 114 to 127 sit between the two late groups but stay on set 1, so the late models are
    // not one continuous range.
    const bool late = m == 112 || m == 113 || (m >= 128 && m <= 229);
    EXPECT_EQ(gpioRegSetOfModel(static_cast<uint8_t>(m)), late ? 2 : 1) << m;
  }
  EXPECT_EQ(gpioRegsOfModel(140).set[3], 0xD4019118u);
  EXPECT_EQ(gpioRegsOfModel(100).clear[3], 0x40E00124u);
  EXPECT_EQ(gpioRegsOfModel(0).direction[2], 0x40E00014u);
  EXPECT_EQ(gpioRegsOfModel(113).level[1], 0xD4019004u);
}

TEST(ModelTables, BeeperBacklightAndSerialLinesAtRangeEdges) {
  struct Row {
    int model;
    int longBeep, shortBeep, blLine, blSign;
    BackLightMeans means;
    int com0a, com0b, com1a, com1b;
  };
  using M = BackLightMeans;
  const Row rows[] = {
      {0, 9, 17, 14, 1, M::kGpio, 10, 6, 5, 2},
      {6, 9, 17, 14, 0, M::kGpio, 10, 6, 5, 2},
      {7, 9, 4, 27, 0, M::kGpio, 10, 6, 5, 2},
      {10, 9, 4, 27, 0, M::kGpio, 10, 6, 5, 2},
      {11, 9, 4, 14, 0, M::kGpio, 10, 6, 5, 2},
      {16, 9, 4, 14, 1, M::kGpio, 10, 6, 5, 2},
      {25, 9, 4, 14, 0, M::kPwm1, 10, 6, 5, 2},
      {26, 9, 4, 14, 0, M::kPwm1, 10, 6, 5, 2},
      {32, 9, 4, 14, 0, M::kGpio, 10, 6, 5, 2},
      {34, 9, 4, 27, 0, M::kGpio, 10, 6, 5, 2},
      {36, 9, 4, 14, 1, M::kGpio, 10, 6, 5, 2},
      {52, 9, 4, 14, 1, M::kGpio, 10, 6, 5, 2},
      {89, 9, 4, 14, 0, M::kGpio, 10, 6, 5, 2},
      {90, 95, 101, 89, 1, M::kGpio, 103, 51, 98, 100},
      {109, 95, 101, 89, 1, M::kGpio, 103, 51, 98, 100},
      {110, 77, 78, 20, 1, M::kGpio, 80, 81, 82, 83},
      {112, 34, 35, 78, 1, M::kGpio, 109, 110, 111, 112},
      {114, 34, 35, 78, 1, M::kGpio, 80, 81, 82, 83},
      {127, 34, 35, 78, 1, M::kGpio, 80, 81, 82, 83},
      {128, 34, 35, 78, 1, M::kPwm0, 109, 110, 111, 112},
      {130, 34, 35, 78, 1, M::kGpio, 109, 110, 111, 112},
      {132, 34, 35, 78, 1, M::kGpio, 109, 110, 111, 112},
      {133, 34, 35, 78, 1, M::kPwm0, 109, 110, 111, 112},
      {151, 34, 35, 78, 1, M::kGpio, 109, 110, 111, 112},
      {153, 34, 35, 78, 1, M::kPwm0, 109, 110, 111, 112},
      {169, 34, 35, 78, 1, M::kPwm0, 109, 110, 111, 112},
      {170, 9, 4, 0, 0, M::kPwm0, 109, 110, 111, 112},
      {229, 9, 4, 0, 0, M::kPwm0, 109, 110, 111, 112},
      {230, 9, 4, 14, 0, M::kGpio, 10, 6, 5, 2},
      {231, 9, 4, 27, 0, M::kGpio, 10, 6, 5, 2},
      {232, 9, 4, 14, 1, M::kGpio, 10, 6, 5, 2},
      {233, 100, 101, 87, 1, M::kGpio, 103, 51, -1, -1},
      {234, 100, 101, 87, 1, M::kGpio, 103, 51, -1, -1},
      {235, 9, 4, 0, 0, M::kGpio, 10, 6, 5, 2},
      {255, 9, 4, 0, 0, M::kGpio, 10, 6, 5, 2},
  };
  for (const Row& r : rows) {
    const auto m = static_cast<uint8_t>(r.model);
    EXPECT_EQ(beepLongGpio(m), r.longBeep) << r.model;
    EXPECT_EQ(beepShortGpio(m), r.shortBeep) << r.model;
    EXPECT_EQ(backLightGpioCtl[m], r.blLine) << r.model;
    // Revision 0 gives the base sign; models 32 and 230 expect 0 here and turn to 1 only from
    // revision 141.
    EXPECT_EQ(backLightSignOf(m, 0), r.blSign) << r.model;
    EXPECT_EQ(backLightMeans(m), r.means) << r.model;
    const SerialModeLines c0 = serialModeLines(m, 0), c1 = serialModeLines(m, 1);
    EXPECT_EQ(c0.first, r.com0a) << r.model;
    EXPECT_EQ(c0.second, r.com0b) << r.model;
    // A com1a of -1 in the row means that port 1 has no mode lines, as for models 233 and 234; its
    // line numbers are then not compared.
    EXPECT_EQ(c1.present(), r.com1a >= 0) << r.model;
    if (c1.present()) {
      EXPECT_EQ(c1.first, r.com1a) << r.model;
      EXPECT_EQ(c1.second, r.com1b) << r.model;
    }
    EXPECT_FALSE(serialModeLines(m, 2).present());
  }
}

TEST(ModelTables, RevisionAbove140TurnsModels32And230) {
  for (uint8_t m : {32, 230}) {
    EXPECT_EQ(backLightSignOf(m, 140), 0) << int{m};
    EXPECT_EQ(backLightSignOf(m, 141), 1) << int{m};
  }
  // Models 31 and 231 are direct neighbours of the two special ones and must not react to the
  // revision.
  EXPECT_EQ(backLightSignOf(31, 141), 0);
  EXPECT_EQ(backLightSignOf(231, 141), 0);
}

}  // namespace
