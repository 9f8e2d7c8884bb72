#include "core/regs/VErwObj.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "board/PanelMedia.h"
#include "board/PanelPath.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VUtils.h"
#include "core/link/VComBase.h"
#include "core/regs/VEmiMap.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"

static_assert(sizeof(off_t) == 8, "map files need 64-bit file offsets");

namespace {

constexpr uint32_t kBlock = VErwObj::kBlock;
constexpr uint32_t kEntries = kBlock / 4;
constexpr uint64_t kPositionLimit = 0xFFFFFFFFull;
// Bits of one request (count <= 32767) starting anywhere in a byte.
constexpr uint32_t kMaxBitData = (32767 + 7) / 8;
constexpr uint32_t kMaxBitSpan = (7 + 32767 + 7) / 8;
constexpr uint32_t kPadPiece = 16384;

// The file bytes an address covers.
struct Span {
  uint64_t first;
  uint32_t len;
  uint32_t shift;  // bit addresses: first requested bit within byte 0
};

// False for an address without data or reaching beyond 2^32 - 1: such a
// position must not wrap onto the low part of the file.
bool spanOf(const VRegAddr& a, Span* s) {
  const int bytes = a.getBytes();
  if (a.reg_data_width < 1 || bytes <= 0) return false;
  if (a.isBit()) {
    s->first = a.reg_addr_start / 8;
    s->shift = a.reg_addr_start % 8;
    s->len = (s->shift + static_cast<uint32_t>(a.reg_data_width) + 7) / 8;
  } else {
    s->first = 2 * uint64_t{a.reg_addr_start};
    s->shift = 0;
    s->len = static_cast<uint32_t>(bytes);
  }
  return s->first + s->len - 1 <= kPositionLimit;
}

// Bytes read (fewer at the end of the file), or -1.
int64_t preadFull(int fd, void* buf, uint64_t n, uint64_t off) {
  auto* p = static_cast<unsigned char*>(buf);
  uint64_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
  }
  return static_cast<int64_t>(got);
}

bool pwriteFull(int fd, const void* buf, uint64_t n, uint64_t off) {
  const auto* p = static_cast<const unsigned char*>(buf);
  uint64_t put = 0;
  while (put < n) {
    const ssize_t r = pwrite(fd, p + put, n - put, static_cast<off_t>(off + put));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    put += static_cast<uint64_t>(r);
  }
  return true;
}

bool fileSize(int fd, uint64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// A map entry at file offset at; entries past the end of the file are 0.
bool readEntry(int fd, uint64_t at, uint64_t size, uint32_t* v) {
  *v = 0;
  if (at + 4 > size) return true;
  unsigned char b[4];
  if (preadFull(fd, b, 4, at) != 4) return false;
  *v = vbytes::loadU32Le(b);
  return true;
}

bool writeEntry(int fd, uint64_t at, uint32_t v) {
  unsigned char b[4];
  vbytes::storeU32Le(b, v);
  return pwriteFull(fd, b, 4, at);
}

// Entry n of the extended-memory map when it names a medium, else null.
VEmiMap* erwEntry(int n) {
  if (n < 0 || n >= EmiMapLen || !pEmiMap) return nullptr;
  VEmiMap* e = &pEmiMap[n];
  const uint32_t d = e->device();
  return d >= VEmiMap::kSdCard && d <= VEmiMap::kUsbDisk2 ? e : nullptr;
}

std::string erwPath(uint32_t device, int n) {
  return board::sysPath(std::string(board::kMediaRoots[device - 1]) + "/exmem/ERW" + std::to_string(n) + ".erp");
}

bool mediumPresent(uint32_t device) {
  const int bits = VLwObj::Instance()->readLBDat(sysreg::kLbMediumFirst, 3);
  return (bits >> (device - 1)) & 1;
}

// The signed index of LW9000..9001 applied to a start, in 64 bits.
bool indexedStart(uint32_t start, int64_t step, uint32_t* out) {
  const int64_t s = int64_t{start} + step;
  if (s < 0 || s > static_cast<int64_t>(kPositionLimit)) return false;
  *out = static_cast<uint32_t>(s);
  return true;
}

}  // namespace

VErwObj* VErwObj::Instance() { return comObjInstance<VErwObj>(); }
VErwiObj* VErwiObj::Instance() { return comObjInstance<VErwiObj>(); }
VFrwObj* VFrwObj::Instance() { return comObjInstance<VFrwObj>(); }
VFrwiObj* VFrwiObj::Instance() { return comObjInstance<VFrwiObj>(); }

