// The two headers of a BMP file: the 14-byte file head and the 40-byte
// information head, kept as their stored bytes (the file head has no
// alignment, so fields are read and written byte by byte).
#pragma once
#include <cstdint>

#include "core/base/VBytes.h"

struct VBmpFileHead {
  static constexpr int kSize = 14;
  static constexpr uint32_t kPlainOffset = 54;  // both heads, no colour table
  unsigned char raw[kSize];

  // "BM", pixel data right after the two heads, the rest 0.
  VBmpFileHead() : raw{'B', 'M'} { setPixelOffset(kPlainOffset); }

  bool isBm() const { return raw[0] == 'B' && raw[1] == 'M'; }
  uint32_t fileSize() const { return vbytes::loadU32Le(raw + 2); }
  void setFileSize(uint32_t v) { vbytes::storeU32Le(raw + 2, v); }
  uint32_t pixelOffset() const { return vbytes::loadU32Le(raw + 10); }
  void setPixelOffset(uint32_t v) { vbytes::storeU32Le(raw + 10, v); }
};
static_assert(sizeof(VBmpFileHead) == VBmpFileHead::kSize);

struct VBmpInfoHead {
  static constexpr int kSize = 40;
  static constexpr uint32_t kBitFields = 3;  // compression: colour masks follow
  unsigned char raw[kSize];

  // Header size 40, one plane, the rest 0.
  VBmpInfoHead() : raw{} {
    vbytes::storeU32Le(raw, kSize);
    vbytes::storeU16Le(raw + 12, 1);
  }

  uint32_t headSize() const { return vbytes::loadU32Le(raw); }
  int32_t width() const { return vbytes::loadI32Le(raw + 4); }
  void setWidth(int32_t v) { vbytes::storeU32Le(raw + 4, static_cast<uint32_t>(v)); }
  // Positive: rows are stored bottom-up.
  int32_t height() const { return vbytes::loadI32Le(raw + 8); }
  void setHeight(int32_t v) { vbytes::storeU32Le(raw + 8, static_cast<uint32_t>(v)); }
  uint16_t planes() const { return vbytes::loadU16Le(raw + 12); }
  uint16_t bitCount() const { return vbytes::loadU16Le(raw + 14); }
  void setBitCount(uint16_t v) { vbytes::storeU16Le(raw + 14, v); }
  uint32_t compression() const { return vbytes::loadU32Le(raw + 16); }
  void setCompression(uint32_t v) { vbytes::storeU32Le(raw + 16, v); }
  uint32_t imageSize() const { return vbytes::loadU32Le(raw + 20); }
  void setImageSize(uint32_t v) { vbytes::storeU32Le(raw + 20, v); }
};
static_assert(sizeof(VBmpInfoHead) == VBmpInfoHead::kSize);
