// The parts of a component record that every class shares: the record head,
// the major register address, the control-block offset records, the per-state
// id lists, the numeric format record and the sound record.
//
// Readers take a cursor of the project file (VHmiFile) positioned at the part
// and advance it past the part, so a class reads its record in sequence. A
// reader that follows a block offset leaves the cursor just behind the offset
// word, also when the block is absent or does not fit in the file. Fields are
// decoded byte by byte; a part that does not fit keeps its defaults.
#pragma once
#include <cstddef>
#include <cstdint>

#include "components/VCmpCodes.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VRegAddr.h"
#include "graphics/VFont.h"
#include "graphics/VGeometry.h"

// Record head at R+0: the inclusive rectangle in window coordinates.
struct VCmpRecHead {
  static constexpr size_t kSize = 8;

  int16_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;

  // Reads the 8 bytes at c; false (head unchanged, cursor failed) when they
  // do not fit.
  bool read(VHmiFile::Cursor& c);
  VRect rect() const { return VRect::corners(x1, y1, x2, y2); }
  // The two packed points: x in the low, y in the high 16 bits.
  uint32_t packedP1() const { return uint32_t{static_cast<uint16_t>(x1)} | uint32_t{static_cast<uint16_t>(y1)} << 16; }
  uint32_t packedP2() const { return uint32_t{static_cast<uint16_t>(x2)} | uint32_t{static_cast<uint16_t>(y2)} << 16; }
  int width() const { return x2 - x1 + 1; }
  int height() const { return y2 - y1 + 1; }
  bool isValid() const { return x2 >= x1 && y2 >= y1; }
};

class VText;

namespace vcmp {

constexpr size_t kRegAddrSize = 16;
// Register part: the major register address at R+8; the class part at R+24.
constexpr int kMajorRegAt = 8;
constexpr int kClassPartAt = 24;

// The 16 bytes of a register address at b, field by field.
VRegAddr regAddrFrom(const unsigned char* b);
// A 16-byte register address at c (the major address, a block's address);
// false (out cleared, cursor failed) when it does not fit.
bool readRegAddr(VHmiFile::Cursor& c, VRegAddr* out);

// The offset word at c, the cursor moved past it. 0 when the block is absent:
// the word is below 1 (as a signed value) or is not in the file.
uint32_t readBlockOffset(VHmiFile::Cursor& c);

// True when [offset, offset + size) lies in the file and offset >= 1.
bool blockFits(const VHmiFile* f, uint32_t offset, uint64_t size);

// The face text of kind (label, library or picture text) at the project offset
// id; null for id 0, a text that does not fit the project file or another kind.
VText* newFaceText(int kind, uint32_t id);

}  // namespace vcmp

// Control-block offset record of operation components (format above 24).
struct VCtrlCmpInf {
  static constexpr size_t kSize = 16;
  uint32_t visibility = 0;  // VRegGradeCtrl
  uint32_t enable = 0;      // VRegGradeCtrl
  uint32_t exCtrl = 0;      // VCmpExCtrl
  uint32_t regOffset = 0;   // VRegOffset

  // The four words as stored (no check of the blocks); false when they do
  // not fit.
  bool read(VHmiFile::Cursor& c);
};

// Control-block offset record of display components (format above 24).
struct VDispCmpInf {
  static constexpr size_t kSize = 8;
  uint32_t visibility = 0;
  uint32_t regOffset = 0;

  bool read(VHmiFile::Cursor& c);
};

// Per-state id list: a count and the offset of count u32 entries.
struct VCmpIdList {
  static constexpr size_t kSize = 8;
  uint32_t count = 0;
  uint32_t offset = 0;

  // The 8-byte list head at c; false (list empty) when it does not fit.
  bool read(VHmiFile::Cursor& c);
  // The first min(count, n) entries into out, read only as far as the file
  // holds them; the other entries of out[0..n) become 0. Returns the
  // number of entries read from the file.
  int readEntries(const VHmiFile* f, uint32_t* out, int n) const;
};

// Numeric format record (VCmpMessage::DigitTrait), 28 bytes.
struct VDigitTrait {
  static constexpr size_t kSize = 28;
  enum Type : uint8_t { kSigned = 0, kUnsigned = 1, kHex = 2, kBinary = 3, kPassword = 4, kFloat32 = 5, kFloat64 = 6 };

  uint8_t type = 0;
  uint8_t scaling = 0;  // non-zero: scaling on
  uint8_t intDigits = 0;
  uint8_t fracDigits = 0;
  // Raw high P1, raw low P2, shown high P3, shown low P4, as stored: signed
  // integers, or floats (isFloatParams).
  uint32_t p[4] = {0, 0, 0, 0};
  VFont font;
  // The project format the record was read for.
  int32_t version = 0;

  // The 28 bytes at c, for the project format version; false (record
  // unchanged but version) when they do not fit.
  bool read(VHmiFile::Cursor& c, int32_t version);
  // P1..P4 are floats: types 5 and 6 in formats above 23.
  bool isFloatParams() const { return (type == kFloat32 || type == kFloat64) && vcmp::hasFloatDigitParams(version); }
  int32_t intParam(int i) const { return static_cast<int32_t>(param(i)); }
  float floatParam(int i) const;
  // The alignment byte selects the padding: 0 or 3 left, 1 right, 2 zeros.
  uint8_t padding() const { return font.align; }

 private:
  uint32_t param(int i) const { return i >= 0 && i < 4 ? p[i] : 0; }
};

// The 16-byte sound record (VAudioInf): its first word the clip number.
struct VAudioInf {
  static constexpr size_t kSize = 16;
  static constexpr int32_t kNoClip = -1;

  int32_t clip = kNoClip;
  unsigned char rest[12] = {};

  // Format 24 and above: the 16 bytes at c, 1; a record that does not fit
  // leaves clip -1 (the cursor failed) and gives 0. Below 24: 0, nothing
  // read, the cursor not moved.
  int read(VHmiFile::Cursor& c, int32_t version);
  bool hasClip() const { return clip != kNoClip; }
};
