/*
 * Reads and writes recipe registers in the SRAM device, with words and packed bits laid over the
 * same area from kSramRecipeBase on. Each access first has its span checked against the device
 * size; words then pass through format conversion, while bits are copied one by one between two
 * alignments. VRwiObj only moves the start by the recipe index and then takes the same path. clrRw
 * sends blocks of zeros through the ordinary write.
 */
#include "core/regs/VRwObj.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/base/VPLCErrInfo.h"
#include "core/dev/VSysInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"

namespace {
constexpr int kStatusOutOfRange = 14;
// The count is a 16-bit signed field, so at most 32767 bits are asked for. Starting at bit 7 of a
// byte they touch (7 + 32767 + 7) / 8 = 4097 bytes, exactly this size.
constexpr int kMaxBitBytes = 32767 / 8 + 2;

// Bits start at bit start % 8 of byte 1024 + start / 8 and cover span bytes.
struct BitSpan {
  uint64_t offset;
  uint32_t span;
  uint32_t first;
};

// Start 13 with 10 bits gives the second recipe byte, first bit 5 and a span of (5 + 10 + 7) / 8 =
// 2 bytes. A count below 1 also lands in the refusal, so callers never use a span made from one.
bool bitSpan(const VRegAddr& a, BitSpan* s) {
  const uint64_t size = VSysInfo::sysSramSize();
  const uint32_t count = static_cast<uint32_t>(a.reg_data_width);
  s->offset = VInComObj::kSramRecipeBase + uint64_t{a.reg_addr_start} / 8;
  s->first = a.reg_addr_start % 8;
  s->span = (s->first + count + 7) / 8;
  // Every byte the bits touch lies inside the device.
  if (a.reg_data_width < 1 || s->offset >= size || s->offset + s->span > size) {
    VPLCErrInfo::trigErrorInfo(kStatusOutOfRange);
    return false;
  }
  return true;
}

bool wordSpan(const VRegAddr& a, uint64_t* offset, uint32_t* len) {
  const uint64_t size = VSysInfo::sysSramSize();
  *offset = VInComObj::kSramRecipeBase + 2 * uint64_t{a.reg_addr_start};
  *len = 2 * static_cast<uint32_t>(a.reg_data_width > 0 ? a.reg_data_width : 0);
  // The offset is 64 bits wide, so a huge start address fails this check instead of wrapping back
  // into the device. A count of 0 or less has become length 0 and is refused too.
  if (*len == 0 || *offset >= size || *len >= size || *offset + *len > size) {
    VPLCErrInfo::trigErrorInfo(kStatusOutOfRange);
    return false;
  }
  return true;
}

// A short read counts as a failure, so the bit loops never work on bytes that were not filled.
bool fullPread(int fd, void* buf, uint32_t n, uint64_t off) {
  return pread(fd, buf, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
}

bool needsConversion(const VRegAddr& a) {
  return a.fmtCode() == VRegAddr::kFmtBcd || a.fmtCode() == VRegAddr::kFmtOneHot;
}
}  // namespace

VRwObj* VRwObj::Instance() { return comObjInstance<VRwObj>(); }
VRwiObj* VRwiObj::Instance() { return comObjInstance<VRwiObj>(); }

int VRwObj::readRecipeMem(const VRegAddr& a, void* buf) {
  auto* out = static_cast<unsigned char*>(buf);
  if (a.reg_type == 2) {
    uint64_t off;
    uint32_t len;
    if (!wordSpan(a, &off, &len)) return 0;
    if (readingSRamData(out, static_cast<int>(off), static_cast<int>(len)) != static_cast<int>(len)) return 0;
    // At most one of these two acts, since the format code names a single coding.
    a.cvtDataBcds2Bins(out);
    a.cvtDataBins2Lsbs(out);
    return 1;
  }
  if (a.reg_type != 0) return 0;
  BitSpan s;
  if (!bitSpan(a, &s)) return 0;
  unsigned char bytes[kMaxBitBytes];
  const int fd = openSramFile();
  if (fd < 0) return 0;
  const bool ok = fullPread(fd, bytes, s.span, s.offset);
  close(fd);
  if (!ok) return 0;
  // Device bit first + i becomes output bit i, so with start 13 output bit 0 comes from bit 5 of
  // the first byte read. Bits in the last output byte beyond the count keep what the caller had
  // there.
  for (uint32_t i = 0; i < static_cast<uint32_t>(a.reg_data_width); ++i) {
    const uint32_t b = s.first + i;
    const unsigned char m = static_cast<unsigned char>(1u << (i & 7));
    if (bytes[b >> 3] & (1u << (b & 7)))
      out[i >> 3] |= m;
    else
      out[i >> 3] &= static_cast<unsigned char>(~m);
  }
  return 1;
}

int VRwObj::writeRecipeMem(const VRegAddr& a, const void* data) {
  const auto* in = static_cast<const unsigned char*>(data);
  if (a.reg_type == 2) {
    uint64_t off;
    uint32_t len;
    if (!wordSpan(a, &off, &len)) return 0;
    const unsigned char* src = in;
    unsigned char* copy = nullptr;
    if (needsConversion(a)) {
      // The conversions work in place and the caller's data is const, so they run on a copy; plain
      // binary words need none. Without heap memory nothing is written.
      copy = static_cast<unsigned char*>(VMallocSysHeap(len));
      if (!copy) return 0;
      std::memcpy(copy, in, len);
      a.cvtDataLsbs2Bins(copy);
      a.cvtDataBins2Bcds(copy);
      src = copy;
    }
    const int r = writingSRamData(src, static_cast<int>(off), static_cast<int>(len));
    if (copy) VFreeSysHeap(copy, len);
    return r == static_cast<int>(len) ? 1 : 0;
  }
  if (a.reg_type != 0) return 0;
  BitSpan s;
  if (!bitSpan(a, &s)) return 0;
  // plcgate changes these bits under the segment semaphore, so the
  // read-modify-write is made under it too. The device is opened first: the
  // open retries sleep, and the semaphore is held as briefly as possible.
  unsigned char bytes[kMaxBitBytes];
  const int fd = openSramFile();
  if (fd < 0) return 0;
  VLwObj* lw = VLwObj::Instance();
  if (!lw->lockShare()) {
    close(fd);
    return 0;
  }
  // The bytes must be read after the lock is taken, or a change made by another holder in between
  // would be undone by the write back.
  bool ok = fullPread(fd, bytes, s.span, s.offset);
  if (ok) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(a.reg_data_width); ++i) {
      const uint32_t b = s.first + i;
      const unsigned char m = static_cast<unsigned char>(1u << (b & 7));
      // Only the addressed bits change; their neighbours in the first and last byte go back as
      // they were just read.
      if (in[i >> 3] & (1u << (i & 7)))
        bytes[b >> 3] |= m;
      else
        bytes[b >> 3] &= static_cast<unsigned char>(~m);
    }
    ok = pwrite(fd, bytes, s.span, static_cast<off_t>(s.offset)) == static_cast<ssize_t>(s.span);
  }
  // Reached after a failed read or write as well, so the semaphore is released on every path that
  // took it.
  lw->unlockShare();
  close(fd);
  return ok ? 1 : 0;
}

