// How a window redraws its invalid parts, keeps its invalid list and the
// screen's dirty list, and composes the visible dirty parts of its memory
// onto a target.
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VRectList.h"
#include "screen/VManageWindow.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr int kPaintMax = VUxHmiScr::kDirtyMax;

// Walks a component list in drawing order; the next link is taken before
// the visit, so a visit may relink the visited one.
template <typename F>
void forEachCmp(const VListHead& list, F&& visit) {
  for (VListHead* n = list.next; n != &list;) {
    VListHead* next = n->next;
    visit(VUxWidget::ofCmpNode(n));
    n = next;
  }
}

}  // namespace

void VManageWindow::update() {
  // When updateLocaltime reports a step, the shown bit flips and counter drops by one. From the 2
  // that dealMsg sets on a shown window, the first step hides it and leaves 1, the second shows it
  // and clears kBlinking. The last step forces kShown, so an odd count cannot leave the window
  // hidden.
  if ((flags & kBlinking) != 0 && updateLocaltime(1) != 0) {
    flags ^= kShown;
    UxHmiObj.addDirtyRect(calcWinCutRect());
    if (counter - 1 <= 0) {
      flags = (flags | kShown) & ~kBlinking;
      counter = 0;
    } else {
      --counter;
    }
  }
  // A hidden or fully cut window returns with its invalid list intact, so those parts are still
  // redrawn once it can be seen.
  if (invalidCount == 0 || !isShown() || calcWinCutRect().isEmpty()) return;

  if (memory.data() != nullptr) {
    const VRect inner = memory.tranToRect(header.frameWidth());
    const bool brushed = header.brush.style != kBrushHollow;
    if (brushed) {
      drawObj.pMem = &memory;
      drawObj.brush = header.brush;
    }
    for (int i = 0; const VRect* d = getDirtyRect(i); ++i) {
      const VRect r = *d & inner;
      if (r.isEmpty()) continue;
      // A plain fill: an outline would leave colour-0 lines across the
      // background on partial redraws, and the gradient reference is the
      // whole inner area so pieces redrawn apart still match.
      if (brushed)
        drawObj.fillRect(r.x1, r.y1, r.width(), r.height(), inner);
      else
        memory.clrMemRect(r);
    }
    // The components draw while the invalid list still stands, because getDirtyRect answers from
    // it; with the count cleared first it would report nothing to redraw.
    forEachCmp(cmpList, [this](VUxWidget* c) { c->paint(this); });
  }
  invalidCount = 0;
}

// Callers count i up from 0 until null. At a count of 8 the stored rectangles are ignored and the
// whole window is the single entry 0.
const VRect* VManageWindow::getDirtyRect(int i) const {
  if (invalidCount >= kInvalidMax) return i == 0 ? &localRect : nullptr;
  return i >= 0 && i < invalidCount ? &invalidRects[i] : nullptr;
}

void VManageWindow::appendInvalidRect(const VRect& r) {
  if (invalidCount >= kInvalidMax || r.isEmpty()) return;
  invalidCount = AddUnLapRects(invalidRects, invalidCount, kInvalidMax, r);
  // A count of 8 is not merged: it stands for the whole window, and bringing it down to 5, say,
  // would turn it back into a list of single pieces.
  if (invalidCount < kInvalidMax) invalidCount = UnitRects(invalidRects, invalidCount);
}

void VManageWindow::updateInvalidRects(const VUxWidget* c) {
  if (c == nullptr) return;
  const VRect cut = calcWinCutRect();
  for (int i = 0; const VRect* d = c->getDirtyRect(i); ++i) {
    if (!d->intersects(localRect)) continue;
    appendInvalidRect(*d);
    // With the window at (100, 50), a component's (10, 10)-(20, 20) becomes (110, 60)-(120, 70) on
    // the screen. Only this copy is clipped to the cut; the window's own list takes the piece
    // unclipped.
    const VRect onScreen = VRect(d->topLeft() + frame.topLeft(), d->bottomRight() + frame.topLeft()) & cut;
    if (!onScreen.isEmpty()) UxHmiObj.addDirtyRect(onScreen);
  }
}

