/*
 * Checks the memory sizes derived from the global hardware record and the frame size computed from
 * the display's dimensions. Both work on global state, which the tests clear again when done.
 */
#include "core/dev/VSysInfo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"

namespace {

TEST(SysInfo, SizesOfTheBoard) {
  struct Row {
    uint8_t model;
    uint32_t recordSram, sram, sdram;
  };
  const uint32_t M = 1u << 20;
  // Model 150 appears twice: a size in the record wins, and a recorded 0 falls back to the model's
  // own size. Models 170 and 238 give 0 for both memories.
  const Row rows[] = {
      {24, 0, 131072, 16 * M},
      {52, 0, 32768, 16 * M},
      {150, 65536, 65536, 64 * M},
      {150, 0, 524288, 64 * M},
      {170, 0, 0, 0},
      {100, 0, 524288, 32 * M},
      {109, 0, 524288, build_const::kSecondBuild ? 32 * M : 64 * M},
      {235, 0, 0, 16 * M},
      {238, 0, 0, 0},
      {89, 0, 262144, 16 * M},
  };
  for (const Row& r : rows) {
    std::memset(eeHwInfo.raw, 0, sizeof eeHwInfo.raw);
    eeHwInfo.raw[VHwInfo::kModelByte] = r.model;
    vbytes::storeU32Le(eeHwInfo.raw + VHwInfo::kSramSizeWord, r.recordSram);
    EXPECT_EQ(VSysInfo::sysSramSize(), r.sram) << int{r.model};
    EXPECT_EQ(VSysInfo::sysSDramSize(), r.sdram) << int{r.model};
  }
  std::memset(eeHwInfo.raw, 0, sizeof eeHwInfo.raw);
}

TEST(SysInfo, DisplayFigures) {
  VSysInfo::getFixSystemInfo(800, 480, 16);
  EXPECT_EQ(system_info.width, 800);
  EXPECT_EQ(system_info.height, 480);
  EXPECT_EQ(system_info.bitsPerPixel, 16);
  // 800 * 480 pixels * 16 bits / 8 = 768000 bytes.
  EXPECT_EQ(system_info.frameSize, 768000u);
  VSysInfo::getFixSystemInfo(70000, 70000, 32);  // beyond 32 bits
  // 70000 * 70000 * 4 bytes is 19600000000, so the result is held at the maximum instead of
  // wrapping.
  EXPECT_EQ(system_info.frameSize, UINT32_MAX);
  VSysInfo::getFixSystemInfo(-1, 480, 16);
  // A negative dimension gives an empty frame.
  EXPECT_EQ(system_info.frameSize, 0u);
  system_info = {};
}

}  // namespace
