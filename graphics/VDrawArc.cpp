// Arcs, pies and rings of the drawing object, with the angle helpers and the
// polygon builders that mask the part of a box outside an arc.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/base/VSystemInfo.h"
#include "core/base/VUtils.h"
#include "core/heap/VMemCtrl.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VPolygon.h"

namespace {

// pi as the angle helpers take it (the single-precision constant).
constexpr double kPi = 3.1415930;

// 0 .. 359 for any angle.
int normDeg(int64_t deg) { return static_cast<int>(((deg % 360) + 360) % 360); }

int clampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// The point at angle on the ellipse of width w and height h (both >= 1),
// relative to its centre, in double precision.
void angleToCoord(int angle, int w, int h, double out[2]) {
  const int g = normDeg(angle);
  out[0] = out[1] = 0;
  switch (g) {
    case 0: out[0] = w / 2.0; return;
    case 90: out[1] = h / 2.0; return;
    case 180: out[0] = -w / 2.0; return;
    case 270: out[1] = -h / 2.0; return;
    default: break;
  }
  const double c = VCos(g), s = VSin(g);
  const double ww = static_cast<double>(w) * w, hh = static_cast<double>(h) * h;
  const double r = std::sqrt(c * c / ww + s * s / hh);
  if (r == 0) return;
  out[0] = c / r / 2;
  out[1] = s / r / 2;
}

// The angle of the ellipse parameter of a point (x from the centre, y down).
int coordToAngle(double x, double y, int w) {
  double q = w > 0 ? 2 * x / w : 0;
  q = std::clamp(q, -1.0, 1.0);
  // trunc(x + 0.5) of a value that is never negative.
  const int a = static_cast<int>(std::lround(std::acos(q) * 180 / kPi));
  if (y > 0) return a;
  if (y < 0) return 360 - a;
  return x < 0 ? 180 : 0;
}

// The candidates of the builders, in this order.
enum Candidate { kEnd, kStart, kCentre, kBottomRight, kBottomLeft, kTopLeft, kTopRight };

// The part of the box outside the arc from the start clockwise to the end:
// from the end point clockwise along the box through every corner passed to
// the start point, then the centre. Sides run clockwise on the screen: right
// downwards, bottom leftwards, left upwards, top rightwards; the corner that
// ends side s is candidate kBottomRight + s.
int polygOutsideArc(int endSide, int startSide, const VPoint* c, VPoint* out) {
  int n = 0;
  out[n++] = c[kEnd];
  if (endSide == startSide) {
    const VPoint e = c[kEnd], s = c[kStart];
    const bool endFirst = endSide == 0 ? e.y < s.y : endSide == 1 ? e.x > s.x : endSide == 2 ? e.y > s.y : e.x < s.x;
    if (!endFirst)
      for (int i = 0; i < 4; ++i) out[n++] = c[kBottomRight + (endSide + i) % 4];
  } else {
    for (int side = endSide; side != startSide; side = (side + 1) % 4) out[n++] = c[kBottomRight + side];
  }
  out[n++] = c[kStart];
  out[n++] = c[kCentre];
  return n;
}

// fPtr_Polyg[4 x end side + start side]: 3 to 7 vertices into out.
using PolygBuilder = int (*)(const VPoint* candidates, VPoint* out);
int getPolygPoint00(const VPoint* c, VPoint* o) { return polygOutsideArc(0, 0, c, o); }
int getPolygPoint01(const VPoint* c, VPoint* o) { return polygOutsideArc(0, 1, c, o); }
int getPolygPoint02(const VPoint* c, VPoint* o) { return polygOutsideArc(0, 2, c, o); }
int getPolygPoint03(const VPoint* c, VPoint* o) { return polygOutsideArc(0, 3, c, o); }
int getPolygPoint10(const VPoint* c, VPoint* o) { return polygOutsideArc(1, 0, c, o); }
int getPolygPoint11(const VPoint* c, VPoint* o) { return polygOutsideArc(1, 1, c, o); }
int getPolygPoint12(const VPoint* c, VPoint* o) { return polygOutsideArc(1, 2, c, o); }
int getPolygPoint13(const VPoint* c, VPoint* o) { return polygOutsideArc(1, 3, c, o); }
int getPolygPoint20(const VPoint* c, VPoint* o) { return polygOutsideArc(2, 0, c, o); }
int getPolygPoint21(const VPoint* c, VPoint* o) { return polygOutsideArc(2, 1, c, o); }
int getPolygPoint22(const VPoint* c, VPoint* o) { return polygOutsideArc(2, 2, c, o); }
int getPolygPoint23(const VPoint* c, VPoint* o) { return polygOutsideArc(2, 3, c, o); }
int getPolygPoint30(const VPoint* c, VPoint* o) { return polygOutsideArc(3, 0, c, o); }
int getPolygPoint31(const VPoint* c, VPoint* o) { return polygOutsideArc(3, 1, c, o); }
int getPolygPoint32(const VPoint* c, VPoint* o) { return polygOutsideArc(3, 2, c, o); }
int getPolygPoint33(const VPoint* c, VPoint* o) { return polygOutsideArc(3, 3, c, o); }
constexpr PolygBuilder fPtr_Polyg[16] = {
    getPolygPoint00, getPolygPoint01, getPolygPoint02, getPolygPoint03, getPolygPoint10, getPolygPoint11,
    getPolygPoint12, getPolygPoint13, getPolygPoint20, getPolygPoint21, getPolygPoint22, getPolygPoint23,
    getPolygPoint30, getPolygPoint31, getPolygPoint32, getPolygPoint33,
};

// A heap block of n values, freed with the scope; null when refused.
template <class T>
class HeapArray {
 public:
  explicit HeapArray(size_t n) : bytes_(n * sizeof(T)), p_(static_cast<T*>(VMallocSysHeap(bytes_))) {}
  ~HeapArray() { VFreeSysHeap(p_, bytes_); }
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  T* get() const { return p_; }

