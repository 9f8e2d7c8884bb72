// Record writers of the scrolling lamps (0x20A, 0x209).
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::scrollLamp(const CmpScrollLamp& l) {
  raw(cmpScroll(l.scroll));
  return dispCtrl(l.ctrl);
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::wordScrollLamp(const CmpWordScrollLamp& l) {
  for (int32_t v : l.values) u32(static_cast<uint32_t>(v));
  raw(cmpScroll(l.scroll));
  return dispCtrl(l.ctrl);
}

}  // namespace testkit
