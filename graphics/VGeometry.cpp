/*
 * Implements the integer arithmetic behind the point, size, rectangle and colour types. Rectangle
 * operations build their results from inclusive corners, which is why neighbouring edges differ by
 * one. Colour blending splits a word into channels with loadRgbs, works on each channel, and
 * CalScaleColor packs the result again with storeRgbs. Wider intermediates are used where products
 * could overflow, and results are narrowed at the end.
 */
#include "graphics/VGeometry.h"

#include <algorithm>

namespace {
int16_t i16(int v) { return static_cast<int16_t>(v); }
}  // namespace

void VSize::scale(int w, int h, int mode) {
  if (mode == 0) {
    *this = VSize(w, h);
    return;
  }
  if (width == 0 || height == 0) return;
  const int ow = width;
  const int oh = height;
  // Width that keeps the aspect at height h. For 200 x 100 scaled to 100 x 100 it is 200: mode 1
  // finds that too wide and gives 100 x 50, while mode 2 accepts it and gives 200 x 100.
  const int wp = static_cast<int>(static_cast<int64_t>(ow) * h / oh);
  const bool takeHeight = mode == 1 ? wp <= w : wp >= w;
  if (takeHeight) {
    *this = VSize(wp, h);
  } else {
    *this = VSize(w, static_cast<int>(static_cast<int64_t>(oh) * w / ow));
  }
}

void VSize::transpose() { std::swap(width, height); }

VRect VRect::operator&(const VRect& r) const {
  return corners(std::max(x1, r.x1), std::max(y1, r.y1), std::min(x2, r.x2), std::min(y2, r.y2));
}

bool VRect::intersects(const VRect& r) const {
  return std::max(x1, r.x1) <= std::min(x2, r.x2) && std::max(y1, r.y1) <= std::min(y2, r.y2);
}

VRect VRect::operator|(const VRect& r) const {
  // Tested first because the corners of an empty rectangle, such as (0, 0, -1, -1), would
  // otherwise stretch the box towards the origin.
  if (isEmpty()) return r;
  if (r.isEmpty()) return *this;
  return corners(std::min(x1, r.x1), std::min(y1, r.y1), std::max(x2, r.x2), std::max(y2, r.y2));
}

VRect VRect::operator+(int n) const { return corners(x1 - n, y1 - n, x2 + n, y2 + n); }

bool VRect::contains(VPoint p, bool strict) const {
  if (strict) return x1 < p.x && p.x < x2 && y1 < p.y && p.y < y2;
  return x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2;
}

bool VRect::contains(const VRect& r, bool strict) const {
  if (strict) return x1 < r.x1 && r.x2 < x2 && y1 < r.y1 && r.y2 < y2;
  return x1 <= r.x1 && r.x2 <= x2 && y1 <= r.y1 && r.y2 <= y2;
}

void VRect::moveCenter(VPoint p) {
  // Corner distance, one less than the width, so the size is kept. A span 0 to 9 centred on 20 has
  // w = 9 and becomes 16 to 25.
  const int w = x2 - x1;
  const int h = y2 - y1;
  x1 = i16(p.x - w / 2);
  y1 = i16(p.y - h / 2);
  x2 = i16(x1 + w);
  y2 = i16(y1 + h);
}

int64_t VRect::area() const { return (static_cast<int64_t>(x2) - x1 + 1) * (static_cast<int64_t>(y2) - y1 + 1); }

int VRect::getRegionLocation(VPoint p) const {
  // A point exactly on the centre counts as right or lower. In a 0 to 9 square the centre is 4, so
  // (3, 4) is left and lower: 1 + 8 + 32 = 41.
  const int cx = (x1 + x2) / 2;
  const int cy = (y1 + y2) / 2;
  const bool left = p.x < cx;
  const bool upper = p.y < cy;
  int bits = (left ? 1 : 2) | (upper ? 4 : 8);
  if (left) {
    bits |= upper ? 16 : 32;
  } else {
    bits |= upper ? 64 : 128;
  }
  return bits;
}

