/*
 * Draws a dial: coloured bands, marks, labels, a needle at the angle of the register value, and a
 * hub. The constructor reads the record block by block as the format allows and takes a block over
 * only once it was read, so a short record keeps the defaults for the rest. On a scan, getLimits
 * refreshes the range and band limits before the base class handles the value, and update repaints
 * all layers. Bands, marks, labels and needle start from firstAngle and span, so they share one
 * arc.
 */
#include "components/VCmpPointer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "components/VCmpArcSpan.h"
#include "components/VGaugeLabel.h"
#include "components/VRefValue.h"
#include "components/VVectmap.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VUtils.h"
#include "core/project/VHmiTables.h"
#include "graphics/VDraw.h"
#include "graphics/VPictureCache.h"
#include "graphics/VPolygon.h"
#include "graphics/VScreenTrans.h"

namespace {

int32_t clampDepth(int32_t v) { return std::clamp<int32_t>(v, 0, VScalePart::kMaxDepth); }

// (v x f + 32768) / 65536, truncating toward zero.
int64_t fixMul(int64_t v, int f) { return (v * f + 32768) / 65536; }

}  // namespace

VCmpPointer::VCmpPointer(int offset) : VCmpMessage(offset) {
  VHmiFile::Cursor& c = recCursor();
  const int32_t version = hmiVersion();
  const uint32_t st = c.u32();
  const int16_t from = c.i16(), to = c.i16();
  const uint32_t colour = c.u32();
  const int32_t mn = c.i32(), mx = c.i32();
  // The fields were read into locals, so a record that ends early changes none of them.
  if (c.ok()) {
    style = st;
    start = from, end = to;
    needleColour = colour;
    minimum = mn, maximum = mx;
  }
  if (c.ok() && hasControl(version)) {
    initDispCmpInf(c);
    const uint32_t opt = c.u32();
    VRegAddr limit{};
    // The address is read past when its flag is clear.
    if (vcmp::readRegAddr(c, &limit)) {
      options = opt;
      if ((options & kLimitReg) != 0) setSlotReg(kSlotLimit, new (std::nothrow) VCommParts(limit, 1));
    }
  }
  if (c.ok() && hasBlocks(version)) {
    VScaleRec sr;
    VScaleTxtRec tr;
    // Scale and labels are taken over as a pair, because the labels are placed by the scale's mark
    // count and lengths.
    if (VScaleRec::read(c, &sr) && VScaleTxtRec::read(c, &tr)) {
      scale = sr;
      txt = tr;
    }
    VDialBands b;
    b.flags = c.u32();
    b.high = c.i32();
    b.low = c.i32();
    b.thickness = c.i32();
    b.outerRadius = c.i32();
    b.highColour = c.u32();
    b.lowColour = c.u32();
    b.normalColour = c.u32();
    VRegAddr bandReg{};
    // Read even when the flag for it is clear, since the needle fields follow it in the record.
    const bool gotBands = vcmp::readRegAddr(c, &bandReg);
    VDialNeedle n;
    n.flags = c.u32();
    n.lengthLimit = c.i32();
    n.hubDiameter = c.i32();
    n.hubColour = c.u32();
    if (gotBands && c.ok()) {
      bands = b;
      highLimit = b.high;
      lowLimit = b.low;
      needle = n;
      if ((bands.flags & VDialBands::kRegister) != 0) setSlotReg(kSlotBands, new (std::nothrow) VCommParts(bandReg, 1));
    }
    if (c.ok() && (options & kFace) != 0) {
      const uint32_t vect = c.u32(), pic = c.u32();
      if (c.ok()) vectId = vect, pictureId = pic;
    }
  }
  // A BCD value is cut to 4 bytes, that is 8 digits, which fit an s32.
  if (VCommParts* r = slotReg(vcmp::kSlotMajor); r != nullptr && r->addr.fmtCode() == VRegAddr::kFmtBcd)
    r->addr.setDataTypeBytes(std::min(r->addr.getBytes(), 4));
  printMask = kPrintParts;
  setDrawState(vcmp::kDrawInitial);
}

