// Record writers of the gauges: the bar graph (0x208) and its scale records,
// the dial meter (0x207).
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

// Shared by bar and dial, which both call it only for versions above 25. The scale takes 24 bytes
// and the labels 20, with the font's eight bytes placed after the label flags.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::gaugeScale(const GaugeScale& s, const GaugeLabels& l) {
  u32(s.flags).u32(s.colour);
  for (int32_t v : {s.mains, s.subs, s.mainLength, s.subLength}) u32(static_cast<uint32_t>(v));
  u32(l.flags).u32(l.font.color).u16(static_cast<uint16_t>(l.font.size)).u8(l.font.style).u8(l.font.align);
  return u32(l.spare).u32(static_cast<uint32_t>(l.digits));
}

// The layout grows by version, and each early return ends the record where that version stops.
// Version 18 ends after highColour, 24 after the two registers, 25 after the ctrl part, and 26
// carries everything. A new field must go behind the right gate or it shifts all that follows.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::bar(const CmpBar& b) {
  u8(b.direction).u8(b.flags).u16(0);
  for (uint32_t c : {b.fill, b.background, b.frame, b.lowColour}) u32(c);
  for (int32_t v : {b.high, b.low, b.maximum, b.minimum}) u32(static_cast<uint32_t>(v));
  u32(b.vect).u32(b.picture).u32(b.highColour);
  if (version_ <= 18) return *this;
  regAddr(b.limit).regAddr(b.range);
  if (version_ <= 24) return *this;
  dispCtrl(b.ctrl);
  if (version_ <= 25) return *this;
  u32(b.shapeFlags);
  for (int32_t v : {b.bias, b.target, b.tolerance}) u32(static_cast<uint32_t>(v));
  u32(b.targetColour);
  u32(static_cast<uint32_t>(b.holeWidth)).u32(static_cast<uint32_t>(b.holeHeight));
  u16(static_cast<uint16_t>(b.start)).u16(static_cast<uint16_t>(b.end));
  return gaugeScale(b.scale, b.labels);
}

// The gates differ from those of bar: here the limit register first appears in version 25, after
// the ctrl part and flags, not in 19.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::dial(const CmpDial& d) {
  u32(d.style).u16(static_cast<uint16_t>(d.start)).u16(static_cast<uint16_t>(d.end)).u32(d.colour);
  u32(static_cast<uint32_t>(d.minimum)).u32(static_cast<uint32_t>(d.maximum));
  if (version_ <= 24) return *this;
  dispCtrl(d.ctrl);
  u32(d.flags).regAddr(d.limit);
  if (version_ <= 25) return *this;
  gaugeScale(d.scale, d.labels);
  u32(d.bandFlags);
  for (int32_t v : {d.high, d.low, d.thickness, d.outerRadius}) u32(static_cast<uint32_t>(v));
  u32(d.highColour).u32(d.lowColour).u32(d.normalColour).regAddr(d.bandLimit);
  u32(d.needleFlags)
      .u32(static_cast<uint32_t>(d.lengthLimit))
      .u32(static_cast<uint32_t>(d.hubDiameter))
      .u32(d.hubColour);
  // These two words exist only when bit 0x100 of flags is set, so the record length depends on the
  // data too. Version 25 writes flags but returns before this point.
  if ((d.flags & 0x100) != 0) u32(d.vect).u32(d.picture);
  return *this;
}

}  // namespace testkit
