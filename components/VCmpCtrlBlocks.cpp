/*
 * Turns the control blocks of the project file into objects, field by field from little-endian
 * bytes. Each createAt takes an offset from the cursor, checks that the block fits the file, and
 * returns a heap object or null. The loaders read into a local buffer before they set fields, so a
 * failed read leaves no half-filled block. The remaining functions work on loaded values: the word
 * comparison and the mapping from slot to address index.
 */
#include "components/VCmpCtrlBlocks.h"

#include <cstring>

#include "components/VCmpRecord.h"
#include "core/base/VBytes.h"
#include "graphics/VText.h"

namespace {

// The block at offset, all size bytes, or false when it is absent.
bool readBlock(uint32_t offset, unsigned char* b, size_t size) {
  return vcmp::blockFits(pfile, offset, size) && pfile->readAt(offset, b, size);
}

}  // namespace

// --- VRegGradeCtrl --------------------------------------------------------------

VRegGradeCtrl::VRegGradeCtrl(int offset) {
  // Tested while still signed, since a negative offset would turn into a large positive one in the
  // cast.
  if (offset >= 1) load(static_cast<uint32_t>(offset));
}

bool VRegGradeCtrl::load(uint32_t offset) {
  unsigned char b[kSize];
  if (!readBlock(offset, b, sizeof b)) return false;
  flags = b[0];
  op = b[1];
  unused = vbytes::loadU16Le(b + 2);
  value = vbytes::loadI32Le(b + 4);
  low = vbytes::loadI32Le(b + 8);
  high = vbytes::loadI32Le(b + 12);
  addr = vcmp::regAddrFrom(b + 16);
  grade = vbytes::loadU32Le(b + 32);
  right = vbytes::loadU32Le(b + 36);
  loaded_ = true;
  return true;
}

VRegGradeCtrl* VRegGradeCtrl::createAt(VHmiFile::Cursor& c) {
  const uint32_t offset = vcmp::readBlockOffset(c);
  if (!vcmp::blockFits(pfile, offset, kSize)) return nullptr;
  VRegGradeCtrl* g = new VRegGradeCtrl();
  // A block that fits the file can still fail to read; the object is then freed, so callers never
  // get one with default conditions in its place.
  if (g && !g->load(offset)) {
    delete g;
    g = nullptr;
  }
  return g;
}

// Both range tests treat the limits as inside: with low 10 and high 20, the value 10 is in range
// and not out of range. If low is above high, the in-range test is never true and the out-of-range
// test is always true.
bool VRegGradeCtrl::compare(uint8_t op, int32_t v, int32_t a, int32_t low, int32_t high) {
  switch (op) {
    case vcmp::kCmpLess: return v < a;
    case vcmp::kCmpGreater: return v > a;
    case vcmp::kCmpInRange: return low <= v && v <= high;
    case vcmp::kCmpOutRange: return v < low || v > high;
    case vcmp::kCmpLessEq: return v <= a;
    case vcmp::kCmpGreaterEq: return v >= a;
    default: return false;
  }
}

// --- VCmpExCtrl -------------------------------------------------------------------

VCmpExCtrl::VCmpExCtrl(int offset) {
  if (offset >= 1) load(static_cast<uint32_t>(offset));
}

VCmpExCtrl::~VCmpExCtrl() { delete label; }

bool VCmpExCtrl::load(uint32_t offset) {
  unsigned char b[kSize];
  if (!readBlock(offset, b, sizeof b)) return false;
  flags = vbytes::loadU32Le(b);
  minPressTime = vbytes::loadI32Le(b + 4);
  confirmTime = vbytes::loadI32Le(b + 8);
  notifyAddr = vcmp::regAddrFrom(b + 12);
  macro = vbytes::loadU16Le(b + 28);
  std::memcpy(unused, b + 30, sizeof unused);
  labelOffset = vbytes::loadU32Le(b + kLabelAt);
  notifyValue = vbytes::loadI32Le(b + 40);
  // The label is owned, so an old one is freed before the pointer is reused. It stays null unless
  // the log flag, already loaded above, is set and the label offset fits both the file and the int
  // that the label constructor takes.
  delete label;
  label = nullptr;
  // A label whose fixed part is not in the file is no label.
  if (has(vcmp::kExOperLog) && vcmp::blockFits(pfile, labelOffset, VText::kFixedBytes + 4) &&
      labelOffset <= 0x7FFFFFFFu)
    label = new VLabeltext(static_cast<int>(labelOffset));
  loaded_ = true;
  return true;
}

VCmpExCtrl* VCmpExCtrl::createAt(VHmiFile::Cursor& c) {
  const uint32_t offset = vcmp::readBlockOffset(c);
  if (!vcmp::blockFits(pfile, offset, kSize)) return nullptr;
  VCmpExCtrl* x = new VCmpExCtrl();
  if (x && !x->load(offset)) {
    delete x;
    x = nullptr;
  }
  return x;
}

// --- VRegOffset -------------------------------------------------------------------

int VRegOffset::init(int offset) {
  // Cleared first, so each early return below leaves an empty block that maps no slot.
  storedCount = count = mask = 0;
  if (offset < 1) return 0;
  const uint32_t at = static_cast<uint32_t>(offset);
  unsigned char head[kHeadSize];
  if (!readBlock(at, head, sizeof head)) return 0;
  const uint32_t stored = vbytes::loadU32Le(head);
  // Cut before the size is computed, which keeps the byte count within the local buffer. A stored
  // count of 20 gives storedCount 20 and count 16, and only 16 addresses have to lie in the file.
  const uint32_t n = stored > kMaxRegs ? kMaxRegs : stored;
  unsigned char b[kMaxRegs * vcmp::kRegAddrSize];
  const size_t bytes = n * vcmp::kRegAddrSize;
  if (!vcmp::blockFits(pfile, at, kHeadSize + bytes) || !pfile->readAt(at + kHeadSize, b, bytes)) return 0;
  storedCount = stored;
  count = n;
  mask = vbytes::loadU32Le(head + 4);
  for (uint32_t i = 0; i < n; ++i) addrs[i] = vcmp::regAddrFrom(b + i * vcmp::kRegAddrSize);
  return 1;
}

VRegOffset* VRegOffset::createAt(VHmiFile::Cursor& c) {
  const uint32_t offset = vcmp::readBlockOffset(c);
  // Only the head is checked here; init checks the addresses once it knows their count.
  if (!vcmp::blockFits(pfile, offset, kHeadSize) || offset > 0x7FFFFFFFu) return nullptr;
  VRegOffset* r = new VRegOffset();
  if (r && !r->init(static_cast<int>(offset))) {
    delete r;
    r = nullptr;
  }
  return r;
}

// The range test must come first, because shifting by a negative or too large j is undefined. For
// example, mask 0x16 has bits 1, 2 and 4 set; slot 4 has two set bits below it and takes address
// 2, or gives -1 when count is only 2.
int VRegOffset::addrIndexOfSlot(uint32_t m, int j) const {
  if (j < 0 || j >= kMaxRegs || (m & (1u << j)) == 0) return -1;
  const int index = __builtin_popcount(m & ((1u << j) - 1));
  return index < static_cast<int>(count) ? index : -1;
}
