/*
 * Builds the basic shapes from their records in the project file and draws them through the shared
 * drawObj. newBasicShape picks the class by type number; after the common part is read, the
 * constructor takes its class part from the same record cursor and clears complete when that part
 * does not fit. Pen and brush live in drawObj, so a display sets what it needs before drawing.
 * Polyline and polygon keep their points relative to the frame and shift them to target
 * coordinates just while drawing.
 */
#include "components/VCmpGraphicShapes.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/heap/VMemCtrl.h"
#include "graphics/VDraw.h"
#include "graphics/VPolygon.h"

namespace {

constexpr size_t kBrushSize = 12;

uint32_t le32(const unsigned char* b) {
  // Each byte is widened before its shift: as a plain int, a fourth byte of 0x80 or more would run
  // into the sign bit. Bytes 01 02 00 00 give 0x201.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The 12-byte brush at c; false (brush unchanged) when it does not fit.
bool readBrush(VHmiFile::Cursor& c, VBrush& brush) {
  unsigned char b[kBrushSize];
  if (!c.read(b, sizeof b)) return false;
  brush.init(le32(b), le32(b + 4), le32(b + 8));
  return true;
}

// Two i16 angles; false when they do not fit.
bool readAngles(VHmiFile::Cursor& c, int16_t& start, int16_t& end) {
  unsigned char b[4];
  if (!c.read(b, sizeof b)) return false;
  start = static_cast<int16_t>(b[0] | b[1] << 8);
  end = static_cast<int16_t>(b[2] | b[3] << 8);
  return true;
}

// The points moved by the shape's top-left corner while the object lives
// (points are kept relative to it, drawing wants target coordinates).
class PlacedPoints {
 public:
  // Moves the shape's own points, not a copy, so the object must be a named local: a temporary
  // would undo the shift before anything is drawn. While it lives the list must not be cleared or
  // read anew, or the destructor would shift the wrong points back.
  PlacedPoints(VShapePoints& p, VPoint origin) : p_(p), origin_(origin) { move(origin_); }
  ~PlacedPoints() { move(VPoint(0, 0) - origin_); }
  PlacedPoints(const PlacedPoints&) = delete;
  PlacedPoints& operator=(const PlacedPoints&) = delete;

 private:
  void move(VPoint d) {
    VPoint* q = p_.data();
    for (int i = 0; i < p_.count(); ++i) q[i] += d;
  }
  VShapePoints& p_;
  VPoint origin_;
};

}  // namespace

// --- point lists -----------------------------------------------------------------------

void VShapePoints::clear() {
  if (points_ != nullptr) VFreeSysHeap(points_, static_cast<size_t>(count_) * sizeof(VPoint));
  points_ = nullptr;
  count_ = 0;
}

bool VShapePoints::read(VHmiFile::Cursor& c, uint64_t n) {
  clear();
  if (n == 0) return c.ok();
  // Nothing is allocated for points the file does not hold.
  const uint64_t at = c.pos();
  // The bound on n comes first: it keeps the byte size and the int count from overflowing. The
  // skip proves that the bytes are there and the seek returns to the first point. Seeking to
  // UINT64_MAX leaves the cursor failed, so later reads of the record fail too.
  if (n > INT32_MAX / sizeof(VPoint) || !c.skip(n * 4) || !c.seek(at)) {
    c.seek(UINT64_MAX);
    return false;
  }
  // The read below takes n * sizeof(VPoint) bytes where the check above took n * 4, so this
  // depends on VPoint being exactly four bytes.
  const size_t bytes = static_cast<size_t>(n) * sizeof(VPoint);
  auto* raw = static_cast<unsigned char*>(VMallocSysHeap(bytes));
  if (raw == nullptr || !c.read(raw, bytes)) {
    if (raw != nullptr) VFreeSysHeap(raw, bytes);
    return false;
  }
  points_ = reinterpret_cast<VPoint*>(raw);
  count_ = static_cast<int>(n);
  // Decoded in place: point i is built from its own four bytes.
  for (int i = 0; i < count_; ++i) {
    const unsigned char* b = raw + 4 * static_cast<size_t>(i);
    points_[i] = VPoint(static_cast<int16_t>(b[0] | b[1] << 8), static_cast<int16_t>(b[2] | b[3] << 8));
  }
  return true;
}

// --- polyline ----------------------------------------------------------------------------

VCmpPolyLine::VCmpPolyLine(int offset) : VCmpGraphic(offset) {
  VHmiFile::Cursor& c = recCursor();
  unsigned char b[4];
  if (!c.read(b, sizeof b)) {
    complete = false;
    return;
  }
  arrows = static_cast<uint16_t>(b[0] | b[1] << 8);
  // A failed read leaves the list empty, so detectVertexs gets no points and display draws
  // nothing.
  if (!points.read(c, static_cast<uint16_t>(b[2] | b[3] << 8))) complete = false;
  detectVertexs(points.data(), points.count());
}

void VCmpPolyLine::display() {
  if (!isDrawable() || points.count() == 0) return;
  setDrawPen();
  const PlacedPoints placed(points, frame.topLeft());
  const VPoint* p = points.data();
  const int n = points.count();
  drawObj.drawPolyline(p, n, false);
  if (n < 2) return;
  // Arrow heads are solid whatever the line's style, so the style changes only once the line is
  // drawn. Each head gets the neighbouring point first and the end point second; with two points
  // that is p[0], p[1] and then p[1], p[0].
  drawObj.pen.style = kPenSolid;
  if (lastArrow() != 0) drawObj.drawArrows(p[n - 2], p[n - 1], lastArrow());
  if (firstArrow() != 0) drawObj.drawArrows(p[1], p[0], firstArrow());
}

void VCmpPolyLine::modifyRect(const VRect& r, int w, int h) { modifyPoints(r, w, h, points.data(), points.count()); }

// --- arc -----------------------------------------------------------------------------------

VCmpArc::VCmpArc(int offset) : VCmpGraphic(offset) {
  if (!readAngles(recCursor(), start, end)) complete = false;
}

void VCmpArc::display() {
  if (!isDrawable()) return;
  setDrawPen();
  drawObj.brush.style = kBrushHollow;
  if (wholeEllipse())
    drawObj.drawEllipse(frame.x1, frame.y1, frame.width(), frame.height(), VRect(), 0);
  else
    drawObj.drawArcPie(frame, start, end, false);
}

void VCmpArc::modifyRect(const VRect& r, int w, int h) {
  frame = modifyGeneRect(r, w, h);
  localRect = VRect(0, 0, frame.width(), frame.height());
}

// --- rectangle -----------------------------------------------------------------------------

VCmpRect::VCmpRect(int offset) : VCmpGraphic(offset) {
  VHmiFile::Cursor& c = recCursor();
  if (!readBrush(c, brush)) {
    complete = false;
    return;
  }
  radius = c.i32();
  if (!c.ok()) complete = false;
  radius = std::min(radius, std::min(frame.width(), frame.height()) / 3);
}

void VCmpRect::display() {
  if (!isDrawable()) return;
  setDrawPen();
  drawObj.brush = brush;
  const int limit = std::min(frame.width(), frame.height()) / 3 - 1;
  // The lowered radius is stored, so a rectangle that shrinks and grows again keeps the smaller
  // corners. A 40 x 30 frame gives a limit of 9; a 2 x 2 frame gives -1, which is below any pen
  // width from 0 up and ends in the plain rectangle.
  if (radius > limit) radius = limit;
  if (radius >= drawObj.pen.width)
    drawObj.drawRoundRect(frame, radius);
  else
    drawObj.drawRect(frame.x1, frame.y1, frame.width(), frame.height());
}

VRect VCmpRect::modifyGeneRect(const VRect& r, int w, int h) const {
  // Only the size of r counts, not its position. The products are taken in 64 bits because two int
  // factors can exceed 32, and half the divisor is added so that the division rounds: x1 = 10, W =
  // 200 and w = 300 give (2000 + 150) / 300 = 7 rather than 6.
  const int64_t W = r.width(), H = r.height();
  const int64_t b = w < 1 ? 1 : w, c = h < 1 ? 1 : h;
  const int64_t x = (W * frame.x1 + b / 2) / b;
  const int64_t y = (H * frame.y1 + c / 2) / c;
  const int64_t cw = std::max<int64_t>(1, (W * frame.width() + b / 2) / b);
  const int64_t ch = std::max<int64_t>(1, (H * frame.height() + c / 2) / c);
  return VRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(cw), static_cast<int>(ch));
}