VCmpPointer::~VCmpPointer() = default;

int VCmpPointer::span() const { return arcSpan(start, end); }

// The second remainder is for negative angles, as % keeps the sign: -90 gives 270, and 450 gives
// 90.
int VCmpPointer::firstAngle() const { return ((start % 360) + 360) % 360; }

// Degrees from the start of the arc, held within 0 to span. For a range of 0 to 200 over 270
// degrees, 50 gives 67.5, cut to 67. Past the two tests minimum < v < maximum holds, so the
// divisor is positive.
int VCmpPointer::angleOffset(int64_t v) const {
  const int s = span();
  if (v <= minimum) return 0;
  if (v >= maximum) return s;
  return static_cast<int>(std::trunc(static_cast<double>(v - minimum) / static_cast<double>(maximum - minimum) * s));
}

int VCmpPointer::handLength() const {
  int l = (std::min(frame.width(), frame.height()) - 1) / 2;
  const int t = needle.type();
  // These shapes have a quarter of their length behind the centre, so they are made a third longer
  // to reach as far forward. A frame of 201 x 161 gives 80, then 106, of which needleShape puts 79
  // in front. The length limit applies to the whole needle, tail included.
  if (t == 3 || t == 5 || t == 7) l += l / 3;
  if (needle.lengthLimit > 0 && l >= needle.lengthLimit) l = needle.lengthLimit;
  return l;
}

int VCmpPointer::coreWidth() const {
  if ((needle.flags & VDialNeedle::kHub) != 0) return needle.hubDiameter;
  return style == 1 ? handLength() / 6 : 8;
}

uint32_t VCmpPointer::coreColor() const {
  return (needle.flags & VDialNeedle::kHub) != 0 ? needle.hubColour : needleColour;
}

VPoint VCmpPointer::centre() const { return VPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2); }

VPoint VCmpPointer::tipOf(VPoint c, int theta, int l) {
  // VCos and VSin are taken in units of 1/65536, which fixMul divides out: a length of 80 with a
  // factor of 32768 gives 40.
  return VPoint(static_cast<int>(c.x + fixMul(l, VCos(theta))), static_cast<int>(c.y + fixMul(l, VSin(theta))));
}

// Outlines the needle pointing along +x with the pivot at the origin, and returns the point count.
// For l = 80 and w = 8, h is 4, q 2, back -20 and fore 60. Types 6 and 7 are arrows: a shaft of
// half-width q up to tip - w, then a head of half-width h. Other types give 0 points.
int VCmpPointer::needleShape(int type, int l, int w, VPoint out[7]) {
  const int h = w / 2, q = w / 4, back = -(l / 4), fore = 3 * l / 4;
  switch (type) {
    case 2: out[0] = VPoint(0, -h), out[1] = VPoint(l, -h), out[2] = VPoint(l, h), out[3] = VPoint(0, h); return 4;
    case 3:
      out[0] = VPoint(back, -h), out[1] = VPoint(fore, -h), out[2] = VPoint(fore, h), out[3] = VPoint(back, h);
      return 4;
    case 4: out[0] = VPoint(0, -h), out[1] = VPoint(l, 0), out[2] = VPoint(0, h); return 3;
    case 5: out[0] = VPoint(back, -h), out[1] = VPoint(fore, 0), out[2] = VPoint(back, h); return 3;
    case 6:
    case 7: {
      const int tail = type == 6 ? 0 : back, tip = type == 6 ? l : fore;
      out[0] = VPoint(tail, -q), out[1] = VPoint(tip - w, -q), out[2] = VPoint(tip - w, -h);
      out[3] = VPoint(tip, 0);
      out[4] = VPoint(tip - w, h), out[5] = VPoint(tip - w, q), out[6] = VPoint(tail, q);
      return 7;
    }
    default: return 0;
  }
}

