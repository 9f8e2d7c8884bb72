/*
 * Draws a register value as a coloured band along a straight track or a ring. isRefreshCmp copies
 * value, limits and range from the registers into fields and asks for a redraw on a change; update
 * then takes the colour from fillColour and the band from fillBand and draws into memory. A
 * picture or symbol lives in a separate overlay, filled by dispState, which paint copies over the
 * bar. The drawing methods share drawObj, so its settings hold only until the next one changes
 * them.
 */
#include "components/VCmpBar.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "components/VCmpArcSpan.h"
#include "components/VRefValue.h"
#include "components/VVectmap.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VHmiTables.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VPictureCache.h"

// The basic fields are read into locals and stored only when the whole block was there, so a short
// record leaves the defaults. The format version decides which later blocks are read.
VCmpBar::VCmpBar(int offset) : VCmpMessage(offset) {
  VHmiFile::Cursor& c = recCursor();
  const int32_t version = hmiVersion();
  const uint8_t dir = c.u8();
  const uint8_t opt = c.u8();
  c.skip(2);
  const uint32_t colours[4] = {c.u32(), c.u32(), c.u32(), c.u32()};
  const int32_t hi = c.i32(), lo = c.i32(), mx = c.i32(), mn = c.i32();
  const uint32_t vect = c.u32(), pic = c.u32(), above = c.u32();
  if (c.ok()) {
    direction = dir;
    options = opt;
    fill = colours[0], background = colours[1], frameColour = colours[2], lowColour = colours[3];
    highColour = hasHighColour(version) ? above : lowColour;
    highLimit = hi, lowLimit = lo, maximum = mx, minimum = mn;
    vectId = vect, pictureId = pic;
  }
  if (c.ok() && hasRegisters(version)) {
    VRegAddr limit{}, range{};
    // Both addresses are read, bound only when their flag is set.
    const bool gotLimit = vcmp::readRegAddr(c, &limit);
    const bool gotRange = gotLimit && vcmp::readRegAddr(c, &range);
    if (gotLimit && (options & kLimitReg) != 0) setSlotReg(kSlotLimit, new (std::nothrow) VCommParts(limit, 1));
    if (gotRange && (options & kRangeReg) != 0) setSlotReg(kSlotRange, new (std::nothrow) VCommParts(range, 1));
    if (c.ok()) initDispCmpInf(c);
  }
  if (c.ok() && hasShape(version)) {
    VBarShape s;
    s.flags = c.u32();
    s.bias = c.i32();
    s.target = c.i32();
    s.tolerance = c.i32();
    s.targetColour = c.u32();
    s.holeWidth = c.i32();
    s.holeHeight = c.i32();
    s.start = c.i16();
    s.end = c.i16();
    VScaleRec sr;
    VScaleTxtRec tr;
    if (c.ok()) shape = s;
    if (c.ok() && VScaleRec::read(c, &sr) && VScaleTxtRec::read(c, &tr) && (sr.flags & VScaleRec::kPresent) != 0) {
      if (shape.shape() == kShapeRect)
        sr.flags |= VScaleRec::kEnabled;
      else
        sr.flags &= ~VScaleRec::kEnabled;
      scalePart = VScalePart::MakeObj(sr, tr, this);
      passRange();
    }
  }
  // dispState can leave drawObj aimed at the overlay, so the earlier target is put back for
  // whatever is drawn next.
  VMemory* const saved = drawObj.pMem;
  dispState(0);
  drawObj.pMem = saved;
  setDrawState(vcmp::kDrawInitial);
}

VCmpBar::~VCmpBar() {
  scalePart = nullptr;  // the window deletes it with the other components
  overlay.freeMem();
}

VUxWidget* VCmpBar::scalePartOf(VUxWidget* bar) {
  auto* b = dynamic_cast<VCmpBar*>(bar);
  return b != nullptr ? b->scalePart : nullptr;
}

