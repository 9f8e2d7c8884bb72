#include "core/link/VOffLineObj.h"

#include <cstring>
#include <new>

#include "core/base/VMutex.h"
#include "core/heap/VMemCtrl.h"

VPlcMemTabNode* VOffLineObj::plcTabHashs[VOffLineObj::kBuckets] = {};

namespace {
constexpr uint64_t kMaxPos = 0xFFFFFFFFu;
constexpr size_t kPage = VPlcMemTabNode::kPageBytes;
// Bit requests: at most 32767 bits from any bit of a byte.
constexpr size_t kMaxBitBytes = (7 + 32767 + 7) / 8;

// Guards the whole image: slot threads and the main loop may write the same
// new page at once, and bit writes change parts of shared bytes. Never
// destroyed, so a thread still writing at exit never meets a dead mutex.
union ImageLock {
  VMutex mutex;
  constexpr ImageLock() : mutex() {}
  ~ImageLock() {}
};
constinit ImageLock imageLock;

unsigned char* pageOf(uint32_t key, uint32_t pos) {
  VPlcMemTabNode* node = VPlcMemTabNode::find(key);
  if (!node) return nullptr;
  void** table = node->directory[pos >> 22];
  return table ? static_cast<unsigned char*>(table[(pos >> 12) & 0x3FF]) : nullptr;
}

// Image bytes [pos, pos + n) into dst, page by page; untouched pages read 0.
void copyOut(uint32_t key, uint64_t pos, unsigned char* dst, size_t n) {
  while (n > 0) {
    const size_t off = static_cast<size_t>(pos % kPage);
    const size_t step = n < kPage - off ? n : kPage - off;
    const unsigned char* page = pageOf(key, static_cast<uint32_t>(pos));
    if (page) {
      std::memcpy(dst, page + off, step);
    } else {
      std::memset(dst, 0, step);
    }
    dst += step;
    pos += step;
    n -= step;
  }
}

bool copyIn(uint32_t key, uint64_t pos, const unsigned char* src, size_t n) {
  while (n > 0) {
    const size_t off = static_cast<size_t>(pos % kPage);
    const size_t step = n < kPage - off ? n : kPage - off;
    unsigned char* p = VOffLineObj::findPlcMemPtr(key, static_cast<uint32_t>(pos));
    if (!p) return false;
    std::memcpy(p, src, step);
    src += step;
    pos += step;
    n -= step;
  }
  return true;
}

// The first byte of a word or byte address, or false when its bytes do not
// lie within 32-bit positions.
bool bytePos(const VRegAddr& a, int bytes, uint64_t* pos) {
  *pos = uint64_t{a.addr_unit} * a.reg_addr_start;
  return bytes > 0 && *pos + static_cast<uint64_t>(bytes) - 1 <= kMaxPos;
}

// Bit-run shifts by s (1..7): towards higher bit numbers (the first byte
// receives zeros) and towards lower ones (the last byte's top bits get zeros).
void shiftUp(unsigned char* row, size_t n, int s) {
  for (size_t i = n; i-- > 0;) row[i] = static_cast<unsigned char>(row[i] << s | (i > 0 ? row[i - 1] >> (8 - s) : 0));
}
void shiftDown(unsigned char* row, size_t n, int s) {
  for (size_t i = 0; i < n; ++i)
    row[i] = static_cast<unsigned char>(row[i] >> s | (i + 1 < n ? row[i + 1] << (8 - s) : 0));
}

void merge(unsigned char* p, unsigned char v, unsigned mask) {
  *p = static_cast<unsigned char>((*p & ~mask) | (v & mask));
}
}  // namespace

VPlcMemTabNode* VPlcMemTabNode::find(uint32_t key) {
  for (VPlcMemTabNode* n = VOffLineObj::plcTabHashs[key % VOffLineObj::kBuckets]; n; n = n->next)
    if (n->key == key) return n;
  return nullptr;
}

void*** VPlcMemTabNode::findPlcTab1Ptr(uint32_t key) {
  if (VPlcMemTabNode* n = find(key)) return n->directory;
  void* mem = VMallocSysHeap2(sizeof(VPlcMemTabNode));
  if (!mem) return nullptr;
  auto* n = ::new (mem) VPlcMemTabNode{};
  n->key = key;
  VPlcMemTabNode*& head = VOffLineObj::plcTabHashs[key % VOffLineObj::kBuckets];
  n->next = head;
  head = n;
  return n->directory;
}

void** VPlcMemTabNode::allocTable() {
  void* mem = VMallocSysHeap2(sizeof(void*) * kEntries);
  if (!mem) return nullptr;
  auto** t = static_cast<void**>(mem);
  for (int i = 0; i < kEntries; ++i) t[i] = nullptr;
  return t;
}

