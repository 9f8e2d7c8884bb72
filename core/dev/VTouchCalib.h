// Touch calibration shared by gui and servo: the calibration record at
// EEPROM/SRAM byte 96, the three-point matrix and its mapping, and the edge
// and verification arithmetic of the calibration procedure.
#pragma once
#include <cstddef>
#include <cstdint>

// A raw or screen point of the calibration (16-bit, like the samples).
struct VCalibPoint {
  int16_t x = 0;
  int16_t y = 0;

  constexpr VCalibPoint() = default;
  constexpr VCalibPoint(int px, int py) : x(static_cast<int16_t>(px)), y(static_cast<int16_t>(py)) {}
  constexpr bool operator==(const VCalibPoint&) const = default;
};

// x' = (an·x + bn·y + cn) / divider, y' = (dn·x + en·y + fn) / divider.
struct VMatrix {
  int32_t an = 0;
  int32_t bn = 0;
  int32_t cn = 0;
  int32_t dn = 0;
  int32_t en = 0;
  int32_t fn = 0;
  int32_t divider = 0;

  constexpr bool operator==(const VMatrix&) const = default;
};

// The calibration record (44 bytes, little-endian): edge point 1 (raw x, y at
// the left and top edges), edge point 2 (right and bottom), the matrix, the
// byte sum of bytes 0..35, then servo's pressure block. gui writes only the
// first 40 bytes.
struct VTpInfo {
  static constexpr uint32_t kOffset = 96;  // in the EEPROM and its SRAM mirror
  static constexpr size_t kSize = 44;
  static constexpr size_t kCalibSize = 40;
  static constexpr size_t kMatrixAt = 8;  // SRAM 104
  static constexpr size_t kMatrixSize = 28;
  static constexpr size_t kSumAt = 36;

  VCalibPoint edge1;
  VCalibPoint edge2;
  VMatrix matrix;
  uint32_t sum = 0;      // as read; the stores write the computed sum
  uint8_t presFlag = 0;  // 1: a pressure threshold is stored
  uint16_t presValue = 0;
  uint8_t presCheck = 0;

  static VTpInfo load(const uint8_t bytes[kSize]);
  static VMatrix loadMatrix(const uint8_t bytes[kMatrixSize]);
  static void storeMatrix(uint8_t bytes[kMatrixSize], const VMatrix& m);
  // Sum of bytes 0..35, each as an unsigned byte.
  static uint32_t byteSum(const uint8_t bytes[kSumAt]);
  static bool sumValid(const uint8_t bytes[kCalibSize]);
  // Flag 1 and the check byte equal to bytes 40 + 41 + 42 (mod 256).
  static bool pressureValid(const uint8_t bytes[kSize]);

  // Bytes 0..39 with the sum of the bytes written; 40..43 untouched.
  void storeCalib(uint8_t bytes[kCalibSize]) const;
  // All 44 bytes; the pressure block as held.
  void store(uint8_t bytes[kSize]) const;
  // Flag 1, the value and its check byte.
  void setPressure(uint16_t value);
};

// Matrix of the affine map that takes raw[i] to screen[i]. 1 when computed.
// 0 when the raw points are collinear (only the divider is written, as 0) or
// a coefficient does not fit in 32 bits (nothing is written).
int setCalibrationMatrix(const VCalibPoint screen[3], const VCalibPoint raw[3], VMatrix& m);

// gui's mapping: with divider 0 the point passes unchanged; results beyond
// 16 bits are held at the nearest 16-bit value.
void calibrateCoord(VCalibPoint& out, const VCalibPoint& in, const VMatrix& m);

// servo's mapping: 0, or -1 with divider 0 (out untouched).
int getDisplayPoint(VCalibPoint& out, const VCalibPoint& in, const VMatrix& m);

// The procedure's points on a w x h screen: the three matrix targets
// (w - 20, 20), (20, h - 20), (w - 20, h - 20), and the five verification
// points: the centre, (20, 20), then the three targets.
VCalibPoint calibTargetPoint(int i, int w, int h);
VCalibPoint calibVerifyPoint(int k, int w, int h);

// Raw edge points from the touches at (20, 20) and (w - 20, h - 20),
// extrapolated to the screen's edges. 0 (nothing written) when the screen is
// 40 pixels or less in a direction or an edge does not fit in 16 bits.
int calibEdgePoints(VCalibPoint t1, VCalibPoint t2, int w, int h, VCalibPoint& edge1, VCalibPoint& edge2);

// A verification touch, mapped, counts when it is within 19 pixels of its
// cross on both axes.
constexpr int kCalibTolerance = 19;
bool calibPointHits(const VCalibPoint& mapped, const VCalibPoint& cross);