int VErwObj::padZeros(int fd, uint64_t length) {
  static const unsigned char zeros[kPadPiece] = {};
  uint64_t size;
  if (!fileSize(fd, &size)) return 0;
  while (size < length) {
    const uint64_t n = std::min<uint64_t>(kPadPiece, length - size);
    if (!pwriteFull(fd, zeros, n, size)) return 0;
    size += n;
  }
  return 1;
}

int VErwObj::fillDefDat(int fd, uint64_t length) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0) panelSleepMs(10);
    if (padZeros(fd, length)) return 1;
  }
  return 0;
}

int64_t VErwObj::findMapOffset(int fd, uint32_t pos, bool create) const {
  const uint64_t d = mapOffset_;
  if (pos < d) return -1;
  uint64_t size;
  if (!fileSize(fd, &size)) return -1;
  // A block entry is only trusted when it names a whole appended block: an
  // entry into the direct area or the directory would overwrite recipe data.
  auto valid = [&](uint32_t off) { return off >= d + kBlock && uint64_t{off} + kBlock <= size; };
  // Entries are 32-bit: a block that would end beyond 2^32 cannot be named.
  auto append = [&](uint32_t* off) {
    if (size + kBlock > kPositionLimit + 1 || !padZeros(fd, size + kBlock)) return false;
    *off = static_cast<uint32_t>(size);
    size += kBlock;
    return true;
  };

  if (create) {
    if (size < d) {
      if (!fillDefDat(fd, d)) return -1;
      size = d;
    }
    if (size < d + kBlock) {
      if (!padZeros(fd, d + kBlock)) return -1;
      size = d + kBlock;
    }
  }
  const uint64_t dirAt = d + 4 * uint64_t{pos >> 22};
  uint32_t table;
  if (!readEntry(fd, dirAt, size, &table)) return -1;
  if (table == 0) {
    if (!create) return 0;
    if (!append(&table) || !writeEntry(fd, dirAt, table)) return -1;
  } else if (!valid(table)) {
    return -1;
  }
  const uint64_t tableAt = table + 4 * uint64_t{(pos >> 12) & (kEntries - 1)};
  uint32_t page;
  if (!readEntry(fd, tableAt, size, &page)) return -1;
  if (page == 0) {
    if (!create) return 0;
    if (!append(&page) || !writeEntry(fd, tableAt, page)) return -1;
  } else if (!valid(page)) {
    return -1;
  }
  return int64_t{page} + (pos & (kBlock - 1));
}

int VErwObj::readMapDat(int fd, void* buf, uint32_t pos, uint32_t len) const {
  auto* out = static_cast<unsigned char*>(buf);
  const uint64_t end = uint64_t{pos} + len;
  for (uint64_t p = pos; p < end;) {
    const uint64_t n = std::min<uint64_t>(end - p, kBlock - (p & (kBlock - 1)));
    const int64_t off = findMapOffset(fd, static_cast<uint32_t>(p), false);
    if (off < 0) return 0;
    if (off > 0 && preadFull(fd, out, n, static_cast<uint64_t>(off)) != static_cast<int64_t>(n)) return 0;
    out += n;
    p += n;
  }
  return 1;
}

int VErwObj::writeMapDat(int fd, const void* buf, uint32_t pos, uint32_t len) const {
  const auto* in = static_cast<const unsigned char*>(buf);
  const uint64_t end = uint64_t{pos} + len;
  for (uint64_t p = pos; p < end;) {
    const uint64_t n = std::min<uint64_t>(end - p, kBlock - (p & (kBlock - 1)));
    const int64_t off = findMapOffset(fd, static_cast<uint32_t>(p), true);
    if (off < 0 || !pwriteFull(fd, in, n, static_cast<uint64_t>(off))) return 0;
    in += n;
    p += n;
  }
  return 1;
}

