// mkhzk [--font FILE] OUTDIR: writes OUTDIR/hzk16 (GB2312 rows 0xA1..0xF7) and
// OUTDIR/hzk24 (rows 0xB0..0xF7) in the common HZK layout the runtime reads:
// 94 glyphs a row, most significant bit first, 16 rows of 2 bytes or 24
// columns of 3 bytes. Each pair is mapped to Unicode by glibc's iconv and
// drawn from the TrueType face (default WenQuanYi Zen Hei) with FreeType, one
// bit a pixel; pairs without a character stay empty. Exit 1 with one line when
// the face or iconv's GB2312 is missing or a file cannot be written; 2 with
// the usage on a wrong command line.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/Gb2UniTable.h"

#ifndef PANEL_FONT_CJK
#define PANEL_FONT_CJK ""
#endif

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr unsigned kLastRow = 0xF7;

int usage() {
  std::fputs("usage: mkhzk [--font FILE] OUTDIR\n", stderr);
  return 2;
}

class Face {
 public:
  ~Face() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (lib_ != nullptr) FT_Done_FreeType(lib_);
  }
  bool open(const std::string& path) {
    if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
    if (lib_ == nullptr || FT_New_Face(lib_, path.c_str(), 0, &face_) != 0) {
      face_ = nullptr;
      return false;
    }
    return FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0;
  }

  // Sizes the face for a size x size cell; the baseline centres a full-cell
  // ideograph vertically.
  bool setSize(int size) {
    size_ = size;
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size)) != 0) return false;
    baseline_ = size * 7 / 8;
    if (FT_Load_Char(face_, 0x56FD, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
      const int h = static_cast<int>(face_->glyph->bitmap.rows);
      baseline_ = (size - h) / 2 + face_->glyph->bitmap_top;
    }
    return true;
  }

  // The glyph of code as rows top to bottom, one byte a pixel (1 = ink);
  // empty when the face lacks it.
  std::vector<unsigned char> pixels(uint32_t code) {
    std::vector<unsigned char> out(static_cast<size_t>(size_ * size_), 0);
    if (code == 0 || FT_Get_Char_Index(face_, code) == 0 ||
        FT_Load_Char(face_, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
      return out;
    const FT_GlyphSlot g = face_->glyph;
    const FT_Bitmap& bm = g->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return out;
    const int advance = static_cast<int>((g->advance.x + 63) / 64);
    const int left = (size_ - advance) / 2 + g->bitmap_left;
    const int top = baseline_ - g->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
      const int y = top + static_cast<int>(r);
      const unsigned char* src = bm.buffer + static_cast<long>(r) * bm.pitch;
      for (unsigned k = 0; k < bm.width; ++k) {
        const int x = left + static_cast<int>(k);
        if (y >= 0 && y < size_ && x >= 0 && x < size_ && (src[k / 8] & (0x80 >> (k % 8))) != 0) out[y * size_ + x] = 1;
      }
    }
    return out;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  int size_ = 0, baseline_ = 0;
};

// One glyph in the file's order: 16 = rows of 2 bytes; 24 = columns of 3
// bytes, the top pixel in the most significant bit.
void store(const std::vector<unsigned char>& px, int size, std::vector<unsigned char>& out) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(size * size / 8), 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (px[y * size + x] == 0) continue;
      const int byte = size == 16 ? 2 * y + x / 8 : 3 * x + y / 8;
      const int bit = 7 - (size == 16 ? x % 8 : y % 8);
      out[at + static_cast<size_t>(byte)] |= static_cast<unsigned char>(1 << bit);
    }
  }
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string font = PANEL_FONT_CJK[0] != '\0' ? PANEL_FONT_CJK : kDefaultFont;
  std::string outDir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--font" && i + 1 < argc) {
      font = argv[++i];
    } else if (a.empty() || a[0] == '-' || !outDir.empty()) {
      return usage();
    } else {
      outDir = a;
    }
  }
  if (outDir.empty()) return usage();

  std::vector<uint16_t> gb2uni;
  if (!testkit::makeGb2Uni(gb2uni)) {
    std::fputs("mkhzk: iconv has no GB2312 conversion here\n", stderr);
    return 1;
  }
  Face face;
  if (!face.open(font)) {
    std::fprintf(stderr, "mkhzk: cannot open the font %s (scripts/setup installs fonts-wqy-zenhei)\n", font.c_str());
    return 1;
  }
  for (const int size : {16, 24}) {
    const unsigned firstRow = size == 16 ? 0xA1 : 0xB0;
    if (!face.setSize(size)) {
      std::fprintf(stderr, "mkhzk: %s has no %d-pixel size\n", font.c_str(), size);
      return 1;
    }
    std::vector<unsigned char> data;
    for (unsigned b1 = firstRow; b1 <= kLastRow; ++b1)
      for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2)
        store(face.pixels(gb2uni[(b1 - 160) + (b2 - 160) * testkit::kGb2UniSide]), size, data);
    const std::string path = outDir + "/hzk" + std::to_string(size);
    if (!writeFile(path, data)) {
      std::fprintf(stderr, "mkhzk: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