// Hands the range to the scale with its ends swapped for directions 1 and 3. A repaired maximum
// can be 2147483648, which is cut to 2147483647 to fit 32 bits.
void VCmpBar::passRange() {
  if (scalePart == nullptr) return;
  const auto top = static_cast<int32_t>(std::min<int64_t>(maximum, INT32_MAX));
  if (direction == 1 || direction == 3)
    scalePart->setRangeVal(top, minimum);
  else
    scalePart->setRangeVal(minimum, top);
}

// Screen coordinates grow down and right, so directions 0 and 2, filling upwards and leftwards,
// measure from the far end.
bool VCmpBar::reversed() const {
  if (shape.shape() == kShapeArc) return (shape.flags & VBarShape::kCounterClockwise) != 0;
  return direction == 0 || direction == 2;
}

int VCmpBar::barLength() const {
  switch (shape.shape()) {
    case kShapeRect: return std::max((direction <= 1 ? frame.height() : frame.width()) - 2, 0);
    case kShapeArc: return arcSpan(shape.start, shape.end);
    default: return 0;
  }
}

// The two end tests come first and also guard the division: past them minimum < v < maximum, so
// the divisor is at least 1. With a range of 0 to 100, a length of 50 and v = 33, 16.5 is cut to
// 16, or 34 on a reversed bar.
int VCmpBar::calPos(int64_t v) const {
  const int length = barLength();
  int p = 0;
  if (v <= minimum)
    p = 0;
  else if (v >= maximum)
    p = length;
  else
    p = static_cast<int>(
        std::trunc(static_cast<double>(v - minimum) / static_cast<double>(maximum - minimum) * length));
  return reversed() ? length - p : p;
}

// The target outranks both alarm limits, and the blink phase replaces whichever colour won. With
// target 50 and tolerance 2, values 48 to 52 get the target colour; the 64-bit difference cannot
// overflow.
uint32_t VCmpBar::fillColour() const {
  uint32_t c = fill;
  const int64_t off = int64_t{value} - shape.target;
  if ((shape.flags & VBarShape::kTarget) != 0 && (off < 0 ? -off : off) <= shape.tolerance)
    c = shape.targetColour;
  else if (value < lowLimit)
    c = lowColour;
  else if (value > highLimit)
    c = highColour;
  return blinkOn ? background : c;
}

// Without the bias flag the band starts at the minimum. With range -100 to 100, bias 0, length 200
// and value -50, an unreversed bar gets positions 100 and 50, ordered to [50, 100).
void VCmpBar::fillBand(int* from, int* to) const {
  const int o = calPos((shape.flags & VBarShape::kBias) != 0 ? int64_t{shape.bias} : int64_t{minimum});
  const int v = calPos(value);
  *from = std::min(o, v);
  *to = std::max(o, v);
}

void VCmpBar::drawBkGrd() {
  const int w = frame.width(), h = frame.height();
  if (background == 0) {
    memory.clrMemory();
    return;
  }
  drawObj.pen.style = kPenNull;
  drawObj.pen.width = 0;
  drawObj.brush = VBrush(kBrushSolid, background, background);
  if (shape.shape() == kShapeArc)
    drawObj.drawArcPie1(VRect(0, 0, w, h), shape.start, shape.end, false,
                        VSize(static_cast<int16_t>(shape.holeWidth), static_cast<int16_t>(shape.holeHeight)));
  else
    drawObj.fillRect(0, 0, w, h);
}

void VCmpBar::drawFrame() {
  const int w = frame.width(), h = frame.height();
  drawObj.pen.style = kPenSolid;
  drawObj.pen.width = 1;
  drawObj.pen.color = frameColour;
  drawObj.brush.style = kBrushHollow;
  if (shape.shape() == kShapeArc)
    drawObj.drawArcPie1(VRect(0, 0, w, h), shape.start, shape.end, true,
                        VSize(static_cast<int16_t>(shape.holeWidth), static_cast<int16_t>(shape.holeHeight)));
  else
    drawObj.drawRect(0, 0, w, h);
}

void VCmpBar::display() {
  if (!isCmpDataValid() || memory.data() == nullptr) return;
  drawBkGrd();
  drawFrame();
}

