// The 8 x 8 console font: 256 glyphs of 8 bytes, one byte a row, top row
// first, the most significant bit leftmost; glyph c is the code-page-437
// character c. Generated at build time (mkfont8x8.py).
#pragma once
#include <cstddef>

namespace servo {

inline constexpr size_t kFont8x8Bytes = 256 * 8;
extern const unsigned char fontdata_8x8[kFont8x8Bytes];

}  // namespace servo
