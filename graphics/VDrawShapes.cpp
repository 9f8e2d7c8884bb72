// Brush fills, rectangles, polygons and the composed shapes of the drawing
// object.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/base/VUtils.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "graphics/VDraw.h"
#include "graphics/VPixelRow.h"
#include "graphics/VPolygon.h"

namespace {

// Turns shapes into horizontal brush spans and pen lines. Fills meet in fillinLine, which clips a
// span and sends it by brush style to pixel memory, to fillinGradient or to copyToFrmbuf; solid
// rectangles write their rows directly instead. Outlines run through the line and polyline calls
// with the current pen, after the fill so that they lie on top. Pen and brush are shared state
// which the composed shapes change before calling the simpler ones: draw3DRect and drawArrows put
// back what they change, drawFrame and drawForbidSign leave their settings in place.
struct ArrowAngles {
  int cos[3];
  int sin[3];
};

// Entry 0 is a zero angle (kind 0 collapses onto its tip); filled on first use.
const ArrowAngles& arrowAngles() {
  static const ArrowAngles a = {{0, VCos(30), VCos(30)}, {0, VSin(30), VSin(30)}};
  return a;
}

int clampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

// Square root rounded down. Values within 32 bits go to VSqrt, larger ones to a binary search.
uint32_t VDraw::sqrt64(uint64_t v) {
  if (v <= UINT32_MAX) return VSqrt(static_cast<uint32_t>(v));
  uint64_t lo = 65535, hi = 4294967295u;
  // lo * lo <= v holds throughout. mid is rounded up, so lo = mid always makes progress, and mid
  // is at most 2^32 - 1, so its square fits 64 bits.
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo + 1) / 2;
    if (mid * mid <= v)
      lo = mid;
    else
      hi = mid - 1;
  }
  return static_cast<uint32_t>(lo);
}

// Bit 0 is the leftmost pixel; set bits take colour 2, clear bits colour 1. A negative x drops the
// whole run, so callers clip the left side first. n should not exceed 32, as the word has no more
// bits.
void VDraw::copyToFrmbuf(int x, int y, uint32_t bits, int n) {
  if (!pMem || x < 0 || y < 0 || x >= pMem->width() || y >= pMem->height()) return;
  const int count = std::min(n, pMem->width() - x);
  for (int i = 0; i < count; ++i, bits >>= 1)
    pMem->setMemPixel(x + i, y, (bits & 1u) ? brush.color2.value : brush.color1.value);
}

// Same bit order as the base method, but a pixel whose colour is zero in its low 8 or 16 bits, by
// target depth, keeps what the target already shows. Solid spans do not pass through here, so they
// paint zero as well.
void VTransparentDraw::copyToFrmbuf(int x, int y, uint32_t bits, int n) {
  if (!pMem || x < 0 || y < 0 || x >= pMem->width() || y >= pMem->height()) return;
  const int count = std::min(n, pMem->width() - x);
  const uint32_t keyMask = pMem->depth() == 8 ? 0xFFu : 0xFFFFu;
  for (int i = 0; i < count; ++i, bits >>= 1) {
    const uint32_t c = (bits & 1u) ? brush.color2.value : brush.color1.value;
    if ((c & keyMask) != 0) pMem->setMemPixel(x + i, y, c);
  }
}

