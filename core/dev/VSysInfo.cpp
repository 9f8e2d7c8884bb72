/*
 * Answers memory sizes from two range tables keyed by model code, and fills the display part of
 * system_info. The sys functions pass the model held in eeHwInfo to the per-model lookups, so
 * eeHwInfo must be filled before they are called.
 */
#include "core/dev/VSysInfo.h"

#include "core/base/VBuildConst.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"

#include <cstdint>

namespace {
constexpr uint32_t k32K = 32768, k128K = 131072, k256K = 262144, k512K = 524288;

// Both ends are inclusive. The rows of each table cover 0..255 without gap or overlap; keep that
// when splitting a range.
struct SramRow {
  uint8_t first, last;
  uint32_t bytes;
};
constexpr SramRow kSramRows[] = {
    {0, 15, k512K}, {16, 23, k256K},   {24, 24, k128K},   {25, 33, k256K},   {34, 35, k512K},   {36, 51, k256K},
    {52, 55, k32K}, {56, 89, k256K},   {90, 107, k512K},  {108, 109, k512K}, {110, 127, k128K}, {128, 169, k512K},
    {170, 229, 0},  {230, 230, k256K}, {231, 231, k512K}, {232, 234, k32K},  {235, 237, 0},     {238, 255, 0},
};

constexpr uint32_t k16M = 16u << 20, k32M = 32u << 20, k64M = 64u << 20;
constexpr SramRow kSdramRows[] = {
    {0, 89, k16M},    {90, 107, k32M}, {108, 109, build_const::kSecondBuild ? k32M : k64M},
    {110, 169, k64M}, {170, 229, 0},   {230, 237, k16M},
    {238, 255, 0},
};
}  // namespace

// Model 170 has a table size of 0, so only its record can supply one; model 128 with a record size
// of 0 falls back to 512K.
uint32_t VSysInfo::sramSizeOfModel(uint8_t model, uint32_t recordSize) {
  // Offsets are ints: a damaged record never makes them overflow.
  if (isEepromFamily(model) && recordSize != 0) return recordSize < INT32_MAX ? recordSize : INT32_MAX;
  for (const SramRow& r : kSramRows)
    if (model >= r.first && model <= r.last) return r.bytes;
  return 0;
}

uint32_t VSysInfo::sysSramSize() { return sramSizeOfModel(eeHwInfo.model(), eeHwInfo.sramSize()); }

uint32_t VSysInfo::sdramSizeOfModel(uint8_t model) {
  for (const SramRow& r : kSdramRows)
    if (model >= r.first && model <= r.last) return r.bytes;
  return 0;
}

uint32_t VSysInfo::sysSDramSize() { return sdramSizeOfModel(eeHwInfo.model()); }

void VSysInfo::getFixSystemInfo(int32_t width, int32_t height, int32_t bits) {
  system_info.width = width;
  system_info.height = height;
  system_info.bitsPerPixel = bits;
  uint64_t frame = 0;
  // Widened before multiplying and divided last, so depths below 8 bits count too: 320 x 240 at 1
  // bit gives 9600 bytes.
  if (width > 0 && height > 0 && bits > 0) frame = uint64_t(bits) * uint64_t(width) * uint64_t(height) / 8;
  system_info.frameSize = frame > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frame);
}
