#include "graphics/VHzk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

// Reads n bytes at glyph `index` of the first file of names that opens.
bool readGlyph(const char* lower, const char* upper, long index, uint8_t* dst, int n) {
  if (index < 0) return false;
  int fd = open(lower, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = open(upper, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = pread(fd, dst, static_cast<size_t>(n), static_cast<off_t>(index) * n);
  close(fd);
  return got == n;
}

uint8_t reverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Glyph index in a file whose first row is `firstRow`; -1 outside it.
long hzkIndex(uint16_t gb, unsigned firstRow) {
  const unsigned b1 = gb & 0xFFu, b2 = gb >> 8;
  if (b1 < firstRow || b1 > 0xFE || b2 < 0xA1 || b2 > 0xFE) return -1;
  return static_cast<long>(b1 - firstRow) * 94 + static_cast<long>(b2 - 0xA1);
}

}  // namespace

int VHzk::readHzk16(uint16_t gb, uint8_t* dst) {
  if (!readGlyph("hzk16", "HZK16", hzkIndex(gb, 0xA1), dst, kBytes16)) {
    std::memset(dst, 0, kBytes16);
    return 0;
  }
  for (int i = 0; i < kBytes16; ++i) dst[i] = reverseBits(dst[i]);
  return 1;
}

int VHzk::readHzk24(uint16_t gb, uint8_t* dst) {
  uint8_t cols[kBytes24];
  if (!readGlyph("hzk24", "HZK24", hzkIndex(gb, 0xB0), cols, kBytes24)) {
    std::memset(dst, 0, kBytes24);
    return 0;
  }
  // Stored: 3 bytes per column, top pixel in the most significant bit.
  std::memset(dst, 0, kBytes24);
  for (int c = 0; c < 24; ++c)
    for (int r = 0; r < 24; ++r)
      if ((cols[3 * c + r / 8] >> (7 - r % 8)) & 1u)
        dst[3 * r + c / 8] = static_cast<uint8_t>(dst[3 * r + c / 8] | 1u << (c % 8));
  return 1;
}
