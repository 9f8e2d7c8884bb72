/*
 * Holds mask bits and PLC numbers as a record of atomic words and keeps it in step with two
 * register sets, the operator's and the stored one. load() copies stored registers to the record
 * and on to the operator's; check() goes the other way when the operator's differ. Each word is
 * atomic by itself with relaxed order, so a reader running beside setBytes() can see old and new
 * words mixed.
 */
#include "core/link/VPlcMask.h"

#include <cstring>

#include "core/base/VBytes.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VSysRegs.h"

namespace {
// The three parts as register groups: first byte in the record, words, the
// operator's and the stored first word.
struct Group {
  size_t at;
  int words;
  uint32_t oper, stored;
};
// load() and check() fill their local buffers only through these groups, so together they must
// cover the whole record without gaps.
constexpr Group kGroups[3] = {
    {VPlcMask::kLink0, sysreg::kLwPlcMaskOperWords, sysreg::kLwPlcMaskOper, sysreg::kLwPlcMaskStore},
    {VPlcMask::kHmi, sysreg::kLwHmiMaskOperWords, sysreg::kLwHmiMaskOper, sysreg::kLwHmiMaskStore},
    {VPlcMask::kPlcIds, sysreg::kLwPlcIdOperWords, sysreg::kLwPlcIdOper, sysreg::kLwPlcIdStore},
};
static_assert(2 * sysreg::kLwPlcMaskOperWords + 2 * sysreg::kLwHmiMaskOperWords + 2 * sysreg::kLwPlcIdOperWords ==
              VPlcMask::kBytes);
}  // namespace

bool VPlcMask::bit(size_t part, int n) const {
  if (n < 0 || n > 255) return false;
  // Bit 70 of a part is bit 6 of its third word.
  const size_t w = part / 4 + static_cast<size_t>(n) / 32;
  return (words_[w].load(std::memory_order_relaxed) >> (n % 32)) & 1;
}

bool VPlcMask::isMasked(int n) const { return bit(kHmi, n); }

bool VPlcMask::isMasked(const VRegAddr& a) const {
  if (bit(kHmi, a.deviceport_id)) return true;
  // The link masks apply only to this station's own ports 0 and 1, while the test above covers any
  // port.
  if (a.station != ownStationByte() || a.deviceport_id > 1) return false;
  return bit(a.deviceport_id == 0 ? kLink0 : kLink1, a.plc_id);
}

uint8_t VPlcMask::plcId(int i) const {
  if (i < 0 || i >= kPlcIdCount) return 0;
  // Entries are two bytes apart and only the lower byte is returned; record byte 6, for example,
  // is word 1 shifted right by 16.
  const size_t byte = kPlcIds + 2 * static_cast<size_t>(i);
  return static_cast<uint8_t>(words_[byte / 4].load(std::memory_order_relaxed) >> (8 * (byte % 4)));
}

void VPlcMask::getBytes(unsigned char out[kBytes]) const {
  for (size_t w = 0; w < kBytes / 4; ++w) vbytes::storeU32Le(out + 4 * w, words_[w].load(std::memory_order_relaxed));
}

void VPlcMask::setBytes(const unsigned char in[kBytes]) {
  for (size_t w = 0; w < kBytes / 4; ++w) words_[w].store(vbytes::loadU32Le(in + 4 * w), std::memory_order_relaxed);
}

void VPlcMask::clear() {
  for (auto& w : words_) w.store(0, std::memory_order_relaxed);
}

// Changes the record only; store() takes it to the stored registers. The atomic or/and keeps bits
// that other threads set in the same word.
void VPlcMask::setBit(size_t part, int n, bool on) {
  if (n < 0 || n > 255 || (part != kLink0 && part != kLink1 && part != kHmi)) return;
  const uint32_t m = uint32_t{1} << (n % 32);
  auto& w = words_[part / 4 + static_cast<size_t>(n) / 32];
  if (on)
    w.fetch_or(m, std::memory_order_relaxed);
  else
    w.fetch_and(~m, std::memory_order_relaxed);
}

int VPlcMask::init() {
  clear();
  // Zeroes the stored registers first, so the load() below spreads zeros to the operator's as
  // well.
  if (store() != 1) return 0;
  return load();
}

int VPlcMask::store() {
  unsigned char rec[kBytes];
  getBytes(rec);
  VLwObj* lw = VLwObj::Instance();
  int ok = 1;
  // A failed group does not stop the others from being written.
  for (const Group& g : kGroups)
    if (lw->writeLwRegion(g.stored, g.words, rec + g.at) != 1) ok = 0;
  return ok;
}

int VPlcMask::load() {
  unsigned char rec[kBytes];
  VLwObj* lw = VLwObj::Instance();
  for (const Group& g : kGroups)
    if (lw->readLwRegion(g.stored, g.words, rec + g.at) != 1) return 0;
  // Reached only when all groups were read, so a failed read leaves the record as it was.
  setBytes(rec);
  int ok = 1;
  for (const Group& g : kGroups)
    if (lw->writeLwRegion(g.oper, g.words, rec + g.at) != 1) ok = 0;
  return ok;
}

int VPlcMask::check() {
  unsigned char oper[kBytes], rec[kBytes];
  VLwObj* lw = VLwObj::Instance();
  for (const Group& g : kGroups)
    if (lw->readLwRegion(g.oper, g.words, oper + g.at) != 1) return 0;
  getBytes(rec);
  // Unchanged operator registers end here, without writing to the stored ones.
  if (std::memcmp(oper, rec, kBytes) == 0) return 1;
  setBytes(oper);
  return store();
}