 private:
  size_t bytes_;
  T* p_;
};

}  // namespace

void VDraw::CvtAngle2Coord(int angle, int w, int h, float out[2]) {
  double p[2] = {0, 0};
  if (w >= 1 && h >= 1) angleToCoord(angle, w, h, p);
  out[0] = static_cast<float>(p[0]);
  out[1] = static_cast<float>(p[1]);
}

int VDraw::CvtCoord2Angle(const float pt[2], int w, int) { return coordToAngle(pt[0], pt[1], w); }

int VDraw::calCrossPoint(int a, int b, int angle, VPoint& out) {
  const int phi = static_cast<int>(
      std::lround(VAtan(static_cast<float>(b), static_cast<float>(a)) * 180.0f / 3.1415930f));
  // Negative angles are taken modulo 360 like the others, so that they fall
  // on their own side.
  const int g = normDeg(angle);
  const int64_t s = VSin(g), c = VCos(g);
  // Neither is 0 on the sides that divide by it, but a box without width or
  // height puts every angle on one side.
  auto div = [](int64_t n, int64_t d) { return d == 0 ? 0 : n / d; };
  int side;
  int64_t x, y;
  if (g <= phi || g > 360 - phi) {
    side = 0;
    x = a;
    y = div(s * a + (c >> 1), c);
  } else if (g <= 180 - phi) {
    side = 1;
    x = div(c * b + (s >> 1), s);
    y = b;
  } else if (g <= 180 + phi) {
    side = 2;
    x = -int64_t{a};
    y = div(-s * a + (c >> 1), c);
  } else {
    side = 3;
    x = div(-c * b + (s >> 1), s);
    y = -int64_t{b};
  }
  out = VPoint(clampInt(x), clampInt(y));
  return side;
}

void VDraw::drawArcPie(const VRect& rect, int start, int end, bool pie) {
  const int style = pen.lineStyle();
  const bool thin = style == kPenSolid || style == kPenNull || pen.lineWidth() < 2;
  if (normDeg(int64_t{end} - start) != 0 && thin && pie)
    drawArcPie2(rect, start, end);
  else
    drawArcPie1(rect, start, end, pie, VSize(0, 0));
}

void VDraw::drawArcPie2(const VRect& rect, int start, int end) {
  if (rect.isEmpty()) return;
  const int pw = pen.lineWidth();
  const int W = std::max(rect.width() - pw, 1), H = std::max(rect.height() - pw, 1);
  double p0[2], p1[2];
  angleToCoord(start, W, H, p0);
  angleToCoord(end, W, H, p1);
  const int a0 = coordToAngle(p0[0], p0[1], W), a1 = coordToAngle(p1[0], p1[1], W);
  const int n = normDeg(int64_t{a1} - a0);
  const int count = n + 2;
  HeapArray<double> pts(static_cast<size_t>(count) * 2);
  HeapArray<VPoint> pix(static_cast<size_t>(count));
  if (!pts.get() || !pix.get()) return;
  // The arc walked one degree at a time in the ellipse's own coordinates,
  // then the centre.
  double* const f = pts.get();
  f[0] = p0[0];
  f[1] = p0[1];
  const double c1 = std::cos(kPi / 180), s1 = std::sin(kPi / 180);
  const double wh = static_cast<double>(W) / H, hw = static_cast<double>(H) / W;
  for (int i = 1; i <= n; ++i) {
    const double x = f[2 * i - 2], y = f[2 * i - 1];
    f[2 * i] = x * c1 - y * s1 * wh;
    f[2 * i + 1] = y * c1 + x * s1 * hw;
  }
  f[2 * (n + 1)] = 0;
  f[2 * (n + 1) + 1] = 0;
  // The outline starts at the topmost arc point above the centre, else at
  // the centre.
  int first = n + 1;
  for (int i = 0; i <= n; ++i)
    if (f[2 * i + 1] < 0 && (first == n + 1 || f[2 * i + 1] < f[2 * first + 1])) first = i;
  const int cx = (rect.x1 + rect.x2) / 2, cy = (rect.y1 + rect.y2) / 2;
  // trunc(v + 0.5), held to the half extent.
  auto pixel = [](double v, int half) {
    return static_cast<int>(std::clamp(v + 0.5, -static_cast<double>(half), static_cast<double>(half)));
  };
  for (int i = 0; i < count; ++i) {
    const int j = (first + i) % count;
    pix.get()[i] = VPoint(cx + pixel(f[2 * j], W / 2), cy + pixel(f[2 * j + 1], H / 2));
  }
  {
    VPolygon polygon;
    if (polygon.setPointArr(pix.get(), count)) fillPolygon(polygon, rect, 0);
  }
  drawPolyline(pix.get(), count, true);
}

