// Real glyphs for the font segment: each code drawn from a TrueType face with
// FreeType, 1 bit a pixel, into the cell of its library slot (8 x 8, 8 x 16,
// 16 x 24, 16 x 16, 24 x 24; Unicode tables 16 x 16 and 24 x 24), as the
// runtime reads bitmap glyphs: rows top to bottom, pixel x in bit x % 8 of
// byte x / 8. The face is sized so that its ascender and descender fit the
// cell's height and its advance the cell's width; narrower glyphs are centred.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

class FaceGlyphs {
 public:
  // Opens the face; ok() tells, error() why not.
  explicit FaceGlyphs(const std::string& path);
  ~FaceGlyphs();
  FaceGlyphs(const FaceGlyphs&) = delete;
  FaceGlyphs& operator=(const FaceGlyphs&) = delete;

  bool ok() const { return face_ != nullptr; }
  const std::string& error() const { return error_; }

  // The glyph of Unicode code in the cell of slot (0..4, 9, 10); empty for
  // another slot, an all-zero cell for a code the face lacks.
  std::vector<unsigned char> glyph(int slot, uint32_t code);

 private:
  struct Cell;
  const Cell& cell(int width, int height);
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  std::string error_;
  std::vector<std::unique_ptr<Cell>> cells_;
};

}  // namespace testkit
