// Record writers of the static items: the static text (0x109), the picture
// (0x108) and the vector map (0x107).
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::staticText(const CmpStaticText& t) {
  const size_t textSize = t.text ? t.text(0).size() : 0;
  return add(4 + textSize, [t](Out& o) {
    o.parts.push_back(t.kind);
    o.parts.insert(o.parts.end(), t.unused.begin(), t.unused.end());
    if (!t.text) return;
    const Bytes b = t.text(o.partsAt + static_cast<uint32_t>(o.parts.size()));
    o.parts.insert(o.parts.end(), b.begin(), b.end());
  });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::faceRef(const CmpFaceId& f) {
  return add(4, [f](Out& o) {
    const uint32_t v = faceWord(o, f);
    for (int i = 0; i < 4; ++i) o.parts.push_back(static_cast<uint8_t>(v >> (8 * i)));
  });
}

}  // namespace testkit
