// GB2312 glyphs from the HZK files of the working directory ("hzk16", else
// "HZK16"; "hzk24", else "HZK24"). The files keep the common HZK layout, most
// significant bit first, the 24-pixel one column by column from row 0xB0;
// the readers hand glyphs out in the runtime's order (rows, least
// significant bit = leftmost pixel).
#pragma once
#include <cstdint>

class VHzk {
 public:
  static constexpr int kBytes16 = 32;
  static constexpr int kBytes24 = 72;

  // The glyph of the pair in gb (first byte low) into dst (32 or 72 bytes).
  // 1 when read; 0 with dst cleared (an empty cell) when there is no file,
  // the pair lies before the file's first row (lead byte below 0xA1 or, for
  // 24 pixels, 0xB0) or is not a GB2312 pair, or the file ends before it.
  static int readHzk16(uint16_t gb, uint8_t* dst);
  static int readHzk24(uint16_t gb, uint8_t* dst);
};
