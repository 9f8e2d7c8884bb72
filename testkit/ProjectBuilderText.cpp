// Record writers of the text entry and the notepad.
#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

using Bytes = ProjectBuilder::Bytes;

// The same eight bytes open both text records: colour, size low byte first, style, align.
Bytes fontBytes(const ProjectBuilder::TextFont& f) {
  Bytes b;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(f.color >> (8 * i)));
  b.push_back(static_cast<uint8_t>(f.size));
  b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(f.size) >> 8));
  b.push_back(f.style);
  b.push_back(f.align);
  return b;
}

}  // namespace

// The opts word exists from version 22 on. The tail needs withTail, and entryTail still writes
// nothing below version 26.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::textSet(const CmpTextSet& t) {
  raw(fontBytes(t.font));
  if (version_ >= 22) u32(t.opts);
  sound(t.sound);
  ctrl(t.ctrl);
  return t.withTail ? entryTail(t.tail) : *this;
}

// Differs from textSet only in the two 16-bit words between font and opts.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::notepad(const CmpNotepad& n) {
  raw(fontBytes(n.font));
  u16(n.lines);
  u16(n.perLine);
  if (version_ >= 22) u32(n.opts);
  sound(n.sound);
  ctrl(n.ctrl);
  return n.withTail ? entryTail(n.tail) : *this;
}

}  // namespace testkit
