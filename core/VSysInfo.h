// Per-model memory sizes of the board.
#pragma once
#include <cstdint>

struct VSysInfo {
  // SRAM bytes of the board in eeHwInfo.
  static uint32_t sysSramSize();
  // SRAM bytes of a model; models 128..229 take recordSize when it is non-zero.
  static uint32_t sramSizeOfModel(uint8_t model, uint32_t recordSize);
};
