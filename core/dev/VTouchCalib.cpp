/*
 * Computes, stores and applies the affine map from raw touch samples to screen points.
 * setCalibrationMatrix solves it from three point pairs, VTpInfo carries it to and from the record
 * bytes, and calibrateCoord or getDisplayPoint applies it to each sample. Coefficients stay
 * undivided integers over one common divider, and a divider of 0 means there is no usable matrix.
 * The remaining functions supply the crosses to touch, the raw edges and the hit test.
 */
#include "core/dev/VTouchCalib.h"

#include <cstdlib>

#include "core/base/VBytes.h"

namespace {

// Every product below stays under 2^49 with 16-bit points: 64 bits hold it.
bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// A plain cast would wrap: 40000 would become -25536 and throw the point to the opposite side.
int16_t clamp16(int64_t v) {
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(v);
}

// The divider must not be 0; both callers test it first. The input is copied before out is
// written, so in and out may be the same point. Division truncates toward zero.
void mapPoint(VCalibPoint& out, const VCalibPoint& in, const VMatrix& m) {
  const int64_t x = in.x;
  const int64_t y = in.y;
  const int64_t d = m.divider;
  out.x = clamp16((int64_t{m.an} * x + int64_t{m.bn} * y + m.cn) / d);
  out.y = clamp16((int64_t{m.dn} * x + int64_t{m.en} * y + m.fn) / d);
}

}  // namespace

// Checks nothing: sumValid and pressureValid work on the raw bytes and are the caller's to call.
// Fields are read one by one because the pressure value sits at odd offset 41, which the struct's
// own layout need not match.
VTpInfo VTpInfo::load(const uint8_t bytes[kSize]) {
  VTpInfo t;
  t.edge1 = VCalibPoint(vbytes::loadI16Le(bytes), vbytes::loadI16Le(bytes + 2));
  t.edge2 = VCalibPoint(vbytes::loadI16Le(bytes + 4), vbytes::loadI16Le(bytes + 6));
  t.matrix = loadMatrix(bytes + kMatrixAt);
  t.sum = vbytes::loadU32Le(bytes + kSumAt);
  t.presFlag = bytes[40];
  t.presValue = vbytes::loadU16Le(bytes + 41);
  t.presCheck = bytes[43];
  return t;
}

VMatrix VTpInfo::loadMatrix(const uint8_t bytes[kMatrixSize]) {
  VMatrix m;
  // This order is the stored order and must match the array in storeMatrix.
  int32_t* f[7] = {&m.an, &m.bn, &m.cn, &m.dn, &m.en, &m.fn, &m.divider};
  for (int i = 0; i < 7; ++i) *f[i] = vbytes::loadI32Le(bytes + 4 * i);
  return m;
}

void VTpInfo::storeMatrix(uint8_t bytes[kMatrixSize], const VMatrix& m) {
  const int32_t f[7] = {m.an, m.bn, m.cn, m.dn, m.en, m.fn, m.divider};
  for (int i = 0; i < 7; ++i) vbytes::storeI32Le(bytes + 4 * i, f[i]);
}

uint32_t VTpInfo::byteSum(const uint8_t bytes[kSumAt]) {
  uint32_t s = 0;
  for (size_t i = 0; i < kSumAt; ++i) s += bytes[i];
  return s;
}

// An all-zero block passes; its divider is then 0, which both mappings treat as not calibrated.
bool VTpInfo::sumValid(const uint8_t bytes[kCalibSize]) { return vbytes::loadU32Le(bytes + kSumAt) == byteSum(bytes); }

bool VTpInfo::pressureValid(const uint8_t bytes[kSize]) {
  // The sum is formed as int, so it is cut to a byte before comparing: 1 + 200 + 100 = 301 becomes
  // 45.
  return bytes[40] == 1 && bytes[43] == static_cast<uint8_t>(bytes[40] + bytes[41] + bytes[42]);
}

void VTpInfo::storeCalib(uint8_t bytes[kCalibSize]) const {
  vbytes::storeI16Le(bytes, edge1.x);
  vbytes::storeI16Le(bytes + 2, edge1.y);
  vbytes::storeI16Le(bytes + 4, edge2.x);
  vbytes::storeI16Le(bytes + 6, edge2.y);
  storeMatrix(bytes + kMatrixAt, matrix);
  // Comes last because it sums the bytes just written; the sum member is not used.
  vbytes::storeU32Le(bytes + kSumAt, byteSum(bytes));
}

void VTpInfo::store(uint8_t bytes[kSize]) const {
  storeCalib(bytes);
  bytes[40] = presFlag;
  vbytes::storeU16Le(bytes + 41, presValue);
  bytes[43] = presCheck;
}

void VTpInfo::setPressure(uint16_t value) {
  presFlag = 1;
  presValue = value;
  // Must agree with pressureValid: 0x1234 gives 1 + 0x34 + 0x12 = 0x47.
  presCheck = static_cast<uint8_t>(1 + (value & 0xFF) + (value >> 8));
}