void VCmpPointer::markCounts(int32_t mains, int32_t subs, int s, int* majors, int* minors) {
  const int m = std::clamp<int32_t>(mains, 0, kMaxMarks);
  // On an open arc 5 marks enclose 4 intervals; on a full circle they enclose 5, because the last
  // interval leads back to the first mark. A single mark on an open arc has none, which skips the
  // division below.
  const int intervals = s < 360 ? m - 1 : m;
  int n = std::max<int32_t>(subs, 0);
  // intervals x (minors + 1) marks over the arc, at most kMaxMarks.
  if (intervals > 0) n = std::min(n, std::max(kMaxMarks / intervals - 1, 0));
  *majors = m;
  *minors = n;
}

// --- drawing -------------------------------------------------------------------------------

int VCmpPointer::dispState(int) {
  if (pictureId == 0 && vectId == 0) return 0;
  if (!isCmpDataValid()) return 0;
  // The picture goes first, so the vector symbol lies over it.
  if (pictureId != 0) doImgDisp(getImageBuf(0), VSize(frame.width(), frame.height()), 0, 0);
  if (vectId != 0) {
    VVectmap map;
    map.init(vectId, frame);
    map.show();
  }
  return 1;
}

void VCmpPointer::display() { dispState(0); }

VImage* VCmpPointer::getImageBuf(int) {
  if (pictureId == 0 || !isCmpDataValid()) return nullptr;
  return VPictureCache::lookupImgBufHashTab(pictureId, frame, nullptr,
                                            static_cast<uint32_t>(recordOffset) | kImageKeyBit);
}

void VCmpPointer::drawBands() {
  if ((bands.flags & VDialBands::kDraw) == 0) return;
  const int w = frame.width(), h = frame.height();
  // Works in diameters, in 64 bits because record values are doubled. A 200 x 160 frame with outer
  // radius 70 and thickness 10 gives o = 140 and a hole of 120, with the square at (30, 10).
  int64_t o = std::min(w, h);
  o = std::max<int64_t>(std::min<int64_t>(o, int64_t{bands.outerRadius} * 2), 0);
  const int64_t inner = std::max<int64_t>(o - int64_t{bands.thickness} * 2, 0);
  const int side = static_cast<int>(o);
  const VRect square(static_cast<int>((w - o) / 2), static_cast<int>((h - o) / 2), side, side);
  const VSize hole(static_cast<int16_t>(inner), static_cast<int16_t>(inner));
  const int a = firstAngle(), s = span();
  const auto band = [&](int from, int to, uint32_t colour) {
    drawObj.brush = VBrush(kBrushSolid, colour, colour);
    drawObj.drawArcPie1(square, a + from, a + to, false, hole);
  };
  drawObj.pen.style = kPenNull;
  drawObj.pen.width = 0;
  // The normal colour covers the whole arc and the limit bands are painted over its ends. For a
  // range of 0 to 100 over 240 degrees, limits of 25 and 75 colour 0 to 60 and 180 to 240. A limit
  // at or beyond its end of the range has no band.
  band(0, s, bands.normalColour);
  const int lo = angleOffset(lowLimit), hi = angleOffset(highLimit);
  if (lo != 0) band(0, lo, bands.lowColour);
  if (hi != s) band(hi, s, bands.highColour);
}

void VCmpPointer::drawMarks() {
  if ((scale.flags & VScaleRec::kPresent) == 0) return;
  int majors = 0, minors = 0;
  markCounts(scale.mains, scale.subs, span(), &majors, &minors);
  drawObj.pen.style = kPenSolid;
  drawObj.pen.width = 1;
  drawObj.pen.color = scale.colour;
  const int a = firstAngle();
  // The end is not wrapped at 360: a start of 270 with a span of 180 gives 450, so it stays above
  // the start.
  const VArc arc{static_cast<int16_t>(a), static_cast<int16_t>(a + span())};
  drawObj.drawCurveScale(VRect(0, 0, frame.width(), frame.height()), arc, majors, clampDepth(scale.mainLength), 2,
                         minors, clampDepth(scale.subLength), 1, (scale.flags & VScaleRec::kBaseLine) != 0);
}

