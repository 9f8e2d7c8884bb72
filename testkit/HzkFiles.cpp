/*
 * Draws each glyph from one pixel rule and packs it in two ways: as the font file stores it, and
 * as a reader should hand it out. Since both packings ask the same rule, a test can compare them
 * bit for bit.
 */
#include "testkit/HzkFiles.h"

#include <fstream>

namespace testkit {

namespace {

// With b1 = 0xB0, row 0 has pixels 4, 5 and 7 set; with b2 = 0xA1, row 2 has pixel 8 + 1 = 9 set.
bool pixel(int size, uint8_t b1, uint8_t b2, int row, int col) {
  if (row == 0 && col < 8) return (b1 >> col) & 1;
  if (row == 1 && col < 8) return (b2 >> col) & 1;
  if (row == 2) return col == 8 + (b2 & 7);
  return row == size - 1 && col == size - 1;
}

// One glyph as the file stores it.
std::vector<uint8_t> stored(int size, uint8_t b1, uint8_t b2) {
  std::vector<uint8_t> g(size * size / 8, 0);
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      if (!pixel(size, b1, b2, r, c)) continue;
      // 16: rows of 2 bytes; 24: columns of 3 bytes; the first pixel in bit 7.
      const int at = size == 16 ? 2 * r + c / 8 : 3 * c + r / 8;
      // Pixel (row 2, column 9) lands in byte 5, bit 6 at size 16, and in byte 27, bit 5 at size
      // 24.
      const int bit = 7 - (size == 16 ? c % 8 : r % 8);
      g[at] = static_cast<uint8_t>(g[at] | 1 << bit);
    }
  }
  return g;
}

bool writeFile(const std::string& path, int size, unsigned firstRow, unsigned lastRow) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The counters are wider than a byte, so a lastRow of 0xFF still ends the loop.
  for (unsigned b1 = firstRow; b1 <= lastRow; ++b1) {
    for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
      const std::vector<uint8_t> g = stored(size, static_cast<uint8_t>(b1), static_cast<uint8_t>(b2));
      out.write(reinterpret_cast<const char*>(g.data()), static_cast<std::streamsize>(g.size()));
    }
  }
  out.close();
  return out.good();
}

}  // namespace

std::vector<uint8_t> hzkGlyph(int size, uint8_t b1, uint8_t b2) {
  const int rowBytes = size / 8;
  std::vector<uint8_t> g(size * rowBytes, 0);
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c)
      if (pixel(size, b1, b2, r, c))
        g[r * rowBytes + c / 8] = static_cast<uint8_t>(g[r * rowBytes + c / 8] | 1 << (c % 8));
  return g;
}

bool writeHzk16(const std::string& path, uint8_t lastRow) { return writeFile(path, 16, 0xA1, lastRow); }
bool writeHzk24(const std::string& path, uint8_t lastRow) { return writeFile(path, 24, 0xB0, lastRow); }

}  // namespace testkit
