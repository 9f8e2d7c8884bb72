// Component record writers of ProjectBuilder: the shared record parts, the
// control blocks, the assembler that places blocks behind a record, and the
// shape and vector-symbol records.
#include <cstring>

#include "core/base/VBytes.h"
#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

using Bytes = ProjectBuilder::Bytes;

// Appends the value little-endian: the buffer grows by two bytes first and is then filled at the
// old end, so the address is taken only after the resize may have moved the storage.
void put16(Bytes& b, uint16_t v) {
  const size_t at = b.size();
  b.resize(at + 2);
  vbytes::storeU16Le(&b[at], v);
}
void put32(Bytes& b, uint32_t v) {
  const size_t at = b.size();
  b.resize(at + 4);
  vbytes::storeU32Le(&b[at], v);
}
void putBytes(Bytes& b, const unsigned char* p, size_t n) { b.insert(b.end(), p, p + n); }
void putFont(Bytes& b, const ProjectBuilder::TextFont& f) {
  put32(b, f.color);
  put16(b, static_cast<uint16_t>(f.size));
  b.push_back(f.style);
  b.push_back(f.align);
}

// Control blocks exist from version 25 on. The record steps and the standalone writers share this
// test, so both leave the words out together for version 24 and below.
bool hasCtrl(int32_t version) { return version > 24; }

void putBrush(Bytes& b, const ProjectBuilder::ShapeBrush& br) {
  put32(b, br.style);
  put32(b, br.color1);
  put32(b, br.color2);
}

// Writes the points alone, x before y, keeping the low 16 bits of each coordinate, so -1 is stored
// as 0xFFFF. A count is the caller's job, because its width differs between shape types.
void putPoints(Bytes& b, const std::vector<ProjectBuilder::ShapePoint>& points) {
  for (const ProjectBuilder::ShapePoint& p : points) {
    put16(b, static_cast<uint16_t>(p.x));
    put16(b, static_cast<uint16_t>(p.y));
  }
}

// The word of a control-block record for block b: as given, or the block's
// offset once written (0 for none).
template <class T, class W>
uint32_t blockWord(const ProjectBuilder::CmpBlock<T>& b, W write) {
  // A given offset wins over a block: the block is then not written at all, which lets a caller
  // point the word anywhere.
  if (b.offset) return *b.offset;
  if (!b.block) return 0;
  return write(*b.block);
}

}  // namespace

Bytes ProjectBuilder::cmpRecHead(int32_t, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Bytes b;
  put16(b, static_cast<uint16_t>(left));
  put16(b, static_cast<uint16_t>(top));
  put16(b, static_cast<uint16_t>(right));
  put16(b, static_cast<uint16_t>(bottom));
  return b;
}

Bytes ProjectBuilder::cmpRegAddr(int32_t, const RegAddrBytes& addr) { return Bytes(addr.begin(), addr.end()); }

Bytes ProjectBuilder::regGradeCtrl(int32_t, const CmpCond& c) {
  Bytes b;
  b.push_back(c.flags);
  b.push_back(c.op);
  put16(b, c.unused);
  put32(b, static_cast<uint32_t>(c.value));
  put32(b, static_cast<uint32_t>(c.low));
  put32(b, static_cast<uint32_t>(c.high));
  putBytes(b, c.addr.data(), c.addr.size());
  put32(b, c.grade);
  put32(b, c.right);
  return b;
}

// labelAt is the offset of a label already placed by the caller; an explicit labelOffset in x
// overrides it.
Bytes ProjectBuilder::cmpExCtrl(int32_t, const CmpExCtrl& x, uint32_t labelAt) {
  Bytes b;
  put32(b, x.flags);
  put32(b, static_cast<uint32_t>(x.minPress));
  put32(b, static_cast<uint32_t>(x.confirmTime));
  putBytes(b, x.notifyAddr.data(), x.notifyAddr.size());
  put16(b, x.macro);
  putBytes(b, x.unused.data(), x.unused.size());
  put32(b, x.labelOffset.value_or(labelAt));
  put32(b, static_cast<uint32_t>(x.notifyValue));
  return b;
}

Bytes ProjectBuilder::regOffset(int32_t, const CmpRegOffset& r) {
  Bytes b;
  // The count can be overridden to disagree with the addresses that follow; all addresses in r are
  // written either way.
  put32(b, r.count.value_or(static_cast<uint32_t>(r.addrs.size())));
  put32(b, r.mask);
  for (const RegAddrBytes& a : r.addrs) putBytes(b, a.data(), a.size());
  return b;
}

