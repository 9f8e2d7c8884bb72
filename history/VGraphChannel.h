// Trend channels: the description of one channel of a sampling object or a
// trend, X-Y or table display, its project record, where its values sit in a
// raw sample and how one value maps to a pixel offset, and its node marker
// and segment drawing. Plain data; drawing goes through drawObj.
//
// Channel record (little-endian), kind 1 / kind 2 offsets:
//   +0/+0 u8 unused, +1/+1 u8 data type, +2/+2 u8 ignored (pad is derived),
//   +3/+3 u8 ignored (multiplicity = kind), +4/+4 s32 upper, +8/+8 s32 lower,
//   -/+12 s32 second upper, -/+16 s32 second lower,
//   +12/+20 pen (u16 style, u16 width, u32 colour) or title text id and
//   number format, +20/+28 u32 style word, +24/+32 16-byte limit register,
//   +40/+48 u32 node colour, -/+52 8 bytes ignored.
#pragma once
#include <cstdint>

#include "core/regs/VRegAddr.h"
#include "graphics/VGeometry.h"
#include "graphics/VPen.h"

class VLabeltext;
class VMemory;

// Value types of a channel.
enum VSampDataType : uint8_t {
  kSampS16 = 0,
  kSampU16 = 1,
  kSampS32 = 2,
  kSampU32 = 3,
  kSampFloat = 4,
  kSampDouble = 5,  // its two 32-bit halves stored swapped
};
inline constexpr int kSampDataTypes = 6;
// Bytes of each value type.
extern const uint32_t SampChDataBytes[kSampDataTypes];
// SampChDataBytes[type], 0 for a type outside the table.
inline uint32_t sampDataBytes(int type) { return type >= 0 && type < kSampDataTypes ? SampChDataBytes[type] : 0; }

// The tail of a channel: node colour, table column title and number format.
class VGraphChEx {
 public:
  VGraphChEx() = default;
  ~VGraphChEx();
  VGraphChEx(const VGraphChEx&) = delete;
  VGraphChEx& operator=(const VGraphChEx&) = delete;
  VGraphChEx(VGraphChEx&& o) noexcept;
  VGraphChEx& operator=(VGraphChEx&& o) noexcept;

  // Characters of the number shown: digits, plus the decimals and the point.
  int nChs() const { return digits + (decimals ? decimals + 1 : 0); }
  // nChs() widths by one height of the title font's '0'; 0 x 0 without a title.
  VSize dispSz() const;
  void deleteTitle();

  uint32_t nodeColor = 0;
  VLabeltext* title = nullptr;  // owned
  uint8_t digits = 0;
  uint8_t decimals = 0;
};

class VGraphChannel {
 public:
  static constexpr int kRecordSize1 = 44;
  static constexpr int kRecordSize2 = 60;
  // Style word bits.
  static constexpr uint32_t kStyleLimitReg = 0x1;
  static constexpr uint32_t kStyleTitle = 0x80000000u;

  // Reads the record at offset of pfile for kind (2: the 60-byte X-Y pair
  // record, else the 44-byte one, multiplicity 1); block is the owner's
  // sampled register block, whose element width gives the pad. False when
  // the record does not lie in the file (the channel is then left cleared).
  bool init(int offset, int kind, const VRegAddr& block);

  // Bytes of one value with its pad, and of the channel in one record.
  int dimLen() const { return static_cast<int>(sampDataBytes(dataType)) + pad; }
  int size() const { return multiple * dimLen(); }
  int nodeType() const { return static_cast<int>((style >> 8) & 0xF); }
  int linkType() const { return static_cast<int>((style >> 12) & 0xF); }
  int nodeSize() const { return static_cast<int>((style >> 16) & 0xF); }
  bool hasLimitReg() const { return (style & kStyleLimitReg) != 0; }
  bool isTitled() const { return (style & kStyleTitle) != 0; }

  // The node marker centred on (x, y) of mem.
  void drawNode(VMemory& mem, int x, int y) const;
  // The segment from p1 to p2 in mem, by the link type.
  void drawLink(VMemory& mem, const VPoint& p1, const VPoint& p2) const;

  uint8_t unused = 0;  // byte 0 of the record, kept as read
  uint8_t dataType = 0;
  uint8_t pad = 0;
  uint8_t multiple = 1;
  int32_t upper = 0;
  int32_t lower = 0;
  int32_t upper2 = 0;
  int32_t lower2 = 0;
  VPen pen{};
  uint32_t style = 0;
  VRegAddr limitReg{};
  VGraphChEx ex;
};

// Where one value lies in a raw sample. recsPerSample and valuesPerEntry are
// carried for the callers; the mapping does not read them.
struct VSampParam {
  int32_t recsPerSample;
  int32_t recIndex;
  int32_t chCount;
  int32_t chIndex;
  int32_t entriesPerBlock;
  int32_t entryIndex;
  int32_t valuesPerEntry;
  int32_t valueIndex;  // 0 the first (X) value, 1 the second (Y)
};

// Axis codes of CalCoordVal.
enum VCoordAxis : int {
  kAxisRight = 0,  // along x, increasing to the right
  kAxisLeft = 1,   // along x, mirrored
  kAxisDown = 2,   // along y, increasing downwards
  kAxisUp = 3,     // along y, mirrored
};

// Byte offset of the value `where` names in a raw sample of these channels;
// -1 when the indexes do not name a channel.
int sampValueOffset(const VGraphChannel* channels, const VSampParam& where);

// The pixel offset along area's axis of the value `where` names in sample,
// scaled between lower and upper (the bits of single floats for float and
// double channels) and kept half the channel's pen width off the ends.
// A type outside the table, or indexes that name no channel, give 0.
int CalCoordVal(const VGraphChannel* channels, const VRect& area, const unsigned char* sample, int axis,
                const VSampParam& where, int upper, int lower);