// --- polygon -------------------------------------------------------------------------------

VCmpPolyg::VCmpPolyg(int offset) : VCmpGraphic(offset) {
  VHmiFile::Cursor& c = recCursor();
  if (!readBrush(c, brush)) {
    complete = false;
    return;
  }
  const uint32_t n = c.u32();
  if (!c.ok() || !points.read(c, n)) complete = false;
  detectVertexs(points.data(), points.count());
}

void VCmpPolyg::display() {
  if (!isDrawable() || points.count() == 0) return;
  setDrawPen();
  drawObj.brush = brush;
  const PlacedPoints placed(points, frame.topLeft());
  const VPoint* p = points.data();
  const int n = points.count();
  {
    VPolygon polygon;
    if (polygon.setPointArr(p, n)) drawObj.fillPolygon(polygon, frame, 1);
  }
  if (brush.style != kBrushHollow) {
    // The runs on the lowest row, from its first point to the last point
    // (the closing edge is not walked).
    int bottom = p[0].y;
    for (int i = 1; i < n; ++i) bottom = std::max<int>(bottom, p[i].y);
    int m = 0;
    while (p[m].y != bottom) ++m;
    for (int i = m; i < n;) {
      if (p[i].y != bottom) {
        ++i;
        continue;
      }
      // Rows 5, 9, 9, 2 have bottom 9 and one run, points 1 to 2. Its line spans the x of the
      // run's first and last points, both ends included; a lone point gives a line one pixel wide.
      int j = i;
      while (j + 1 < n && p[j + 1].y == bottom) ++j;
      const int left = std::min(p[i].x, p[j].x), right = std::max(p[i].x, p[j].x);
      drawObj.fillinLine(left, bottom, right - left + 1, frame, 1);
      i = j + 1;
    }
  }
  drawObj.drawPolyline(p, n, true);
}

