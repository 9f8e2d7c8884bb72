// GB2312 glyphs from the HZK files of the working directory ("hzk16", else
// "HZK16"; "hzk24", else "HZK24"). The files keep the common HZK layout, most
// significant bit first, the 24-pixel one column by column from row 0xB0;
// the readers hand glyphs out in the runtime's order (rows, least
// significant bit = leftmost pixel). The 16-pixel file is opened once at
// start-up and kept open; the 24-pixel one is opened for each glyph. Main
// loop only.
#pragma once
#include <cstdint>

class VHzk {
 public:
  static constexpr int kBytes16 = 32;
  static constexpr int kBytes24 = 72;

  // Opens the 16-pixel file and keeps it open, closing one opened before;
  // 1 when a file opened, 0 when neither name opens.
  static int openHzk16();
  static bool hzk16Open();
  static void closeHzk16();

  // The glyph of the pair in gb (first byte low) into dst (32 or 72 bytes).
  // 1 when read; 0 with dst cleared (an empty cell) when there is no file
  // (for 16 pixels: none kept open), the pair lies before the file's first
  // row (lead byte below 0xA1 or, for 24 pixels, 0xB0) or is not a GB2312
  // pair, or the read fails or the file ends before it.
  static int readHzk16(uint16_t gb, uint8_t* dst);
  static int readHzk24(uint16_t gb, uint8_t* dst);
};
