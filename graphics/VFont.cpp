/*
 * Turns a font size and a character code into glyph bits. initFontTab runs once the library
 * offsets are read and joins them with the two constant metrics tables into globFontInfTab, whose
 * rows fontRow returns. A stored glyph then comes from readLibGlyph by index, or from
 * LoadUnicodeMatrix by UTF-16 code through the search in FindCodeOffset, and zoomFont enlarges it
 * inside a VGlyphBuf. A glyph that cannot be read from the file leaves zero bytes, so bits of an
 * earlier glyph do not show through.
 */
#include "graphics/VFont.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/project/VHmiTables.h"

FontInfo VFont::globFontInfTab[VFont::kRows][2] = {};
VSize (*VFont::ttfCharSize)(const VFont& f, uint16_t code) = nullptr;

namespace {

// One range record: first code (u16), number of codes (u16), then the signed 32-bit offset of the
// range's glyphs. The search steps by the full 16 bytes though it uses only the first eight.
constexpr int kRangeBytes = 16;
const FontInfo kZeroRow[2] = {};

// One line of the metrics table: library slot, width, glyph bytes, row
// bytes, zoom, extra. A 24-pixel-family CJK cell on the Western grid gets the
// extra that makes it two Western cells (24 + 8 next to 16-wide cells).
struct MetricsLine {
  int size;
  uint8_t lib, width, glyph, row, zoom;
  uint32_t extra;
};
constexpr MetricsLine kWestern[] = {
    {8, 0, 8, 8, 1, 1, 0},      {16, 1, 8, 16, 1, 1, 0},    {24, 2, 16, 48, 2, 1, 0}, {32, 1, 16, 16, 2, 2, 0},
    {48, 2, 32, 48, 4, 2, 0},   {64, 1, 32, 16, 4, 4, 0},   {72, 2, 48, 48, 6, 3, 0}, {96, 2, 64, 48, 8, 4, 0},
    {120, 2, 80, 48, 10, 5, 0}, {144, 2, 96, 48, 12, 6, 0},
};
constexpr MetricsLine kOriental[] = {
    {8, 0, 8, 8, 1, 0, 0},        {16, 3, 16, 32, 2, 1, 0},     {24, 4, 24, 72, 3, 1, 8},  {32, 3, 32, 32, 4, 2, 0},
    {48, 4, 48, 72, 6, 2, 16},    {64, 3, 64, 32, 8, 4, 0},     {72, 4, 72, 72, 9, 3, 24}, {96, 4, 96, 72, 12, 4, 32},
    {120, 4, 120, 72, 15, 5, 40}, {144, 4, 144, 72, 18, 6, 48},
};

// libs: the library offsets to use (str_lib_offset, or the checked copy).
FontInfo lookup(const MetricsLine* t, size_t n, int size, const uint32_t* libs) {
  for (size_t i = 0; i < n; ++i) {
    if (t[i].size != size) continue;
    FontInfo f;
    f.library = libs[t[i].lib];
    f.width = t[i].width;
    f.glyphBytes = t[i].glyph;
    f.rowBytes = t[i].row;
    f.zoom = t[i].zoom;
    f.extra = t[i].extra;
    return f;
  }
  return FontInfo{};
}

// Offset 0 stands for "no glyph", so it is refused even though it lies in the file.
bool glyphInFile(uint64_t at, uint64_t n) { return pfile != nullptr && at != 0 && pfile->fits(at, n); }

}  // namespace

// These two use the offsets as the loader read them, so unlike globFontInfTab their library field
// has not been compared with the file size.
FontInfo getWestenFontInfo(int size) {
  return lookup(kWestern, sizeof kWestern / sizeof kWestern[0], size, str_lib_offset);
}
FontInfo getOrientFontInfo(int size) {
  return lookup(kOriental, sizeof kOriental / sizeof kOriental[0], size, str_lib_offset);
}

// Little-endian layout: colour in bytes 0 to 3, size in 4 and 5, then style and align. store must
// keep the same layout.
VFont VFont::load(const unsigned char* b) {
  VFont f;
  f.color = VColor(vbytes::loadU32Le(b));
  f.size = vbytes::loadI16Le(b + 4);
  f.style = b[6];
  f.align = b[7];
  return f;
}

