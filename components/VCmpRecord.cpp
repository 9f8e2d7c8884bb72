/*
 * Decodes the little-endian parts of a component record into plain fields. The fixed-size readers
 * fetch their block into a local buffer in one read and decode it only once it has arrived, so no
 * part is left half filled. The caller's cursor carries the position from one reader to the next,
 * so calls must follow the order of the record. Id lists and face texts are reached by file offset
 * instead, after a bounds check.
 */
#include "components/VCmpRecord.h"

#include <cstring>

#include "components/VCmpCodes.h"
#include "core/base/VBytes.h"
#include "graphics/VText.h"

// Corners are taken as stored, even when x2 < x1; isValid() tells the caller.
bool VCmpRecHead::read(VHmiFile::Cursor& c) {
  unsigned char b[kSize];
  if (!c.read(b, sizeof b)) return false;
  x1 = vbytes::loadI16Le(b);
  y1 = vbytes::loadI16Le(b + 2);
  x2 = vbytes::loadI16Le(b + 4);
  y2 = vbytes::loadI16Le(b + 6);
  return true;
}

namespace vcmp {

VRegAddr regAddrFrom(const unsigned char* b) {
  VRegAddr a{};
  a.station = vbytes::loadU8(b);
  a.deviceport_id = vbytes::loadU8(b + 1);
  a.plc_id = vbytes::loadU8(b + 2);
  a.addr_unit = vbytes::loadU8(b + 3);
  a.reg_type = vbytes::loadU8(b + 4);
  a.reg_id = vbytes::loadU8(b + 5);
  a.reserved = vbytes::loadU16Le(b + 6);
  a.reg_addr_start = vbytes::loadU32Le(b + 8);
  a.reg_data_width = vbytes::loadI16Le(b + 12);
  a.data_format = vbytes::loadU8(b + 14);
  a.flags = vbytes::loadU8(b + 15);
  return a;
}

bool readRegAddr(VHmiFile::Cursor& c, VRegAddr* out) {
  unsigned char b[kRegAddrSize];
  const bool ok = c.read(b, sizeof b);
  // A null out still advances the cursor, which skips the address.
  if (out) *out = ok ? regAddrFrom(b) : VRegAddr{};
  return ok;
}

uint32_t readBlockOffset(VHmiFile::Cursor& c) {
  // Read as signed, so a stored 0xFFFFFFFF is -1 and counts as absent.
  const int32_t v = c.i32();
  if (!c.ok() || v < 1) return 0;
  return static_cast<uint32_t>(v);
}

bool blockFits(const VHmiFile* f, uint32_t offset, uint64_t size) {
  return f != nullptr && offset >= 1 && f->fits(offset, size);
}

VText* newFaceText(int kind, uint32_t id) {
  // The range check must precede the narrowing to int below. The caller owns the text returned.
  if (id == 0 || id > INT32_MAX || !blockFits(pfile, id, VText::kFixedBytes)) return nullptr;
  const int o = static_cast<int>(id);
  switch (kind) {
    case kTextLabel: return new VLabeltext(o);
    case kTextLibrary: return new VLibtext(o);
    case kTextPicture: return new VPictext(o);
    default: return nullptr;
  }
}

}  // namespace vcmp

bool VCtrlCmpInf::read(VHmiFile::Cursor& c) {
  unsigned char b[kSize];
  if (!c.read(b, sizeof b)) return false;
  visibility = vbytes::loadU32Le(b);
  enable = vbytes::loadU32Le(b + 4);
  exCtrl = vbytes::loadU32Le(b + 8);
  regOffset = vbytes::loadU32Le(b + 12);
  return true;
}

bool VDispCmpInf::read(VHmiFile::Cursor& c) {
  unsigned char b[kSize];
  if (!c.read(b, sizeof b)) return false;
  visibility = vbytes::loadU32Le(b);
  regOffset = vbytes::loadU32Le(b + 4);
  return true;
}

bool VCmpIdList::read(VHmiFile::Cursor& c) {
  unsigned char b[kSize];
  if (!c.read(b, sizeof b)) {
    // Emptied so that a reused list does not keep its earlier entries.
    count = offset = 0;
    return false;
  }
  count = vbytes::loadU32Le(b);
  offset = vbytes::loadU32Le(b + 4);
  return true;
}

int VCmpIdList::readEntries(const VHmiFile* f, uint32_t* out, int n) const {
  if (!out || n <= 0) return 0;
  std::memset(out, 0, sizeof(uint32_t) * static_cast<size_t>(n));
  // An offset past the end would make the unsigned subtraction below wrap.
  if (!f || offset == 0 || offset > f->size()) return 0;
  // Entries past the end of the file are left 0.
  const uint64_t inFile = (f->size() - offset) / 4;
  // With size 100, offset 90, count 5 and n 4, want starts at 4 and drops to the 2 whole entries
  // in the file.
  uint64_t want = count < static_cast<uint32_t>(n) ? count : static_cast<uint32_t>(n);
  if (want > inFile) want = inFile;
  VHmiFile::Cursor c = f->cursor(offset);
  int got = 0;
  for (uint64_t i = 0; i < want; ++i) {
    const uint32_t v = c.u32();
    if (!c.ok()) break;
    out[got++] = v;
  }
  return got;
}

bool VDigitTrait::read(VHmiFile::Cursor& c, int32_t v) {
  // Set before the read because isFloatParams() depends on it.
  version = v;
  unsigned char b[kSize];
  if (!c.read(b, sizeof b)) return false;
  type = b[0];
  scaling = b[1];
  intDigits = b[2];
  fracDigits = b[3];
  for (int i = 0; i < 4; ++i) p[i] = vbytes::loadU32Le(b + 4 + 4 * i);
  font = VFont::load(b + 20);
  return true;
}

// Reinterprets the stored bits without converting them: 0x3F800000 gives 1.0. An index outside
// 0..3 gives 0.0.
float VDigitTrait::floatParam(int i) const {
  const uint32_t bits = param(i);
  float f;
  static_assert(sizeof f == sizeof bits);
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int VAudioInf::read(VHmiFile::Cursor& c, int32_t version) {
  if (!vcmp::hasSoundRecord(version)) return 0;
  unsigned char b[kSize];
  if (!c.read(b, sizeof b)) {
    clip = kNoClip;
    return 0;
  }
  clip = vbytes::loadI32Le(b);
  std::memcpy(rest, b + 4, sizeof rest);
  return 1;
}