void VCmpPointer::drawLabels() {
  if ((txt.flags & VScaleTxtRec::kShown) == 0 || scale.mains <= 0) return;
  const int s = span();
  // None when each label would overlap the next.
  if (int64_t{scale.mains} - 1 > s) return;
  // On a full circle the last label must not land on the first, so 4 labels sit 90 degrees apart.
  // On an open arc the last one marks the end: 5 labels over 240 degrees sit 60 apart. The lower
  // bound of 1 covers a single label.
  const int64_t k = s == 360 ? scale.mains : std::max<int64_t>(int64_t{scale.mains} - 1, 1);
  const VPoint c = centre();
  const int64_t hw = frame.width() / 2, hh = frame.height() / 2;
  const int64_t marks = std::max(clampDepth(scale.mainLength), clampDepth(scale.subLength));
  const int a = firstAngle();
  for (int64_t i = 0; i < scale.mains; ++i) {
    const int theta = static_cast<int>(a + (i * s) / k);
    const std::string text = vgauge::labelText(vgauge::dialLabelValue(minimum, maximum, i, k), txt.digits);
    const VSize size = vgauge::measureLabel(text, txt.font);
    const int co = VCos(theta), si = VSin(theta);
    // Half the label's extent towards the centre: a 40 x 16 label gives 20 where the sine is 0 and
    // 8 where the cosine is 0. Added to the longer mark length, it keeps the text inside the
    // marks.
    const int64_t e = ((int64_t{size.width} * std::abs(co) + int64_t{size.height} * std::abs(si)) / 2 + 32768) / 65536;
    const int64_t r = marks + e;
    // Separate half width and half height let the labels follow an ellipse when the frame is not
    // square.
    const int64_t px = c.x + fixMul(hw - r, co), py = c.y + fixMul(hh - r, si);
    const VRect box(static_cast<int>(px - size.width / 2), static_cast<int>(py - size.height / 2), size.width,
                    size.height);
    vgauge::drawLabel(drawObj, text, txt.font, box);
  }
}

// lastMajor goes through angleOffset, so a value outside the range rests the needle at that end of
// the arc.
int VCmpPointer::needleAngle() const { return firstAngle() + angleOffset(lastMajor); }

int VCmpPointer::needlePoints(VPoint p[7]) const {
  const int type = needle.type();
  if (type > 7) return 0;
  const int l = handLength();
  const int theta = needleAngle();
  const VPoint c = centre();
  if (type <= 1) {
    const VPoint t = tipOf(c, theta, l);
    if (style == 0) {
      p[0] = c, p[1] = t;
      return 2;
    }
    // A slim kite: the centre, the tip, and between them two corners at a quarter of the length,
    // 18 degrees to either side. A length of 80 puts them 20 from the centre.
    p[0] = c, p[1] = tipOf(c, theta - 18, l / 4), p[2] = t, p[3] = tipOf(c, theta + 18, l / 4);
    return 4;
  }
  const int n = needleShape(type, l, needle.width(), p);
  // The shape turns about its pivot at the origin and is moved to the dial's centre only
  // afterwards; moving it first would swing it around the corner of the frame.
  RotatePots(p, n, VPoint(0, 0), theta);
  for (int i = 0; i < n; ++i) p[i] += c;
  return n;
}