void VFont::store(unsigned char* b) const {
  vbytes::storeU32Le(b, color.value);
  vbytes::storeU16Le(b + 4, static_cast<uint16_t>(size));
  b[6] = style;
  b[7] = align;
}

const FontInfo* VFont::fontRow(int size) {
  if (size < 0 || size / 8 >= kRows) return kZeroRow;
  // The size rounds down to a multiple of 8: size 20 uses row 2, the 16-pixel metrics. A row whose
  // size has no metrics line, such as 40, is all zero.
  return globFontInfTab[size / 8];
}

void VFont::initFontTab() {
  // Slots the file did not give, or that point outside it, hold no library;
  // the loader's str_lib_offset stays as it read it.
  uint32_t libs[kStrLibSlots] = {};
  // Without a project file the size is 0, so no offset passes the test below and all libraries
  // stay at 0.
  const uint64_t fileSize = pfile != nullptr ? pfile->size() : 0;
  for (int i = 0; i < kStrLibSlots && i < str_lib_count; ++i) {
    if (str_lib_offset[i] < fileSize) {
      libs[i] = str_lib_offset[i];
    } else if (i <= 4) {
      std::fprintf(stderr,
                   "gui: font library %d at 0x%" PRIx32 " lies outside the project file (%" PRIu64
                   " bytes); its glyphs are empty\n",
                   i, str_lib_offset[i], fileSize);
    }
  }
  for (int i = 0; i < kRows; ++i) {
    globFontInfTab[i][0] = lookup(kWestern, sizeof kWestern / sizeof kWestern[0], 8 * i, libs);
    globFontInfTab[i][1] = lookup(kOriental, sizeof kOriental / sizeof kOriental[0], 8 * i, libs);
  }
}

VSize VFont::charSize(uint16_t code, VCharEncode enc) const {
  if (isTtf()) return ttfCharSize != nullptr ? ttfCharSize(*this, code) : VSize();
  const FontInfo* row = fontRow(size);
  const bool cjk = enc == kEncUnicode || (enc == kEncProject && code >= 0x8000) ||
                   (enc == kEncGb2312 && (code & 0xFF) >= 160);
  return VSize(row[cjk ? 1 : 0].width, size < 0 ? 0 : size);
}

int readLibGlyph(const FontInfo& f, uint32_t index, uint8_t* dst) {
  const int n = f.glyphBytes > VGlyphBuf::kSrcBytes ? VGlyphBuf::kSrcBytes : f.glyphBytes;
  if (n == 0) return 0;
  // Computed in 64 bits, since a large index times the glyph size would wrap in 32 bits and could
  // land on a wrong but readable offset.
  const uint64_t at = uint64_t{f.library} + uint64_t{index} * uint64_t{f.glyphBytes};
  if (f.library != 0 && glyphInFile(at, static_cast<uint64_t>(n)) && pfile->readAt(at, dst, static_cast<size_t>(n)))
    return 1;
  std::memset(dst, 0, static_cast<size_t>(n));
  return 0;
}

void zoomFont(const FontInfo& f, VGlyphBuf& b) {
  const int z = f.zoom < 1 ? 1 : f.zoom;
  // Recovers the stored shape from the drawn one. CJK size 48 has width 48 and zoom 2, so a stored
  // row is 24 pixels or 3 bytes, 72 / 3 gives 24 stored rows, and 48 rows of 6 bytes are drawn.
  const int sw = f.width / z;
  const int sr = (sw + 7) / 8;
  if (sr == 0 || f.rowBytes == 0) return;
  const int h = f.glyphBytes / sr;
  int rows = z * h;
  if (rows * f.rowBytes > VGlyphBuf::kDstBytes) rows = VGlyphBuf::kDstBytes / f.rowBytes;
  // The loop below only sets ink bits, so the target rows must start at zero.
  std::memset(b.dst_text_arr, 0, static_cast<size_t>(rows) * f.rowBytes);
  // A row narrower than the cell keeps what fits in it.
  const int cols = f.width < f.rowBytes * 8 ? f.width : f.rowBytes * 8;
  for (int i = 0; i < rows; ++i) {
    uint8_t* out = b.dst_text_arr + i * f.rowBytes;
    // Integer division repeats each stored row z times; j / z below does the same for the pixels
    // of a row.
    const int srcRow = sr * (i / z);
    for (int j = 0; j < cols; ++j) {
      const int at = (j / z) / 8 + srcRow;
      if (at >= VGlyphBuf::kSrcBytes) break;
      if ((b.src_text_arr[at] >> ((j / z) % 8)) & 1u) out[j / 8] = static_cast<uint8_t>(out[j / 8] | 1u << (j % 8));
    }
  }
}