// Cramer's rule on differences from the third point. Raw (100,0), (0,100), (0,0) to screen
// (200,0), (0,50), (0,0) gives divider 10000, an 20000 and en 5000, the rest 0: x doubles and y
// halves.
int setCalibrationMatrix(const VCalibPoint screen[3], const VCalibPoint raw[3], VMatrix& m) {
  const int64_t x0 = raw[0].x, x1 = raw[1].x, x2 = raw[2].x;
  const int64_t y0 = raw[0].y, y1 = raw[1].y, y2 = raw[2].y;
  const int64_t xd0 = screen[0].x, xd1 = screen[1].x, xd2 = screen[2].x;
  const int64_t yd0 = screen[0].y, yd1 = screen[1].y, yd2 = screen[2].y;

  const int64_t divider = (x0 - x2) * (y1 - y2) - (x1 - x2) * (y0 - y2);
  if (divider == 0) {
    m.divider = 0;
    return 0;
  }
  const int64_t c[7] = {
      (xd0 - xd2) * (y1 - y2) - (xd1 - xd2) * (y0 - y2),
      (x0 - x2) * (xd1 - xd2) - (xd0 - xd2) * (x1 - x2),
      y0 * (x2 * xd1 - x1 * xd2) + y1 * (x0 * xd2 - x2 * xd0) + y2 * (x1 * xd0 - x0 * xd1),
      (yd0 - yd2) * (y1 - y2) - (yd1 - yd2) * (y0 - y2),
      (x0 - x2) * (yd1 - yd2) - (yd0 - yd2) * (x1 - x2),
      y0 * (x2 * yd1 - x1 * yd2) + y1 * (x0 * yd2 - x2 * yd0) + y2 * (x1 * yd0 - x0 * yd1),
      divider,
  };
  // A wrapped coefficient would map every touch wrongly: refuse the matrix.
  for (int64_t v : c) {
    if (!fits32(v)) return 0;
  }
  m.an = static_cast<int32_t>(c[0]);
  m.bn = static_cast<int32_t>(c[1]);
  m.cn = static_cast<int32_t>(c[2]);
  m.dn = static_cast<int32_t>(c[3]);
  m.en = static_cast<int32_t>(c[4]);
  m.fn = static_cast<int32_t>(c[5]);
  m.divider = static_cast<int32_t>(c[6]);
  return 1;
}

void calibrateCoord(VCalibPoint& out, const VCalibPoint& in, const VMatrix& m) {
  // Never calibrated: the device-scaled point is the best there is, and it
  // keeps the calibration key reachable.
  if (m.divider == 0) {
    out = in;
    return;
  }
  mapPoint(out, in, m);
}

int getDisplayPoint(VCalibPoint& out, const VCalibPoint& in, const VMatrix& m) {
  if (m.divider == 0) return -1;
  mapPoint(out, in, m);
  return 0;
}

// Any i other than 0 and 1 gives the third point. It forms a right angle with the other two, which
// keeps the targets off one line.
VCalibPoint calibTargetPoint(int i, int w, int h) {
  switch (i) {
    case 0: return VCalibPoint(w - 20, 20);
    case 1: return VCalibPoint(20, h - 20);
    default: return VCalibPoint(w - 20, h - 20);
  }
}

VCalibPoint calibVerifyPoint(int k, int w, int h) {
  if (k <= 0) return VCalibPoint(w / 2, h / 2);
  if (k == 1) return VCalibPoint(20, 20);
  // k 2..4 become targets 0..2; a larger k repeats the last.
  return calibTargetPoint(k - 2, w, h);
}

int calibEdgePoints(VCalibPoint t1, VCalibPoint t2, int w, int h, VCalibPoint& edge1, VCalibPoint& edge2) {
  // A size of 40 would divide by zero below, and a smaller one would turn the sign.
  if (w <= 40 || h <= 40) return 0;
  // The touches lie w - 40 pixels apart, so their raw distance is scaled to w and laid half to
  // each side of their midpoint. With w = 800 and raw x 200 and 4000, hx is -2000 and cx 2100,
  // giving edges 100 and 4100.
  const int64_t hx = ((int64_t{t1.x} - t2.x) * w / (w - 40)) / 2;
  const int64_t hy = ((int64_t{t1.y} - t2.y) * h / (h - 40)) / 2;
  const int64_t cx = (int64_t{t1.x} + t2.x) / 2;
  const int64_t cy = (int64_t{t1.y} + t2.y) / 2;
  const int64_t e[4] = {cx + hx, cy + hy, cx - hx, cy - hy};
  for (int64_t v : e) {
    if (v < INT16_MIN || v > INT16_MAX) return 0;
  }
  edge1 = VCalibPoint(static_cast<int>(e[0]), static_cast<int>(e[1]));
  edge2 = VCalibPoint(static_cast<int>(e[2]), static_cast<int>(e[3]));
  return 1;
}

bool calibPointHits(const VCalibPoint& mapped, const VCalibPoint& cross) {
  // Subtraction is done in int, so 16-bit extremes do not overflow. For a cross at 400, 381..419
  // hits.
  return std::abs(mapped.x - cross.x) <= kCalibTolerance && std::abs(mapped.y - cross.y) <= kCalibTolerance;
}