void VCmpPointer::drawNeedle() {
  VPoint p[7];
  const int n = needlePoints(p);
  if (n == 0) return;
  drawObj.brush = VBrush(kBrushSolid, needleColour, needleColour);
  drawObj.pen.style = kPenSolid;
  drawObj.pen.width = 2;
  drawObj.pen.color = needleColour;
  if (n == 2) {
    drawObj.drawLine(p[0].x, p[0].y, p[1].x, p[1].y);
    return;
  }
  {
    VPolygon polygon;
    // If the polygon does not take the points, the fill is skipped and the outline below still
    // shows the needle.
    if (polygon.setPointArr(p, n)) drawObj.fillPolygon(polygon, VRect(0, 0, frame.width(), frame.height()), 1);
  }
  drawObj.drawPolyline(p, n, true);
}

void VCmpPointer::drawHub() {
  const int d = coreWidth();
  const uint32_t colour = coreColor();
  const VPoint c = centre();
  drawObj.pen.style = kPenNull;
  drawObj.pen.width = 0;
  drawObj.brush = VBrush(kBrushSolid, colour, colour);
  drawObj.drawEllipse(c.x - d / 2, c.y - d / 2, d, d, VRect(), 0);
}

void VCmpPointer::update() {
  initObjMem();
  if (memory.data() == nullptr) return;
  readyToRedraw();
  dispState(0);
  drawObj.pMem = &memory;
  // From here each layer may cover the ones before it, so the needle lies over bands and labels,
  // and the hub hides the needle's root.
  drawBands();
  drawMarks();
  drawLabels();
  drawNeedle();
  drawHub();
}

// --- registers -----------------------------------------------------------------------------

bool VCmpPointer::readPair(VCommParts* r, int32_t out[2]) {
  vcmp::RefValue v(r->addr);
  if (r->readFromComBuf(v.data()) != vcmp::kAccDone) return false;
  // The register holds two elements of equal size, so 8 bytes give two of 4. Less than 2 bytes
  // cannot hold a pair and counts as a failed read.
  const int size = r->addr.getBytes() / 2;
  if (size < 1) return false;
  const VRegBuf b(&r->addr, v.data(), size);
  out[0] = b[0];
  out[1] = b[1];
  return true;
}

// Returns 0 when a read failed, 1 when nothing changed and 2 when a new limit asks for redrawing.
// The range is handled before the bands.
int VCmpPointer::getLimits() {
  bool changed = false;
  // Element 1 not above element 0 becomes element 0 + 1; the pair is
  // repaired before the comparison, so it does not count as a change on
  // every pass.
  const auto repaired = [](const int32_t e[2]) { return e[1] > e[0] ? int64_t{e[1]} : int64_t{e[0]} + 1; };
  if (VCommParts* r = slotReg(kSlotLimit)) {
    int32_t e[2] = {};
    if (!readPair(r, e)) return 0;
    // A pair of 50 and 50 becomes 50 and 51, so the range is never empty; 64 bits hold the sum
    // even at the largest s32.
    const int64_t top = repaired(e);
    if (e[0] != minimum || top != maximum) {
      minimum = e[0];
      maximum = top;
      changed = true;
    }
  }
  if (VCommParts* r = slotReg(kSlotBands)) {
    int32_t e[2] = {};
    if (!readPair(r, e)) {
      // The new range is already stored and would compare equal on the next pass, so its redraw
      // has to be requested before leaving.
      if (changed) setDrawState(vcmp::kDrawUpdate);
      return 0;
    }
    const int64_t top = repaired(e);
    if (e[0] != lowLimit || top != highLimit) {
      lowLimit = e[0];
      highLimit = top;
      changed = true;
    }
  }
  if (!changed) return 1;
  setDrawState(vcmp::kDrawUpdate);
  return 2;
}

int VCmpPointer::isRefreshCmp() {
  // A failed limit read ends the scan here, so the needle value is not processed against limits
  // that could not be read.
  if (getLimits() == 0) return 0;
  return VCmpMessage::isRefreshCmp();
}
