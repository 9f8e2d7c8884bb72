// Extended drawing of the drawing object: ellipses and circles, rounded
// rectangles and the ticks of curved scales. Arcs and pies are in
// VDrawArc.cpp.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "core/base/VSystemInfo.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"

namespace {

// Semi-axis a at most this keeps every decision of the walk inside 64 bits.
constexpr int kMaxSemiAxisA = 65535;

int clampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

void VDraw::scanEllipse(int* table, int a, int b) {
  if (!table || a < 1 || b < 1) return;
  const int64_t aa = int64_t{a} * a, bb = int64_t{b} * b;
  int64_t x = 0, y = b;
  table[b] = 0;
  // Region 1, flat: x steps every time, y now and then; a row entered gets
  // the x it starts at. a^2 / 4 truncated is the floor, which keeps the sign
  // of every decision.
  int64_t d = bb - aa * b + aa / 4;
  while (bb * (x + 1) < aa * (2 * y - 1) / 2) {
    if (d < 0) {
      d += bb * (2 * x + 3);
    } else {
      d += bb * (2 * x + 3) + aa * (2 - 2 * y);
      --y;
      table[y] = static_cast<int>(x + 1);
    }
    ++x;
  }
  const int64_t flatEnd = y;
  // Region 2, steep: one pixel a row. The decision is kept four times over
  // in integers (b^2 (x + 1/2)^2 has quarters), so a value between -1 and 0
  // still counts as negative.
  int64_t d4 = bb * (2 * x + 1) * (2 * x + 1) + 4 * aa * (y - 1) * (y - 1) - 4 * aa * bb;
  for (; y > 0; --y) {
    if (d4 < 0) {
      d4 += 4 * (2 * bb * (x + 1) + aa * (3 - 2 * y));
      ++x;
    } else {
      d4 += 4 * aa * (3 - 2 * y);
    }
    table[y - 1] = static_cast<int>(x);
  }
  // The centre row ends at a even where the walk stopped short of it (flat
  // ellipses whose walk reaches row 0 or 1 before x reaches a).
  table[0] = a;
  // The flat part starts where region 1 ended, unless that row holds a
  // single pixel (the next row starts at the same column): it is then
  // drawn as a steep row.
  int64_t top = flatEnd;
  if (top > 0 && table[top - 1] == table[top]) ++top;
  table[b + 1] = static_cast<int>(top);
}

void VDraw::scanCircle(int* table, int r) {
  if (!table || r < 0) return;
  for (int k = 0; k <= r; ++k) table[k] = INT_MAX;
  // One octant walked; each point and its mirror lower the start column of
  // their rows.
  auto mark = [table](int64_t row, int64_t col) {
    if (col < table[row]) table[row] = static_cast<int>(col);
  };
  int64_t x = 0, y = r, d = 1 - int64_t{r};
  while (x <= y) {
    mark(y, x);
    mark(x, y);
    if (d < 0) {
      d += 2 * x + 3;
    } else {
      d += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
}

void VDraw::penRun(int64_t x, int64_t y, int64_t n) {
  if (!pMem || y < 0 || y >= pMem->height()) return;
  if (x < 0) {
    n += x;
    x = 0;
  }
  if (n < 1 || x >= pMem->width()) return;
  n = std::min<int64_t>(n, pMem->width() - x);
  pMem->setMemPixel(static_cast<int>(x), static_cast<int>(y), pen.color.value, static_cast<int>(n));
}

void VDraw::circlePoints(int x, int k, int cx, int cy, int n) {
  const int64_t right = int64_t{cx} + x, left = int64_t{cx} - x - n + 1;
  for (const int64_t row : {int64_t{cy} + k, int64_t{cy} - k}) {
    penRun(right, row, n);
    penRun(left, row, n);
  }
}

void VDraw::circlePointsBroadPen(int x, int k, int cx, int cy) {
  updatePenPlateMem();
  blitStamp(int64_t{cx} + x, int64_t{cy} + k);
  blitStamp(int64_t{cx} + x, int64_t{cy} - k);
  blitStamp(int64_t{cx} - x, int64_t{cy} + k);
  blitStamp(int64_t{cx} - x, int64_t{cy} - k);
}

void VDraw::ellipseOutline(const int* table, int b, int top, int ox, int oy) {
  const int style = pen.lineStyle();
  const int p = pen.lineWidth();
  if (style == kPenSolid) {
    if (p < 2) {
      for (int k = 0; k < top; ++k) circlePoints(table[k], k, ox, oy, 1);
      for (int k = top; k <= b; ++k) circlePoints(table[k], k, ox, oy, table[k - 1] - table[k]);
    } else {
      for (int k = 0; k < top; ++k) circlePointsBroadPen(table[k], k, ox, oy);
      for (int k = top; k <= b; ++k)
        for (int x = table[k]; x < table[k - 1]; ++x) circlePointsBroadPen(x, k, ox, oy);
    }
    return;
  }
  // Dashed: each quadrant walks its outline from the horizontal axis to the
  // vertical one (steep rows, then each flat row from its outer end), with a
  // counter of its own, so that the pattern runs clockwise round the
  // ellipse: lower right 0 up, lower left 2q - 1 down, upper left 2q up,
  // upper right 4q - 1 down (q steps a quadrant). Wide pens count units of
  // p steps instead and follow the unit rule of wide dashed lines.
  int64_t q = top;
  for (int k = top; k <= b; ++k) q += table[k - 1] - table[k];
  const uint32_t mask = getPenStyleMask();
  auto bit = [mask](int64_t c) { return ((mask >> (((c % kDashSteps) + kDashSteps) % kDashSteps)) & 1u) != 0; };
  const int64_t sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
  const int64_t dir[4] = {1, -1, 1, -1};
  const bool wide = p >= 2;
  int64_t counter[4];
  if (wide) {
    updatePenPlateMem();
    counter[0] = 0;
    counter[1] = counter[2] = 2 * q / p;
    counter[3] = 4 * q / p;
  } else {
    counter[0] = 0;
    counter[1] = 2 * q - 1;
    counter[2] = 2 * q;
    counter[3] = 4 * q - 1;
  }
  bool on[4] = {false, false, false, false};
  int64_t s = 0;
  auto step = [&](int64_t x, int64_t k) {
    for (int i = 0; i < 4; ++i) {
      const int64_t px = ox + sx[i] * x, py = oy + sy[i] * k;
      if (!wide) {
        if (bit(counter[i])) plot(px, py);
        counter[i] += dir[i];
        continue;
      }
      if (s % p == 0) {
        on[i] = bit(counter[i]);
        if (s != q - 1) counter[i] += dir[i];
        if (on[i]) blitStamp(px, py);
      } else if (on[i] && bit(counter[i])) {
        blitStamp(px, py);
      }
    }
    ++s;
  };
  for (int k = 0; k < top; ++k) step(table[k], k);
  for (int k = top; k <= b; ++k)
    for (int x = table[k - 1] - 1; x >= table[k]; --x) step(x, k);
}

void VDraw::drawEllipse(int x, int y, int w, int h, const VRect& ref, int shape) {
  if (!pMem || w < 3 || h < 3) return;
  const int A = pen.lineWidth() / 2;
  const int e = pen.isNone() ? 1 : 0;
  const int a = (w - 1) / 2 + e - A;
  const int b = (h - 1) / 2 + e - A;
  // The row table holds b + 2 entries; taller ellipses (from shape records
  // and macro requests) are refused rather than overrun it.
  if (a < 1 || b < 1 || b > kEllipseRows - 2 || a > kMaxSemiAxisA) return;
  int table[kEllipseRows];
  scanEllipse(table, a, b);
  const int top = std::max(table[b + 1], 1);
  const int64_t cx = int64_t{x} + (w - 1) / 2, cy = int64_t{y} + (h - 1) / 2;
  if (brush.style != kBrushHollow) {
    const VRect box = ref.isEmpty() ? VRect(x, y, w, h) : ref;
    for (int l = 0; l < b; ++l) {
      const int from = clampInt(cx - table[l] + 1), n = 2 * table[l] - 1;
      fillinLine(from, clampInt(cy + l), n, box, shape);
      if (l != 0) fillinLine(from, clampInt(cy - l), n, box, shape);
    }
  }
  if (pen.lineStyle() == kPenNull) return;
  ellipseOutline(table, b, top, clampInt(cx - A), clampInt(cy - A));
}

void VDraw::drawCircle(int x, int y, int d, const VRect& ref, int shape) { drawEllipse(x, y, d, d, ref, shape); }

void VDraw::drawTinyCircle(int x, int y, int d) {
  if (d == 1) {
    plot(x, y);
  } else if (d == 2) {
    penRun(x, y, 2);
    penRun(x, int64_t{y} + 1, 2);
  } else {
    drawEllipse(x, y, d, d, VRect(), 0);
  }
}

void VDraw::drawRoundRect(const VRect& rect, int r) {
  const int W = rect.width(), H = rect.height();
  if (!pMem || W < 1 || H < 1) return;
  // The scratch size comes from records: beyond 16 bits, or refused by the
  // heap, nothing is drawn and nothing of the caller's state changes.
  if (W > INT16_MAX || H + 4 > INT16_MAX || int64_t{W} * (H + 4) > kMaxScratchPixels) return;
  VMemory scratch(W, H + 4, system_info.bitsPerPixel);
  if (!scratch.data()) return;
  scratch.clrMemory();
  VMemory* const target = pMem;
  const VBrush savedBrush = brush;
  pMem = &scratch;
  const int p = pen.lineWidth(), half = p / 2;
  const VRect ref = VRect::corners(0, 0, W - 1, H - 1);
  const int64_t d = 2 * int64_t{r} + 1;
  const int64_t farX = W - 1 - 2 * int64_t{r}, farY = H - 1 - 2 * int64_t{r};
  if (d >= 3 && d <= INT_MAX) {
    const int di = static_cast<int>(d), fx = clampInt(farX), fy = clampInt(farY);
    drawEllipse(0, 0, di, di, ref, 1);
    drawEllipse(0, fy, di, di, ref, 1);
    drawEllipse(fx, fy, di, di, ref, 1);
    drawEllipse(fx, 0, di, di, ref, 1);
  }
  if (brush.style == kBrushHollow) brush = VBrush(kBrushSolid, 0, 0);
  // Bands, from the top; rows outside the scratch paint nothing.
  auto band = [&](int64_t first, int64_t last, int64_t x, int64_t n) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, scratch.height() - 1);
    for (int64_t row = first; row <= last; ++row) fillinLine(clampInt(x), static_cast<int>(row), clampInt(n), ref, 1);
  };
  band(half, int64_t{r} - 1, r, W - 2 * int64_t{r});
  band(r, H - 1 - int64_t{r}, half, W - p);
  band(H - int64_t{r}, H - 1 - half, r, W - 2 * int64_t{r});
  if (pen.lineStyle() != kPenNull) {
    phase = 1;
    const int ri = clampInt(r), rEnd = clampInt(W - 1 - int64_t{r}), bEnd = clampInt(H - 1 - int64_t{r});
    drawHorizontalLine(ri, rEnd, half);
    drawVerticalLine(W - 1 - half, ri, bEnd);
    drawHorizontalLine(ri, rEnd, H - 1 - half);
    drawVerticalLine(half, ri, bEnd);
  }
  pMem = target;
  // The caller's brush comes back (a hollow one was turned into an eraser).
  brush = savedBrush;
  bitBlt(scratch, *target, VPoint(0, 0), rect.topLeft(), W, H, kRopTransparent);
}

void VDraw::drawCurveScale(const VRect& rect, VArc arc, int majors, int majorLength, int majorWidth, int minors,
                           int minorLength, int minorWidth, bool withArc) {
  const int64_t cx = (int64_t{rect.x1} + rect.x2) / 2, cy = (int64_t{rect.y1} + rect.y2) / 2;
  const int64_t rx = (int64_t{rect.x2} - rect.x1 + 1) / 2, ry = (int64_t{rect.y2} - rect.y1 + 1) / 2;
  int sweep = arc.end - arc.start;
  if (sweep == 0 || sweep == 360)
    sweep = 360;
  else
    sweep = (sweep + 3600) % 360;
  if (withArc) {
    brush.style = kBrushHollow;
    drawArcPie(rect, arc.start, arc.end, false);
  }
  if (majors < 1 || minors < 0) return;
  const int64_t intervals = sweep < 360 ? majors - 1 : majors;
  const int64_t ticks = intervals * minors + majors;
  // Counts come from records: a scale of more ticks than this is refused.
  constexpr int64_t kMaxTicks = 65536;
  if (ticks > kMaxTicks) return;
  const int64_t steps = intervals * (int64_t{minors} + 1);
  const double stepDeg = steps > 0 ? static_cast<double>(sweep) / static_cast<double>(steps) : 0.0;
  const bool none = pen.isNone();
  for (int64_t i = 0; i < ticks; ++i) {
    const bool major = i % (int64_t{minors} + 1) == 0;
    const int64_t len = major ? majorLength : minorLength;
    const double t = (arc.start + static_cast<double>(i) * stepDeg) * std::numbers::pi / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    const double irx = static_cast<double>(rx - len), iry = static_cast<double>(ry - len);
    auto at = [](double v) { return static_cast<int>(std::clamp(v + 0.5, double{INT_MIN}, double{INT_MAX})); };
    pen.width = static_cast<uint16_t>(none ? 0 : (major ? majorWidth : minorWidth));
    drawLine(at(static_cast<double>(cx) + irx * c), at(static_cast<double>(cy) + iry * s),
             at(static_cast<double>(cx) + static_cast<double>(rx) * c),
             at(static_cast<double>(cy) + static_cast<double>(ry) * s));
  }
}