int VRwObj::recvCommDat(const VRegAddr& a, void* buf, int, int) { return readRecipeMem(a, buf); }
int VRwObj::sendCommDat(const VRegAddr& a, const void* data, int, int) { return writeRecipeMem(a, data); }

void VRwObj::clrRw(int start, int count) {
  const int64_t size = VSysInfo::sysSramSize();
  if (count <= 0 || start < 0 || kSramRecipeBase + 2 * int64_t{start} >= size) return;
  // Cuts the count to the words left in the device. With 5120 bytes and a base of 1024 there are
  // 2048 words, so start 2000 and count 100 clear 48.
  const int64_t n = std::min<int64_t>(count, (size - kSramRecipeBase) / 2 - start);
  constexpr int kPieceWords = 2048;
  static const unsigned char zeros[2 * kPieceWords] = {};
  VRegAddr a{};
  a.station = ownStationByte();
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = VRegAddr::kRW;
  // A piece fits the signed 16-bit count field; 5000 words go out as 2048, 2048 and 904. A failed
  // piece does not stop those after it.
  for (int64_t done = 0; done < n; done += kPieceWords) {
    a.reg_addr_start = static_cast<uint32_t>(start + done);
    a.reg_data_width = static_cast<int16_t>(std::min<int64_t>(kPieceWords, n - done));
    sendCommDat(a, zeros, kCmdLocal, 0);
  }
}

VRegAddr VRwiObj::calRealAddr(const VRegAddr& a) {
  const int32_t index = VLwObj::Instance()->read2LwDat(sysreg::kLwRecipeIndex);
  VRegAddr r = a;
  // The index counts words, so a bit address moves by 16 for each: index 3 adds 48 bits. A
  // negative index moves the start down through the wraparound.
  const uint32_t step = a.isBit() ? 16u * static_cast<uint32_t>(index) : static_cast<uint32_t>(index);
  r.reg_addr_start = a.reg_addr_start + step;  // wraps like the 32-bit register does
  return r;
}

// The index register is read anew for each transfer, so a changed index takes effect with the next
// one.
int VRwiObj::recvCommDat(const VRegAddr& a, void* buf, int, int) { return readRecipeMem(calRealAddr(a), buf); }
int VRwiObj::sendCommDat(const VRegAddr& a, const void* data, int, int) { return writeRecipeMem(calRealAddr(a), data); }