// The left side is clipped for every style: x = -3 with n = 10 becomes 7 pixels from column 0. ref
// and shape matter to gradients only.
void VDraw::fillinLine(int x, int y, int n, const VRect& ref, int shape) {
  if (!pMem) return;
  int64_t start = x, count = n;
  if (start < 0) {
    count += start;
    start = 0;
  }
  if (count < 1 || y < 0) return;
  const BrushStyle style = brush.style;
  if (style >= kBrushGradientFirst && style <= kBrushGradientLast) {
    // Handed on before the right-hand clip, because fillinGradient cuts the span at the target's
    // edge itself.
    fillinGradient(static_cast<int>(start), y, clampInt(count), ref, shape);
    return;
  }
  if (y >= pMem->height() || start >= pMem->width()) return;
  // Pixels past the row are not drawn; the span is cut there first.
  count = std::min<int64_t>(count, pMem->width() - start);
  if (style == kBrushSolid) {
    pMem->setMemPixel(static_cast<int>(start), y, brush.color1.value, static_cast<int>(count));
    return;
  }
  const uint32_t* pat = getBrushPatCell();
  if (!pat) return;  // hollow, and styles without a pattern
  uint32_t word = pat[y % 8];
  const unsigned r = static_cast<unsigned>(start % 32);
  // Patterns are anchored to the target's columns, not to the span, so neighbouring spans join
  // without a seam. A span starting at column 37 has r = 5, which brings pattern bit 5 down to bit
  // 0. r = 0 is left out because a shift by 32 is undefined.
  if (r) word = (word >> r) | (word << (32 - r));
  int px = static_cast<int>(start);
  int left = static_cast<int>(count);
  // 32 columns are one full turn of the word, so it needs no new rotation between chunks.
  for (; left >= 32; left -= 32, px += 32) copyToFrmbuf(px, y, word, 32);
  if (left > 0) copyToFrmbuf(px, y, word, left);
}

void VDraw::fillRect(int x, int y, int w, int h, const VRect& frame) {
  if (brush.style == kBrushHollow || !pMem) return;
  const VRect ref = frame.isEmpty() ? VRect(x, y, w, h) : frame;
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + h - 1, pMem->height() - 1);
  if (brush.style == kBrushSolid) {
    // fillinLine's clipping once for all rows, then the rows themselves.
    if (top > bottom) return;
    int64_t start = x, count = w;
    if (start < 0) {
      count += start;
      start = 0;
    }
    if (count < 1 || start >= pMem->width()) return;
    count = std::min<int64_t>(count, pMem->width() - start);
    const int depth = pMem->depth();
    unsigned char* p = pMem->getCurBufPtr(static_cast<int>(start), static_cast<int>(top));
    if (p == nullptr || (depth != 8 && depth != 16)) return;
    const uint32_t colour = brush.color1.value;
    size_t n = static_cast<size_t>(count);
    int64_t last = bottom;
    // Rows that follow each other without a gap are one span.
    if (n * static_cast<size_t>(pMem->pixelBytes()) == static_cast<size_t>(pMem->rowBytes())) {
      // n counts pixels, not bytes: 20 full rows of 100 pixels become one run of 2000, and last =
      // top lets the loop below run once.
      n *= static_cast<size_t>(bottom - top + 1);
      last = top;
    }
    for (int64_t row = top; row <= last; ++row, p += pMem->rowBytes()) {
      if (depth == 8)
        std::memset(p, static_cast<int>(colour & 0xFF), n);
      else
        pixrow::fill16(p, static_cast<uint16_t>(colour), n);
    }
    return;
  }
  for (int64_t row = top; row <= bottom; ++row) fillinLine(x, static_cast<int>(row), w, ref, 1);
}

// The interior is filled even when the pen draws nothing; a hollow brush leaves only the outline.
void VDraw::drawRect(int x, int y, int w, int h) {
  const int p = pen.lineWidth();
  const int half = p / 2;
  if (brush.style != kBrushHollow && pMem) {
    const VRect interior(x + half, y + half, w - p, h - p);
    const int64_t top = std::max<int64_t>(static_cast<int64_t>(y) + half, 0);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + half + (h - p) - 1, pMem->height() - 1);
    for (int64_t row = top; row <= bottom; ++row) fillinLine(x + half, static_cast<int>(row), w - p, interior, 1);
  }
  if (w <= 0 || h <= 0 || pen.lineStyle() == kPenNull) return;
  phase = 1;
  // An even pen moves the right and bottom lines out by one. With w = 10, a pen of 3 puts the
  // vertical sides at x + 1 and x + 8, a pen of 2 at x + 1 and x + 9.
  const int e = p % 2 == 0 ? 1 : 0;
  const int x0 = x + half, y0 = y + half;
  const int x1 = x + w - 1 - half + e, y1 = y + h - 1 - half + e;
  moveTo(x0, y1);
  lineTo(x0, y0);
  lineTo(x1, y0);
  lineTo(x1, y1);
  lineTo(x0, y1);
}

