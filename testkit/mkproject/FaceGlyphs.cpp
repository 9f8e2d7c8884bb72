/*
 * Renders single characters from a TrueType face into fixed-size one-bit cells. The constructor
 * opens FreeType and the face; on failure face_ stays null and error_ holds the reason. A glyph
 * request turns the slot into a cell size, takes the pixel size and baseline that cell() works out
 * once per size and keeps in cells_, then has FreeType render the code and copies the set pixels
 * that land inside the cell. Requests share one face, whose current pixel size changes with the
 * cell, so it is set again before each rendering.
 */
#include "testkit/mkproject/FaceGlyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace testkit {
namespace {

struct CellSize {
  int width, height;
};

// Cells of the library slots 0..4 and the Unicode tables 9 and 10.
bool cellOf(int slot, CellSize* c) {
  static const CellSize kLibs[5] = {{8, 8}, {8, 16}, {16, 24}, {16, 16}, {24, 24}};
  if (slot >= 0 && slot <= 4) {
    *c = kLibs[slot];
    return true;
  }
  if (slot == 9 || slot == 10) {
    *c = slot == 9 ? CellSize{16, 16} : CellSize{24, 24};
    return true;
  }
  return false;
}

FT_Face asFace(void* f) { return static_cast<FT_Face>(f); }

}  // namespace

// The face's size for one cell: pixels per em and the baseline row.
struct FaceGlyphs::Cell {
  int width = 0, height = 0;
  FT_UInt ppem = 0;
  int baseline = 0;
};

FaceGlyphs::FaceGlyphs(const std::string& path) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    error_ = "FreeType does not start";
    return;
  }
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
    error_ = "FreeType cannot open the face " + path;
    return;
  }
  if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    // face_ is still null here, so the destructor would not release this face.
    FT_Done_Face(face);
    error_ = path + " is no scalable face with a Unicode map";
    return;
  }
  face_ = face;
}

FaceGlyphs::~FaceGlyphs() {
  if (face_ != nullptr) FT_Done_Face(asFace(face_));
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

const FaceGlyphs::Cell& FaceGlyphs::cell(int width, int height) {
  for (const auto& c : cells_)
    if (c->width == width && c->height == height) return *c;
  // A cell that no size fits is cached too, with ppem 0, and glyph then returns blank cells for
  // it.
  auto c = std::make_unique<Cell>();
  c->width = width;
  c->height = height;
  FT_Face face = asFace(face_);
  // The largest size whose line (ascender to descender) and advance fit.
  for (FT_UInt ppem = static_cast<FT_UInt>(height); ppem > 0; --ppem) {
    if (FT_Set_Pixel_Sizes(face, 0, ppem) != 0) continue;
    const FT_Size_Metrics& m = face->size->metrics;
    // Metrics are in 1/64 pixel, and adding 63 rounds up: 1000 units count as 16 pixels. descender
    // is normally negative, so subtracting it adds its depth.
    const long line = (m.ascender - m.descender + 63) / 64;
    // A proportional face's widest glyph would make every size too small:
    // the advance of "M" stands for the cell's width.
    long advance = (m.max_advance + 63) / 64;
    if (FT_Load_Char(face, 'M', FT_LOAD_DEFAULT) == 0) advance = (face->glyph->advance.x + 63) / 64;
    if (line <= height && advance <= width) {
      c->ppem = ppem;
      c->baseline = static_cast<int>((height - line) / 2 + (m.ascender + 63) / 64);
      break;
    }
  }
  // The records are held by pointer, so a reference returned earlier stays valid when the vector
  // grows.
  cells_.push_back(std::move(c));
  return *cells_.back();
}

std::vector<unsigned char> FaceGlyphs::glyph(int slot, uint32_t code) {
  CellSize size{};
  if (!cellOf(slot, &size)) return {};
  const int rowBytes = (size.width + 7) / 8;
  std::vector<unsigned char> out(static_cast<size_t>(rowBytes * size.height), 0);
  if (face_ == nullptr) return out;
  const Cell& c = cell(size.width, size.height);
  FT_Face face = asFace(face_);
  if (c.ppem == 0 || FT_Get_Char_Index(face, code) == 0 || FT_Set_Pixel_Sizes(face, 0, c.ppem) != 0 ||
      FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
    return out;
  const FT_GlyphSlot g = face->glyph;
  const FT_Bitmap& bm = g->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return out;
  const int advance = static_cast<int>((g->advance.x + 63) / 64);
  const int left = (size.width - advance) / 2 + g->bitmap_left;
  const int top = c.baseline - g->bitmap_top;
  for (unsigned r = 0; r < bm.rows; ++r) {
    const int y = top + static_cast<int>(r);
    if (y < 0 || y >= size.height) continue;
    const unsigned char* src = bm.buffer + static_cast<long>(r) * bm.pitch;
    for (unsigned k = 0; k < bm.width; ++k) {
      const int x = left + static_cast<int>(k);
      // FreeType keeps the leftmost pixel in the top bit of a byte, the cell in the lowest; pixels
      // outside the cell are cut off.
      if (x < 0 || x >= size.width || (src[k / 8] & (0x80 >> (k % 8))) == 0) continue;
      out[static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x / 8)] |=
          static_cast<unsigned char>(1 << (x % 8));
    }
  }
  return out;
}

}  // namespace testkit