unsigned char* VOffLineObj::findPlcMemPtr(uint32_t key, uint32_t pos) {
  void*** dir = VPlcMemTabNode::findPlcTab1Ptr(key);
  if (!dir) return nullptr;
  void**& table = dir[pos >> 22];
  if (!table && !(table = VPlcMemTabNode::allocTable())) return nullptr;
  void*& page = table[(pos >> 12) & 0x3FF];
  if (!page) {
    void* mem = VMallocSysHeap2(kPage);
    if (!mem) return nullptr;
    std::memset(mem, 0, kPage);
    page = mem;
  }
  return static_cast<unsigned char*>(page) + (pos & 0xFFF);
}

VOffLineObj* VOffLineObj::Instance() { return comObjInstance<VOffLineObj>(); }

int VOffLineObj::recvCommDat(const VRegAddr& a, void* buf, int, int) { return readPlcBuf(a, buf); }
int VOffLineObj::sendCommDat(const VRegAddr& a, const void* data, int, int) { return writePlcBuf(a, data); }

int VOffLineObj::readPlcBuf(const VRegAddr& a, void* buf) {
  if (!buf) return 0;
  return a.isBit() ? readPlcBitBuf(a, buf) : readPlcByteBuf(a, buf);
}

int VOffLineObj::writePlcBuf(const VRegAddr& a, const void* data) {
  if (!data) return 0;
  return a.isBit() ? writePlcBitBuf(a, data) : writePlcByteBuf(a, data);
}

int VOffLineObj::readPlcByteBuf(const VRegAddr& a, void* buf) {
  const int bytes = a.getBytes();
  uint64_t pos;
  if (!bytePos(a, bytes, &pos)) return 0;
  {
    VMutexLock lock(imageLock.mutex);
    copyOut(a.getSimulatePLCInfo(), pos, static_cast<unsigned char*>(buf), static_cast<size_t>(bytes));
  }
  a.cvtDataBcds2Bins(buf);
  a.cvtDataBins2Lsbs(buf);
  return 1;
}

int VOffLineObj::writePlcByteBuf(const VRegAddr& a, const void* data) {
  const int bytes = a.getBytes();
  uint64_t pos;
  if (!bytePos(a, bytes, &pos)) return 0;
  // Coded for the device in a copy; the caller's data stays.
  auto* scratch = static_cast<unsigned char*>(VMallocSysHeap(static_cast<size_t>(bytes)));
  if (!scratch) return 0;
  std::memcpy(scratch, data, static_cast<size_t>(bytes));
  a.cvtDataLsbs2Bins(scratch);
  a.cvtDataBins2Bcds(scratch);
  bool ok;
  {
    VMutexLock lock(imageLock.mutex);
    ok = copyIn(a.getSimulatePLCInfo(), pos, scratch, static_cast<size_t>(bytes));
  }
  VFreeSysHeap(scratch, static_cast<size_t>(bytes));
  return ok ? 1 : 0;
}

int VOffLineObj::readPlcBitBuf(const VRegAddr& a, void* buf) {
  const int count = a.reg_data_width;
  if (count <= 0) return 0;
  const int s = static_cast<int>(a.reg_addr_start % 8);
  const size_t n = static_cast<size_t>(s + count + 7) / 8;
  unsigned char tmp[kMaxBitBytes] = {};
  {
    VMutexLock lock(imageLock.mutex);
    copyOut(a.getSimulatePLCInfo(), a.reg_addr_start / 8, tmp, n);
  }
  if (s) shiftDown(tmp, n, s);
  const size_t bytes = static_cast<size_t>(a.getBytes());
  if (count % 8) tmp[bytes - 1] &= static_cast<unsigned char>((1u << (count % 8)) - 1);
  std::memcpy(buf, tmp, bytes);
  return 1;
}

int VOffLineObj::writePlcBitBuf(const VRegAddr& a, const void* data) {
  const int count = a.reg_data_width;
  if (count <= 0) return 0;
  const int s = static_cast<int>(a.reg_addr_start % 8);
  const int t = (s + count) % 8;
  const size_t n = static_cast<size_t>(s + count + 7) / 8;
  const uint32_t first = a.reg_addr_start / 8;
  unsigned char tmp[kMaxBitBytes] = {};
  std::memcpy(tmp, data, static_cast<size_t>(a.getBytes()));
  if (s) shiftUp(tmp, n, s);
  const uint32_t key = a.getSimulatePLCInfo();
  const unsigned low = (1u << s) - 1;  // bits below s stay
  VMutexLock lock(imageLock.mutex);
  unsigned char* p = findPlcMemPtr(key, first);
  if (!p) return 0;
  if (n == 1) {
    merge(p, tmp[0], (t != 0 ? (1u << t) - 1 : 0xFFu) & ~low);
    return 1;
  }
  merge(p, tmp[0], 0xFFu & ~low);
  // A last byte that the range only enters keeps its higher bits.
  const size_t whole = t != 0 ? n - 2 : n - 1;
  if (whole > 0 && !copyIn(key, uint64_t{first} + 1, tmp + 1, whole)) return 0;
  if (t != 0) {
    unsigned char* last = findPlcMemPtr(key, first + static_cast<uint32_t>(n - 1));
    if (!last) return 0;
    merge(last, tmp[n - 1], (1u << t) - 1);
  }
  return 1;
}
