// Drawing object state, pen stamps and the line routines.
#include "graphics/VDraw.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/base/VSystemInfo.h"
#include "graphics/VBitBlt.h"

VDraw drawObj;
VDraw::VPenTemplate VDraw::PenTemplate;

// From width 1 up an entry is 4 x (width + 1), so 8 for width 1 and 36 for width 8.
const int arrowLens[kPenMaxWidth + 1] = {1, 8, 12, 16, 20, 24, 28, 32, 36};

namespace {

// Stamp buffers sized for 4 bytes per pixel, so any screen depth up to 32 fits.
alignas(4) unsigned char penTemBuf2[(1 * 1 + 2 * 2) * 4];
alignas(4) unsigned char penTemBuf3[3 * 3 * 4];
alignas(4) unsigned char penTemBuf4[4 * 4 * 4];
alignas(4) unsigned char penTemBuf5[5 * 5 * 4];
alignas(4) unsigned char penTemBuf6[6 * 6 * 4];
alignas(4) unsigned char penTemBuf7[7 * 7 * 4];
alignas(4) unsigned char penTemBuf8[8 * 8 * 4];

// Widths 1 and 2 share penTemBuf2: width 1 takes its first 4 bytes, width 2 the 16 bytes after
// them.
unsigned char* const kStampBuffers[VDraw::VPenTemplate::kEntries] = {
    penTemBuf2, penTemBuf2 + 1 * 1 * 4, penTemBuf3, penTemBuf4, penTemBuf5, penTemBuf6, penTemBuf7, penTemBuf8,
};

// Round stamp shapes of widths 2..8: (x offset, count) per row from the top.
struct StampRun {
  uint8_t x;
  uint8_t n;
};
// Row w - 2 holds width w, and 2 x offset + count equals w in each used row, which keeps the shape
// centred. Narrower widths leave zero runs at the end, which updatePenPlateMem does not read.
constexpr StampRun kStampRuns[kPenMaxWidth - 1][kPenMaxWidth] = {
    {{0, 2}, {0, 2}},
    {{0, 3}, {0, 3}, {0, 3}},
    {{1, 2}, {0, 4}, {0, 4}, {1, 2}},
    {{1, 3}, {0, 5}, {0, 5}, {0, 5}, {1, 3}},
    {{2, 2}, {1, 4}, {0, 6}, {0, 6}, {1, 4}, {2, 2}},
    {{2, 3}, {1, 5}, {0, 7}, {0, 7}, {0, 7}, {1, 5}, {2, 3}},
    {{3, 2}, {1, 6}, {1, 6}, {0, 8}, {0, 8}, {1, 6}, {1, 6}, {3, 2}},
};

// Count of pixels from a to b inclusive, held to int (setMemPixel clips to
// the row anyway).
int spanCount(int64_t from, int64_t to) {
  const int64_t n = to - from + 1;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Bresenham walk: step(x, y, k, count, last) for every pixel, k counting
// along the driving axis.
template <class Step>
void walkLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Step&& step) {
  const int64_t dx = std::llabs(x2 - x1);
  const int64_t dy = std::llabs(y2 - y1);
  const int sx = x2 >= x1 ? 1 : -1;
  const int sy = y2 >= y1 ? 1 : -1;
  int64_t x = x1, y = y1;
  if (dx < dy) {
    int64_t err = 2 * dx - dy;
    for (int64_t k = 0;; ++k) {
      const bool last = y == y2;
      step(x, y, k, dy + 1, last);
      if (err >= 0) {
        x += sx;
        err += 2 * (dx - dy);
      } else {
        err += 2 * dx;
      }
      if (last) break;
      y += sy;
    }
  } else {
    // From (0, 0) to (5, 2) err starts at -1 and the pixels are (0,0), (1,0), (2,1), (3,1), (4,2),
    // (5,2). The end is tested after the step, so both end pixels are visited and a single point,
    // which also comes here, gets one step.
    int64_t err = 2 * dy - dx;
    for (int64_t k = 0;; ++k) {
      const bool last = x == x2;
      step(x, y, k, dx + 1, last);
      if (err >= 0) {
        y += sy;
        err += 2 * (dy - dx);
      } else {
        err += 2 * dy;
      }
      if (last) break;
      x += sx;
    }
  }
}

}  // namespace

