// Record writers of the moving component (0x205) and the path animation (0x206).
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

// Writes four words, both limits before both offsets; move uses it for each of its two ranges.
void range(ProjectBuilder::CmpRecord& r, const ProjectBuilder::CmpMoveRange& g) {
  for (int32_t v : {g.upper, g.lower, g.upperOffset, g.lowerOffset}) r.u32(static_cast<uint32_t>(v));
}

}  // namespace

// Version 24 ends after the first range, 25 adds the ctrl part, options and limit, and 26 appends
// the second range at the very end.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::move(const CmpMove& m) {
  u32(m.mode);
  range(*this, m.first);
  if (version_ < 25) return *this;
  dispCtrl(m.ctrl);
  u32(m.options);
  regAddr(m.limit);
  if (version_ >= 26) range(*this, m.second);
  return *this;
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::animate(const CmpAnimate& a) {
  // An explicit count replaces only this word; every point is still written.
  u16(a.count.value_or(static_cast<uint16_t>(a.points.size())));
  for (const ShapePoint& p : a.points) {
    u16(static_cast<uint16_t>(p.x));
    u16(static_cast<uint16_t>(p.y));
  }
  return dispCtrl(a.ctrl);
}

}  // namespace testkit
