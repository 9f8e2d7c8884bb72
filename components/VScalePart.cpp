/*
 * Places and draws a straight scale outside one edge of its owner. The constructor derives the
 * frame and, in the frame's own coordinates, the tick area; with a null owner or the enabled flag
 * clear it computes neither. setRangeVal and isRefreshCmp change stored state and request drawing,
 * while update obtains the drawing memory and calls drawScale. The geometry is taken from the
 * owner's frame at construction, and drawScale does not recompute it.
 */
#include "components/VScalePart.h"

#include <algorithm>
#include <string>

#include "components/VGaugeLabel.h"
#include "graphics/VDraw.h"

namespace {

// Takes 64 bits so that label products cannot overflow before they are limited: -5 becomes 0 and
// 5000 becomes 4096.
int32_t clampDepth(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, VScalePart::kMaxDepth)); }

}  // namespace

bool VScaleRec::read(VHmiFile::Cursor& c, VScaleRec* out) {
  VScaleRec r;
  r.flags = c.u32();
  r.colour = c.u32();
  r.mains = c.i32();
  r.subs = c.i32();
  r.mainLength = c.i32();
  r.subLength = c.i32();
  if (!c.ok()) return false;
  *out = r;
  return true;
}

bool VScaleTxtRec::read(VHmiFile::Cursor& c, VScaleTxtRec* out) {
  VScaleTxtRec r;
  r.flags = c.u32();
  unsigned char font[8];
  const bool got = c.read(font, sizeof font);
  r.spare = c.u32();
  r.digits = c.i32();
  if (!got || !c.ok()) return false;
  r.font = VFont::load(font);
  *out = r;
  return true;
}

VSize VScalePart::labelCell(const VFont& f) { return f.charSize('0', static_cast<VCharEncode>(3)); }

int VScalePart::capDivisions(int64_t j, int length) {
  if (j < 1 || length < 1) return 0;
  return static_cast<int>(std::min<int64_t>(j, length));
}

VScalePart::VScalePart(const VScaleRec& s, const VScaleTxtRec& t, VUxWidget* o) : owner(o), scale(s), txt(t) {
  if ((scale.flags & VScaleRec::kEnabled) != 0 && owner != nullptr) {
    int64_t lw = 0, lh = 0;
    if ((txt.flags & VScaleTxtRec::kShown) != 0) {
      const VSize cell = labelCell(txt.font);
      if (cell.width < 1 || cell.height < 1) {
        lw = 32 * (txt.font.size / 2);
        lh = 2 * int64_t{txt.font.size};
      } else {
        // Sixteen cells hold 15 characters plus the spare cell that drawScale adds to each label
        // box.
        lw = 16 * int64_t{cell.width};
        lh = cell.height;
      }
      lw = clampDepth(lw);
      lh = clampDepth(lh);
    }
    // Main marks fill this whole depth, so a sub length above the main length lengthens them too.
    const int64_t depth = clampDepth(std::max(scale.mainLength, scale.subLength));
    const VRect& r = owner->frame;
    const int64_t W = r.width(), H = r.height();
    int64_t x = 0, y = 0, w = 0, h = 0;
    switch (scale.side()) {
      // Corners are inclusive. With the owner at x1 100, y1 50, width 200, depth 10 and an 8x16
      // cell, lw is 128 and the frame is 328 by 26 at (36, 24), ending on row 49 just above the
      // owner. Half of lw on either side leaves room for labels centred on the end marks.
      case 0:
        w = W + lw, h = depth + lh;
        x = r.x1 - lw / 2, y = r.y1 - 1 - h + 1;
        tick = VRect(static_cast<int>(lw / 2 + 1), static_cast<int>(lh), r.x2 - r.x1, static_cast<int>(depth));
        break;
      case 1:
        w = W + lw, h = depth + lh;
        x = r.x1 - lw / 2, y = r.y2 + 1;
        tick = VRect(static_cast<int>(lw / 2 + 1), 0, r.x2 - r.x1, static_cast<int>(depth));
        break;
      case 2:
        w = depth + lw, h = H + lh;
        x = r.x1 - 1 - w + 1, y = r.y1 - lh / 2;
        tick = VRect(static_cast<int>(lw), static_cast<int>(lh / 2 + 1), static_cast<int>(depth), r.y2 - r.y1);
        break;
      default:
        w = depth + lw, h = H + lh;
        x = r.x2 + 1, y = r.y1 - lh / 2;
        tick = VRect(0, static_cast<int>(lh / 2 + 1), static_cast<int>(depth), r.y2 - r.y1);
        break;
    }
    frame = VRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
    localRect = VRect(0, 0, frame.width(), frame.height());
  }
  setDrawState(vcmp::kDrawUpdate);
}

VScalePart::~VScalePart() = default;

VScalePart* VScalePart::MakeObj(const VScaleRec& s, const VScaleTxtRec& t, VUxWidget* o) {
  return new VScalePart(s, t, o);
}

