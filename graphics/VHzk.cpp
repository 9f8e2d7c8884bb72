#include "graphics/VHzk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

// The 16-pixel file kept open by openHzk16; -1 when none is.
int hzk16Fd = -1;

int openFirst(const char* lower, const char* upper) {
  const int fd = open(lower, O_RDONLY | O_CLOEXEC);
  return fd >= 0 ? fd : open(upper, O_RDONLY | O_CLOEXEC);
}

// Reads n bytes at glyph `index` of fd.
bool readGlyph(int fd, long index, uint8_t* dst, int n) {
  if (fd < 0 || index < 0) return false;
  const ssize_t got = pread(fd, dst, static_cast<size_t>(n), static_cast<off_t>(index) * n);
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

int VHzk::openHzk16() {
  closeHzk16();
  hzk16Fd = openFirst("hzk16", "HZK16");
  return hzk16Fd >= 0 ? 1 : 0;
}

bool VHzk::hzk16Open() { return hzk16Fd >= 0; }

void VHzk::closeHzk16() {
  if (hzk16Fd >= 0) close(hzk16Fd);
  hzk16Fd = -1;
}

int VHzk::readHzk16(uint16_t gb, uint8_t* dst) {
  if (!readGlyph(hzk16Fd, hzkIndex(gb, 0xA1), dst, kBytes16)) {
    std::memset(dst, 0, kBytes16);
    return 0;
  }
  for (int i = 0; i < kBytes16; ++i) dst[i] = reverseBits(dst[i]);
  return 1;
}

int VHzk::readHzk24(uint16_t gb, uint8_t* dst) {
  uint8_t cols[kBytes24];
  const long index = hzkIndex(gb, 0xB0);
  const int fd = index < 0 ? -1 : openFirst("hzk24", "HZK24");
  const bool read = readGlyph(fd, index, cols, kBytes24);
  if (fd >= 0) close(fd);
  if (!read) {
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