// The three bands together cover the inner track from 0 to length, so a shrinking value also
// erases its old fill. The offset of 1 keeps them off the frame.
void VCmpBar::drawRectBar(uint32_t colour, int from, int to) {
  const int length = barLength();
  const bool vertical = direction <= 1;
  const int across = (vertical ? frame.width() : frame.height()) - 2;
  if (across < 1 || length < 1) return;
  const auto band = [&](int a, int b, uint32_t c) {
    if (b <= a) return;
    drawObj.brush = VBrush(kBrushSolid, c, c);
    if (vertical)
      drawObj.fillRect(1, 1 + a, across, b - a);
    else
      drawObj.fillRect(1 + a, 1, b - a, across);
  };
  band(0, from, background);
  band(from, to, colour);
  band(to, length, background);
}

// The ring is rebuilt from the background up, with the frame last so that it lies over the
// segment. An empty band draws no segment.
void VCmpBar::drawArcBar(uint32_t colour, int from, int to) {
  drawBkGrd();
  if (from != to) {
    drawObj.pen.style = kPenNull;
    drawObj.brush = VBrush(kBrushSolid, colour, colour);
    drawObj.drawArcPie1(VRect(0, 0, frame.width(), frame.height()), shape.start + from, shape.start + to, false,
                        VSize(static_cast<int16_t>(shape.holeWidth), static_cast<int16_t>(shape.holeHeight)));
  }
  drawFrame();
}

void VCmpBar::redraw(uint32_t colour) {
  int from = 0, to = 0;
  fillBand(&from, &to);
  drawObj.pen.style = kPenNull;
  drawObj.pen.width = 0;
  switch (shape.shape()) {
    case kShapeRect: drawRectBar(colour, from, to); break;
    case kShapeArc: drawArcBar(colour, from, to); break;
    default: break;
  }
}

void VCmpBar::update() {
  if (memory.data() == nullptr) return;
  setToCurMem();
  redraw(fillColour());
}

// Each dirty area of the target is cut to the bar, then memory is copied first and the overlay
// above it. A null rectangle ends the loop, an empty one is only skipped.
void VCmpBar::paint(VUxWidget* target) {
  if (target == nullptr || !isShown() || isShow() == 0) return;
  VMemory& dst = target->memory;
  const VRect clip = dst.tranToRect(target->getFrame().width) & frame;
  for (int n = 0; const VRect* d = target->getDirtyRect(n); ++n) {
    const VRect area = *d & clip;
    if (area.isEmpty()) continue;
    if (memory.data() != nullptr)
      bitBlt(memory, dst, area.topLeft() - frame.topLeft(), area.topLeft(), area.width(), area.height(),
             kRopTransparent);
    if (overlay.data() != nullptr) doAlphaPaint(overlay, dst, area, frame, 0);
  }
}

// The overlay is allocated once and cleared on later calls. On success drawObj stays aimed at it,
// so a caller that draws elsewhere must set the target again.
int VCmpBar::dispState(int) {
  if (pictureId == 0 && vectId == 0) return 0;
  if (!isCmpDataValid()) return 0;
  const int depth = system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : 16;
  if (overlay.data() == nullptr) overlay.init(frame.width(), frame.height() + kSpareRows, depth);
  if (overlay.data() == nullptr) return 0;
  overlay.clrMemory();
  drawObj.pMem = &overlay;
  if (pictureId != 0) doImgDisp(getImageBuf(0), VSize(frame.width(), frame.height()), 0, 0);
  if (vectId != 0) {
    VVectmap map;
    map.init(vectId, frame);
    map.show();
  }
  return 1;
}

VImage* VCmpBar::getImageBuf(int) {
  if (pictureId == 0 || !isCmpDataValid()) return nullptr;
  return VPictureCache::lookupImgBufHashTab(pictureId, frame, nullptr,
                                            static_cast<uint32_t>(recordOffset) | kImageKeyBit);
}