void VDraw::drawArcPie1(const VRect& rect, int start, int end, bool pie, VSize inner) {
  const int W = rect.width();
  const int Hs = (rect.y2 - rect.y1 + 2) & ~1;
  if (!pMem || W < 1 || Hs < 2) return;
  // The scratch size comes from records: beyond 16 bits, or refused by the
  // heap, nothing is drawn and nothing of the caller's state changes.
  if (W + 4 > INT16_MAX || Hs + 4 > INT16_MAX || int64_t{W + 4} * (Hs + 4) > kMaxScratchPixels) return;
  VMemory scratch(W + 4, Hs + 4, system_info.bitsPerPixel);
  if (!scratch.data()) return;
  scratch.clrMemory();
  VMemory* const target = pMem;
  pMem = &scratch;
  drawEllipse(0, 0, W, Hs, VRect(), 0);
  // Centre and half extents of the ellipse just drawn (an even side draws
  // one pixel smaller), so that the mask, the inner ellipse and the radii
  // share its centre.
  const int a = (W - 1) / 2, b = (Hs - 1) / 2;
  VPoint e, s;
  const int endSide = calCrossPoint(a, b, end, e);
  const int startSide = calCrossPoint(a, b, start, s);
  const VPoint candidates[7] = {e, s, VPoint(0, 0), VPoint(a, b + 1), VPoint(-a, b + 1), VPoint(-a, -b), VPoint(a, -b)};
  VPoint mask[7];
  const int corners = fPtr_Polyg[4 * endSide + startSide](candidates, mask);
  for (int i = 0; i < corners; ++i) mask[i] += VPoint(a, b);
  const VBrush savedBrush = brush;
  brush = VBrush(kBrushSolid, 0, 0);
  const int iw = inner.width, ih = inner.height;
  drawEllipse(a - iw / 2, b - ih / 2, iw, ih, VRect(), 0);
  const int sweep = normDeg(int64_t{end} - start);
  if (sweep != 0) {
    VPolygon polygon;
    if (polygon.setPointArr(mask, corners)) fillPolygon(polygon, rect, 1);
  }
  if (pie && pen.lineStyle() != kPenNull) {
    const int64_t half = pen.lineWidth() / 2;
    const int64_t ao = a - half, bo = b - half, k = ao * bo;
    // 64 bits: the squares pass 32 bits once a box is about 200 pixels
    // from its centre to its edge.
    auto outer = [&](VPoint p) {
      const int64_t d = std::max<int64_t>(sqrt64(static_cast<uint64_t>(p.y * p.y * ao * ao + p.x * p.x * bo * bo)), 1);
      return VPoint(clampInt((k * p.x + d / 2) / d), clampInt((k * p.y + d / 2) / d));
    };
    auto innerPt = [&](VPoint p) {
      const int64_t wi = iw, hi = ih;
      const int64_t d = 2 *
                        std::max<int64_t>(sqrt64(static_cast<uint64_t>(p.y * p.y * wi * wi + p.x * p.x * hi * hi)), 1);
      return VPoint(clampInt((wi * hi * p.x + d / 2) / d), clampInt((wi * hi * p.y + d / 2) / d));
    };
    const VPoint c(a, b);
    const VPoint e1 = c + outer(e), s1 = c + outer(s);
    phase = 1;
    if (iw <= 0 || ih <= 0) {
      drawLine(e1.x, e1.y, c.x, c.y);
      drawLine(c.x, c.y, s1.x, s1.y);
    } else {
      const VPoint e2 = c + innerPt(e), s2 = c + innerPt(s);
      drawLine(e1.x, e1.y, e2.x, e2.y);
      drawLine(s2.x, s2.y, s1.x, s1.y);
    }
  }
  pMem = target;
  brush = savedBrush;
  const VRect clip = target->tranToRect() & rect;
  if (clip.isEmpty()) return;
  bitBlt(scratch, *target, VPoint(clip.x1 - rect.x1, clip.y1 - rect.y1), clip.topLeft(), W, Hs, kRopTransparent);
}
