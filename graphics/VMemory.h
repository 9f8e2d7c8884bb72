// Pixel memories: the off-screen images of components and windows, the
// screen image, decoded pictures, glyph and alpha masks, print pages.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/VGeometry.h"

// Depth 16 is RGB565 little-endian, 8 one grey or alpha byte per pixel, 1 bit
// rows; 24 occurs for print and image buffers. Pixel arithmetic exists for 8
// and 16 bits only. Rows follow each other without gaps. Pixel value 0 is the
// transparency key of the whole system.
class VMemory {
 public:
  // Flag bits. The bits above the lowest eight travel with the memory (init,
  // copies); the lowest eight are the memory's own state.
  static constexpr uint32_t kOwned = 0x1;
  static constexpr uint32_t kAlpha = 0x200;  // 8-bit alpha plane (rops 200, 201)
  // Black that is not the transparency key, written by the binarising code.
  static constexpr uint16_t kOpaqueBlack16 = 0x0821;

  VMemory() = default;
  // A view over the caller's buffer: never freed here.
  VMemory(int w, int h, unsigned char* data, int depth);
  // Owned buffer of h x row bytes (not cleared); null data when the heap refuses.
  VMemory(int w, int h, int depth);
  // Copies take the geometry and the travelling flags, and own a copy of the pixels.
  VMemory(const VMemory& o);
  VMemory& operator=(const VMemory& o);
  ~VMemory();

  // Frees an owned buffer, sets the geometry, keeps flags' upper bits and
  // allocates h x row bytes (not cleared).
  void init(int w, int h, int depth, uint32_t flags = 0);
  // Geometry and row bytes only.
  void setMemParam(int w, int h, int depth);
  // Row stride of a view whose rows are not (width x depth + 7) / 8 bytes:
  // the depth-0 view of picture rows, which bitBlt copies at the screen depth.
  // bytes x height must not exceed the buffer.
  void setRowStride(int bytes) { rowBytes_ = bytes < 0 ? 0 : bytes; }
  // Frees an owned buffer, then becomes a view over p.
  void setMemPtr(unsigned char* p);
  void freeMem();

  void heapAlloc() { flags_ |= kOwned; }
  void staticAlloc() { flags_ &= ~kOwned; }
  bool fromHeap() const { return (flags_ & kOwned) != 0; }
  void setAalpha() { flags_ |= kAlpha; }
  bool isAlpha() const { return (flags_ & kAlpha) != 0; }

  int width() const { return width_; }
  int height() const { return height_; }
  int depth() const { return depth_; }
  int rowBytes() const { return rowBytes_; }
  // (w x depth + 7) / 8 for this memory's depth.
  int rowBytes(int w) const;
  // Bytes per pixel, (depth + 7) / 8.
  int pixelBytes() const { return (depth_ + 7) / 8; }
  uint32_t flags() const { return flags_; }
  unsigned char* data() const { return data_; }
  // height x row bytes.
  int64_t bufferSize() const { return static_cast<int64_t>(height_) * rowBytes_; }

  // Address of (x, y), or null outside the memory or without data.
  unsigned char* getCurBufPtr(int x, int y) const;
  // The memory's rectangle inset by n on each side.
  VRect tranToRect(int n = 0) const;

  // Pixel operations: depth 8 or 16, nothing for other depths or outside.
  void setMemPixel(int x, int y, uint32_t colour);
  // min(n, width - x) pixels along the row.
  void setMemPixel(int x, int y, uint32_t colour, int n);
  uint32_t getMemPixel(int x, int y) const;
  // n is clipped to the row.
  void inverseMemPixel(int x, int y, int n);
  void inverseRect(const VRect& rect);
  void clrMemory();
  void clrMemRect(const VRect& rect);
  // RGB565 grey (R8 + G8 + B8) / 3 of each pixel; rect clipped to the memory.
  void cvtColor2Gray16(const VRect& rect);
  // Each 16-bit cell holding an 8-bit grey in its low byte becomes its RGB565 grey.
  void cvtGray2Gray16(const VRect& rect);
  // Binarise: 16-bit grey > t gives 0xFFFF, else non-zero gives 0x0821;
  // 8-bit > t gives 255, else non-zero gives 1. 0 stays 0.
  void thresholdVal(int t);
  // thresholdVal with the iterative two-means threshold of the grey image.
  void threshold();

  // Every row shifted as a bit run by n (1..7); n < 1 does nothing.
  void leftshiftMem(int n);
  void rightshiftMem(int n);
  // Rows move left by n pixels, the vacated last bytes get fill.
  void left_mov_clear_Memory(int n, unsigned char fill);
  // Rows move right by n pixels, the vacated first bytes get 0.
  void right_mov_clear_Memory(int n);

  // Each pixel of rect (inclusive corners) of src, 0 outside src, is written
  // here at its transformed position when that is inside. Same depth (8, 16).
  void copyBlockMemVerticalMode(const VMemory& src, const VRect& rect);
  void copyBlockMemFlipMode(const VMemory& src, const VRect& rect);
  void verticalRotate(const VMemory& src, const VRect& rect);

 private:
  void allocate();

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t depth_ = 0;
  int32_t rowBytes_ = 0;
  uint32_t flags_ = 0;
  unsigned char* data_ = nullptr;
  size_t allocBytes_ = 0;  // what an owned buffer was asked with
};

// Bit-run shifts of a byte row (n in 1..7). Left walks from the first byte,
// which receives zeros; right walks from the last byte, whose top bits get zeros.
void leftShiftLineMem(unsigned char* row, int len, int n);
void rightShiftLineMem(unsigned char* row, int len, int n);
