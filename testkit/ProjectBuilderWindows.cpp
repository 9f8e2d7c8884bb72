// Record writers of the window components (0x601, 0x602).
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

using Bytes = ProjectBuilder::Bytes;

void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

// Empty up to version 25, so both window writers can append the result without a check; from 26 on
// it holds the flags word and the position register.
Bytes ProjectBuilder::winCmpTail(int32_t version, uint32_t flags, const RegAddrBytes& position) {
  Bytes b;
  if (version <= 25) return b;
  le32(b, flags);
  b.insert(b.end(), position.begin(), position.end());
  return b;
}

// The window number is stored in the record, ahead of the ctrl part; indirectWindow has neither
// that word nor the spare one.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::directWindow(const CmpSubWindow& w) {
  u16(static_cast<uint16_t>(w.window));
  u16(w.spare);
  dispCtrl(w.ctrl);
  return raw(winCmpTail(version_, w.flags, w.position));
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::indirectWindow(const CmpSubWindow& w) {
  dispCtrl(w.ctrl);
  return raw(winCmpTail(version_, w.flags, w.position));
}

}  // namespace testkit