namespace {

// len bytes of the file at byte position first; positions the file does not
// hold stay as they are in out (the caller zeroed it).
bool readSpan(const VErwObj& o, int fd, uint64_t first, unsigned char* out, uint32_t len) {
  const uint64_t d = o.mapOffset();
  const uint64_t end = first + len;
  if (first < d) {
    const uint64_t n = std::min(end, d) - first;
    if (preadFull(fd, out, n, first) < 0) return false;
  }
  if (end > d) {
    uint64_t size;
    if (!fileSize(fd, &size)) return false;
    if (size <= d) return true;
    const uint64_t p = std::max(first, d);
    if (!o.readMapDat(fd, out + (p - first), static_cast<uint32_t>(p), static_cast<uint32_t>(end - p))) return false;
  }
  return true;
}

bool writeSpan(const VErwObj& o, int fd, uint64_t first, const unsigned char* in, uint32_t len) {
  const uint64_t d = o.mapOffset();
  const uint64_t end = first + len;
  if (first < d) {
    const uint64_t n = std::min(end, d) - first;
    uint64_t size;
    if (!fileSize(fd, &size)) return false;
    if (size < first && !VErwObj::fillDefDat(fd, first)) return false;
    if (!pwriteFull(fd, in, n, first)) return false;
  }
  if (end > d) {
    const uint64_t p = std::max(first, d);
    if (!o.writeMapDat(fd, in + (p - first), static_cast<uint32_t>(p), static_cast<uint32_t>(end - p))) return false;
  }
  return true;
}

// Words in pieces of at most one block, each converted in its own copy.
// A piece holds whole elements and whole BCD groups, so converting piece by
// piece gives what converting the whole would; the bit number of a one-hot
// address lies in its first element only.
bool writeWords(const VErwObj& o, int fd, const VRegAddr& a, const Span& s, const unsigned char* data) {
  const uint32_t elem = a.reg_type;
  const uint32_t bcd = a.fmtCode() == VRegAddr::kFmtBcd ? static_cast<uint32_t>(std::max(1, a.getDataTypeBytes())) : 1;
  const uint32_t piece = kBlock - kBlock % (elem * bcd);
  unsigned char copy[kBlock];
  for (uint32_t done = 0; done < s.len;) {
    const uint32_t n = std::min(piece, s.len - done);
    std::memcpy(copy, data + done, n);
    VRegAddr part = a;
    part.reg_data_width = static_cast<int16_t>(n / elem);
    if (done == 0) part.cvtDataLsbs2Bins(copy);
    part.cvtDataBins2Bcds(copy);
    if (!writeSpan(o, fd, s.first + done, copy, n)) return false;
    done += n;
  }
  return true;
}

// Only the addressed bits change: the bytes they share with other bits are
// read first.
bool writeBits(const VErwObj& o, int fd, const VRegAddr& a, const Span& s, const unsigned char* data) {
  const uint32_t count = static_cast<uint32_t>(a.reg_data_width);
  unsigned char in[kMaxBitData];
  std::memcpy(in, data, static_cast<size_t>(a.getBytes()));
  a.cvtDataLsbs2Bins(in);
  unsigned char bytes[kMaxBitSpan] = {};
  if (!readSpan(o, fd, s.first, bytes, s.len)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t b = s.shift + i;
    const auto m = static_cast<unsigned char>(1u << (b & 7));
    if (in[i >> 3] & (1u << (i & 7)))
      bytes[b >> 3] |= m;
    else
      bytes[b >> 3] &= static_cast<unsigned char>(~m);
  }
  return writeSpan(o, fd, s.first, bytes, s.len);
}

}  // namespace

