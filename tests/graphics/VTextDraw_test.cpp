// Bitmap text drawing: project-code and GB2312 lines through the project's
// glyph libraries and the HZK files, UTF-16 lines through the Unicode tables,
// the flag rules and the 1-bit glyph drawing.
#include "graphics/VTextDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "screen/VFontHooks.h"
#include "screen/VUxHmiScr.h"
#include "testkit/AppDirFixture.h"
#include "testkit/HzkFiles.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kInk = 0x7F;

// Pixels (x0.., y0..) of m as glyph rows of rowBytes bytes, LSB = leftmost.
Bytes cell(const VMemory& m, int x0, int y0, int w, int h, int rowBytes) {
  Bytes out(static_cast<size_t>(h) * rowBytes, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w && x < rowBytes * 8; ++x)
      if (m.getMemPixel(x0 + x, y0 + y) != 0) out[y * rowBytes + x / 8] |= static_cast<uint8_t>(1u << (x % 8));
  return out;
}

// The stored glyph g as drawn by family f (zoomed when f zooms).
Bytes drawnGlyph(const FontInfo& f, const Bytes& stored, int rows) {
  VGlyphBuf b{};
  std::memcpy(b.src_text_arr, stored.data(), std::min<size_t>(stored.size(), VGlyphBuf::kSrcBytes));
  const uint8_t* src = b.src_text_arr;
  if (f.zoom >= 2) {
    zoomFont(f, b);
    src = b.dst_text_arr;
  }
  Bytes out(src, src + static_cast<size_t>(rows) * f.rowBytes);
  // Bits beyond the cell width are never drawn.
  for (int y = 0; y < rows; ++y)
    for (int x = f.width; x < f.rowBytes * 8; ++x)
      out[y * f.rowBytes + x / 8] &= static_cast<uint8_t>(~(1u << (x % 8)));
  return out;
}

class TextDraw : public testkit::AppDirFixture {
 protected:
  void SetUp() override {
    AppDirFixture::SetUp();
    ASSERT_TRUE(appDir().writeHzk());
    registerFontHooks();
    ProjectBuilder b;
    b.setFontSegment({});
    image_ = std::make_unique<ProjectBuilder::Image>(b.build());
    pfile = VHmiFile::fromMemory(image_->bytes().data(), image_->size());
    const uint32_t tab = image_->offsetOf(ProjectBuilder::Part::StrLibTable);
    const uint32_t n = std::min<uint32_t>(image_->u32At(tab), kStrLibSlots);
    for (uint32_t i = 0; i < n; ++i) str_lib_offset[i] = image_->u32At(tab + 4 + 4 * uint64_t{i});
    str_lib_count = static_cast<int>(n);
    testing::internal::CaptureStderr();
    VUxHmiScr::hooks().initFontTab();
    testing::internal::GetCapturedStderr();
    mem_.init(200, 60, 8);
    mem_.clrMemory();
    draw_.pMem = &mem_;
  }
  void TearDown() override {
    delete pfile;
    pfile = nullptr;
    std::memset(str_lib_offset, 0, sizeof str_lib_offset);
    str_lib_count = 0;
    std::memset(VFont::globFontInfTab, 0, sizeof VFont::globFontInfTab);
    VUxHmiScr::hooks().initFontTab = nullptr;
    AppDirFixture::TearDown();
  }
  static VFont font(int size, int align = 0) {
    VFont f;
    f.color = kInk;
    f.size = static_cast<int16_t>(size);
    f.align = static_cast<uint8_t>(align);
    return f;
  }
  std::unique_ptr<ProjectBuilder::Image> image_;
  VMemory mem_;
  VDraw draw_;
};

// One expected glyph of a line: its x, family (0 Western, 1 CJK) and content.
struct Cell {
  int x;
  int family;
  Bytes stored;
};

