// Bitmap fonts: the glyph libraries and Unicode glyph tables of the project's
// font segment, the metrics table that maps a font size to a glyph family and
// its integer zoom, the font record every text carries, and the zoom of a
// stored glyph into a drawn one.
//
// Glyph bitmaps (stored and drawn): 1 bit a pixel, 1 = ink, rows top to
// bottom, ceil(width / 8) bytes a row, pixel x in bit x % 8 of byte x / 8
// (least significant bit = leftmost pixel).
//
// Every read goes through pfile and is bounded by its size: a glyph that does
// not lie in the file is an empty cell.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/project/VHmiFile.h"
#include "graphics/VGeometry.h"

// Bytes of one glyph of libraries 0..4 of the font segment.
inline constexpr int strlib_size[5] = {8, 16, 48, 32, 72};
// Slots of str_lib_offset that hold the two Unicode glyph tables.
inline constexpr int kUnicodeTab16 = 9, kUnicodeTab24 = 10;

// Metrics of one glyph family at one font size.
struct FontInfo {
  uint32_t library = 0;    // file offset of the glyph library; 0 = none
  uint8_t width = 0;       // cell width: pixels drawn and advanced
  uint8_t glyphBytes = 0;  // bytes of one stored glyph
  uint8_t rowBytes = 0;    // bytes of one drawn (zoomed) row
  uint8_t zoom = 0;        // stored -> drawn; below 2 drawn as stored
  uint32_t extra = 0;      // CJK on a grid of Western cells: added advance
};
static_assert(sizeof(FontInfo) == 12);

// How a 16-bit character code is read.
enum VCharEncode : int {
  kEncProject = 1,  // below 0x8000 Western, else CJK glyph index + 0x8000
  kEncUnicode = 2,  // UTF-16, every character in a CJK cell
  kEncGb2312 = 4,   // GB2312 pair, first byte low; low byte >= 160 is CJK
};

// One stored glyph and one zoomed glyph. Each drawing user holds its own, so
// texts drawn on two threads never share a buffer; the zoomed glyph comes
// last so that a write past it leaves the object.
struct VGlyphBuf {
  static constexpr int kSrcBytes = 72;
  static constexpr int kDstBytes = 8192;
  uint8_t src_text_arr[kSrcBytes];
  uint8_t dst_text_arr[kDstBytes];
};

// The font record of a text (8 bytes in the file).
struct VFont {
  static constexpr size_t kSize = 8;
  static constexpr int kRows = 24;  // metrics rows: sizes 0..191 in steps of 8

  VColor color;       // low 24 bits the colour; top byte the TrueType font number (0 bitmap)
  int16_t size = 0;   // pixels
  uint8_t style = 0;  // TrueType: bit 0 oblique, bit 1 bold
  uint8_t align = 0;  // 0 left, 1 right, 2 centred (3: the one-line operations' own reading)

  static VFont load(const unsigned char* b);
  void store(unsigned char* b) const;

  int ttfNumber() const { return static_cast<int>(color.value >> 24); }
  bool isTtf() const { return ttfNumber() != 0; }

  // Width and height of one character. Bitmap fonts: the cell width of the
  // code's family at this size (0 for a size outside the table) and the size
  // (0 when negative). TrueType fonts: ttfCharSize, 0 x 0 without it.
  VSize charSize(uint16_t code, VCharEncode enc) const;

  // The metrics row {Western, CJK} of a font size. Sizes below 0 or from 192
  // on get an all-zero row (width 0: nothing drawn, nothing read).
  static const FontInfo* fontRow(int size);

  // Fills globFontInfTab from str_lib_offset; the project loader calls it
  // once the offsets are read. A library offset outside the file is dropped
  // (its glyphs become empty cells) with one console line.
  static void initFontTab();

  // [size / 8] = {Western, CJK}.
  static FontInfo globFontInfTab[kRows][2];

  // Set by the TrueType binding: a character's advance and the face's line
  // height in pixels. Null until that binding is there.
  static VSize (*ttfCharSize)(const VFont& f, uint16_t code);
};
static_assert(sizeof(VFont) == VFont::kSize);

// The two halves of the metrics table; any other size gives an all-zero record.
FontInfo getWestenFontInfo(int size);
FontInfo getOrientFontInfo(int size);

// Reads glyph `index` of the family f (f.glyphBytes bytes at f.library +
// index x f.glyphBytes) into dst. 1 when read; 0 with dst cleared (f.glyphBytes
// bytes, at most 72) when the family has no library or the glyph is not in
// the file.
int readLibGlyph(const FontInfo& f, uint32_t index, uint8_t* dst);

// Scales b.src_text_arr (one glyph of family f) into b.dst_text_arr, each
// stored pixel becoming a zoom x zoom square. A zoom below 1 counts as 1.
// Never reads past the 72 stored bytes nor writes past the 8192 drawn ones.
void zoomFont(const FontInfo& f, VGlyphBuf& b);

// The glyph of a UTF-16 code from Unicode table 10 when the row's CJK glyphs
// are 72 bytes, else from table 9: reads row[1].glyphBytes bytes into dst
// and returns 1; 0 with those bytes cleared when the code is in no range or
// its glyph does not lie in the file. row is a globFontInfTab row.
int LoadUnicodeMatrix(uint16_t code, const FontInfo* row, uint8_t* dst);
// File offset of the code's glyph in Unicode table 9 + table (table 0 or 1),
// glyphs of row[1].glyphBytes bytes; 0 when not found. Range count and
// offsets are checked against the file size.
int FindCodeOffset(uint16_t code, const FontInfo* row, int table);

// Reads the u32 pointer stored at file offset at; when it is 1 or more reads
// len bytes from there into buf. Returns the pointer; -1 when the pointer or
// the bytes it names do not lie in the file (buf unchanged). When pos is
// given it is set to at + 4 in every case.
int LoadFromHmiFile(int at, void* buf, int len, VHmiFile::Cursor* pos = nullptr);
