// The grid under every curve display: background fill, then rows and
// columns of lines in the grid pen.
//
// Grid record (20 bytes, little-endian): u32 rows, u32 columns, u16 pen
// style, u16 pen width, u32 pen colour, u32 background colour (0: no fill).
#pragma once
#include <cstdint>

#include "graphics/VPen.h"

class VMemory;

class VGrid {
 public:
  static constexpr int kRecordSize = 20;

  // Reads the record at offset of pfile; false (the grid unchanged) when it
  // does not lie in the file.
  bool init(int offset);
  // Background and lines into mem; drawObj's target is restored.
  void draw(VMemory& mem) const;

  uint32_t rows = 0;
  uint32_t cols = 0;
  VPen pen{};  // solid, width 1, colour 1
  uint32_t bgColor = 0;
};
