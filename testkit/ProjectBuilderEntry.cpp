// Record writers of the data entry components.
#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

using Bytes = ProjectBuilder::Bytes;

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::entryPart(const CmpEntry& e) {
  regAddr(e.trigger);
  u16(static_cast<uint16_t>(e.x1));
  u16(static_cast<uint16_t>(e.y1));
  u16(static_cast<uint16_t>(e.x2));
  return u16(static_cast<uint16_t>(e.y2));
}

// Versions below 26 have no tail, so the record is returned unchanged and callers need no version
// check of their own.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::entryTail(const CmpEntryTail& t) {
  if (version_ < 26) return *this;
  const std::optional<CmpKeyWin> k = t.keyWin;
  // The record itself holds just a four-byte reference. With a key window, its four words go into
  // a separate 16-byte block and the value returned by o.block is stored; without one, the word is
  // 0.
  add(4, [k](Out& o) {
    uint32_t at = 0;
    if (k) {
      Bytes b;
      put32(b, k->flags);
      put32(b, static_cast<uint32_t>(k->window));
      put32(b, static_cast<uint32_t>(k->horz));
      put32(b, static_cast<uint32_t>(k->vert));
      at = o.block(b);
    }
    put32(o.parts, at);
  });
  regAddr(t.write);
  return u32(t.seqNo);
}

// Fields appear by version: 20 gets opts and limit but no colours, 24 gets both groups, and the
// tail needs 26 as well as withTail.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::digitSet(const CmpDigitSet& d) {
  digit(d.digit);
  if (version_ >= 19) {
    u32(d.opts);
    regAddr(d.limit);
  }
  if (version_ >= 24) {
    u32(d.upColor);
    u32(d.downColor);
  }
  sound(d.sound);
  ctrl(d.ctrl);
  return d.withTail ? entryTail(d.tail) : *this;
}

}  // namespace testkit