int VErwObj::readMapFile(const char* path, const VRegAddr& a, void* buf) const {
  Span s;
  if (!path || !buf || !spanOf(a, &s)) return -1;
  // Read-only: a read never writes to the medium.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  auto* out = static_cast<unsigned char*>(buf);
  bool ok;
  if (!a.isBit()) {
    std::memset(out, 0, s.len);
    ok = readSpan(*this, fd, s.first, out, s.len);
  } else {
    unsigned char bytes[kMaxBitSpan] = {};
    ok = readSpan(*this, fd, s.first, bytes, s.len);
    const uint32_t count = static_cast<uint32_t>(a.reg_data_width);
    std::memset(out, 0, static_cast<size_t>(a.getBytes()));
    for (uint32_t i = 0; ok && i < count; ++i) {
      const uint32_t b = s.shift + i;
      if (bytes[b >> 3] & (1u << (b & 7))) out[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
    }
  }
  close(fd);
  return ok ? 1 : -1;
}

int VErwObj::writeMapFile(const char* path, const VRegAddr& a, const void* data, bool sync) const {
  Span s;
  if (!path || !data || !spanOf(a, &s)) return 0;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  // Not truncated: the first open may fail for a reason that leaves the file.
  if (fd < 0) fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  const auto* in = static_cast<const unsigned char*>(data);
  const bool ok = a.isBit() ? writeBits(*this, fd, a, s, in) : writeWords(*this, fd, a, s, in);
  if (sync)
    SyncClose(fd);
  else
    close(fd);
  return ok ? 1 : 0;
}

// A map file read (r from readMapFile) becomes register data: a damaged map or
// an I/O error gives zeros and 0, anything else the converted data and 1.
static int finishMapRead(const VRegAddr& a, void* buf, size_t bytes, int r) {
  if (r < 0) {
    std::memset(buf, 0, bytes);
    return 0;
  }
  a.cvtDataBcds2Bins(buf);
  a.cvtDataBins2Lsbs(buf);
  return 1;
}

int VErwObj::recvErw(const VRegAddr& a, void* buf) const {
  const int n = VRegAddr::kERW0 - a.reg_id;
  Span s;
  if (n < 0 || n > 2 || !buf || !spanOf(a, &s)) return 0;
  VEmiMap* e = erwEntry(n);
  if (!e) return 0;
  const std::string path = erwPath(e->device(), n);
  const size_t bytes = static_cast<size_t>(a.getBytes());
  std::memset(buf, 0, bytes);
  int r = 0;  // no medium reads as zeros
  if (mediumPresent(e->device())) {
    VEmiMapLock hold(*e);
    r = readMapFile(path.c_str(), a, buf);
  }
  return finishMapRead(a, buf, bytes, r);
}

int VErwObj::sendErw(const VRegAddr& a, const void* data) const {
  const int n = VRegAddr::kERW0 - a.reg_id;
  Span s;
  if (n < 0 || n > 2 || !data || !spanOf(a, &s)) return 0;
  VEmiMap* e = erwEntry(n);
  if (!e) return 0;
  // A write that cannot reach its medium is not done.
  if (!mediumPresent(e->device())) return 0;
  const std::string path = erwPath(e->device(), n);
  VEmiMapLock hold(*e);
  return writeMapFile(path.c_str(), a, data, true);
}

int VErwObj::recvFrw(const VRegAddr& a, void* buf) const {
  Span s;
  if (!buf || !spanOf(a, &s)) return 0;
  const size_t bytes = static_cast<size_t>(a.getBytes());
  std::memset(buf, 0, bytes);
  int r;
  {
    VMutexLock hold(VComBase::FMutex);
    r = readMapFile(VFrwObj::kFileName, a, buf);
  }
  return finishMapRead(a, buf, bytes, r);
}

int VErwObj::sendFrw(const VRegAddr& a, const void* data) const {
  Span s;
  if (!data || !spanOf(a, &s)) return 0;
  VMutexLock hold(VComBase::FMutex);
  return writeMapFile(VFrwObj::kFileName, a, data, false);
}

int VErwObj::recvCommDat(const VRegAddr& a, void* buf, int, int) { return recvErw(a, buf); }
int VErwObj::sendCommDat(const VRegAddr& a, const void* data, int, int) { return sendErw(a, data); }

bool VErwiObj::calRealAddr(const VRegAddr& a, VRegAddr* real) {
  if (a.reg_id < VRegAddr::kERWI2 || a.reg_id > VRegAddr::kERWI0) return false;
  const int32_t index = VLwObj::Instance()->read2LwDat(sysreg::kLwRecipeIndex);
  *real = a;
  real->reg_id = static_cast<uint8_t>(a.reg_id + 3);
  return indexedStart(a.reg_addr_start, index, &real->reg_addr_start);
}

int VErwiObj::recvCommDat(const VRegAddr& a, void* buf, int, int) {
  VRegAddr r;
  return calRealAddr(a, &r) ? recvErw(r, buf) : 0;
}
int VErwiObj::sendCommDat(const VRegAddr& a, const void* data, int, int) {
  VRegAddr r;
  return calRealAddr(a, &r) ? sendErw(r, data) : 0;
}

int VFrwObj::recvCommDat(const VRegAddr& a, void* buf, int, int) { return recvFrw(a, buf); }
int VFrwObj::sendCommDat(const VRegAddr& a, const void* data, int, int) { return sendFrw(a, data); }

bool VFrwiObj::calRealAddr(const VRegAddr& a, VRegAddr* real) {
  if (a.reg_id != VRegAddr::kFRBI && a.reg_id != VRegAddr::kFRWI) return false;
  const int32_t index = VLwObj::Instance()->read2LwDat(sysreg::kLwRecipeIndex);
  *real = a;
  real->reg_id = static_cast<uint8_t>(a.reg_id + 2);
  return indexedStart(a.reg_addr_start, a.isBit() ? 16 * int64_t{index} : int64_t{index}, &real->reg_addr_start);
}

int VFrwiObj::recvCommDat(const VRegAddr& a, void* buf, int, int) {
  VRegAddr r;
  return calRealAddr(a, &r) ? recvFrw(r, buf) : 0;
}
int VFrwiObj::sendCommDat(const VRegAddr& a, const void* data, int, int) {
  VRegAddr r;
  return calRealAddr(a, &r) ? sendFrw(r, data) : 0;
}
