// Value types that every drawing and window routine passes around: points,
// sizes, rectangles with inclusive corners and colour words, with the colour
// interpolation and a few point functions.
#pragma once
#include <cstdint>

// One 32-bit word: x in the low 16 bits, y in the high 16 bits, both signed.
// Records and messages store that word, so coordinate arithmetic wraps at 16
// bits on purpose.
struct VPoint {
  int16_t x = 0;
  int16_t y = 0;

  constexpr VPoint() = default;
  constexpr VPoint(int px, int py) : x(static_cast<int16_t>(px)), y(static_cast<int16_t>(py)) {}

  constexpr uint32_t word() const {
    return static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
  }
  static constexpr VPoint fromWord(uint32_t w) {
    return VPoint(static_cast<int16_t>(w & 0xFFFF), static_cast<int16_t>(w >> 16));
  }

  constexpr VPoint operator+(VPoint o) const { return VPoint(x + o.x, y + o.y); }
  constexpr VPoint operator-(VPoint o) const { return VPoint(x - o.x, y - o.y); }
  constexpr VPoint& operator+=(VPoint o) { return *this = *this + o; }
  constexpr VPoint& operator-=(VPoint o) { return *this = *this - o; }
  constexpr bool operator==(const VPoint&) const = default;
};
static_assert(sizeof(VPoint) == 4);

// {16-bit width, 16-bit height} in one word, width first.
struct VSize {
  int16_t width = 0;
  int16_t height = 0;

  constexpr VSize() = default;
  constexpr VSize(int w, int h) : width(static_cast<int16_t>(w)), height(static_cast<int16_t>(h)) {}

  // mode 0 sets (w, h); 1 fits the aspect inside w x h, 2 covers it. A zero
  // own width or height keeps the size (the division has no value).
  void scale(int w, int h, int mode);
  void transpose();
  constexpr bool operator==(const VSize&) const = default;
};
static_assert(sizeof(VSize) == 4);

// {start angle, end angle} in degrees.
struct VArc {
  int16_t start = 0;
  int16_t end = 0;
};
static_assert(sizeof(VArc) == 4);

// Both corners belong to the rectangle. All results are 16-bit coordinates.
struct VRect {
  int16_t x1 = 0;
  int16_t y1 = 0;
  int16_t x2 = -1;
  int16_t y2 = -1;

  // The canonical empty rectangle (0, 0, -1, -1).
  constexpr VRect() = default;
  // (x, y, x + w - 1, y + h - 1).
  constexpr VRect(int x, int y, int w, int h)
      : x1(static_cast<int16_t>(x)),
        y1(static_cast<int16_t>(y)),
        x2(static_cast<int16_t>(x + w - 1)),
        y2(static_cast<int16_t>(y + h - 1)) {}
  constexpr VRect(VPoint p1, VPoint p2) : x1(p1.x), y1(p1.y), x2(p2.x), y2(p2.y) {}
  static constexpr VRect corners(int ax1, int ay1, int ax2, int ay2) {
    return VRect(VPoint(ax1, ay1), VPoint(ax2, ay2));
  }
  static constexpr VRect empty() { return VRect(); }

  constexpr VPoint topLeft() const { return VPoint(x1, y1); }
  constexpr VPoint bottomRight() const { return VPoint(x2, y2); }
  constexpr int width() const { return x2 - x1 + 1; }
  constexpr int height() const { return y2 - y1 + 1; }
  constexpr VSize size() const { return VSize(width(), height()); }
  constexpr bool isEmpty() const { return x2 < x1 || y2 < y1; }

  // (max x1, max y1, min x2, min y2) without any test: may be empty.
  VRect operator&(const VRect& r) const;
  VRect intersect(const VRect& r) const { return *this & r; }
  VRect& operator&=(const VRect& r) { return *this = *this & r; }
  bool intersects(const VRect& r) const;

  // An empty operand yields the other one; otherwise the bounding box.
  VRect operator|(const VRect& r) const;
  VRect unite(const VRect& r) const { return *this | r; }
  VRect& operator|=(const VRect& r) { return *this = *this | r; }

  // Grow (+) or shrink (-) by n on every side.
  VRect operator+(int n) const;
  VRect operator-(int n) const { return *this + (-n); }
  VRect& operator+=(int n) { return *this = *this + n; }
  VRect& operator-=(int n) { return *this = *this - n; }

  bool contains(VPoint p, bool strict = false) const;
  bool contains(const VRect& r, bool strict = false) const;
  void moveCenter(VPoint p);
  // 64-bit: a rectangle spanning the whole 16-bit range overflows 32 bits.
  int64_t area() const;

  constexpr bool operator==(const VRect&) const = default;

  // 21, 41, 70 or 138: half bits 1/2 (left/right), 4/8 (upper/lower) and one
  // quadrant bit 16 upper-left, 32 lower-left, 64 upper-right, 128 lower-right.
  int getRegionLocation(VPoint p) const;
  // The four bands of this rectangle around inner: top, left, right, bottom.
  // A band without area is empty. The result is ONE SHARED STATIC ARRAY,
  // overwritten by the next call (drawing thread only).
  const VRect* getDifferenceRects(const VRect& inner) const;
};
static_assert(sizeof(VRect) == 8);

// One 32-bit word: RGB565 in the low 16 bits on 16-bit memories, the grey or
// alpha byte in the low byte on 8-bit ones. Channels are handled as 8-bit
// values with zero low bits.
struct VColor {
  uint32_t value = 0;

  constexpr VColor() = default;
  constexpr VColor(uint32_t v) : value(v) {}
  constexpr operator uint32_t() const { return value; }

  static constexpr int red8(uint32_t v) { return static_cast<int>((v >> 8) & 0xF8); }
  static constexpr int green8(uint32_t v) { return static_cast<int>((v >> 3) & 0xFC); }
  static constexpr int blue8(uint32_t v) { return static_cast<int>((v << 3) & 0xF8); }
  static constexpr uint32_t pack565(int r, int g, int b) {
    return ((static_cast<uint32_t>(r) & 0xF8) << 8) | ((static_cast<uint32_t>(g) & 0xFC) << 3) |
           ((static_cast<uint32_t>(b) & 0xFF) >> 3);
  }

  // depth 16: out = {B8, G8, R8}; other depths: out[0] = the low byte.
  void loadRgbs(int out[], int depth) const;
  // depth 16: packs R = in[2], G = in[1], B = in[0]; else the low byte of in[0].
  void storeRgbs(const int in[], int depth);
};
static_assert(sizeof(VColor) == 4);

// The colour num/den of the way from `from` to `to`, per channel
// c = from + (num * (to - from) + den / 2) / den (signed, truncating).
// den 0 gives `from`.
uint32_t CalScaleColor(uint32_t from, uint32_t to, int num, int den, int depth);
// Per-step change over n steps in 16.16 fixed point: step[0] blue (or the
// low byte), and for depth 16 step[1] green, step[2] red. n 0 gives zero steps.
void CalColorStep(uint32_t from, uint32_t to, int n, int step[3], int depth);

// p relative to origin.
VPoint tranToDestCoord(VPoint origin, VPoint p);
// Bounding box of the two w x h rectangles placed at p1 and p2.
VRect jointPointsToRect(VPoint p1, VPoint p2, int w, int h);
// Bounding rectangle of n points; n = 0 gives (9999, 9999, -9999, -9999).
VRect CheckPolyPts(const VPoint* points, int n);
// Foot of the perpendicular from p on the line a-b; a == b gives a.
VPoint calProjection(VPoint a, VPoint b, VPoint p);