void VDraw::initPenTemplate() {
  int depth = system_info.bitsPerPixel;
  if (depth < 1 || depth > 32) depth = 0;  // no stamp can be drawn at such a depth
  for (int i = 0; i < VPenTemplate::kEntries; ++i) {
    VMemory& m = PenTemplate.mem[i];
    m.setMemPtr(kStampBuffers[i]);
    m.setMemParam(i + 1, i + 1, depth);
    m.clrMemory();
    // The cached colour must go with the pixels: if it survived the clearing, updatePenPlateMem
    // would take the empty stamp as already drawn in that colour.
    PenTemplate.color[i] = 0;
  }
}

VDraw::VDraw() = default;

void VDraw::lineTo(int x, int y) {
  drawLine(curPoint.x, curPoint.y, x, y);
  curPoint = VPoint(x, y);
}

const uint32_t* VDraw::getBrushPatCell() const {
  if (brush.style < kBrushPatternFirst || brush.style > kBrushPatternLast) return nullptr;
  return pat_tbl[brush.style & 31];
}

// The stamps are static, so another drawing object may have recoloured the one of this width; the
// line routines therefore call this before they stamp. The pointer is set ahead of the colour test
// so that an unchanged stamp is still selected. Redrawing touches only the runs, and the corners
// keep the 0 from initPenTemplate.
void VDraw::updatePenPlateMem() {
  const int w = pen.lineWidth();
  if (w < 2) return;
  VMemory& stamp = PenTemplate.mem[w - 1];
  pPenPlate = &stamp;
  if (PenTemplate.color[w - 1] == pen.color.value) return;
  PenTemplate.color[w - 1] = pen.color.value;
  for (int row = 0; row < w; ++row) {
    const StampRun& r = kStampRuns[w - 2][row];
    stamp.setMemPixel(r.x, row, pen.color.value, r.n);
  }
}

void VDraw::plot(int64_t x, int64_t y) {
  if (!pMem || x < 0 || y < 0 || x >= pMem->width() || y >= pMem->height()) return;
  pMem->setMemPixel(static_cast<int>(x), static_cast<int>(y), pen.color.value);
}

void VDraw::blitStamp(int64_t x, int64_t y) {
  if (!pMem || !pPenPlate) return;
  const int w = pPenPlate->width();
  // A stamp wholly outside is skipped before its point is narrowed to 16 bits.
  if (x + w <= 0 || y + w <= 0 || x >= pMem->width() || y >= pMem->height()) return;
  // The transparent operation leaves out the stamp's zero corners, so overlapping stamps merge
  // into a stroke with rounded ends. A stamp partly outside the target still reaches this call.
  bitBlt(*pPenPlate, *pMem, VPoint(0, 0), VPoint(static_cast<int>(x), static_cast<int>(y)), w, w, kRopTransparent);
}

// One mask step covers w pixels, so dashes grow with the pen. At a unit start the phase already
// moves to the next unit; the pixels between are stamped only if both this unit and the next are
// set. With w = 4, phase 1, and bits 1 and 2 set but 3 clear, stamps fall at k = 0 to 4 and none
// at 5 to 7. The width divides k, so it must not be 0.
void VDraw::broadDashStep(int64_t k, int64_t count, uint32_t mask, bool& on, int64_t x, int64_t y) {
  const int w = pen.lineWidth();
  const bool last = k == count - 1;
  if (k % w == 0) {
    on = dashBit(mask);
    if (!last) ++phase;
    if (on) blitStamp(x, y);
  } else if (on && dashBit(mask)) {
    blitStamp(x, y);
  }
}

