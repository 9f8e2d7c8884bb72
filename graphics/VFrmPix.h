// Holder of one decoded picture frame (animated pictures).
#pragma once
#include <cstdint>

class VImgState;
class VGifItem;

class VFrmPix {
 public:
  VFrmPix() = default;
  VFrmPix(const VFrmPix&) = delete;
  VFrmPix& operator=(const VFrmPix&) = delete;
  // Frees the pixels with the stored length.
  ~VFrmPix();

  // Decodes frame it of state at the state's depth (packed rows of the
  // frame's clipped width); old pixels are freed first. 1 done, 0 empty.
  int decode(const VImgState& state, const VGifItem& it);

  int32_t refCount = 1;
  uint32_t length = 0;              // bytes of pixels
  unsigned char* pixels = nullptr;  // system heap, freed with length
};