// Yields 16 bytes, or nothing for versions without control blocks, so a caller that reserves space
// has to make the same version check.
Bytes ProjectBuilder::ctrlCmpInf(int32_t version, uint32_t vis, uint32_t enb, uint32_t ex, uint32_t idx) {
  Bytes b;
  if (!hasCtrl(version)) return b;
  put32(b, vis);
  put32(b, enb);
  put32(b, ex);
  put32(b, idx);
  return b;
}

Bytes ProjectBuilder::dispCmpInf(int32_t version, uint32_t vis, uint32_t idx) {
  Bytes b;
  if (!hasCtrl(version)) return b;
  put32(b, vis);
  put32(b, idx);
  return b;
}

Bytes ProjectBuilder::cmpIdList(int32_t, uint32_t count, uint32_t offset) {
  Bytes b;
  put32(b, count);
  put32(b, offset);
  return b;
}

Bytes ProjectBuilder::digitTrait(int32_t version, const CmpDigit& d) {
  Bytes b{d.type, d.scaling, d.intDigits, d.fracDigits};
  // Types 5 and 6 store their values as 32-bit float patterns from version 24 on. Every other case
  // stores integers, also four bytes each, so the layout keeps its size.
  const bool floats = (d.type == 5 || d.type == 6) && version > 23;
  for (double v : d.p) {
    if (floats) {
      const float f = static_cast<float>(v);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      put32(b, bits);
    } else {
      // The cast drops the fraction toward zero and keeps the sign bits: 2.7 becomes 2, and -1.5
      // becomes -1, stored as 0xFFFFFFFF. The value has to fit a signed 32-bit integer.
      put32(b, static_cast<uint32_t>(static_cast<int32_t>(v)));
    }
  }
  putFont(b, d.font);
  return b;
}

Bytes ProjectBuilder::cmpSound(int32_t version, const CmpSound& s) {
  Bytes b;
  // Sound data starts at version 24, one version before control blocks, so a version 24 record can
  // hold sound but no control words.
  if (version < 24) return b;
  put32(b, static_cast<uint32_t>(s.clip));
  putBytes(b, s.rest.data(), s.rest.size());
  return b;
}

Bytes ProjectBuilder::csvSettings(int32_t, const CsvSettings& s) {
  Bytes b;
  put32(b, s.flags);
  // The name takes a fixed 32 bytes: a shorter one is padded with zeros, a longer one is cut, and
  // one of 32 bytes or more leaves no zero at its end.
  unsigned char name[32] = {};
  std::memcpy(name, s.name.data(), s.name.size() < sizeof name ? s.name.size() : sizeof name);
  putBytes(b, name, sizeof name);
  put32(b, s.limit);
  put32(b, s.blockSize);
  putBytes(b, s.nameReg.data(), s.nameReg.size());
  return b;
}

// --- CmpRecord --------------------------------------------------------------------

uint32_t ProjectBuilder::CmpRecord::Out::block(const Bytes& b) {
  // The returned offset counts from the same base as the record's own position. With the record at
  // 100 and 20 bytes of parts, tailAt is 120: a first block of 8 bytes gets 120 and the next gets
  // 128.
  const uint32_t at = tailAt + static_cast<uint32_t>(tail.size());
  tail.insert(tail.end(), b.begin(), b.end());
  return at;
}

