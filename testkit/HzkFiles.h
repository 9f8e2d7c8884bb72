// Synthetic HZK glyph files in the common layout (most significant bit
// first; the 24-pixel file column by column, 3 bytes a column, from row
// 0xB0). Each glyph's pixels encode its pair, so a test sees which glyph was
// drawn and that the reader reversed (and, for 24 pixels, transposed) it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Glyph of pair (b1, b2) in the runtime's order (rows of 2 or 3 bytes, bit
// x % 8 of byte x / 8 = pixel x): row 0 holds b1 and row 1 holds b2 in
// pixels 0..7 (pixel k = bit k), row 2 has pixel 8 + (b2 & 7) set, and the
// bottom-right pixel is set; all else clear.
std::vector<uint8_t> hzkGlyph(int size, uint8_t b1, uint8_t b2);

// "HZK16" layout for rows 0xA1..lastRow, "HZK24" for rows 0xB0..lastRow
// (94 glyphs a row, trail bytes 0xA1..0xFE). False when the file cannot be
// written.
bool writeHzk16(const std::string& path, uint8_t lastRow = 0xF7);
bool writeHzk24(const std::string& path, uint8_t lastRow = 0xF7);

}  // namespace testkit
