// Record writers of the trend channels (kind 1 and 2) and the grid.
#include <bit>
#include <cstdint>

#include "testkit/ProjectBuilder.h"

namespace testkit {

namespace {

using Bytes = ProjectBuilder::Bytes;

void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Eight bytes, with width and colour low byte first. columnTitle depends on this exact order.
void pen(Bytes& b, const ProjectBuilder::ShapePen& p) {
  b.push_back(p.style);
  b.push_back(p.style2);
  b.push_back(static_cast<unsigned char>(p.width));
  b.push_back(static_cast<unsigned char>(p.width >> 8));
  le32(b, p.color);
}

// The first version that reads the style word and the limit register.
constexpr int32_t kStyleFrom = 25;

}  // namespace

// Packs a column title into the pen's eight bytes. Text id 0x00010203 gives style 03, style2 02
// and width 0x0001, which pen writes as 03 02 01 00, the id in little-endian order. Five digits
// and two decimals give colour 0x0205.
ProjectBuilder::ShapePen ProjectBuilder::columnTitle(uint32_t textId, uint8_t digits, uint8_t decimals) {
  ShapePen p;
  p.style = static_cast<uint8_t>(textId);
  p.style2 = static_cast<uint8_t>(textId >> 8);
  p.width = static_cast<uint16_t>(textId >> 16);
  p.color = digits | static_cast<uint32_t>(decimals) << 8;
  return p;
}

// Keeps the float's bit pattern instead of converting its value: 1.0f gives 0x3F800000, so a float
// can travel in an integer field.
int32_t ProjectBuilder::floatBits(float v) { return std::bit_cast<int32_t>(v); }

// Kind 2 adds a second pair of limits after the first and the tail bytes at the end; other kinds
// leave both out.
Bytes ProjectBuilder::graphChannel(int32_t version, int kind, const GraphChannel& c) {
  const bool pair = kind == 2;
  const bool styled = version >= kStyleFrom;
  Bytes b;
  b.push_back(c.unused);
  b.push_back(c.type);
  b.push_back(c.padByte);
  b.push_back(c.multByte);
  le32(b, static_cast<uint32_t>(c.upper));
  le32(b, static_cast<uint32_t>(c.lower));
  if (pair) {
    le32(b, static_cast<uint32_t>(c.upper2));
    le32(b, static_cast<uint32_t>(c.lower2));
  }
  pen(b, c.pen);
  // Before kStyleFrom the style word and limit register are written as zeros, not dropped, so
  // nodeColor keeps its offset in every version.
  le32(b, styled ? c.style : 0);
  for (unsigned char x : c.limitReg) b.push_back(styled ? x : 0);
  le32(b, c.nodeColor);
  if (pair) b.insert(b.end(), c.tail.begin(), c.tail.end());
  return b;
}

Bytes ProjectBuilder::gridRecord(const Grid& g) {
  Bytes b;
  le32(b, g.rows);
  le32(b, g.cols);
  pen(b, g.pen);
  le32(b, g.background);
  return b;
}

// The channel goes into a block of its own and the record keeps only the four-byte value that
// o.block returns.
ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::channelRef(int kind, const GraphChannel& c) {
  const int32_t version = version_;
  return add(4, [version, kind, c](Out& o) { le32(o.parts, o.block(graphChannel(version, kind, c))); });
}

ProjectBuilder::CmpRecord& ProjectBuilder::CmpRecord::gridRef(const Grid& g) {
  return add(4, [g](Out& o) { le32(o.parts, o.block(gridRecord(g))); });
}

}  // namespace testkit