// Scanline fill: each row updates the active edges, paints between them in pairs, then advances
// their x. The order matters, as the spans read the x values of the current row.
void VDraw::fillPolygon(VPolygon& polygon, const VRect& ref, int shape) {
  if (brush.style == kBrushHollow || !polygon.edgeTable()) return;
  polygon.initPolygon();
  // Rows above the target are walked too, although fillinLine paints nothing there, because the
  // edges must advance through them.
  for (int64_t y = polygon.curLine();; ++y) {
    polygon.updateAET(static_cast<int>(y));
    if (!polygon.activeEdges()) break;
    // Rows below the target can paint nothing; the walk stops there.
    if (pMem && y >= pMem->height()) break;
    // Both end columns belong to the span, hence the + 1 in its length. An edge without a partner
    // is skipped.
    for (const VPolygon::VLine* a = polygon.activeEdges(); a && a->next; a = a->next->next) {
      const int xa = a->getXVal(), xb = a->next->getXVal();
      fillinLine(xa, static_cast<int>(y), xb - xa + 1, ref, shape);
    }
    polygon.updateXCoord();
  }
}

void VDraw::draw3DRect(const VRect& rect, VColor colour, int style) {
  uint32_t light[2], dark[2], face;
  const uint32_t c = colour.value;
  if (pMem && pMem->depth() == 16) {
    const int ch[3] = {VColor::red8(c), VColor::green8(c), VColor::blue8(c)};
    auto scaled = [&ch](int num, int den) {
      return VColor::pack565(ch[0] * num / den, ch[1] * num / den, ch[2] * num / den);
    };
    // A channel of 200 gives light 200 and 190, dark 120 and 130, and face 160.
    light[0] = c;
    light[1] = scaled(19, 20);
    dark[0] = scaled(12, 20);
    dark[1] = scaled(13, 20);
    face = scaled(4, 5);
  } else {
    // 8-bit targets store the low byte only, so the shades are taken of it.
    const uint32_t g = c & 0xFF;
    light[0] = c;
    light[1] = g * 19 / 20;
    dark[0] = g * 3 / 20;
    dark[1] = g * 6 / 20;
    face = g * 4 / 5;
  }
  const VPen savedPen = pen;
  const VBrush savedBrush = brush;
  pen.style = kPenSolid;
  pen.width = 1;
  pen.color = face;
  brush = VBrush(kBrushSolid, face, face);
  drawRect(rect.x1, rect.y1, rect.width(), rect.height());
  brush.style = kBrushHollow;
  for (int i = 0; i < 2; ++i) {
    pen.color = light[i];
    const VRect r = rect - i;
    drawRect(r.x1, r.y1, r.width(), r.height());
  }
  for (int i = 0; i < 2; ++i) {
    pen.color = dark[i];
    // The corner decides which sides turn dark: style 0 goes through the bottom right, other
    // styles through the top left. These lines must follow the light rectangles, which would
    // otherwise cover them.
    const int cx = style == 0 ? rect.x2 - i : rect.x1 + i;
    const int cy = style == 0 ? rect.y2 - i : rect.y1 + i;
    drawLine(rect.x1 + i, rect.y2 - i, cx, cy);
    drawLine(cx, cy, rect.x2 - i, rect.y1 + i);
  }
  pen = savedPen;
  brush = savedBrush;
}

