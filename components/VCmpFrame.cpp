/*
 * Paints a filled, bordered rectangle and ties its visibility to that of its owner. The frame
 * starts unshown; a refresh compares both states and requests a repaint when they differ. The
 * owner must outlive the frame, which keeps a plain pointer to it.
 */
#include "components/VCmpFrame.h"

#include <algorithm>

#include "graphics/VDraw.h"
#include "screen/VCmptFactory.h"

VCmpFrame::VCmpFrame(const VRect& rect, int width, uint32_t frameColour, uint32_t fillColour, VUxWidget* owner)
    : fill(fillColour), owner(owner) {
  frame = rect;
  localRect = VRect(0, 0, frame.width(), frame.height());
  pen.style = kPenSolid;
  pen.width = static_cast<uint16_t>(std::clamp(width, 0, 0xFFFF));
  pen.color = frameColour;
  flags &= ~kShown;
}

VCmpFrame::~VCmpFrame() = default;

int VCmpFrame::borderWidth() const {
  // Opposite borders may meet but not overlap: a 100 x 20 frame with pen width 15 draws 10.
  const int half = std::min(frame.width(), frame.height()) / 2;
  return std::clamp(static_cast<int>(pen.width), 0, std::max(half, 0));
}

void VCmpFrame::display() {
  if (!isCmpDataValid()) return;
  const int w = frame.width(), h = frame.height();
  drawObj.pen.style = kPenNull;
  drawObj.pen.width = 0;
  drawObj.brush = VBrush(kBrushSolid, fill, fill);
  drawObj.drawRect(0, 0, w, h);
  drawObj.pen.color = pen.color;
  drawObj.drawFrame(w, h, borderWidth());
}

int VCmpFrame::isRefreshCmp() {
  const bool ownerShown = owner != nullptr && owner->isShown() && owner->isShow() != 0;
  if (ownerShown != isShown()) {
    if (ownerShown)
      flags = (flags | kShown) & ~kCmpHidden;
    else
      flags &= ~kShown;
    // A draw request already pending is kept, not replaced.
    if (drawState() == vcmp::kDrawNone) setDrawState(vcmp::kDrawUpdate);
  }
  return 1;
}

VUxWidget* makeFormFrame(const VCmptArgs& a) { return new VCmpFrame(a.rect, a.frameWidth, a.color1, a.color2, a.with); }
