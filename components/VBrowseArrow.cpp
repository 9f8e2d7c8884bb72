/*
 * Implements the arrow buttons of a browse bar. A press runs exe() at once, and isRefreshCmp(),
 * called as time passes, runs it again while state stays kPressed. Each direction supplies an
 * exe() that steps the bar and a triangle() that display() fills on top of the button. The frame
 * is computed from the bar's frame once, at construction, so the bar must already have its place.
 */
#include "components/VBrowseArrow.h"

#include <algorithm>

#include "components/VBrowseBar.h"
#include "core/base/VTimer.h"
#include "graphics/VDraw.h"
#include "graphics/VPolygon.h"

namespace {

uint32_t now() { return timer_info.load(std::memory_order_relaxed); }

// Lets the constructors below compute a frame even when the bar is null.
VRect barRect(const VBrowseBar* b) { return b != nullptr ? b->frame : VRect(); }

// (cx, cy) and q of a button of w x h.
struct Centre {
  int cx, cy, q;
};
// A button of 21 x 21 gives cx = cy = 10 and q = 5.
Centre centre(int w, int h) { return {(w - 1) / 2, (h - 1) / 2, std::min(w, h) / 4}; }

}  // namespace

VBrowseArrow::VBrowseArrow(VBrowseBar* b, const VRect& r) : bar(b) {
  if (b != nullptr) parentWin = b->parentWin;
  frame = r;
  localRect = VRect(0, 0, frame.width(), frame.height());
  printMask = kPrintVector;
}

VBrowseArrow::~VBrowseArrow() = default;

void VBrowseArrow::redrawNow() {
  // Without an image of its own the button has nothing to draw into; the press still takes effect.
  if (memory.data() == nullptr) return;
  readyToRedraw();
  display();
  markRepaint();
}

void VBrowseArrow::display() {
  const int w = frame.width(), h = frame.height();
  if (w <= 0 || h <= 0) return;
  drawObj.draw3DRect(VRect(0, 0, w, h), VColor(0xFFFF), state == kPressed ? 1 : 0);
  VPoint pts[3];
  triangle(w, h, pts);
  // drawObj is shared with other drawing code, so its pen and brush are put back afterwards.
  const VPen pen = drawObj.pen;
  const VBrush brush = drawObj.brush;
  drawObj.pen = VPen{kPenSolid, 0, 0, 1};
  drawObj.brush = VBrush(kBrushSolid, 1, 1);
  VPolygon polygon;
  if (polygon.setPointArr(pts, 3)) drawObj.fillPolygon(polygon, VRect(0, 0, w, h), 1);
  drawObj.pen = pen;
  drawObj.brush = brush;
}

int VBrowseArrow::dealButtonDown() {
  if (!isShown()) return 0;
  state = kPressed;
  redrawNow();
  exe();
  playAudio();
  // A press at tick 100 stamps 103. The difference must exceed 1, so the first repeat comes at
  // 105, which becomes the new stamp, and the next at 107.
  refreshStamp = now() + kFirstRepeat;
  return 1;
}

int VBrowseArrow::dealButtonUp() {
  // Clearing state is what stops the repeats in isRefreshCmp().
  state = 0;
  redrawNow();
  return 1;
}

int VBrowseArrow::isRefreshCmp() {
  // The signed difference is negative while the stamp lies ahead; unsigned it would be huge and
  // repeat at once. It also survives a wrap of the tick counter.
  if (state == kPressed && static_cast<int32_t>(now() - refreshStamp) > 1) {
    refreshStamp = now();
    exe();
  }
  const bool show = bar != nullptr && bar->isShown();
  // A repaint is requested only when the visibility flips, not on each call.
  if (show != isShown()) {
    if (show)
      flags = (flags | kShown) & ~kCmpHidden;
    else
      flags &= ~kShown;
    markRepaint();
  }
  return 0;
}

// The square ends just before the bar: with x1 = 20 and height 16 it covers x 4 to 19.
VBrowseLeft::VBrowseLeft(VBrowseBar* b)
    : VBrowseArrow(b, VRect(barRect(b).x1 - barRect(b).height(), barRect(b).y1, barRect(b).height(),
                            barRect(b).height())) {}
void VBrowseLeft::exe() {
  if (bar != nullptr) bar->step(-1);
}
void VBrowseLeft::triangle(int w, int h, VPoint out[3]) const {
  const Centre c = centre(w, h);
  // For 21 x 21 the base stands at x = 13 from y 5 to 15 and the tip is at (8, 10). Shifting by q
  // / 2 keeps the shape near the middle.
  out[0] = VPoint(c.cx - c.q / 2 + c.q, c.cy - c.q);
  out[1] = VPoint(c.cx - c.q / 2 + c.q, c.cy + c.q);
  out[2] = VPoint(c.cx - c.q / 2, c.cy);
}

VBrowseRight::VBrowseRight(VBrowseBar* b)
    : VBrowseArrow(b, VRect(barRect(b).x2 + 1, barRect(b).y1, barRect(b).height(), barRect(b).height())) {}
void VBrowseRight::exe() {
  if (bar != nullptr) bar->step(1);
}
void VBrowseRight::triangle(int w, int h, VPoint out[3]) const {
  const Centre c = centre(w, h);
  // The mirror image of the left arrow: base at x = 8, tip at (13, 10) for 21 x 21.
  out[0] = VPoint(c.cx - c.q / 2, c.cy - c.q);
  out[1] = VPoint(c.cx - c.q / 2 + c.q, c.cy);
  out[2] = VPoint(c.cx - c.q / 2, c.cy + c.q);
}

VBrowseUp::VBrowseUp(VBrowseBar* b)
    : VBrowseArrow(b,
                   VRect(barRect(b).x1, barRect(b).y1 - barRect(b).width(), barRect(b).width(), barRect(b).width())) {}
void VBrowseUp::exe() {
  if (bar != nullptr) bar->step(-1);
}
void VBrowseUp::triangle(int w, int h, VPoint out[3]) const {
  const Centre c = centre(w, h);
  // For 21 x 21 the tip is (10, 8) and the base runs from x 5 to 15 at y = 13.
  out[0] = VPoint(c.cx, c.cy - c.q / 2);
  out[1] = VPoint(c.cx + c.q, c.cy - c.q / 2 + c.q);
  out[2] = VPoint(c.cx - c.q, c.cy - c.q / 2 + c.q);
}

VBrowseDown::VBrowseDown(VBrowseBar* b)
    : VBrowseArrow(b, VRect(barRect(b).x1, barRect(b).y2 + 1, barRect(b).width(), barRect(b).width())) {}
// With no bar, exe() has nothing to step, and r alone decides the place and size.
VBrowseDown::VBrowseDown(const VRect& r) : VBrowseArrow(nullptr, r) {}
void VBrowseDown::exe() {
  if (bar != nullptr) bar->step(1);
}
void VBrowseDown::triangle(int w, int h, VPoint out[3]) const {
  const Centre c = centre(w, h);
  out[0] = VPoint(c.cx - c.q, c.cy - c.q / 2);
  out[1] = VPoint(c.cx + c.q, c.cy - c.q / 2);
  out[2] = VPoint(c.cx, c.cy - c.q / 2 + c.q);
}
