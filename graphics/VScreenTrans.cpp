/*
 * Maps points between the drawing orientation and a panel that is turned or flipped, and rotates
 * points with 16.16 sines and cosines. The two quarter-turn functions look up the model in
 * VertModes on each call, so they pick matching directions. Rotate and RotatePots share trigOf and
 * rotateBy and therefore round alike.
 */
#include "graphics/VScreenTrans.h"

#include <array>

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/regs/VComObj.h"

namespace {

constexpr std::array<int32_t, 256> makeVertModes() {
  std::array<int32_t, 256> t{};
  t[52] = 1;
  t[232] = 1;
  t[233] = 1;
  return t;
}

constexpr int kEepromCopyBytes = 24;

// The series are cut short on purpose and evaluated in single precision:
// meter pointers rely on these exact values (the cosine of 90 is -58/65536).
constexpr float kPi = 3.1415930f;

struct Trig {
  int32_t c;
  int32_t s;
};

Trig trigOf(int angle) {
  // Folds the angle into 0..359 and then into 0..90, where the short series are close enough; the
  // signs come back from the quadrant. For 210, r is 30 and both signs are negative.
  int a = static_cast<int>((static_cast<int64_t>(angle) + 3600) % 360);
  if (a < 0) a += 360;
  int r = a > 180 ? a - 180 : a;
  if (r > 90) r = 180 - r;
  const float x = static_cast<float>(r) * kPi / 180.0f;
  const float x2 = x * x;
  const float x3 = x2 * x;
  const float x4 = x3 * x;
  const float x5 = x4 * x;
  const float x6 = x5 * x;
  const float x7 = x6 * x;
  const float cosv = 1.0f - x2 / 2.0f + x4 / 24.0f - x6 / 720.0f;
  const float sinv = x - x3 / 6.0f + x5 / 120.0f - x7 / 5040.0f;
  const float cSign = (a >= 91 && a <= 269) ? -1.0f : 1.0f;
  const float sSign = a > 180 ? -1.0f : 1.0f;
  return {static_cast<int32_t>(cosv * 65536.0f * cSign), static_cast<int32_t>(sinv * 65536.0f * sSign)};
}

VPoint rotateBy(VPoint p, Trig t) {
  // 64-bit: x * C - y * S passes 2^31 near the ends of the 16-bit range.
  const int64_t x = p.x;
  const int64_t y = p.y;
  // Adding half of 65536 rounds the quotient: (100, 0) turned by 90 has nx = (-5800 + 32768) /
  // 65536 = 0.
  const int64_t nx = (x * t.c - y * t.s + 32768) / 65536;
  const int64_t ny = (x * t.s + y * t.c + 32768) / 65536;
  return VPoint(static_cast<int>(nx), static_cast<int>(ny));
}

}  // namespace

const std::array<int32_t, 256> VertModes = makeVertModes();

VPoint tranHorigToVertCoord(VPoint p) {
  // With width 480, (10, 20) becomes (459, 10); the inverse gets y back as 480 - 1 - 459 = 20.
  if (VertModes[hwModel()] == 1) return VPoint(system_info.width - 1 - p.y, p.x);
  return VPoint(p.y, system_info.height - 1 - p.x);
}

VPoint tranVertToHorigCoord(VPoint p) {
  if (VertModes[hwModel()] == 1) return VPoint(p.y, system_info.width - 1 - p.x);
  return VPoint(system_info.height - 1 - p.y, p.x);
}

VPoint tran2FlipDisp(VPoint p) { return VPoint(system_info.width - 1 - p.x, system_info.height - 1 - p.y); }

VPoint tran2VertByRect(VPoint p, VSize size) { return VPoint(size.height - 1 - p.y, p.x); }

int IsHwFlip() {
  const uint8_t model = hwModel();
  if (!mayMountFlipped(model)) return 0;
  unsigned char b[kEepromCopyBytes] = {};
  // A short read counts as not flipped.
  if (VInComObj::readSRAM(b, 0, kEepromCopyBytes) != kEepromCopyBytes) return 0;
  const unsigned revision = vbytes::loadU16Le(b + kEeBoardRevision);
  return isMountedFlipped(model, revision) ? 1 : 0;
}

VPoint Rotate(VPoint p, int angle) { return rotateBy(p, trigOf(angle)); }

void RotatePots(VPoint* points, int n, VPoint centre, int angle) {
  if (points == nullptr) return;
  const Trig t = trigOf(angle);
  // centre is a copy, so it may be one of the points overwritten here.
  for (int i = 0; i < n; ++i) points[i] = centre + rotateBy(points[i] - centre, t);
}
