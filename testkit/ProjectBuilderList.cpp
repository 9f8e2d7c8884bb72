// Record parts of the value lists (list input 0x30F, drop-down list 0x310).
#include "testkit/ProjectBuilder.h"

namespace testkit {

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::valueList(const CmpValueList& l) {
  for (int32_t v : l.values) u32(static_cast<uint32_t>(v));
  regAddr(l.write);
  sound(l.sound);  // nothing below 24
  if (version() > 24)
    ctrl(l.ctrl);
  else
    raw(Bytes(l.unread.begin(), l.unread.end()));
  u32(static_cast<uint32_t>(l.popupHeight));
  u32(l.selColor).u32(l.bgColor).u32(l.frameColor);
  if (version() > 25) u32(static_cast<uint32_t>(l.spacing));
  return *this;
}

}  // namespace testkit
