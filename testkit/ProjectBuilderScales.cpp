// Record writers of the straight (0x10A) and curved (0x10B) tick scales.
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

using Bytes = ProjectBuilder::Bytes;

void le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

// The colour goes out as two 16-bit halves, low half first, which equals one little-endian 32-bit
// word: 0x00112233 becomes 33 22 11 00. A pen takes eight bytes in all.
void pen(Bytes& b, const ProjectBuilder::ShapePen& p) {
  b.push_back(p.style);
  b.push_back(p.style2);
  le16(b, p.width);
  le16(b, static_cast<uint16_t>(p.color));
  le16(b, static_cast<uint16_t>(p.color >> 16));
}

}  // namespace

// Twelve bytes: the pen, then two 16-bit words.
Bytes ProjectBuilder::linearScalePart(const LinearScale& s) {
  Bytes b;
  pen(b, s.pen);
  le16(b, s.divisions);
  le16(b, s.direction);
  return b;
}

// Sixteen bytes: the pen, then four 16-bit words. The casts of start and end keep the bits of
// negative values.
Bytes ProjectBuilder::curveScalePart(const CurveScale& s) {
  Bytes b;
  pen(b, s.pen);
  le16(b, s.divisions);
  le16(b, s.tickLength);
  le16(b, static_cast<uint16_t>(s.start));
  le16(b, static_cast<uint16_t>(s.end));
  return b;
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::linearScale(const LinearScale& s) {
  return raw(linearScalePart(s));
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::curveScale(const CurveScale& s) { return raw(curveScalePart(s)); }

}  // namespace testkit
