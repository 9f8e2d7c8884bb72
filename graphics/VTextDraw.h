// Text drawing of the drawing object: one line of GB2312 bytes, UTF-16 units
// or TrueType text, and 1-bit glyphs, into d.pMem (TrueType grey coverage
// into d.alphaTarget when that is set). Bitmap glyphs go through d.glyphBuf.
#pragma once
#include <cstdint>

#include "graphics/VDraw.h"
#include "graphics/VFont.h"
#include "graphics/VGeometry.h"

// Flags of dispOneLineString.
inline constexpr int kTextGrid = 0x1;        // a CJK character takes two Western cells
inline constexpr int kTextSingleByte = 0x2;  // bytes >= 160 are single characters
// Units a byte text is converted to for a TrueType font; the rest is cut.
inline constexpr int kTtfLineUnits = 1024;

// n bytes of GB2312 text (n < 0: up to the terminating 0) in r. Alignment 3
// centres a bitmap text in a field of n Western cells.
void dispOneLineString(VDraw& d, const uint8_t* text, const VFont& f, const VRect& r, int n, int flags);
// n UTF-16 units; a bitmap font draws each in a CJK cell, grid adds the CJK extra.
void dispOneLineUnicodeStr(VDraw& d, const uint16_t* units, const VFont& f, const VRect& r, int n, int grid);
// One TrueType line in r: alignment 1 and 2 right-align, 3 centres; a line
// wider than r keeps its right end (1, 2) or its middle (3) visible.
void dispOneLineTtfStr(VDraw& d, const uint16_t* units, const VFont& f, const VRect& r, int n);

// The drawable glyph of family f just read into buf.src_text_arr: zoomed into
// buf.dst_text_arr when f zooms, else the stored one. bytes is set to what it
// holds (at most the buffer), so a size between metrics rows draws no more
// rows than the glyph has.
const uint8_t* finishGlyph(const FontInfo& f, VGlyphBuf& buf, int64_t& bytes);

// 1-bit glyph, rows of rowBytes bytes, bits from the least significant end;
// draws the rows of r (clipped to pMem), always stepping rowBytes a row.
void dispChar(VDraw& d, const uint8_t* glyph, VColor c, const VRect& r, int rowBytes);
// The part of a larger 1-bit bitmap (rows of stride bytes, LSB first) that
// starts at bit position origin. bitsBytes bounds the reads (0: stride x
// (origin.y + r height)).
void dispChar(VDraw& d, const uint8_t* bits, VColor c, const VRect& r, int stride, VPoint origin, int bitsBytes = 0);