void VCmpPolyg::modifyRect(const VRect& r, int w, int h) { modifyPoints(r, w, h, points.data(), points.count()); }

// --- pie and ellipse -----------------------------------------------------------------------

VCmpPie::VCmpPie(int offset) : VCmpGraphic(offset) {
  VHmiFile::Cursor& c = recCursor();
  if (!readBrush(c, brush) || !readAngles(c, start, end)) complete = false;
}

void VCmpPie::display() {
  if (!isDrawable()) return;
  setDrawPen();
  drawObj.brush = brush;
  drawObj.drawArcPie(frame, start, end, true);
}

void VCmpPie::modifyRect(const VRect& r, int w, int h) {
  frame = modifyGeneRect(r, w, h);
  localRect = VRect(0, 0, frame.width(), frame.height());
}

VCmpElips::VCmpElips(int offset) : VCmpGraphic(offset) {
  if (!readBrush(recCursor(), brush)) complete = false;
}

void VCmpElips::display() {
  if (!isDrawable()) return;
  setDrawPen();
  drawObj.brush = brush;
  drawObj.drawEllipse(frame.x1, frame.y1, frame.width(), frame.height(), VRect(), 0);
}

// --- by type -------------------------------------------------------------------------------

VCmpGraphic* newBasicShape(int32_t type, int offset) {
  // VUxGui's operator new gives null when the heap refuses.
  switch (type) {
    // A record that does not fit still gives an object, with complete false, so a non-null result
    // alone does not mean the shape was fully read.
    case VCmpPolyLine::kType: return new VCmpPolyLine(offset);
    case VCmpArc::kType: return new VCmpArc(offset);
    case VCmpRect::kType: return new VCmpRect(offset);
    case VCmpPolyg::kType: return new VCmpPolyg(offset);
    case VCmpPie::kType: return new VCmpPie(offset);
    case VCmpElips::kType: return new VCmpElips(offset);
    default: return nullptr;
  }
}