TEST_F(TextDraw, ByteLinesDrawLibraryAndHzkGlyphs) {
  struct Case {
    const char* name;
    int size;
    Bytes text;
    int flags;
    std::vector<Cell> cells;
  };
  const auto west = [](int size, int g) { return ProjectBuilder::syntheticGlyph(size >= 24 ? 2 : 1, g); };
  const auto hz16 = [](uint8_t a, uint8_t b) { return testkit::hzkGlyph(16, a, b); };
  const auto hz24 = [](uint8_t a, uint8_t b) { return testkit::hzkGlyph(24, a, b); };
  const std::vector<Case> cases = {
      {"western then GB2312 at 16",
       16,
       {'A', 0xB0, 0xA1, 'B'},
       0,
       {{0, 0, west(16, 'A')}, {8, 1, hz16(0xB0, 0xA1)}, {24, 0, west(16, 'B')}}},
      {"space only advances", 16, {' ', 'C'}, 0, {{8, 0, west(16, 'C')}}},
      {"flags bit 1: single bytes",
       16,
       {0xB0, 0xA1},
       kTextSingleByte,
       {{0, 0, west(16, 0xB0)}, {8, 0, west(16, 0xA1)}}},
      {"trailing lead byte is Western", 16, {'A', 0xB0}, 0, {{0, 0, west(16, 'A')}, {8, 0, west(16, 0xB0)}}},
      {"lead byte before a small byte", 16, {0xB0, 'A'}, 0, {{0, 0, west(16, 0xB0)}, {8, 0, west(16, 'A')}}},
      {"size 48 zoomed, GB2312 from HZK24",
       48,
       {'A', 0xB0, 0xA1},
       0,
       {{0, 0, west(48, 'A')}, {32, 1, hz24(0xB0, 0xA1)}}},
      {"grid adds the CJK extra",
       24,
       {0xB0, 0xA1, 0xB0, 0xA2},
       kTextGrid,
       {{0, 1, hz24(0xB0, 0xA1)}, {32, 1, hz24(0xB0, 0xA2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem_.clrMemory();
    const VFont f = font(c.size);
    dispOneLineString(draw_, c.text.data(), f, VRect(0, 0, 200, 60), static_cast<int>(c.text.size()), c.flags);
    const FontInfo* row = VFont::fontRow(c.size);
    int inked = 0;
    for (const Cell& k : c.cells) {
      const FontInfo& fam = row[k.family];
      const Bytes want = drawnGlyph(fam, k.stored, c.size);
      EXPECT_EQ(cell(mem_, k.x, 0, fam.width, c.size, fam.rowBytes), want) << "cell at x " << k.x;
      for (uint8_t v : want) inked += __builtin_popcount(v);
    }
    // Nothing outside the expected cells.
    int total = 0;
    for (int y = 0; y < mem_.height(); ++y)
      for (int x = 0; x < mem_.width(); ++x) total += mem_.getMemPixel(x, y) != 0;
    EXPECT_EQ(total, inked);
  }
}

TEST_F(TextDraw, ByteLineStopsAtTheRightEdgeAndCentresInItsField) {
  const Bytes text = {'A', 'B', 'C', 0, 0, 0, 0, 0};
  // Right edge at x 11: 'B' starts at 8 and is cut to 4 columns, 'C' not drawn.
  dispOneLineString(draw_, text.data(), font(16), VRect::corners(0, 0, 11, 59), 3, 0);
  EXPECT_EQ(cell(mem_, 12, 0, 40, 16, 5), Bytes(80, 0));
  Bytes b = drawnGlyph(VFont::fontRow(16)[0], ProjectBuilder::syntheticGlyph(1, 'B'), 16);
  for (uint8_t& v : b) v &= 0x0F;
  EXPECT_EQ(cell(mem_, 8, 0, 8, 16, 1), b);

  // Alignment 3: 3 characters in a field of 8 cells move right by 8 x 5 / 2.
  mem_.clrMemory();
  dispOneLineString(draw_, text.data(), font(16, 3), VRect(0, 0, 200, 60), 8, 0);
  EXPECT_EQ(cell(mem_, 20, 0, 8, 16, 1), drawnGlyph(VFont::fontRow(16)[0], ProjectBuilder::syntheticGlyph(1, 'A'), 16));
}

TEST_F(TextDraw, UnicodeLineUsesTheUnicodeTables) {
  const uint16_t units[] = {0x554A, 0, 32, 0x4E01, 0x1234};
  dispOneLineUnicodeStr(draw_, units, font(16), VRect(0, 0, 200, 60), 5, 0);
  const FontInfo& cjk = VFont::fontRow(16)[1];
  EXPECT_EQ(cell(mem_, 0, 0, 16, 16, 2), drawnGlyph(cjk, ProjectBuilder::syntheticGlyph(9, 0x554A), 16));
  EXPECT_EQ(cell(mem_, 16, 0, 32, 16, 4), Bytes(64, 0));  // 0 and 32 draw nothing
  EXPECT_EQ(cell(mem_, 48, 0, 16, 16, 2), drawnGlyph(cjk, ProjectBuilder::syntheticGlyph(9, 0x4E01), 16));
  EXPECT_EQ(cell(mem_, 64, 0, 16, 16, 2), Bytes(32, 0));  // in no range: an empty cell
}

TEST(DispChar, NarrowRectStillConsumesWholeRows) {
  VMemory m(16, 4, 8);
  m.clrMemory();
  VDraw d;
  d.pMem = &m;
  // Two rows of two bytes; only 3 columns drawn, the second row from byte 2.
  const uint8_t glyph[] = {0x05, 0xFF, 0x02, 0xFF};
  dispChar(d, glyph, VColor(9), VRect(1, 1, 3, 2), 2);
  EXPECT_EQ(cell(m, 0, 0, 16, 4, 2), (Bytes{0, 0, 0x0A, 0, 0x04, 0, 0, 0}));

  // Excerpt form: bit origin (3, 1) of rows of 2 bytes.
  m.clrMemory();
  const uint8_t bits[] = {0x00, 0x00, 0x38, 0x00};
  dispChar(d, bits, VColor(9), VRect(0, 0, 4, 1), 2, VPoint(3, 1), sizeof bits);
  EXPECT_EQ(cell(m, 0, 0, 8, 1, 1), (Bytes{0x07}));
  // A negative x is not drawn, nor anything past the bitmap's bytes.
  m.clrMemory();
  dispChar(d, bits, VColor(9), VRect(-2, 0, 4, 3), 2, VPoint(3, 1), sizeof bits);
  EXPECT_EQ(cell(m, 0, 0, 8, 3, 1), (Bytes{0x01, 0, 0}));
}

}  // namespace