int VScalePart::setRangeVal(int32_t a, int32_t b) {
  if (a == first && b == second) return 0;
  first = a;
  second = b;
  setDrawState(vcmp::kDrawUpdate);
  return 1;
}

void VScalePart::update() {
  initObjMem();
  if (memory.data() == nullptr) return;
  readyToRedraw();
  drawScale();
}

int VScalePart::isRefreshCmp() {
  const bool ownerShown = owner != nullptr && owner->isShown() && owner->isShow() != 0;
  if (ownerShown != isShown()) {
    if (ownerShown)
      flags = (flags | kShown) & ~kCmpHidden;
    else
      flags &= ~kShown;
    // Only an idle part is set to repaint; a pending update keeps its own state.
    if (drawState() == vcmp::kDrawNone) setDrawState(vcmp::kDrawRepaint);
  }
  return 0;
}

// The strip hugs the owner's edge and fits, since the tick depth is the larger of both lengths. On
// side 0, tick rows 16 to 25 with sub length 6 give rows 20 to 25.
VRect VScalePart::subStrip() const {
  const int d = clampDepth(scale.subLength);
  switch (scale.side()) {
    case 0: return VRect(tick.x1, tick.y2 - d + 1, tick.width(), d);
    case 1: return VRect(tick.x1, tick.y1, tick.width(), d);
    case 2: return VRect(tick.x2 - d + 1, tick.y1, d, tick.height());
    default: return VRect(tick.x1, tick.y1, d, tick.height());
  }
}

int VScalePart::drawScale() {
  if ((scale.flags & VScaleRec::kEnabled) == 0) return 1;
  const bool across = scale.side() < 2;  // marks across the scale's length: vertical lines
  const int length = across ? tick.width() : tick.height();
  // N marks bound N - 1 intervals; the minimum of 1 keeps the later divisions by j valid.
  const int64_t j = std::max<int64_t>(int64_t{scale.mains} - 1, 1);
  drawObj.pen.style = kPenSolid;
  drawObj.pen.color = scale.colour;
  drawObj.brush.style = kBrushHollow;
  const auto grid = [across](const VRect& r, int n) {
    if (n < 1 || r.isEmpty()) return;
    if (across)
      drawObj.drawGrids(r, 0, n);
    else
      drawObj.drawGrids(r, n, 0);
  };
  // Sub marks, then main marks across the whole depth.
  drawObj.pen.width = 1;
  // With 11 mains and 4 subs this asks for 10 * 5 = 50 divisions; a length of 40 pixels would cap
  // it at 40.
  grid(subStrip(), capDivisions(j * (int64_t{scale.subs} + 1), length));
  drawObj.pen.width = 2;
  grid(tick, capDivisions(j, length));
  if ((scale.flags & VScaleRec::kBaseLine) != 0 && !tick.isEmpty()) {
    drawObj.pen.width = 1;
    switch (scale.side()) {
      case 0: drawObj.drawLine(tick.x1, tick.y2, tick.x2, tick.y2); break;
      case 1: drawObj.drawLine(tick.x1, tick.y1, tick.x2, tick.y1); break;
      case 2: drawObj.drawLine(tick.x2, tick.y1, tick.x2, tick.y2); break;
      default: drawObj.drawLine(tick.x1, tick.y1, tick.x1, tick.y2); break;
    }
  }
  // Labels; none when each would overlap the next.
  if ((txt.flags & VScaleTxtRec::kShown) == 0 || scale.mains <= 0 || j > length) return 1;
  VSize cell = labelCell(txt.font);
  if (cell.width < 1 || cell.height < 1) cell = VSize(txt.font.size / 2, txt.font.size);
  const int cw = cell.width, ch = cell.height;
  const int w = frame.width();
  // A copy, because the alignment is changed for drawing while the stored font stays as loaded.
  VFont f = txt.font;
  for (int64_t i = 0; i < scale.mains; ++i) {
    const std::string text = vgauge::labelText(vgauge::straightLabelValue(first, second, scale.mains, i), txt.digits);
    const int bw = (static_cast<int>(text.size()) + 1) * cw;
    VRect box;
    if (across) {
      // The step is a whole number of pixels and at least 1, as j above the length has already
      // returned: width 199 with j 10 steps by 19.
      const int64_t cx = tick.x1 + i * (tick.width() / j);
      const int cy = scale.side() == 0 ? tick.y1 - ch / 2 : tick.y2 + ch / 2;
      box = VRect(static_cast<int>(cx - bw / 2), cy - ch / 2, bw, ch);
      f.align = 3;
    } else {
      const int top = static_cast<int>(tick.y1 - ch / 2 + i * (tick.height() / j));
      if (scale.side() == 2) {
        // The box ends one pixel left of the tick area: frame width 138 and depth 10 put its right
        // edge at 127, with the ticks starting at 128.
        box = VRect(w - 1 - tick.width() - bw + 1, top, bw, ch);
        f.align = 1;
      } else {
        box = VRect(tick.width(), top, bw, ch);
        f.align = 0;
      }
    }
    vgauge::drawLabel(drawObj, text, f, box);
  }
  return 1;
}
