/*
 * Manages pixel buffers that either own system-heap memory or view someone else's, and does the
 * pixel work on them: fills, inversion, greying, binarising, row shifts and turned copies. The
 * geometry is set before allocate runs, because the block is sized from height and row bytes;
 * kOwned then decides whether freeMem releases it. In-place rectangle operations clip against
 * tranToRect(0) and reach their pixels through getCurBufPtr, whose null means outside or without
 * data. threshold makes a grey copy, derives a level from it and leaves the rewriting to
 * thresholdVal.
 */
#include "graphics/VMemory.h"

#include <algorithm>
#include <cstring>

#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VTempHeap.h"
#include "graphics/VGray.h"
#include "graphics/VPixelRow.h"
#include "graphics/VScreenTrans.h"

namespace {

constexpr uint32_t kOwnStateBits = 0xFF;

// Whole bytes for w pixels: 13 pixels at depth 1 take 2 bytes, 100 at depth 16 take 200. The
// product is formed in 64 bits, and a negative or oversized result becomes 0, for which allocate
// requests nothing.
int calcRowBytes(int w, int depth) {
  const int64_t rb = (static_cast<int64_t>(w) * depth + 7) / 8;
  return rb < 0 || rb > INT32_MAX ? 0 : static_cast<int>(rb);
}

// Views may sit on any byte, so 16-bit pixels are moved bytewise.
inline uint16_t load16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Keeps the top 5, 6 and 5 bits of the grey: 128 gives 16, 32 and 16, packed as 0x8410.
inline uint16_t grey565(int g) { return static_cast<uint16_t>(((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3)); }
inline int greyOf565(uint16_t v) { return (VColor::red8(v) + VColor::green8(v) + VColor::blue8(v)) / 3; }

bool pixelDepth(int depth) { return depth == 8 || depth == 16; }

}  // namespace

VMemory::VMemory(int w, int h, unsigned char* data, int depth) {
  setMemParam(w, h, depth);
  data_ = data;
}

VMemory::VMemory(int w, int h, int depth) {
  setMemParam(w, h, depth);
  flags_ = kOwned;
  allocate();
}

VMemory::VMemory(const VMemory& o) {
  setMemParam(o.width_, o.height_, o.depth_);
  // Taken over after setMemParam, since a stride set through setRowStride can differ from the
  // computed one, and the block copied below is sized by it.
  rowBytes_ = o.rowBytes_;
  flags_ = (o.flags_ & ~kOwnStateBits) | kOwned;
  if (o.data_ != nullptr) {
    allocate();
    if (data_ != nullptr) std::memcpy(data_, o.data_, allocBytes_);
  } else {
    flags_ &= ~kOwned;
  }
}

VMemory& VMemory::operator=(const VMemory& o) {
  if (this == &o) return *this;
  freeMem();
  setMemParam(o.width_, o.height_, o.depth_);
  rowBytes_ = o.rowBytes_;
  flags_ = (o.flags_ & ~kOwnStateBits) | kOwned;
  // freeMem leaves a view's pointer in place, so it is dropped here: assigning to a view gives it
  // a buffer of its own instead of writing through to the viewed pixels.
  data_ = nullptr;
  if (o.data_ != nullptr) {
    allocate();
    if (data_ != nullptr) std::memcpy(data_, o.data_, allocBytes_);
  } else {
    flags_ &= ~kOwned;
  }
  return *this;
}

VMemory::~VMemory() { freeMem(); }

// Callers set kOwned beforehand; an empty or refused request clears it again, so a failed
// allocation ends as null data without ownership and freeMem has nothing to release.
void VMemory::allocate() {
  const int64_t size = bufferSize();
  data_ = nullptr;
  allocBytes_ = 0;
  if (size > 0 && static_cast<uint64_t>(size) <= SIZE_MAX) {
    data_ = static_cast<unsigned char*>(VMallocSysHeap(static_cast<size_t>(size)));
  }
  if (data_ == nullptr) {
    flags_ &= ~kOwned;
    return;
  }
  allocBytes_ = static_cast<size_t>(size);
}

void VMemory::init(int w, int h, int depth, uint32_t flags) {
  freeMem();
  setMemParam(w, h, depth);
  // The upper bits come from the argument and replace the old ones, so an alpha plane has to pass
  // kAlpha again; the other low state bits survive.
  flags_ = (flags & ~kOwnStateBits) | ((flags_ & kOwnStateBits) & ~kOwned) | kOwned;
  allocate();
}

void VMemory::setMemParam(int w, int h, int depth) {
  width_ = w;
  height_ = h;
  depth_ = depth;
  rowBytes_ = calcRowBytes(w, depth);
}

void VMemory::setMemPtr(unsigned char* p) {
  // The old buffer goes before p is stored, so p must not point into a buffer this memory owns.
  // Geometry stays as it was and has to suit p.
  freeMem();
  data_ = p;
  flags_ &= ~kOwned;
}

void VMemory::freeMem() {
  if ((flags_ & kOwned) == 0) return;
  VFreeSysHeap(data_, allocBytes_);
  data_ = nullptr;
  allocBytes_ = 0;
  flags_ &= ~kOwned;
}

int VMemory::rowBytes(int w) const { return calcRowBytes(w, depth_); }

unsigned char* VMemory::getCurBufPtr(int x, int y) const {
  if (data_ == nullptr) return nullptr;
  // The unsigned comparison also catches negative coordinates: -1 turns into 4294967295, which is
  // not below the width.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(height_))
    return nullptr;
  return data_ + static_cast<size_t>(x) * static_cast<size_t>(pixelBytes()) +
         static_cast<size_t>(y) * static_cast<size_t>(rowBytes_);
}

VRect VMemory::tranToRect(int n) const { return VRect(n, n, width_ - 2 * n, height_ - 2 * n); }

void VMemory::setMemPixel(int x, int y, uint32_t colour) { setMemPixel(x, y, colour, 1); }

void VMemory::setMemPixel(int x, int y, uint32_t colour, int n) {
  if (!pixelDepth(depth_) || n <= 0) return;
  unsigned char* p = getCurBufPtr(x, y);
  if (p == nullptr) return;
  // x is known to be inside here, so at least one pixel remains: width 100, x 95 and n 20 writes 5
  // pixels.
  n = std::min(n, width_ - x);
  if (depth_ == 8) {
    std::memset(p, static_cast<int>(colour & 0xFF), static_cast<size_t>(n));
  } else {
    pixrow::fill16(p, static_cast<uint16_t>(colour), static_cast<size_t>(n));
  }
}

uint32_t VMemory::getMemPixel(int x, int y) const {
  if (!pixelDepth(depth_)) return 0;
  const unsigned char* p = getCurBufPtr(x, y);
  if (p == nullptr) return 0;
  return depth_ == 8 ? *p : load16(p);
}

void VMemory::inverseMemPixel(int x, int y, int n) {
  if (!pixelDepth(depth_) || n <= 0) return;
  unsigned char* p = getCurBufPtr(x, y);
  if (p == nullptr) return;
  const int bytes = std::min(n, width_ - x) * pixelBytes();
  // Complementing byte by byte equals complementing the 16-bit pixel, and a second call restores
  // the row. 0xFFFF turns into 0, the transparency key.
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(~p[i]);
}

void VMemory::inverseRect(const VRect& rect) {
  const VRect r = rect & tranToRect(0);
  if (r.isEmpty()) return;
  for (int y = r.y1; y <= r.y2; ++y) inverseMemPixel(r.x1, y, r.width());
}

void VMemory::clrMemory() {
  if (data_ == nullptr || bufferSize() <= 0) return;
  std::memset(data_, 0, static_cast<size_t>(bufferSize()));
}

void VMemory::clrMemRect(const VRect& rect) {
  if (!pixelDepth(depth_)) return;
  const VRect r = rect & tranToRect(0);
  if (r.isEmpty()) return;
  const size_t bytes = static_cast<size_t>(r.width()) * static_cast<size_t>(pixelBytes());
  for (int y = r.y1; y <= r.y2; ++y) {
    unsigned char* p = getCurBufPtr(r.x1, y);
    if (p != nullptr) std::memset(p, 0, bytes);
  }
}

void VMemory::cvtColor2Gray16(const VRect& rect) {
  if (depth_ != 16) return;
  const VRect r = rect & tranToRect(0);
  if (r.isEmpty()) return;
  for (int y = r.y1; y <= r.y2; ++y) {
    unsigned char* p = getCurBufPtr(r.x1, y);
    if (p == nullptr) continue;
    for (int i = 0; i < r.width(); ++i) store16(p + 2 * i, grey565(greyOf565(load16(p + 2 * i))));
  }
}

void VMemory::cvtGray2Gray16(const VRect& rect) {
  if (depth_ != 16) return;
  const VRect r = rect & tranToRect(0);
  if (r.isEmpty()) return;
  for (int y = r.y1; y <= r.y2; ++y) {
    unsigned char* p = getCurBufPtr(r.x1, y);
    if (p == nullptr) continue;
    for (int i = 0; i < r.width(); ++i) store16(p + 2 * i, grey565(load16(p + 2 * i) & 0xFF));
  }
}

void VMemory::thresholdVal(int t) {
  if (!pixelDepth(depth_) || data_ == nullptr || width_ <= 0 || height_ <= 0) return;
  // Pixels are walked as one run, which relies on rows without gaps; the second bound keeps the
  // run within the buffer when the stride is shorter than the width needs.
  const size_t n = std::min(static_cast<size_t>(width_) * static_cast<size_t>(height_),
                            static_cast<size_t>(bufferSize()) / static_cast<size_t>(pixelBytes()));
  if (depth_ == 8) {
    for (size_t i = 0; i < n; ++i) {
      // Dark pixels become 1 rather than 0, because 0 would turn them transparent: with t 100, 150
      // gives 255, 40 gives 1 and 0 stays 0.
      const int v = data_[i];
      if (v > t) {
        data_[i] = 255;
      } else if (v != 0) {
        data_[i] = 1;
      }
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    unsigned char* p = data_ + 2 * i;
    const int g = greyOf565(load16(p));
    if (g > t) {
      store16(p, 0xFFFF);
    } else if (g != 0) {
      store16(p, kOpaqueBlack16);
    }
  }
}

void VMemory::threshold() {
  if (!pixelDepth(depth_) || data_ == nullptr || width_ <= 0 || height_ <= 0) return;
  if (depth_ == 8) {
    thresholdVal(IterateThreshold(data_, width_, height_));
    return;
  }
  const int64_t n = static_cast<int64_t>(width_) * height_;
  // The temporary heap takes its size as an int, and the grey conversion reads two bytes a pixel,
  // so a picture that breaks either limit is left unchanged.
  if (n > INT32_MAX || n * 2 > bufferSize()) return;
  // The scratch heap may be smaller than a whole screen: then the system heap.
  void* grey = tempHeapObj.allocate(static_cast<int>(n));
  // Each heap has its own release call, so the origin of the block is remembered until the level
  // has been computed.
  const bool fromTemp = grey != nullptr;
  if (!fromTemp) grey = VMallocSysHeap2(static_cast<size_t>(n));
  if (grey == nullptr) return;
  auto* g = static_cast<unsigned char*>(grey);
  cvtColor16bitToGray(reinterpret_cast<const unsigned short*>(data_), g, width_, height_);
  const int t = IterateThreshold(g, width_, height_);
  if (fromTemp) {
    tempHeapObj.freeCell(grey);
  } else {
    VFreeSysHeap2(grey);
  }
  thresholdVal(t);
}

// The top n bits of each byte move into the low end of the next one: with n 1, 0x81 0x01 becomes
// 0x02 0x03. The last carry is dropped.
void leftShiftLineMem(unsigned char* row, int len, int n) {
  if (row == nullptr || n < 1 || n > 7) return;
  unsigned carry = 0;
  for (int i = 0; i < len; ++i) {
    const unsigned b = row[i];
    row[i] = static_cast<unsigned char>((b << n) | carry);
    carry = b >> (8 - n);
  }
}

// Walks backwards because each byte receives the low n bits of the byte after it: with n 1, 0x02
// 0x03 becomes 0x81 0x01.
void rightShiftLineMem(unsigned char* row, int len, int n) {
  if (row == nullptr || n < 1 || n > 7) return;
  unsigned carry = 0;
  for (int i = len - 1; i >= 0; --i) {
    const unsigned b = row[i];
    row[i] = static_cast<unsigned char>((b >> n) | carry);
    carry = (b << (8 - n)) & 0xFF;
  }
}

void VMemory::leftshiftMem(int n) {
  // Only the lower bound is tested here; above 7 the line function returns at once, so n 8 changes
  // nothing rather than moving a whole byte.
  if (n < 1 || data_ == nullptr) return;
  for (int y = 0; y < height_; ++y) leftShiftLineMem(data_ + static_cast<size_t>(y) * rowBytes_, rowBytes_, n);
}

void VMemory::rightshiftMem(int n) {
  if (n < 1 || data_ == nullptr) return;
  for (int y = 0; y < height_; ++y) rightShiftLineMem(data_ + static_cast<size_t>(y) * rowBytes_, rowBytes_, n);
}

void VMemory::left_mov_clear_Memory(int n, unsigned char fill) {
  if (n <= 0 || data_ == nullptr || rowBytes_ <= 0) return;
  // Pixels become bytes, rounded up and capped at the row: 3 pixels at depth 16 move 6 bytes, at
  // depth 1 one whole byte. An n beyond the row fills all of it.
  const int k = static_cast<int>(std::min<int64_t>((static_cast<int64_t>(n) * depth_ + 7) / 8, rowBytes_));
  for (int y = 0; y < height_; ++y) {
    unsigned char* row = data_ + static_cast<size_t>(y) * rowBytes_;
    std::memmove(row, row + k, static_cast<size_t>(rowBytes_ - k));
    std::memset(row + rowBytes_ - k, fill, static_cast<size_t>(k));
  }
}

void VMemory::right_mov_clear_Memory(int n) {
  if (n <= 0 || data_ == nullptr || rowBytes_ <= 0) return;
  const int k = static_cast<int>(std::min<int64_t>((static_cast<int64_t>(n) * depth_ + 7) / 8, rowBytes_));
  for (int y = 0; y < height_; ++y) {
    unsigned char* row = data_ + static_cast<size_t>(y) * rowBytes_;
    // The move comes first, as clearing would wipe leading bytes that still have to travel; the
    // ranges can overlap, hence memmove.
    std::memmove(row + k, row, static_cast<size_t>(rowBytes_ - k));
    std::memset(row, 0, static_cast<size_t>(k));
  }
}

namespace {

// The part of rect whose transformed position can land in a w x h memory:
// the transforms only swap and mirror axes, so the loop need not visit the
// rest (a rectangle may span the whole 16-bit range).
template <class Tran>
void copyTransformed(VMemory& dst, const VMemory& src, const VRect& rect, const VRect& reach, Tran tran) {
  // Visits source positions and writes each at its transformed place, so target pixels that no
  // position lands on keep their content. A source without data counts as outside everywhere and
  // clears the places it reaches. Nothing orders the copy for overlap, so both memories need
  // separate pixels.
  if (dst.depth() != src.depth() || !pixelDepth(dst.depth()) || dst.data() == nullptr) return;
  const VRect r = rect & reach;
  if (r.isEmpty()) return;
  const int pb = dst.pixelBytes();
  for (int y = r.y1; y <= r.y2; ++y) {
    for (int x = r.x1; x <= r.x2; ++x) {
      const VPoint t = tran(VPoint(x, y));
      unsigned char* d = dst.getCurBufPtr(t.x, t.y);
      if (d == nullptr) continue;
      const unsigned char* s = src.getCurBufPtr(x, y);
      if (s != nullptr) {
        std::memcpy(d, s, static_cast<size_t>(pb));
      } else {
        std::memset(d, 0, static_cast<size_t>(pb));
      }
    }
  }
}

}  // namespace

void VMemory::copyBlockMemVerticalMode(const VMemory& src, const VRect& rect) {
  // tranVertToHorigCoord maps (x, y) to (y, W-1-x) or (H-1-y, x).
  const int W = system_info.width;
  const int H = system_info.height;
  // Solved backwards from the target: in the first mapping y must lie in 0 to width_ - 1 and W-1-x
  // in 0 to height_ - 1. With W 800 and a 480 x 100 target, that leaves x 700 to 799 and y 0 to
  // 479. The choice of mode must agree with tranVertToHorigCoord.
  const VRect reach = VertModes[hwModel()] == 1 ? VRect::corners(W - height_, 0, W - 1, width_ - 1)
                                                : VRect::corners(0, H - width_, height_ - 1, H - 1);
  copyTransformed(*this, src, rect, reach, [](VPoint p) { return tranVertToHorigCoord(p); });
}

void VMemory::copyBlockMemFlipMode(const VMemory& src, const VRect& rect) {
  const int W = system_info.width;
  const int H = system_info.height;
  // Mirroring both axes over the screen brings its bottom right corner to the origin, so a 100 x
  // 50 memory draws on the last 100 columns and 50 rows.
  const VRect reach = VRect::corners(W - width_, H - height_, W - 1, H - 1);
  copyTransformed(*this, src, rect, reach, [](VPoint p) { return tran2FlipDisp(p); });
}

void VMemory::verticalRotate(const VMemory& src, const VRect& rect) {
  const VSize size(rect.x2 - rect.x1 + 1, rect.y2 - rect.y1 + 1);
  // Turns within rect's own size instead of the screen's. For corners 0, 0 to 99, 49 and a 50 x
  // 100 target, reach is x 0 to 99 and y 0 to 49, the whole rectangle.
  const VRect reach = VRect::corners(0, size.height - width_, height_ - 1, size.height - 1);
  copyTransformed(*this, src, rect, reach, [size](VPoint p) { return tran2VertByRect(p, size); });
}