int VManageWindow::cutChildRects(VRect* rects, int n, int max) const {
  for (const VListHead* l = childList.next; l != &childList && n > 0; l = l->next) {
    const VManageWindow* w = ofSibling(l);
    if (w->isShown() && w->transparence() == 0) n = CoverRects(rects, n, max, w->calcWinCutRect());
    // The recursion also enters hidden and transparent children, since a window below them may
    // still be opaque and cover these pieces.
    n = w->cutChildRects(rects, n, max);
  }
  return n;
}

int VManageWindow::cutBrotherRects(VRect* rects, int n, int max) const {
  for (const VManageWindow* w = nextMWin(); w != nullptr && n > 0; w = w->nextMWin()) {
    if (w->isShown() && w->transparence() == 0) n = CoverRects(rects, n, max, w->calcWinCutRect());
    n = w->cutChildRects(rects, n, max);
  }
  return n;
}

int VManageWindow::calPaintRects(VRect* rects, int n, int max) const {
  n = cutChildRects(rects, n, max);
  // Whatever lies in front of an ancestor also lies in front of this window, so the climb cuts by
  // the later siblings at each level.
  for (const VManageWindow* w = this; w != nullptr; w = w->parentWin) n = w->cutBrotherRects(rects, n, max);
  return n;
}

void VManageWindow::paint(VUxWidget* target) {
  if (target == nullptr || !isShown() || memory.data() == nullptr) return;
  const VRect cut = calcWinCutRect();
  if (cut.isEmpty()) return;

  VRect rects[kPaintMax];
  int n = 0;
  for (int i = 0; n < kPaintMax; ++i) {
    const VRect* d = target->getDirtyRect(i);
    if (d == nullptr) break;
    const VRect r = *d & cut;
    if (!r.isEmpty()) rects[n++] = r;
  }
  if (n == 0) return;
  n = UnitRects(rects, n);
  VRect uncut[kPaintMax];
  for (int i = 0; i < n; ++i) uncut[i] = rects[i];
  const int nUncut = n;

  n = calPaintRects(rects, n, kPaintMax);
  const VRect* use = rects;
  // A count at the limit may mean that pieces were lost in cutting, so the uncut copy is drawn
  // instead. That also draws covered parts, and relies on the windows in front being composed
  // afterwards.
  if (n < kPaintMax) {
    n = UnitRects(rects, n);
  } else {
    use = uncut;
    n = nUncut;
  }
  const VPoint origin = frame.topLeft();
  const int rop = transparence();
  for (int i = 0; i < n; ++i) {
    const VRect& r = use[i];
    if (r.isEmpty()) continue;
    // The target is in screen coordinates, the source in window coordinates: with the frame at
    // (100, 50), a piece starting at (120, 60) is read from (20, 10).
    bitBlt(memory, target->memory, r.topLeft() - origin, r.topLeft(), r.width(), r.height(), rop);
  }
}

int VManageWindow::collectPrintData(VMemory& dst, int mode) {
  if (!isShown()) return 0;
  int drew = 0;
  // Bit 5 of mode asks for the window background; without it only the components draw, and the
  // result is 1 only if one of them did.
  if ((mode & 0x20) != 0) {
    const VRect cut = calcWinCutRect();
    // The page is freed after the print: the drawing target goes back.
    VMemory* const oldMem = drawObj.pMem;
    const auto oldBrush = drawObj.brush;
    drawObj.pMem = &dst;
    drawObj.brush = header.brush;
    drawObj.fillRect(cut.x1, cut.y1, cut.width(), cut.height());
    drawObj.pMem = oldMem;
    drawObj.brush = oldBrush;
    drew = 1;
  }
  forEachCmp(cmpList, [&](VUxWidget* c) {
    if (c->isShown() && c->isShow() != 0 && c->collectPrintData(dst, mode) != 0) drew = 1;
  });
  return drew;
}

int VManageWindow::swLibText() {
  forEachCmp(cmpList, [this](VUxWidget* c) {
    if (c->swLibText() != 0) updateInvalidRects(c);
  });
  return 1;
}