void VDraw::drawLine(int x1, int y1, int x2, int y2) {
  const int style = pen.lineStyle();
  if (style == kPenNull) return;
  // A single point matches this test first and is drawn as a vertical line one pixel high.
  if (x1 == x2) {
    drawVerticalLine(x1, y1, y2);
  } else if (y1 == y2) {
    drawHorizontalLine(x1, x2, y1);
  } else if (style == kPenSolid) {
    if (pen.lineWidth() < 2)
      drawThinSolidLine(x1, y1, x2, y2);
    else
      drawBroadSolidLine(x1, y1, x2, y2);
  } else {
    if (pen.lineWidth() < 2)
      drawThinDashLine(x1, y1, x2, y2);
    else
      drawBroadDashLine(x1, y1, x2, y2);
  }
}

void VDraw::drawHorizontalLine(int x1, int x2, int y) {
  const int style = pen.lineStyle();
  if (!pMem || style == kPenNull) return;
  const int w = pen.lineWidth();
  const int half = w / 2;
  // Sorting the ends makes dashes run from left to right whichever way the caller gave them.
  const int64_t xs = std::min(x1, x2), xe = std::max(x1, x2);
  if (style == kPenSolid) {
    if (xe >= 0) {
      const int64_t from = std::max<int64_t>(xs, 0);
      // Gives w rows, the extra one of an even width above y: -1 to 1 for w = 3, -2 to 1 for w =
      // 4.
      for (int j = -(w / 2); j <= w / 2 + w % 2 - 1; ++j) {
        const int64_t row = static_cast<int64_t>(y) + j;
        if (row < 0 || row >= pMem->height() || from >= pMem->width()) continue;
        pMem->setMemPixel(static_cast<int>(from), static_cast<int>(row), pen.color.value, spanCount(from, xe));
      }
    }
    // Round caps centred on the ends: with w = 5 and xs = 10 the left stamp covers columns 8 to
    // 12, two beyond the bar.
    if (w >= 3) {
      updatePenPlateMem();
      blitStamp(xs - half, static_cast<int64_t>(y) - half);
      blitStamp(xe - half, static_cast<int64_t>(y) - half);
    }
    return;
  }
  const uint32_t mask = getPenStyleMask();
  if (w < 2) {
    for (int64_t x = xs; x <= xe; ++x) {
      // Columns outside the target still use up a dash step, so clipping does not shift the
      // pattern.
      if (dashBit(mask)) plot(x, y);
      if (x != xe) ++phase;
    }
    return;
  }
  updatePenPlateMem();
  bool on = false;
  for (int64_t x = xs; x <= xe; ++x)
    broadDashStep(x - xs, xe - xs + 1, mask, on, x - half, static_cast<int64_t>(y) - half);
}

void VDraw::drawVerticalLine(int x, int y1, int y2) {
  const int style = pen.lineStyle();
  if (!pMem || style == kPenNull) return;
  const int w = pen.lineWidth();
  const int half = w / 2;
  const int64_t ys = std::min(y1, y2), ye = std::max(y1, y2);
  if (style == kPenSolid) {
    const int64_t c0 = static_cast<int64_t>(x) - w / 2;
    const int64_t c1 = c0 + w - 1;
    if (w > 0 && c1 >= 0 && c0 < pMem->width()) {
      const int64_t from = std::max<int64_t>(c0, 0);
      // Rows are clipped before the loop, so a line far longer than the target costs only its
      // visible rows.
      const int64_t top = std::max<int64_t>(ys, 0);
      const int64_t bottom = std::min<int64_t>(ye, pMem->height() - 1);
      for (int64_t row = top; row <= bottom; ++row)
        pMem->setMemPixel(static_cast<int>(from), static_cast<int>(row), pen.color.value, spanCount(from, c1));
    }
    if (w >= 3) {
      updatePenPlateMem();
      blitStamp(static_cast<int64_t>(x) - half, ys - half);
      blitStamp(static_cast<int64_t>(x) - half, ye - half);
    }
    return;
  }
  const uint32_t mask = getPenStyleMask();
  if (w < 2) {
    for (int64_t y = ys; y <= ye; ++y) {
      if (dashBit(mask)) plot(x, y);
      if (y != ye) ++phase;
    }
    return;
  }
  updatePenPlateMem();
  bool on = false;
  for (int64_t y = ys; y <= ye; ++y)
    broadDashStep(y - ys, ye - ys + 1, mask, on, static_cast<int64_t>(x) - half, y - half);
}

