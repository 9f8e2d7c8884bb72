/*
 * Works out what a 16-byte register address covers, who serves it and where the next block starts,
 * and converts its data in place between binary, BCD and one-hot coding. Sizes split on reg_type:
 * 0 means the count is in bits, anything else is an element width in bytes. The conversions do
 * nothing unless the format code names their coding, so callers can chain them unchecked. VRegBuf
 * builds on getBytes() to read and store single elements within the data.
 */
#include "core/regs/VRegAddr.h"

#include "core/base/VBytes.h"
#include "core/base/VUtils.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VSysRegs.h"

// Indexed by reg_id - 232. A start at or above the entry is the panel's own; 0xFFFFFFFF leaves
// just the very last number to that rule. The LW.B entry is 16 times the LW one because that area
// counts the bits of 16-bit words.
const uint32_t VRegAddr::nativeSockAddrMax[24] = {
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,  // 232..237
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,  // 238..243
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,                // 244..248
    sysreg::kLwSysFirst * 16,  // 249 LW.B
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFF,  // 250..253
    sysreg::kLbSysFirst,
    sysreg::kLwSysFirst,  // 254 LB, 255 LW
};

namespace {
constexpr VRegAddr kNull{};

// Low n (1..4) bytes of the little-endian value at p, and their inverse.
uint32_t loadLow(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}
void storeLow(unsigned char* p, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The step of the start address past the address's own elements.
int64_t stepOf(const VRegAddr& a) {
  if (a.isBit()) return a.reg_data_width;
  // A unit of 0 would divide by zero; it steps like byte addressing.
  const int unit = a.addr_unit ? a.addr_unit : 1;
  // Ten 4-byte elements with a unit of 2 step the start by 4 * 10 / 2 = 20.
  return int64_t{a.reg_type} * a.reg_data_width / unit;
}

// These areas count their starts in 16-bit words, so any other unit would make the step skip or
// overlap data. The corrected unit stays in the address after ++ or --.
void forceWordUnit(VRegAddr& a) {
  if (!a.isBit() && (a.reg_id == VRegAddr::kRWI || a.reg_id == VRegAddr::kRW || a.reg_id == VRegAddr::kLW))
    a.addr_unit = 2;
}
}  // namespace

const VRegAddr& VRegAddr::NullObj() { return kNull; }

int VRegAddr::getBytes() const {
  // Bits round up to whole bytes, so 9 bits take 2.
  if (isBit()) return (reg_data_width + 7) / 8;
  return reg_type * reg_data_width;
}

int VRegAddr::getBits() const {
  if (isBit()) return reg_data_width;
  return reg_type * reg_data_width * 8;
}

uint32_t VRegAddr::getPLCInfo() const {
  // Station 1, port 2 and plc 3 give 0x030201.
  return uint32_t{station} | uint32_t{deviceport_id} << 8 | uint32_t{plc_id} << 16;
}

uint32_t VRegAddr::getSimulatePLCInfo() const {
  return uint32_t{reg_id & 0x7Fu} | uint32_t{deviceport_id} << 8 | uint32_t{plc_id} << 16;
}

bool VRegAddr::isNativeCommserver() const { return int{station} == int{local_ip_info.station}; }

bool VRegAddr::useSocked() const {
  // Returning here for codes up to 231 keeps the table index below within 0..23.
  if (reg_id <= kLastPlcArea) return true;
  if (isNativeCommserver()) return false;
  return reg_addr_start < nativeSockAddrMax[reg_id - 232];
}

// 256 does not fit the station byte, so it cannot be mistaken for a real station.
int VRegAddr::getCommServerIDTag() const { return useSocked() ? station : 256; }

VRegAddr& VRegAddr::operator++() {
  forceWordUnit(*this);
  // The sum is made in 64 bits and then cut to 32, so a start near the top wraps and a negative
  // count steps backwards.
  reg_addr_start = static_cast<uint32_t>(reg_addr_start + static_cast<uint64_t>(stepOf(*this)));
  return *this;
}

VRegAddr& VRegAddr::operator--() {
  forceWordUnit(*this);
  reg_addr_start = static_cast<uint32_t>(reg_addr_start - static_cast<uint64_t>(stepOf(*this)));
  return *this;
}

VRegAddr VRegAddr::operator[](int i) const {
  VRegAddr a = *this;
  a.reg_data_width = 1;
  a.reg_addr_start = reg_addr_start + static_cast<uint32_t>(i);
  return a;
}

bool VRegAddr::isInclude(uint32_t n) const {
  // The end is computed in 64 bits, so a range reaching the top of the address space does not
  // wrap. A count of 0 or less includes nothing.
  return n >= reg_addr_start && int64_t{n} < int64_t{reg_addr_start} + reg_data_width;
}

void VRegAddr::chgPlcAddr(int d) { reg_addr_start += static_cast<uint32_t>(d); }

void VRegAddr::setDataTypeBytes(int n) {
  if (fmtCode() != kFmtBcd || isBit()) return;
  // Stored in the high nibble without touching the coding, so 2 bytes on format 0x01 give 0x21. A
  // 0 makes getDataTypeBytes fall back to the element width.
  const int b = n < 0 ? 0 : (n > 4 ? 4 : n);
  data_format = static_cast<uint8_t>((data_format & 0x0F) | b << 4);
}

int VRegAddr::getDataTypeBytes() const {
  const int b = (data_format >> 4) ? (data_format >> 4) : reg_type;
  return b > 4 ? 4 : b;
}

int VRegAddr::writePackMaxRegs(int /*direction*/) const {
  const VComInfo* link = VComInfo::FindItem(deviceport_id);
  if (!link) return 16;
  int n;
  if (!isBit()) {
    // Drivers above 1000 get a fixed 32 bytes, which is 8 registers of 4 bytes. Others turn
    // max_words into bytes first, so 60 words hold 30 such registers.
    n = link->driver_no > 1000 ? 32 / reg_type : 2 * link->max_words / reg_type;
  } else {
    n = (link->max_bits + 7) / 8 * 8;
  }
  return n < 2 ? 1 : n;
}

void VRegAddr::cvtDataBcds2Bins(void* data) const {
  if (fmtCode() != kFmtBcd || isBit() || !data) return;
  const int b = getDataTypeBytes();
  const int bytes = getBytes();
  if (b <= 0 || bytes <= 0) return;
  // Only whole groups are converted: 8 bytes in groups of 2 make 4 values, and a remainder stays
  // as it is.
  CvtBcds2Bins(data, bytes / b, b);
}

void VRegAddr::cvtDataBins2Bcds(void* data) const {
  if (fmtCode() != kFmtBcd || isBit() || !data) return;
  const int b = getDataTypeBytes();
  const int bytes = getBytes();
  if (b <= 0 || bytes <= 0) return;
  CvtBins2Bcds(data, bytes / b, b);
}

void VRegAddr::cvtDataBins2Lsbs(void* data) const {
  if (fmtCode() != kFmtOneHot || !data) return;
  const int bytes = getBytes();
  if (bytes <= 0) return;
  const int n = bytes < 4 ? bytes : 4;
  unsigned char* p = static_cast<unsigned char*>(data);
  const uint32_t v = loadLow(p, n);
  // Stores the number of the lowest set bit, so 0x0008 becomes 3. With no bit set it stores the
  // bit count, 16 for a single word, which is no valid bit number.
  storeLow(p, n, v ? static_cast<uint32_t>(std::countr_zero(v)) : static_cast<uint32_t>(getBits()));
}

void VRegAddr::cvtDataLsbs2Bins(void* data) const {
  if (fmtCode() != kFmtOneHot || !data) return;
  const int bytes = getBytes();
  if (bytes <= 0) return;
  const int n = bytes < 4 ? bytes : 4;
  unsigned char* p = static_cast<unsigned char*>(data);
  const uint32_t bit = loadLow(p, n) & 0xFF;
  // Shifting by 32 or more is undefined, so such numbers give 0. For a single word, 16 also ends
  // as 0 because only the low two bytes are stored, which reverses the "no bit" value of
  // cvtDataBins2Lsbs.
  storeLow(p, n, bit < 32 ? uint32_t{1} << bit : 0);
}

// Being noexcept, a null from the heap makes the new expression yield null without constructing
// anything.
void* VRegAddr::operator new[](size_t size) noexcept { return VMallocSysHeap(size); }

void VRegAddr::operator delete[](void* block, size_t size) noexcept {
  if (block) VFreeSysHeap(block, size);
}

VRegBuf::VRegBuf(const VRegAddr* addr, void* data, int size)
    : addr_(addr), data_(static_cast<unsigned char*>(data)), size_(size), count_(0) {
  if (size_ <= 0) size_ = addr && !addr->isBit() ? addr->reg_type : 1;
  if (size_ <= 0) size_ = 1;
  // A null address or buffer leaves the count at 0, so the index checks in operator[] and set
  // return before either pointer is used.
  const int bytes = addr && data ? addr->getBytes() : 0;
  count_ = bytes > 0 ? bytes / size_ : 0;
}

int VRegBuf::operator[](int i) const {
  if (i < 0 || i >= count_) return 0;
  const unsigned char* p = data_ + static_cast<size_t>(i) * static_cast<size_t>(size_);
  if (size_ == 2) {
    const uint16_t v = vbytes::loadU16Le(p);
    // 0xFFFF reads as 65535 with the unsigned flag and as -1 without it.
    return (addr_->flags & VRegAddr::kFlagUnsigned16) ? int{v} : int{static_cast<int16_t>(v)};
  }
  return static_cast<int>(loadLow(p, size_ < 4 ? size_ : 4));
}

int VRegBuf::set(int value, int i) {
  if (i < 0 || i >= count_) return 0;
  const int old = (*this)[i];
  unsigned char* p = data_ + static_cast<size_t>(i) * static_cast<size_t>(size_);
  storeLow(p, size_ < 4 ? size_ : 4, static_cast<uint32_t>(value));
  return old;
}