// Queues a step and writes nothing yet. The size must equal the number of bytes the step later
// appends to parts, because bytes() places the tail from the sum of sizes before any step runs; a
// mismatch would shift every block offset. Blocks put in the tail are not part of the size.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::add(size_t size, std::function<void(Out&)> write) {
  ops_.push_back(Op{size, std::move(write)});
  return *this;
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::head(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Bytes h = cmpRecHead(version_, left, top, right, bottom);
  // The bytes are captured by value, since the step runs after this call has returned.
  return add(h.size(), [h](Out& o) { o.parts.insert(o.parts.end(), h.begin(), h.end()); });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::regAddr(const RegAddrBytes& addr) {
  return raw(cmpRegAddr(version_, addr));
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::u8(uint8_t v) { return raw(Bytes{v}); }

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::u16(uint16_t v) {
  Bytes b;
  put16(b, v);
  return raw(b);
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::u32(uint32_t v) {
  Bytes b;
  put32(b, v);
  return raw(b);
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::raw(const Bytes& b) {
  return add(b.size(), [b](Out& o) { o.parts.insert(o.parts.end(), b.begin(), b.end()); });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::ctrl(const CmpCtrl& c) {
  // No step is queued for older versions, so the reserved size stays in line with ctrlCmpInf,
  // which writes nothing for them.
  if (!hasCtrl(version_)) return *this;
  const int32_t v = version_;
  return add(kCtrlCmpInfSize, [c, v](Out& o) {
    auto cond = [&](const CmpCond& k) { return o.block(regGradeCtrl(v, k)); };
    auto ex = [&](const CmpExCtrl& x) {
      uint32_t labelAt = 0;
      // The label goes into the tail before the block that refers to it, because that block stores
      // the label's offset. With an explicit labelOffset the label text is not written.
      if (x.label && !x.labelOffset) labelAt = o.block(labelText(x.labelRect, x.labelFont, *x.label));
      return o.block(cmpExCtrl(v, x, labelAt));
    };
    auto idx = [&](const CmpRegOffset& r) { return o.block(regOffset(v, r)); };
    // Each word is taken in its own statement because every call may append to the tail. As
    // arguments of one call their order would be unspecified, and so would the block layout.
    const uint32_t w0 = blockWord(c.visibility, cond);
    const uint32_t w1 = blockWord(c.enable, cond);
    const uint32_t w2 = blockWord(c.exCtrl, ex);
    const uint32_t w3 = blockWord(c.regOffset, idx);
    Bytes b = ctrlCmpInf(v, w0, w1, w2, w3);
    o.parts.insert(o.parts.end(), b.begin(), b.end());
  });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::dispCtrl(const CmpDispCtrl& c) {
  if (!hasCtrl(version_)) return *this;
  const int32_t v = version_;
  return add(kDispCmpInfSize, [c, v](Out& o) {
    auto cond = [&](const CmpCond& k) { return o.block(regGradeCtrl(v, k)); };
    auto idx = [&](const CmpRegOffset& r) { return o.block(regOffset(v, r)); };
    const uint32_t w0 = blockWord(c.visibility, cond);
    const uint32_t w1 = blockWord(c.regOffset, idx);
    Bytes b = dispCmpInf(v, w0, w1);
    o.parts.insert(o.parts.end(), b.begin(), b.end());
  });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::sound(const CmpSound& s) { return raw(cmpSound(version_, s)); }

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::digit(const CmpDigit& d) { return raw(digitTrait(version_, d)); }

// Reserves the count and offset words in the record and puts the entries in the tail. A given
// offset suppresses the entries but they still set the count unless that is given too; an empty
// list without an offset gets offset 0.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::idList(const std::vector<uint32_t>& entries,
                                                             std::optional<uint32_t> count,
                                                             std::optional<uint32_t> offset) {
  const int32_t v = version_;
  return add(kCmpIdListSize, [entries, count, offset, v](Out& o) {
    uint32_t at = 0;
    if (offset) {
      at = *offset;
    } else if (!entries.empty()) {
      Bytes e;
      for (uint32_t x : entries) put32(e, x);
      at = o.block(e);
    }
    Bytes b = cmpIdList(v, count.value_or(static_cast<uint32_t>(entries.size())), at);
    o.parts.insert(o.parts.end(), b.begin(), b.end());
  });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::labelRef(const TextRect& r, const TextFont& f,
                                                               const std::u16string& text) {
  // The label goes to the tail and only its four-byte offset to the parts, so the size is fixed
  // whatever the text length.
  return add(4, [r, f, text](Out& o) { put32(o.parts, o.block(labelText(r, f, text))); });
}

size_t ProjectBuilder::CmpRecord::partsSize() const {
  size_t n = 0;
  for (const Op& op : ops_) n += op.size;
  return n;
}

// Works in two passes: the sizes fix where the tail begins, then the steps run in the order they
// were added, filling parts and tail side by side. Each call starts with a fresh Out, so the same
// record can be laid out again at another offset.
ProjectBuilder::Bytes ProjectBuilder::CmpRecord::bytes(uint32_t at) const {
  Out o;
  o.tailAt = at + static_cast<uint32_t>(partsSize());
  o.partsAt = at;
  for (const Op& op : ops_) op.write(o);
  o.parts.insert(o.parts.end(), o.tail.begin(), o.tail.end());
  // The move is needed because a member of a local object is not moved implicitly on return;
  // without it the buffer would be copied.
  return std::move(o.parts);
}

ProjectBuilder::WinEntry ProjectBuilder::CmpRecord::entry(int32_t type) const {
  WinEntry e;
  e.type = type;
  // The entry holds its own copy, so it stays valid after this record is gone and ignores steps
  // added later. Its bytes are made only once the final offset is passed in.
  CmpRecord copy = *this;
  e.make = [copy](uint32_t at) { return copy.bytes(at); };
  return e;
}

// --- two-state components ------------------------------------------------------------

Bytes ProjectBuilder::cmpTwoState(int32_t, uint16_t textKind, uint8_t unused, uint8_t key, uint32_t symbols,
                                  uint32_t pictures, uint32_t text0, uint32_t text1) {
  Bytes b;
  put16(b, textKind);
  b.push_back(unused);
  b.push_back(key);
  put32(b, symbols);
  put32(b, pictures);
  put32(b, text0);
  put32(b, text1);
  return b;
}

// The text is captured and built later; the record does not depend on where it is placed, so the
// offset argument is ignored.
ProjectBuilder::CmpFaceId ProjectBuilder::labelFace(const TextRect& r, const TextFont& f, const std::u16string& text) {
  CmpFaceId id;
  id.record = [r, f, text](uint32_t) { return labelText(r, f, text); };
  return id;
}

ProjectBuilder::CmpFaceId ProjectBuilder::pictureFace(const Picture& p, int projectBits) {
  CmpFaceId id;
  id.record = [p, projectBits](uint32_t) { return pictureRecord(p, projectBits); };
  return id;
}

// A face id: its record written as a block (the block's offset), or as given.
uint32_t ProjectBuilder::CmpRecord::faceWord(Out& o, const CmpFaceId& f) {
  if (!f.record) return f.id;
  // A record may need its own position, so the offset is worked out before the block is appended.
  // It has to match what block() returns, so the record callback must not add to this tail.
  const uint32_t at = o.tailAt + static_cast<uint32_t>(o.tail.size());
  // The lead skips bytes that stand in front of the actual record, as with a symbol whose shapes
  // come first.
  return o.block(f.record(at)) + f.lead;
}

// Writes bottom up, since each level stores offsets of the one below: faces, then the array of
// face words, then a head with count and array offset. With the tail at 200 and two faces of 40
// bytes without lead, the faces land at 200 and 240, the array at 280 and the head at 288, which
// is returned. A missing list gives 0, but a present empty one still gets a head.
uint32_t ProjectBuilder::CmpRecord::listWord(Out& o, const std::optional<CmpFaceList>& l) {
  if (!l) return 0;
  if (l->offset) return *l->offset;
  Bytes e;
  for (const CmpFaceId& f : l->entries) put32(e, faceWord(o, f));
  const uint32_t entries = e.empty() ? 0 : o.block(e);
  Bytes head;
  put32(head, l->count.value_or(static_cast<uint32_t>(l->entries.size())));
  put32(head, entries);
  return o.block(head);
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::twoState(const CmpTwoState& t) {
  const int32_t v = version_;
  return add(kTwoStateSize, [t, v](Out& o) {
    // The lists and texts are placed one statement at a time to fix their order in the tail; the
    // step then adds the 20 bytes of cmpTwoState to the parts.
    const uint32_t sym = listWord(o, t.symbols);
    const uint32_t pic = listWord(o, t.pictures);
    const uint32_t t0 = faceWord(o, t.texts[0]);
    const uint32_t t1 = faceWord(o, t.texts[1]);
    Bytes b = cmpTwoState(v, t.textKind, t.unused, t.key, sym, pic, t0, t1);
    o.parts.insert(o.parts.end(), b.begin(), b.end());
  });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::lamp(const CmpLamp& l) {
  u32(l.mode);
  u32(l.period);
  return dispCtrl(l.ctrl);
}

// The record length follows the version: the two leading words are always there, the sound part
// joins at version 24 and the control words at 25.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::bitSet(const CmpBitSet& b) {
  u16(b.unused);
  u16(b.mode);
  sound(b.sound);
  return ctrl(b.ctrl);
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::bitSwitch(const CmpBitSwitch& b) {
  regAddr(b.write);
  u16(b.mode);
  sound(b.sound);
  return ctrl(b.ctrl);
}

// --- shapes and vector symbols --------------------------------------------------------
Bytes ProjectBuilder::shapePart(const Shape& s) {
  Bytes b;
  b.push_back(s.pen.style);
  b.push_back(s.pen.style2);
  put16(b, s.pen.width);
  put32(b, s.pen.color);
  // The count may be overridden, while the points written are always those in s. It is stored in
  // 16 bits for type 0x101 and in 32 bits for 0x104.
  const uint32_t n = s.count.value_or(static_cast<uint32_t>(s.points.size()));
  switch (s.type) {
    case 0x101:
      b.push_back(s.lastArrow);
      b.push_back(s.firstArrow);
      put16(b, static_cast<uint16_t>(n));
      putPoints(b, s.points);
      break;
    case 0x102:
      put16(b, static_cast<uint16_t>(s.start));
      put16(b, static_cast<uint16_t>(s.end));
      break;
    case 0x103:
      putBrush(b, s.brush);
      put32(b, static_cast<uint32_t>(s.radius));
      break;
    case 0x104:
      putBrush(b, s.brush);
      put32(b, n);
      putPoints(b, s.points);
      break;
    case 0x105:
      putBrush(b, s.brush);
      put16(b, static_cast<uint16_t>(s.start));
      put16(b, static_cast<uint16_t>(s.end));
      break;
    case 0x106: putBrush(b, s.brush); break;
    // An unknown type gets the pen fields alone.
    default: break;
  }
  return b;
}

Bytes ProjectBuilder::shapeRecord(const Shape& s) {
  // The version passed here has no effect, as cmpRecHead ignores that argument.
  Bytes b = cmpRecHead(26, s.left, s.top, s.right, s.bottom);
  const Bytes part = shapePart(s);
  b.insert(b.end(), part.begin(), part.end());
  return b;
}

// Shapes lie before or behind the symbol record and are found through signed offsets relative to
// the record's start. Say entry 0 is a 20-byte shape marked before and entry 1 lies behind, with a
// head of 8 and entries of 4 bytes: the record is 16 bytes, the offsets are -20 and 16, and lead
// is 20.
ProjectBuilder::SymbolBytes ProjectBuilder::symbolRecord(const Symbol& s) {
  Bytes ahead, behind;
  const size_t n = s.entries.size();
  const size_t recordSize = kSymbolHeadSize + kSymbolEntrySize * n;
  // Ahead: the shapes marked before, in entry order.
  std::vector<int64_t> offsets(n, 0);
  // The shapes are placed in a first pass because a negative offset needs the final size of
  // everything ahead of the record.
  for (size_t i = 0; i < n; ++i) {
    const SymbolEntry& e = s.entries[i];
    // An entry with an explicit offset does not have its shape written, though the shape can still
    // supply the entry's type below.
    if (e.offset || !e.shape) continue;
    Bytes& to = e.before ? ahead : behind;
    offsets[i] = static_cast<int64_t>(to.size());
    const Bytes r = shapeRecord(*e.shape);
    to.insert(to.end(), r.begin(), r.end());
  }
  Bytes rec;
  put16(rec, s.width);
  put16(rec, s.height);
  put32(rec, s.count.value_or(static_cast<uint32_t>(n)));
  for (size_t i = 0; i < n; ++i) {
    const SymbolEntry& e = s.entries[i];
    const uint16_t type = e.type.value_or(e.shape ? static_cast<uint16_t>(e.shape->type) : uint16_t{0});
    int64_t off = 0;
    if (e.offset)
      off = *e.offset;
    else if (e.shape)
      off = e.before ? offsets[i] - static_cast<int64_t>(ahead.size()) : static_cast<int64_t>(recordSize) + offsets[i];
    put16(rec, type);
    // The field holds a signed 16-bit distance, so only -32768 to 32767 can be represented.
    put16(rec, static_cast<uint16_t>(static_cast<int16_t>(off)));
  }
  SymbolBytes out;
  out.lead = static_cast<uint32_t>(ahead.size());
  out.bytes = std::move(ahead);
  out.bytes.insert(out.bytes.end(), rec.begin(), rec.end());
  out.bytes.insert(out.bytes.end(), behind.begin(), behind.end());
  return out;
}

ProjectBuilder::CmpFaceId ProjectBuilder::symbolFace(const Symbol& s) {
  SymbolBytes sb = symbolRecord(s);
  CmpFaceId id;
  id.lead = sb.lead;
  // The symbol's inner offsets are relative, so bytes built here once fit any position and the
  // offset argument is not used.
  id.record = [b = std::move(sb.bytes)](uint32_t) { return b; };
  return id;
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::shape(const Shape& s) { return raw(shapePart(s)); }

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::symbolRef(const Symbol& s) {
  return add(4, [s](Out& o) {
    const SymbolBytes sb = symbolRecord(s);
    // The reference points at the symbol record itself, past the shapes stored ahead of it in the
    // same block.
    put32(o.parts, o.block(sb.bytes) + sb.lead);
  });
}

// --- message board ------------------------------------------------------------------
Bytes ProjectBuilder::msgBoardPart(const MsgBoard& m) {
  Bytes b;
  putBrush(b, m.brush);
  put32(b, m.frameWidth);
  put32(b, m.frameColor);
  return b;
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::msgBoard(const MsgBoard& m) { return raw(msgBoardPart(m)); }

// --- scroll record ---------------------------------------------------------------------
Bytes ProjectBuilder::cmpScroll(const CmpScroll& s) {
  Bytes b{s.direction, s.step};
  put16(b, s.period);
  return b;
}

}  // namespace testkit