int FindCodeOffset(uint16_t code, const FontInfo* row, int table) {
  // Slots at or past str_lib_count were not supplied by the file, so a table there counts as
  // absent.
  if (pfile == nullptr || row == nullptr || table < 0 || table > 1 || kUnicodeTab16 + table >= str_lib_count) return 0;
  const uint64_t tab = str_lib_offset[kUnicodeTab16 + table];
  const uint64_t glyph = row[1].glyphBytes;
  uint32_t n = 0;
  if (tab == 0 || glyph == 0 || !pfile->readU32At(tab, &n)) return 0;
  // A count whose records do not fit in the file is damage: nothing is found.
  if (!pfile->fitsRecords(tab + 4, n, kRangeBytes)) return 0;
  // Binary search, which relies on the ranges being sorted by first code without overlap. Signed
  // bounds let an empty table start with hi = -1 and skip the loop.
  int64_t lo = 0, hi = static_cast<int64_t>(n) - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    unsigned char r[kRangeBytes];
    if (!pfile->readAt(tab + 4 + kRangeBytes * static_cast<uint64_t>(mid), r, sizeof r)) return 0;
    const uint32_t first = vbytes::loadU16Le(r);
    const uint32_t count = vbytes::loadU16Le(r + 2);
    if (code < first) {
      hi = mid - 1;
    } else if (code >= first + count) {
      lo = mid + 1;
    } else {
      const int32_t rel = vbytes::loadI32Le(r + 4);
      if (rel <= 0) return 0;
      // The range's offset counts from the start of the table, not from its record. With rel 1000
      // and 72-byte glyphs, the third code of a range lies at tab + 1000 + 2 * 72 = tab + 1144.
      const uint64_t at = tab + static_cast<uint64_t>(rel) + (code - first) * glyph;
      // The result is returned as an int, so an offset above INT32_MAX is treated as not found.
      if (!pfile->fits(at, glyph) || at > INT32_MAX) return 0;
      return static_cast<int>(at);
    }
  }
  return 0;
}

int LoadUnicodeMatrix(uint16_t code, const FontInfo* row, uint8_t* dst) {
  if (row == nullptr) return 0;
  const int n = row[1].glyphBytes > VGlyphBuf::kSrcBytes ? VGlyphBuf::kSrcBytes : row[1].glyphBytes;
  const int table = row[1].glyphBytes == strlib_size[4] ? 1 : 0;
  const int at = FindCodeOffset(code, row, table);
  // A positive offset also proves that pfile is not null, because FindCodeOffset returns 0 without
  // it.
  if (at > 0 && pfile->readAt(static_cast<uint64_t>(at), dst, static_cast<size_t>(n))) return 1;
  std::memset(dst, 0, static_cast<size_t>(n));
  return 0;
}

int LoadFromHmiFile(int at, void* buf, int len, VHmiFile::Cursor* pos) {
  // A position past the end marks the cursor failed, as any read past it would.
  if (pos != nullptr) pos->seek(at < 0 ? UINT64_MAX : static_cast<uint64_t>(at) + 4);
  uint32_t ptr = 0;
  if (pfile == nullptr || at < 0 || !pfile->readU32At(static_cast<uint64_t>(at), &ptr) || ptr > INT32_MAX) return -1;
  const int p = static_cast<int>(ptr);
  // A stored pointer of 0 is returned as it is with buf untouched, so callers must tell 0 (nothing
  // to read) from -1 (failure).
  if (p < 1 || len <= 0) return p;
  if (!pfile->fits(ptr, static_cast<uint64_t>(len)) || !pfile->readAt(ptr, buf, static_cast<size_t>(len))) return -1;
  return p;
}
