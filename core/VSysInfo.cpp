/*
 * Finds a board's SRAM size from its model, letting a non-zero size in the hardware record
 * override the table for models 128..229.
 */
#include "core/VSysInfo.h"

#include "core/VHwInfo.h"

#include <cstdint>

namespace {
constexpr uint32_t k32K = 32768, k128K = 131072, k256K = 262144, k512K = 524288;

struct SramRow {
  uint8_t first, last;
  uint32_t bytes;
};
// The inclusive ranges cover 0..255 without a gap, so each model finds a row; keep it so when
// splitting one. Models 170..229 have 0 here and depend on their record's size.
constexpr SramRow kSramRows[] = {
    {0, 15, k512K},    {16, 23, k256K},   {24, 24, k128K},   {25, 33, k256K},
    {34, 35, k512K},   {36, 51, k256K},   {52, 55, k32K},    {56, 89, k256K},
    {90, 107, k512K},  {108, 109, k512K}, {110, 127, k128K}, {128, 169, k512K},
    {170, 229, 0},     {230, 230, k256K}, {231, 231, k512K}, {232, 234, k32K},
    {235, 237, 0},     {238, 255, 0},
};
}  // namespace

uint32_t VSysInfo::sramSizeOfModel(uint8_t model, uint32_t recordSize) {
  // Offsets are ints: a damaged record never makes them overflow.
  if (model >= 128 && model <= 229 && recordSize != 0) return recordSize < INT32_MAX ? recordSize : INT32_MAX;
  for (const SramRow& r : kSramRows)
    if (model >= r.first && model <= r.last) return r.bytes;
  return 0;
}

uint32_t VSysInfo::sysSramSize() { return sramSizeOfModel(eeHwInfo.model(), eeHwInfo.sramSize()); }