void VDraw::drawFrame(int w, int h, int depth) {
  if (depth <= 0) return;
  // The shade table holds 17 entries; deeper frames come from records.
  const int d = std::min(depth, 16);
  uint32_t s[17];
  s[0] = 1;
  const uint32_t c = pen.color.value;
  if (glob_append_info.colorBits() == 16) {
    // The step is divided first and then summed, so the last shade can fall short of the pen
    // colour: 255 over 16 levels steps by 15 and ends at 240.
    const uint8_t rs = static_cast<uint8_t>(VColor::red8(c) / d);
    const uint8_t gs = static_cast<uint8_t>(VColor::green8(c) / d);
    const uint8_t bs = static_cast<uint8_t>(VColor::blue8(c) / d);
    uint8_t r = 0, g = 0, b = 0;
    for (int i = 1; i <= d; ++i) {
      r = static_cast<uint8_t>(r + rs);
      g = static_cast<uint8_t>(g + gs);
      b = static_cast<uint8_t>(b + bs);
      s[i] = (static_cast<uint32_t>(g / 4) << 5) | (static_cast<uint32_t>(r / 8) << 11) | (b >> 3);
    }
  } else {
    const uint32_t step = c / static_cast<uint32_t>(d);
    for (int i = 1; i <= d; ++i) s[i] = static_cast<uint32_t>(i) * step;
  }
  // Zero is the value VTransparentDraw leaves unpainted, so no shade may be zero.
  for (int i = 1; i <= d; ++i)
    if (s[i] == 0) s[i] = 1;
  pen.style = kPenSolid;
  pen.width = 1;
  for (int i = 0; i < d; ++i) {
    // Left and top fade inwards while right and bottom grow stronger. With d = 4 the outer ring
    // uses s[4] and s[1], the innermost s[1] and s[4].
    pen.color = s[d - i];
    moveTo(i, h - i - 1);
    lineTo(i, i);
    lineTo(w - i - 1, i);
    pen.color = s[i + 1];
    lineTo(w - i - 1, h - i - 1);
    lineTo(i, h - i - 1);
  }
}

// The head sits at to, its wings turned 30 degrees either way from the direction back to from.
// Kind 1 is an open head, kind 2 a filled one.
void VDraw::drawArrows(VPoint from, VPoint to, int kind) {
  if (kind < 0 || kind > 2) return;
  const int64_t dx = static_cast<int64_t>(from.x) - to.x;
  const int64_t dy = static_cast<int64_t>(from.y) - to.y;
  // At least 1, so that equal points do not divide by zero; all offsets are then 0.
  const int64_t len = std::max<int64_t>(sqrt64(static_cast<uint64_t>(dx * dx + dy * dy)), 1);
  const int64_t L = arrowLens[pen.lineWidth()];
  const int64_t c = arrowAngles().cos[kind];
  const int64_t s = arrowAngles().sin[kind];
  // c and s are 16.16, so L * t / len is the offset in 16.16, rounded.
  auto off = [&](int64_t t) { return ((len / 2 + L * t) / len + 32768) / 65536; };
  // With from 100 pixels right of to and L = 10, cos 30 is about 56756 in 16.16, so the wings lie
  // (567560 + 32768) / 65536 = 9 columns from the tip.
  const VPoint pts[3] = {
      VPoint(static_cast<int>(to.x + off(c * dx + s * dy)), static_cast<int>(to.y + off(c * dy - s * dx))),
      to,
      VPoint(static_cast<int>(to.x + off(c * dx - s * dy)), static_cast<int>(to.y + off(c * dy + s * dx))),
  };
  if (kind == 1) {
    drawPolyline(pts, 3, false);
    return;
  }
  const BrushStyle savedStyle = brush.style;
  const VColor savedColour = brush.color1;
  brush.style = kBrushSolid;
  brush.color1 = pen.color;
  {
    VPolygon polygon;
    // The rectangle is only a placeholder, since a solid brush ignores its reference.
    if (polygon.setPointArr(pts, 3)) fillPolygon(polygon, VRect(0, 0, 1, 1), 1);
  }
  drawPolyline(pts, 3, true);
  brush.style = savedStyle;
  brush.color1 = savedColour;
}

void VDraw::drawForbidSign(const VRect& rect) {
  pen.style = kPenSolid;
  pen.width = 2;
  pen.color = glob_append_info.forbidColor(hmiVersion(), pMem ? pMem->depth() : 16);
  brush.style = kBrushHollow;
  const int w = rect.width(), h = rect.height();
  drawEllipse(rect.x1, rect.y1, w, h, VRect(), 0);
  // Insets of a sixth end the bar just inside the ring: at a width of 60 it starts 10 columns in,
  // where a circle's diagonal point is about 9 in.
  drawLine(rect.x1 + w / 6, rect.y1 + h / 6, rect.x2 - w / 6, rect.y2 - h / 6);
}
