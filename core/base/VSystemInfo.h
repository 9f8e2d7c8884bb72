// The display record filled by the start-up sequence.
#pragma once
#include <cstdint>

struct VSystemInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  uint32_t frameSize = 0;  // bytes of one full frame
};

extern VSystemInfo system_info;
