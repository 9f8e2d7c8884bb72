// Record writers of the value and clock displays (0x203, 0x204, 0x20B).
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

using Bytes = ProjectBuilder::Bytes;

// Low byte first, whatever the host's byte order: 0x0203 is stored as 03 02.
void le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Appends eight bytes: four of colour, two of size, then style and align. Both dateTimePart and
// textDisp rely on this layout.
void font8(Bytes& b, const ProjectBuilder::TextFont& f) {
  le32(b, f.color);
  le16(b, static_cast<uint16_t>(f.size));
  b.push_back(f.style);
  b.push_back(f.align);
}

}  // namespace

// The stored count comes from d.states when that is set, while the ids written below always follow
// textIds. A test can therefore store a count of 5 over two ids; with states unset the two agree.
Bytes ProjectBuilder::dateTimePart(int32_t, const CmpDateTime& d) {
  Bytes b;
  le16(b, d.states.value_or(static_cast<uint16_t>(d.textIds.size())));
  b.push_back(d.textKind);
  b.push_back(d.key);
  le32(b, d.symbols);
  le32(b, d.pictures);
  for (uint32_t id : d.textIds) le32(b, id);
  // Signed coordinates keep their two's complement bits, so -1 is stored as FF FF.
  for (int16_t v : {d.textRect.left, d.textRect.top, d.textRect.right, d.textRect.bottom})
    le16(b, static_cast<uint16_t>(v));
  font8(b, d.font);
  le32(b, d.dateMode);
  le16(b, static_cast<uint16_t>(d.separator));
  le16(b, 0);
  le32(b, d.timeMode);
  le32(b, d.options);
  return b;
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::digitDisp(const CmpDigit& d) { return digit(d); }

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::textDisp(const TextFont& f) {
  Bytes b;
  font8(b, f);
  return raw(b);
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::dateTime(const CmpDateTime& d) {
  raw(dateTimePart(version_, d));
  return dispCtrl(d.ctrl);
}

Bytes ProjectBuilder::cmpMultiState(int32_t, uint16_t states, uint8_t textKind, uint8_t key, uint32_t symbols,
                                    uint32_t pictures, const std::vector<uint32_t>& textIds) {
  Bytes b;
  le16(b, states);
  b.push_back(textKind);
  b.push_back(key);
  le32(b, symbols);
  le32(b, pictures);
  for (uint32_t id : textIds) le32(b, id);
  return b;
}

// The size passed to add must match what the callback appends: 2 + 1 + 1 + 4 + 4 = 12 fixed bytes
// plus four per text, so three texts take 24. The callback holds copies of m and the version, so
// it depends on neither the caller's argument nor this record.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::multiState(const CmpMultiState& m) {
  const int32_t v = version_;
  return add(12 + 4 * m.texts.size(), [m, v](Out& o) {
    const uint32_t sym = listWord(o, m.symbols);
    const uint32_t pic = listWord(o, m.pictures);
    std::vector<uint32_t> ids;
    for (const CmpFaceId& t : m.texts) ids.push_back(faceWord(o, t));
    // An explicit count changes this word alone; the size given to add still follows texts.
    const uint16_t n = m.states.value_or(static_cast<uint16_t>(m.texts.size()));
    Bytes b = cmpMultiState(v, n, m.textKind, m.key, sym, pic, ids);
    o.parts.insert(o.parts.end(), b.begin(), b.end());
  });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::multiLamp(const CmpMultiLamp& l) {
  for (int32_t v : l.values) u32(static_cast<uint32_t>(v));
  return dispCtrl(l.ctrl);
}

}  // namespace testkit