const VRect* VRect::getDifferenceRects(const VRect& inner) const {
  static VRect bands[4];
  // Top and bottom take the full width, left and right only inner's rows, so the bands do not
  // overlap when inner lies within this rectangle.
  bands[0] = corners(x1, y1, x2, inner.y1 - 1);
  bands[1] = corners(x1, inner.y1, inner.x1 - 1, inner.y2);
  bands[2] = corners(inner.x2 + 1, inner.y1, x2, inner.y2);
  bands[3] = corners(x1, inner.y2 + 1, x2, y2);
  return bands;
}

void VColor::loadRgbs(int out[], int depth) const {
  if (depth == 16) {
    out[0] = blue8(value);
    out[1] = green8(value);
    out[2] = red8(value);
  } else {
    out[0] = static_cast<int>(value & 0xFF);
  }
}

void VColor::storeRgbs(const int in[], int depth) {
  if (depth == 16) {
    value = pack565(in[2], in[1], in[0]);
  } else {
    value = static_cast<uint32_t>(in[0]) & 0xFF;
  }
}

uint32_t CalScaleColor(uint32_t from, uint32_t to, int num, int den, int depth) {
  if (den == 0) return from;
  int a[3];
  int b[3];
  VColor(from).loadRgbs(a, depth);
  VColor(to).loadRgbs(b, depth);
  const int channels = depth == 16 ? 3 : 1;
  int c[3];
  for (int i = 0; i < channels; ++i) {
    // 64-bit: num and den come from callers as any int.
    c[i] = static_cast<int>(a[i] + (static_cast<int64_t>(num) * (b[i] - a[i]) + den / 2) / den);
  }
  VColor out;
  out.storeRgbs(c, depth);
  return out;
}

void CalColorStep(uint32_t from, uint32_t to, int n, int step[3], int depth) {
  int a[3];
  int b[3];
  VColor(from).loadRgbs(a, depth);
  VColor(to).loadRgbs(b, depth);
  const int channels = depth == 16 ? 3 : 1;
  for (int i = 0; i < channels; ++i) {
    // Going from 0 to 248 in 4 steps gives 248 * 65536 / 4 = 4063232, which is 62 in 16.16.
    step[i] = n == 0 ? 0 : static_cast<int>(static_cast<int64_t>(b[i] - a[i]) * 65536 / n);
  }
}

VPoint tranToDestCoord(VPoint origin, VPoint p) { return p - origin; }

VRect jointPointsToRect(VPoint p1, VPoint p2, int w, int h) {
  return VRect(p1.x, p1.y, w, h) | VRect(p2.x, p2.y, w, h);
}

VRect CheckPolyPts(const VPoint* points, int n) {
  int minX = 9999, minY = 9999, maxX = -9999, maxY = -9999;
  for (int i = 0; i < n; ++i) {
    minX = std::min<int>(minX, points[i].x);
    minY = std::min<int>(minY, points[i].y);
    maxX = std::max<int>(maxX, points[i].x);
    maxY = std::max<int>(maxY, points[i].y);
  }
  return VRect::corners(minX, minY, maxX, maxY);
}

VPoint calProjection(VPoint a, VPoint b, VPoint p) {
  if (a == b) return a;
  // 64-bit: the products of 16-bit coordinates reach 2^47.
  const int64_t dx = static_cast<int64_t>(b.x) - a.x;
  const int64_t dy = static_cast<int64_t>(b.y) - a.y;
  // The line satisfies y * dx = k + dy * x, which gives y once x is known. For a (0, 0), b (10,
  // 10) and p (10, 0), k is 0, x is 1000 / 200 = 5 and y is 50 / 10 = 5.
  const int64_t k = static_cast<int64_t>(a.y) * b.x - static_cast<int64_t>(b.y) * a.x;
  const int64_t x = (dx * (dy * p.y + dx * p.x) - dy * k) / (dx * dx + dy * dy);
  // A vertical line has dx = 0 and cannot be solved for y, but its foot is level with p.
  const int64_t y = dx != 0 ? (k + dy * x) / dx : p.y;
  return VPoint(static_cast<int>(x), static_cast<int>(y));
}
