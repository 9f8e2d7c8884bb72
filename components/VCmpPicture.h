// The picture (0x108) and the vector map (0x107) components: one project
// picture, or one vector symbol drawn once into the component's own image.
//
// Record parts behind the 8-byte head: picture, u32 picture number (the
// picture record's offset, 0 none); vector map, u32 position of the symbol
// record (0 none).
#pragma once
#include <cstdint>

#include "components/VCmpBase.h"

class VCmpPicture : public VCmpBase {
 public:
  static constexpr int32_t kType = 0x108;
  static constexpr uint32_t kImageKeyBit = 0x80000000u;

  // Reads the number and draws the picture (dispState(0)).
  explicit VCmpPicture(int offset);
  ~VCmpPicture() override;

  int swLibText() override { return 0; }
  int collectPrintData(VMemory& dst, int mode) override;
  // Without a picture 0; else the own image prepared and the picture drawn
  // into it at the component's size, 1. The state is not used.
  int dispState(int state) override;
  // The picture prepared for the rectangle, from the picture cache; null
  // without one or when it cannot be read.
  VImage* getImageBuf(int state) override;

  uint32_t picture = 0;
};

class VCmpVectmap : public VCmpBase {
 public:
  static constexpr int32_t kType = 0x107;

  // Reads the position and, when it is not 0, draws the symbol's shapes
  // scaled to the rectangle into the own image; never redrawn afterwards.
  explicit VCmpVectmap(int offset);
  ~VCmpVectmap() override;
};