int VCmpBar::collectPrintData(VMemory& print, int flags) {
  if ((flags & kPrintVector) != 0) outputCmpPrintData(print, flags);
  if ((flags & (kPrintPicture | kPrintVector)) == 0) return 0;
  if (overlay.data() != nullptr) mem2PrintData(print, flags, overlay, frame, 0);
  return 1;
}

// The element width follows from the register size: 12 bytes for 3 elements gives 4 each, 4 bytes
// for 2 gives 2. On failure out is left untouched.
bool VCmpBar::readElements(VCommParts* r, int n, int32_t* out) {
  vcmp::RefValue v(r->addr);
  if (r->readFromComBuf(v.data()) != vcmp::kAccDone) return false;
  const int size = r->addr.getBytes() / n;
  if (size < 1) return false;
  const VRegBuf b(&r->addr, v.data(), size);
  for (int i = 0; i < n; ++i) out[i] = b[i];
  return true;
}

// The result is 0 on every path; changes are reported through the drawing state.
int VCmpBar::isRefreshCmp() {
  VCommParts* major = slotReg(vcmp::kSlotMajor);
  if (major == nullptr) return 0;
  vcmp::RefValue raw(major->addr);
  if (readMajorAddressData(raw.data()) == 0) return 0;
  const int bytes = major->addr.getBytes();
  // A size divisible by 4 is read as 32-bit elements, otherwise as 16-bit: 12 bytes give three of
  // 4, 6 bytes three of 2.
  const VRegBuf b(&major->addr, raw.data(), bytes % 4 == 0 ? 4 : 2);
  if (b[0] != value || drawState() == vcmp::kDrawInitial) {
    value = b[0];
    setDrawState(vcmp::kDrawUpdate);
  }
  // Up to format 18 the limits follow the value in the major register, and this path ends before
  // range and blinking.
  if (!hasRegisters(hmiVersion())) {
    if ((options & kLimitReg) != 0 && (b[1] != lowLimit || b[2] != highLimit)) {
      lowLimit = b[1];
      highLimit = b[2];
      setDrawState(vcmp::kDrawUpdate);
    }
    return 0;
  }
  if (VCommParts* r = slotReg(kSlotLimit)) {
    const bool target = (shape.flags & VBarShape::kTarget) != 0;
    int32_t e[3] = {};
    if (!readElements(r, target ? 3 : 2, e)) {
      // The initial state holds back drawing while the limits are unread; the next pass that reads
      // the major register turns it into an update.
      setDrawState(vcmp::kDrawInitial);
      return 0;
    }
    if (e[0] != lowLimit || e[1] != highLimit) {
      lowLimit = e[0];
      highLimit = e[1];
      setDrawState(vcmp::kDrawUpdate);
    }
    if (target && e[2] != shape.target) {
      shape.target = e[2];
      setDrawState(vcmp::kDrawUpdate);
    }
  }
  if (VCommParts* r = slotReg(kSlotRange)) {
    const bool bias = (shape.flags & VBarShape::kBias) != 0;
    int32_t e[3] = {};
    if (!readElements(r, bias ? 3 : 2, e)) {
      setDrawState(vcmp::kDrawInitial);
      return 0;
    }
    // The equal pair is repaired before the comparison, so it does not
    // count as a change on every pass.
    const int64_t top = e[1] == e[0] ? int64_t{e[0]} + 1 : e[1];
    if (e[0] != minimum || top != maximum) {
      minimum = e[0];
      maximum = top;
      passRange();
      setDrawState(vcmp::kDrawUpdate);
    }
    if (bias && e[2] != shape.bias) {
      shape.bias = e[2];
      setDrawState(vcmp::kDrawUpdate);
    }
  }
  const bool blinks = ((options & kBlinkHigh) != 0 && value > highLimit) ||
                      ((options & kBlinkLow) != 0 && value < lowLimit);
  // Blinking ends only through a changed value or limit, which has already asked for the redraw,
  // so the flag is simply cleared.
  if (!blinks) {
    blinkOn = false;
  } else if (updateLocaltime(8) != 0) {
    blinkOn = !blinkOn;
    setDrawState(vcmp::kDrawUpdate);
  }
  return 0;
}
