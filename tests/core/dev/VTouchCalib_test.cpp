// The calibration record, the three-point matrix (collinear and overflowing
// points), both mappings and the procedure's edge and verification arithmetic.
#include "core/dev/VTouchCalib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/base/VBytes.h"

namespace {

// Seven different non-zero values, so an unwanted write to any field shows, the divider included.
const VMatrix kSentinel{11, 12, 13, 14, 15, 16, 17};

TEST(VTouchCalibMatrix, ScaledPanelMapsItsTargetsExactly) {
  // Device-scaled raw values near the screen's (the procedure's usual case).
  const VCalibPoint screen[3] = {{780, 20}, {20, 460}, {780, 460}};
  const VCalibPoint raw[3] = {{771, 31}, {25, 455}, {775, 452}};
  VMatrix m = kSentinel;
  ASSERT_EQ(setCalibrationMatrix(screen, raw, m), 1);
  for (int i = 0; i < 3; ++i) {
    VCalibPoint p;
    calibrateCoord(p, raw[i], m);
    EXPECT_EQ(p, screen[i]) << i;
    VCalibPoint q;
    // getDisplayPoint reports 0 for success, whereas setCalibrationMatrix reports 1.
    ASSERT_EQ(getDisplayPoint(q, raw[i], m), 0);
    EXPECT_EQ(q, screen[i]) << i;
  }
}

TEST(VTouchCalibMatrix, CollinearWritesOnlyTheDivider) {
  const VCalibPoint screen[3] = {{780, 20}, {20, 460}, {780, 460}};
  // A slanted line, a point given twice and a vertical line at the largest raw x: each leaves no
  // triangle to solve.
  const VCalibPoint raws[][3] = {
      {{100, 100}, {200, 200}, {300, 300}},
      {{100, 100}, {100, 100}, {900, 50}},
      {{4095, 0}, {4095, 2000}, {4095, 4095}},
  };
  for (const auto& raw : raws) {
    VMatrix m = kSentinel;
    EXPECT_EQ(setCalibrationMatrix(screen, raw, m), 0);
    VMatrix want = kSentinel;
    want.divider = 0;
    EXPECT_EQ(m, want);
  }
}

TEST(VTouchCalibMatrix, CoefficientBeyond32BitsFailsAndStoresNothing) {
  // Unscaled 12-bit raw values with the x axis running right to left: C is
  // about 800 * 4095 * 4095 (beyond 32 bits).
  const VCalibPoint screen[3] = {{780, 20}, {20, 460}, {780, 460}};
  // 800 * 4095 * 4095 is 13415220000, against an INT32_MAX of 2147483647. Unlike the collinear
  // case the divider stays untouched too, which lets a caller tell the two failures apart.
  const VCalibPoint raw[3] = {{0, 0}, {4095, 4095}, {0, 4095}};
  VMatrix m = kSentinel;
  EXPECT_EQ(setCalibrationMatrix(screen, raw, m), 0);
  EXPECT_EQ(m, kSentinel);
  // The divider itself beyond 32 bits.
  const VCalibPoint wide[3] = {{-32768, -32768}, {32767, 32767}, {-32768, 32767}};
  m = kSentinel;
  EXPECT_EQ(setCalibrationMatrix(screen, wide, m), 0);
  EXPECT_EQ(m, kSentinel);
}

TEST(VTouchCalibMapping, DividerZeroAndExtremes) {
  const VMatrix zero{5, 6, 7, 8, 9, 10, 0};
  VCalibPoint p{1, 1};
  // With a divider of 0 calibrateCoord hands the raw point through unchanged, while
  // getDisplayPoint returns -1 and leaves its output alone.
  calibrateCoord(p, VCalibPoint(123, -45), zero);
  EXPECT_EQ(p, VCalibPoint(123, -45));
  VCalibPoint q{1, 1};
  EXPECT_EQ(getDisplayPoint(q, VCalibPoint(123, -45), zero), -1);
  EXPECT_EQ(q, VCalibPoint(1, 1));

  // Largest coefficients on the largest raw values: held at 16 bits, never wrapped.
  const VMatrix big{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN, 1};
  calibrateCoord(p, VCalibPoint(32767, 32767), big);
  EXPECT_EQ(p, VCalibPoint(32767, -32768));
  // Truncation towards zero, as C divides.
  const VMatrix half{1, 0, 0, -1, 0, 0, 2};
  // x is -3 / 2 = -1, where rounding down would give -2; y is 3 / 2 = 1.
  calibrateCoord(p, VCalibPoint(-3, 0), half);
  EXPECT_EQ(p, VCalibPoint(-1, 1));
  calibrateCoord(p, VCalibPoint(3, 0), half);
  EXPECT_EQ(p, VCalibPoint(1, -1));
}

// Negative values in both the 16-bit and the 32-bit fields make a lost sign visible after a round
// trip.
std::array<uint8_t, VTpInfo::kSize> sampleRecord() {
  VTpInfo t;
  t.edge1 = VCalibPoint(3900, 3800);
  t.edge2 = VCalibPoint(-150, 200);
  t.matrix = VMatrix{-12345678, 2, 300000, -4, 5, -6, 16000000};
  std::array<uint8_t, VTpInfo::kSize> b{};
  t.store(b.data());
  return b;
}

TEST(VTpInfo, SumIsThePlainByteSumOfTheFirst36Bytes) {
  std::array<uint8_t, VTpInfo::kSize> ff;
  ff.fill(0xFF);
  EXPECT_EQ(VTpInfo::byteSum(ff.data()), 36u * 255);  // never a signed -36

  auto b = sampleRecord();
  uint32_t sum = 0;
  // The sum covers bytes 0 to 35 and is itself stored low byte first from byte 36.
  for (int i = 0; i < 36; ++i) sum += b[i];
  EXPECT_EQ(vbytes::loadU32Le(b.data() + 36), sum);
  EXPECT_TRUE(VTpInfo::sumValid(b.data()));
  b[36] ^= 1;
  EXPECT_FALSE(VTpInfo::sumValid(b.data()));
}

TEST(VTpInfo, LoadStoreRoundTripWithFieldOffsets) {
  const auto b = sampleRecord();
  // The edge points take bytes 0 to 7 and the seven 32-bit matrix values bytes 8 to 35, which
  // together are the 36 summed bytes.
  EXPECT_EQ(vbytes::loadI16Le(b.data() + 0), 3900);
  EXPECT_EQ(vbytes::loadI16Le(b.data() + 4), -150);
  EXPECT_EQ(vbytes::loadI32Le(b.data() + 8), -12345678);
  EXPECT_EQ(vbytes::loadI32Le(b.data() + 32), 16000000);
  const VTpInfo t = VTpInfo::load(b.data());
  EXPECT_EQ(t.edge1, VCalibPoint(3900, 3800));
  EXPECT_EQ(t.edge2, VCalibPoint(-150, 200));
  EXPECT_EQ(t.matrix, (VMatrix{-12345678, 2, 300000, -4, 5, -6, 16000000}));
  EXPECT_EQ(VTpInfo::loadMatrix(b.data() + VTpInfo::kMatrixAt), t.matrix);
  std::array<uint8_t, VTpInfo::kSize> again{};
  t.store(again.data());
  EXPECT_EQ(again, b);
}

TEST(VTpInfo, CalibWriteKeepsThePressureBlock) {
  std::array<uint8_t, VTpInfo::kSize> b;
  // The fill pattern makes any stray write to bytes 40 to 43 visible; storeCalib must renew the
  // matrix and the sum without touching them.
  b.fill(0xA5);
  VTpInfo t;
  t.matrix = VMatrix{1, 0, 0, 0, 1, 0, 1};
  t.edge2 = VCalibPoint(800, 480);
  t.storeCalib(b.data());
  EXPECT_TRUE(VTpInfo::sumValid(b.data()));
  for (size_t i = 40; i < 44; ++i) EXPECT_EQ(b[i], 0xA5) << i;
  EXPECT_EQ(VTpInfo::load(b.data()).matrix, t.matrix);
}

TEST(VTpInfo, PressureBlockCheckByte) {
  std::array<uint8_t, VTpInfo::kSize> b{};
  VTpInfo t;
  t.setPressure(0x0FF0);  // 1 + 0xF0 + 0x0F wraps at 256
  t.store(b.data());
  // Byte 40 is a marker, 41 and 42 hold the value low byte first, and 43 is the low byte of the
  // sum of those three.
  EXPECT_EQ(b[40], 1);
  EXPECT_EQ(vbytes::loadU16Le(b.data() + 41), 0x0FF0);
  EXPECT_EQ(b[43], 0x00);
  EXPECT_TRUE(VTpInfo::pressureValid(b.data()));
  b[43] = 1;
  EXPECT_FALSE(VTpInfo::pressureValid(b.data()));
  b[40] = 2;
  // The check byte is right for a marker of 2 (2 + 240 + 15 = 257, stored as 1), so the refusal
  // comes from the marker, which has to be 1.
  b[43] = static_cast<uint8_t>(2 + 0xF0 + 0x0F);
  EXPECT_FALSE(VTpInfo::pressureValid(b.data()));
}

TEST(VTouchCalibProcedure, EdgePointsExtrapolateTheTwoCorners) {
  // Raw x falling to the right, y rising downwards, on 800 x 480.
  VCalibPoint e1, e2;
  ASSERT_EQ(calibEdgePoints(VCalibPoint(3800, 300), VCalibPoint(300, 3700), 800, 480, e1, e2), 1);
  // hx = (3500 * 800 / 760) / 2 = 1842, hy = (-3400 * 480 / 440) / 2 = -1854.
  EXPECT_EQ(e1, VCalibPoint(2050 + 1842, 2000 - 1854));
  // The middle of the two readings is ((3800 + 300) / 2, (300 + 3700) / 2) = (2050, 2000). The
  // targets lie 20 pixels inside the screen, hence the divisors 760 and 440 for the half extents.
  EXPECT_EQ(e2, VCalibPoint(2050 - 1842, 2000 + 1854));

  VCalibPoint keep{7, 7};
  VCalibPoint keep2{8, 8};
  // A width of 40 leaves no distance between targets inset by 20, so there is nothing to divide
  // by.
  EXPECT_EQ(calibEdgePoints(VCalibPoint(1, 1), VCalibPoint(2, 2), 40, 480, keep, keep2), 0);
  EXPECT_EQ(calibEdgePoints(VCalibPoint(1, 1), VCalibPoint(2, 2), 800, 0, keep, keep2), 0);
  // Half the extrapolated x span is 65535 * 800 / 760 / 2 = 34492, beyond 16 bits. Each refusal
  // leaves both outputs as they were.
  EXPECT_EQ(calibEdgePoints(VCalibPoint(32767, 0), VCalibPoint(-32768, 0), 800, 480, keep, keep2), 0);
  EXPECT_EQ(keep, VCalibPoint(7, 7));
  EXPECT_EQ(keep2, VCalibPoint(8, 8));
}

TEST(VTouchCalibProcedure, PointsAndTolerance) {
  const VCalibPoint verify[5] = {{400, 240}, {20, 20}, {780, 20}, {20, 460}, {780, 460}};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(calibVerifyPoint(k, 800, 480), verify[k]) << k;
  // The three calibration targets are the last three verification points, so index i matches
  // verify[i + 2].
  for (int i = 0; i < 3; ++i) EXPECT_EQ(calibTargetPoint(i, 800, 480), verify[i + 2]) << i;

  const VCalibPoint c{400, 240};
  struct Case {
    int dx, dy;
    bool hit;
  } cases[] = {{19, 19, true}, {-19, -19, true}, {0, 0, true}, {20, 0, false}, {0, -20, false}, {-20, 19, false}};
  // A hit needs both axes less than 20 pixels off: 19 passes, 20 fails, and one good axis does not
  // make up for the other.
  for (const Case& k : cases)
    EXPECT_EQ(calibPointHits(VCalibPoint(c.x + k.dx, c.y + k.dy), c), k.hit) << k.dx << "," << k.dy;
}

}  // namespace
