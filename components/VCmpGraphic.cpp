/*
 * Draws shapes through a temporary image and rescales their geometry between container sizes.
 * Painting clips the shape to the target, renders it at local coordinates, copies the dirty parts
 * and frees the image; vector printing uses the same rendering step. Rescaling replaces the frame
 * and local rectangle, so points relative to the old frame must be converted before it changes.
 */
#include "components/VCmpGraphic.h"

#include <algorithm>
#include <cstdint>

#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "screen/VManageWindow.h"

namespace {

// Container sizes divide; a size below 1 counts as 1.
int64_t divisor(int v) { return v < 1 ? 1 : v; }

// Unlike std::clamp, this stays defined when lo exceeds hi, as happens when a thick pen meets a
// tiny shape.
int clampInto(int v, int lo, int hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace

VCmpGraphic::VCmpGraphic(int offset) : VCmpBase(offset) {
  unsigned char b[kPenSize];
  // A short record keeps the default pen and marks the shape incomplete, which isDrawable reports.
  if (!recCursor().read(b, sizeof b)) {
    complete = false;
    return;
  }
  pen.style = b[0];
  pen.style2 = b[1];
  pen.width = static_cast<uint16_t>(b[2] | b[3] << 8);
  pen.color = uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
}

void VCmpGraphic::setDrawPen() const {
  drawObj.pen = pen;
  if (drawObj.pen.style == kPenNull) drawObj.pen.width = 0;
}

// --- paint and print ------------------------------------------------------------------

bool VCmpGraphic::drawOwnImage() {
  initObjMem();
  if (memory.data() == nullptr) return false;
  // The frame is put back after drawing, so changes made to it for the image do not move the
  // shape.
  const VRect saved = frame;
  adjustLocalRect();
  readyToRedraw();
  display();
  frame = saved;
  localRect = VRect(0, 0, frame.width(), frame.height());
  return true;
}

void VCmpGraphic::paint(VUxWidget* target) {
  if (target == nullptr || !isShown()) return;
  VMemory& dst = target->memory;
  const VUxWidget* win = parentWin != nullptr ? static_cast<VUxWidget*>(parentWin->objOperWin()) : target;
  const VRect visible = frame & dst.tranToRect(win->getFrame().width);
  if (visible.isEmpty() || target->isInDirtyRts(visible) == 0) return;
  if (!drawOwnImage()) return;
  for (int i = 0; const VRect* d = target->getDirtyRect(i); ++i) {
    const VRect area = *d & visible;
    if (area.isEmpty()) continue;
    // The source offset is relative to the shape: for a frame at (100, 50), an area starting at
    // (120, 60) is copied from (20, 10).
    bitBlt(memory, dst, area.topLeft() - frame.topLeft(), area.topLeft(), area.width(), area.height(), kRopTransparent);
  }
  memory.freeMem();
}

int VCmpGraphic::collectPrintData(VMemory& dst, int mode) {
  if ((mode & static_cast<int>(kPrintVector)) == 0) return 0;
  if (drawOwnImage()) outputCmpPrintData(dst, 0);
  memory.freeMem();
  return 1;
}

// --- rescaling ----------------------------------------------------------------------------

VRect VCmpGraphic::modifyGeneRect(const VRect& r, int w, int h) const {
  const int64_t W = r.width(), H = r.height();
  const int64_t b = divisor(w), c = divisor(h);
  const int64_t x = (W * frame.x1 + b / 2) / b;
  const int64_t y = (H * frame.y1 + c / 2) / c;
  // The corners are inclusive, so the added maximum supplies the last pixel. Scaling 100 to 200
  // turns a difference of 9 into a width of 20; when shrinking, the result is still at least 1.
  const int64_t cw = (W * (frame.x2 - frame.x1) + std::max(W, b) + b / 2) / b;
  const int64_t ch = (H * (frame.y2 - frame.y1) + std::max(H, c) + c / 2) / c;
  return VRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(cw), static_cast<int>(ch));
}

void VCmpGraphic::modifyRect(const VRect& r, int w, int h) {
  frame = modifyGeneRect(r, w, h) & VRect(0, 0, r.width(), r.height());
  localRect = VRect(0, 0, frame.width(), frame.height());
}

void VCmpGraphic::modifyPoints(const VRect& r, int w, int h, VPoint* points, int n) {
  // Scaling uses the last pixel positions, so corners map to corners: from width 101 to 201, x 100
  // becomes 200.
  const int64_t W1 = r.width() - 1, H1 = r.height() - 1;
  const int64_t b1 = divisor(w - 1), c1 = divisor(h - 1);
  for (int i = 0; points != nullptr && i < n; ++i) {
    const int64_t px = frame.x1 + points[i].x;
    const int64_t py = frame.y1 + points[i].y;
    points[i] = VPoint(static_cast<int>((px * W1 + b1 / 2) / b1), static_cast<int>((py * H1 + c1 / 2) / c1));
  }
  frame = VRect(0, 0, r.width(), r.height());
  localRect = frame;
  detectVertexs(points, n);
}

void VCmpGraphic::detectVertexs(VPoint* points, int n) const {
  const int e = (pen.width + 1) / 2;
  const int w = frame.width(), h = frame.height();
  for (int i = 0; points != nullptr && i < n; ++i)
    points[i] = VPoint(clampInto(points[i].x, e, w - e), clampInto(points[i].y, e, h - e));
}
