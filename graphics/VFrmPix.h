// Holder of one decoded picture frame (animated pictures).
#pragma once
#include <cstdint>

class VFrmPix {
 public:
  VFrmPix() = default;
  VFrmPix(const VFrmPix&) = delete;
  VFrmPix& operator=(const VFrmPix&) = delete;
  // Frees the pixels with the stored length.
  ~VFrmPix();

  int32_t refCount = 1;
  uint32_t length = 0;              // bytes of pixels
  unsigned char* pixels = nullptr;  // system heap, freed with length
};
