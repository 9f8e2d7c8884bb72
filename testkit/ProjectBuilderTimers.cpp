// Record writer of the timer components (0xFF01..0xFF03).
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

using Bytes = ProjectBuilder::Bytes;

void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void addr(Bytes& b, const ProjectBuilder::RegAddrBytes& a) { b.insert(b.end(), a.begin(), a.end()); }

}  // namespace

// The argument at is the record's own offset, needed because the second word points at the block.
// By default that block follows directly, at + kTimerRecordSize.
Bytes ProjectBuilder::timerRecord(uint32_t at, const Timer& t) {
  Bytes b;
  le32(b, t.word);
  le32(b, t.blockOffset.value_or(at + static_cast<uint32_t>(kTimerRecordSize)));
  // An explicit offset ends the record after its first eight bytes, as the block is then taken to
  // be elsewhere.
  if (t.blockOffset) return b;
  le32(b, t.interval);
  b.push_back(t.mode);
  b.push_back(t.delayed);
  b.push_back(t.flags);
  b.push_back(t.spare);
  addr(b, t.trigger);
  le32(b, t.repeat);
  // Raw kindData replaces the part chosen by type, so a test can give any type arbitrary bytes
  // there.
  if (t.kindData) {
    b.insert(b.end(), t.kindData->begin(), t.kindData->end());
    return b;
  }
  switch (t.type) {
    case 0xFF01:
      addr(b, t.source);
      addr(b, t.target);
      break;
    case 0xFF02: le32(b, t.macro); break;
    case 0xFF03:
      addr(b, t.target);
      for (int32_t v : t.modeSet) le32(b, static_cast<uint32_t>(v));
      break;
    default: break;
  }
  return b;
}

ProjectBuilder::WinEntry ProjectBuilder::timerEntry(const Timer& t) {
  WinEntry e;
  e.type = t.type;
  // The timer is captured by value because make may run after the caller's object is gone.
  e.make = [t](uint32_t at) { return timerRecord(at, t); };
  return e;
}

}  // namespace testkit