void VDraw::drawThinSolidLine(int x1, int y1, int x2, int y2) {
  walkLine(x1, y1, x2, y2, [this](int64_t x, int64_t y, int64_t, int64_t, bool) { plot(x, y); });
}

void VDraw::drawThinDashLine(int x1, int y1, int x2, int y2) {
  const uint32_t mask = getPenStyleMask();
  walkLine(x1, y1, x2, y2, [this, mask](int64_t x, int64_t y, int64_t, int64_t, bool last) {
    if (dashBit(mask)) plot(x, y);
    // The last pixel does not advance the phase, because lineTo starts the next segment on that
    // same pixel and it should meet the same mask bit.
    if (!last) ++phase;
  });
}

void VDraw::drawBroadSolidLine(int x1, int y1, int x2, int y2) {
  updatePenPlateMem();
  const int64_t half = pen.lineWidth() / 2;
  // blitStamp takes a top-left corner, so both ends move by half the width to centre the stroke on
  // the line.
  walkLine(x1 - half, y1 - half, x2 - half, y2 - half,
           [this](int64_t x, int64_t y, int64_t, int64_t, bool) { blitStamp(x, y); });
}

void VDraw::drawBroadDashLine(int x1, int y1, int x2, int y2) {
  updatePenPlateMem();
  const int64_t half = pen.lineWidth() / 2;
  const uint32_t mask = getPenStyleMask();
  // Lives outside the walk because pixels between unit starts depend on it; step 0 is a unit start
  // and sets it.
  bool on = false;
  walkLine(x1 - half, y1 - half, x2 - half, y2 - half,
           [&](int64_t x, int64_t y, int64_t k, int64_t count, bool) { broadDashStep(k, count, mask, on, x, y); });
}

void VDraw::drawPolyline(const VPoint* points, int n, bool closed) {
  if (!points || n <= 0 || pen.lineStyle() == kPenNull) return;
  // Reset once for the whole outline, so dashes run on through the corners. A single open point
  // only becomes the current point; closed, it is drawn.
  phase = 1;
  moveTo(points[0].x, points[0].y);
  for (int i = 1; i < n; ++i) lineTo(points[i].x, points[i].y);
  if (closed) lineTo(points[0].x, points[0].y);
}

void VDraw::drawCrossLine(VPoint p, int r) {
  drawLine(p.x, p.y - r, p.x, p.y + r);
  drawLine(p.x - r, p.y, p.x + r, p.y);
}

void VDraw::drawGrids(const VRect& rect, int rows, int cols) {
  phase = 1;
  const int64_t x1 = rect.x1, y1 = rect.y1, x2 = rect.x2, y2 = rect.y2;
  for (int i = 0; i < rows; ++i) {
    // Equals y1 + i x (y2 - y1 + 1) / rows: for 0 to 99 and 4 rows the lines are at 0, 25, 50 and
    // 75.
    const int y = static_cast<int>(y1 + (i * (y2 - y1) + i) / rows);
    drawLine(rect.x1, y, rect.x2, y);
  }
  // The closing line is drawn apart because the formula would put it at y2 + 1, 100 in that
  // example.
  if (rows > 0) drawLine(rect.x1, rect.y2, rect.x2, rect.y2);
  for (int i = 0; i < cols; ++i) {
    const int x = static_cast<int>(x1 + (i * (x2 - x1) + i) / cols);
    drawLine(x, rect.y1, x, rect.y2);
  }
  if (cols > 0) drawLine(rect.x2, rect.y1, rect.x2, rect.y2);
}

void VDraw::drawDot(int x, int y) {
  if (pen.lineWidth() < 2) return;
  updatePenPlateMem();
  // Unlike the line routines, this does not subtract half the width, so the dot is not centred on
  // (x, y).
  blitStamp(x, y);
}
