// Per-model memory sizes of the board, and the display figures of system_info.
#pragma once
#include <cstdint>

struct VSysInfo {
  // SRAM bytes of the board in eeHwInfo.
  static uint32_t sysSramSize();
  // SRAM bytes of a model; models 128..229 take recordSize when it is non-zero.
  static uint32_t sramSizeOfModel(uint8_t model, uint32_t recordSize);
  // SDRAM bytes of the board in eeHwInfo, and of a model.
  static uint32_t sysSDramSize();
  static uint32_t sdramSizeOfModel(uint8_t model);
  // Fills system_info from the display: width, height, colour bits and the
  // frame size bits x width x height / 8 (0 for negative figures, held to
  // 32 bits).
  static void getFixSystemInfo(int32_t width, int32_t height, int32_t bits);
};
