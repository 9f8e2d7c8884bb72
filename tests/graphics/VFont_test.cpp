// Bitmap fonts over a project written by ProjectBuilder: the metrics table,
// character sizes, glyph reads, the zoom, the Unicode range search and the
// bounds on damaged font segments.
#include "graphics/VFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "screen/VFontHooks.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;
using Part = ProjectBuilder::Part;
using Bytes = std::vector<uint8_t>;

// Owns the global state the font code reads: pfile, str_lib_offset, str_lib_count and
// VFont::globFontInfTab. SetUp only registers the hooks, so a test must call load, or set pfile
// itself, before it reads a glyph. TearDown frees the file even when an ASSERT ended the test
// early.
class FontSegment : public ::testing::Test {
 protected:
  void TearDown() override {
    unload();
    VUxHmiScr::hooks().initFontTab = nullptr;
  }

  static ProjectBuilder::Image fonts(const ProjectBuilder::FontSegment& f = {}) {
    ProjectBuilder b;
    b.setFontSegment(f);
    return b.build();
  }
  // As the project loader does: up to 16 offsets of the table, then the
  // hook it calls.
  std::string load(const ProjectBuilder::Image& im) {
    // Drops the previous project first, so a second load in one test neither leaks pfile nor keeps
    // library offsets or metrics that the new image lacks.
    unload();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.size());
    const uint32_t tab = im.offsetOf(Part::StrLibTable);
    const uint32_t n = std::min<uint32_t>(im.u32At(tab), kStrLibSlots);
    // The table is a 32-bit count followed by 32-bit offsets, so slot 10 is read at tab + 4 + 40.
    // Slots beyond n stay 0 from unload.
    for (uint32_t i = 0; i < n; ++i) str_lib_offset[i] = im.u32At(tab + 4 + 4 * uint64_t{i});
    str_lib_count = static_cast<int>(n);
    // The hook's complaints about a library go to stderr. Returning them lets a test demand
    // silence for an intact project and a named library for a damaged one.
    testing::internal::CaptureStderr();
    VUxHmiScr::hooks().initFontTab();
    return testing::internal::GetCapturedStderr();
  }
  // May run twice in a row, as after load and again in TearDown: deleting a null pfile does
  // nothing, which is why the pointer is cleared here.
  void unload() {
    delete pfile;
    pfile = nullptr;
    std::memset(str_lib_offset, 0, sizeof str_lib_offset);
    str_lib_count = 0;
    std::memset(VFont::globFontInfTab, 0, sizeof VFont::globFontInfTab);
  }
  void SetUp() override { registerFontHooks(); }

  // Reads the offset out of the image itself and not from str_lib_offset, so the expected value
  // does not depend on what load stored.
  static uint32_t slotOffset(const ProjectBuilder::Image& im, int slot) {
    return im.u32At(*im.fieldAt(ProjectBuilder::Ref::StrLib, static_cast<uint32_t>(slot)));
  }
  static Bytes glyph(int slot, uint32_t g) { return ProjectBuilder::syntheticGlyph(slot, g); }
  // The 0xAA fill makes an untouched buffer differ from an empty cell: zeros in the result mean
  // that readLibGlyph wrote them.
  static Bytes read(const FontInfo& f, uint32_t index) {
    Bytes b(f.glyphBytes, 0xAA);
    readLibGlyph(f, index, b.data());
    return b;
  }
};

// One expected table row. The w fields are the Western family, row[0], and the c fields the CJK
// family, row[1]; wLib and cLib are slot numbers, which slotOffset turns into file offsets.
struct Metrics {
  int size;
  int wLib, wWidth, wGlyph, wRow, wZoom;
  int cLib, cWidth, cGlyph, cRow, cZoom, cExtra;
};
// Widths and row bytes are those after the zoom, glyph bytes those stored in the file. Western
// size 48 is 16 pixels wide times zoom 2 = 32 pixels, or 4 bytes a row, while its glyph stays at
// 48 bytes.
constexpr Metrics kTable[] = {
    {8, 0, 8, 8, 1, 1, 0, 8, 8, 1, 0, 0},           {16, 1, 8, 16, 1, 1, 3, 16, 32, 2, 1, 0},
    {24, 2, 16, 48, 2, 1, 4, 24, 72, 3, 1, 8},      {32, 1, 16, 16, 2, 2, 3, 32, 32, 4, 2, 0},
    {48, 2, 32, 48, 4, 2, 4, 48, 72, 6, 2, 16},     {64, 1, 32, 16, 4, 4, 3, 64, 32, 8, 4, 0},
    {72, 2, 48, 48, 6, 3, 4, 72, 72, 9, 3, 24},     {96, 2, 64, 48, 8, 4, 4, 96, 72, 12, 4, 32},
    {120, 2, 80, 48, 10, 5, 4, 120, 72, 15, 5, 40}, {144, 2, 96, 48, 12, 6, 4, 144, 72, 18, 6, 48},
};

TEST_F(FontSegment, MetricsTableBySize) {
  const ProjectBuilder::Image im = fonts();
  EXPECT_EQ(load(im), "");
  for (const Metrics& m : kTable) {
    // Sizes between two listed ones use the lower one's row.
    for (int size : {m.size, m.size + 4, m.size + 7}) {
      // A row serves eight sizes: 32 to 39 share one, but 40 has no metrics, as the list of sizes
      // further down shows.
      SCOPED_TRACE(size);
      const FontInfo* row = VFont::fontRow(size);
      EXPECT_EQ(row[0].library, slotOffset(im, m.wLib));
      EXPECT_EQ(row[0].width, m.wWidth);
      EXPECT_EQ(row[0].glyphBytes, m.wGlyph);
      EXPECT_EQ(row[0].rowBytes, m.wRow);
      EXPECT_EQ(row[0].zoom, m.wZoom);
      EXPECT_EQ(row[0].extra, 0u);
      EXPECT_EQ(row[1].library, slotOffset(im, m.cLib));
      EXPECT_EQ(row[1].width, m.cWidth);
      EXPECT_EQ(row[1].glyphBytes, m.cGlyph);
      EXPECT_EQ(row[1].rowBytes, m.cRow);
      EXPECT_EQ(row[1].zoom, m.cZoom);
      EXPECT_EQ(row[1].extra, static_cast<uint32_t>(m.cExtra));
    }
  }
  EXPECT_EQ(VFont::fontRow(20), VFont::fontRow(16));
  EXPECT_EQ(VFont::fontRow(20)[0].width, 8);

  // Sizes outside the table: width 0, and nothing is read for them.
  for (int size : {0, 7, 40, 56, 152, 184, 191, 192, 200, 1000, 32767, -1, -8, -32768}) {
    // The list takes in both ends of the 16-bit size field, the gaps at 40, 56 and 152, and sizes
    // from 192 up. The 0xAA in buf must survive, since a family of width 0 has no glyph to write
    // or blank.
    SCOPED_TRACE(size);
    const FontInfo* row = VFont::fontRow(size);
    for (int fam = 0; fam < 2; ++fam) {
      EXPECT_EQ(row[fam].width, 0);
      EXPECT_EQ(row[fam].glyphBytes, 0);
      uint8_t buf[72];
      std::memset(buf, 0xAA, sizeof buf);
      EXPECT_EQ(readLibGlyph(row[fam], 0x41, buf), 0);
      EXPECT_EQ(LoadUnicodeMatrix(0x41, row, buf), 0);
      EXPECT_EQ(buf[0], 0xAA);
    }
    VFont f;
    f.size = static_cast<int16_t>(size);
    EXPECT_EQ(f.charSize(0x41, kEncProject).width, 0);
    EXPECT_EQ(f.charSize(0x8001, kEncProject).width, 0);
    // The height does not come from the table: it is the size itself, with negative sizes raised
    // to 0, even where the width is 0.
    EXPECT_EQ(f.charSize(0x41, kEncProject).height, size < 0 ? 0 : size);
  }
}

TEST_F(FontSegment, CharSizeByEncoding) {
  load(fonts());
  VFont f;
  f.size = 24;
  struct Case {
    uint16_t code;
    int enc;
    int width;
  };
  // Codes sit on both sides of each limit: 0x7FFF and 0x8000 for project codes, low bytes 0x9F and
  // 0xA0 for GB2312. 0xB041 is Western because its low byte is 0x41, whatever the high byte says.
  const Case cases[] = {
      {0x0041, 1, 16}, {0x7FFF, 1, 16}, {0x8000, 1, 24}, {0x8123, 1, 24},  // project codes
      {0x0041, 2, 24}, {0x0000, 2, 24},                                    // UTF-16: always CJK
      {0x0041, 3, 16},                                                     // no such encoding: Western
      {0xA1B0, 4, 24}, {0x009F, 4, 16}, {0x00A0, 4, 24}, {0xB041, 4, 16},  // GB2312: the low byte decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SCOPED_TRACE(c.enc);
    EXPECT_EQ(f.charSize(c.code, static_cast<VCharEncode>(c.enc)), VSize(c.width, 24));
  }
  // A TrueType font asks the binding; without it nothing has a size.
  f.color = VColor(0x01FF0000);
  EXPECT_EQ(f.charSize(0x41, kEncUnicode), VSize(0, 0));
  VFont::ttfCharSize = [](const VFont& font, uint16_t code) { return VSize(code - 0x40 + font.ttfNumber(), 30); };
  EXPECT_EQ(f.charSize(0x41, kEncProject), VSize(2, 30));
  // The binding is a static member and outlives this test, so it has to be cleared or later tests
  // would measure with the lambda.
  VFont::ttfCharSize = nullptr;
}

TEST_F(FontSegment, CjkOnTheGridTakesTwoWesternCells) {
  load(fonts());
  // Size 24: 24 + 8 = 32, two 16-wide Western cells.
  EXPECT_EQ(VFont::fontRow(24)[1].width + VFont::fontRow(24)[1].extra, 32u);
  for (const Metrics& m : kTable) {
    // Size 8 uses the same library, width 8 and extra 0 for both families, so its CJK cell is one
    // Western cell and not two.
    if (m.size == 8) continue;  // no CJK family of its own
    SCOPED_TRACE(m.size);
    const FontInfo* row = VFont::fontRow(m.size);
    EXPECT_EQ(row[1].width + row[1].extra, 2u * row[0].width);
  }
}

TEST_F(FontSegment, ReadsTheGlyphOfEachLibrary) {
  const ProjectBuilder::Image im = fonts();
  load(im);
  for (const Metrics& m : kTable) {
    SCOPED_TRACE(m.size);
    const FontInfo* row = VFont::fontRow(m.size);
    for (uint32_t g : {0u, 0x41u, 255u}) {
      EXPECT_EQ(read(row[0], g), glyph(m.wLib, g));
      EXPECT_EQ(read(row[1], g), glyph(m.cLib, g));
    }
  }
  // An index whose glyph lies past the end of the file: an empty cell.
  const FontInfo& cjk24 = VFont::fontRow(24)[1];
  // This index times 72 bytes does not fit in 32 bits, so a position computed in 32 bits would
  // wrap and could land inside the file.
  EXPECT_EQ(read(cjk24, 0x7FFFFFFF), Bytes(72, 0));
  // The quotient is the number of whole 72-byte glyphs between the library's start and the end of
  // the file. Used as an index it names the first glyph that no longer fits completely.
  EXPECT_EQ(read(cjk24, static_cast<uint32_t>((im.size() - cjk24.library) / 72)), Bytes(72, 0));
}

// Pixel x of row y of a glyph with rows of rowBytes bytes.
bool pixel(const uint8_t* g, int rowBytes, int x, int y) { return (g[y * rowBytes + x / 8] >> (x % 8)) & 1; }

TEST_F(FontSegment, ZoomMakesSquaresAndStaysInTheBuffer) {
  load(fonts());
  for (int size = 0; size < 192; size += 8) {
    for (int fam = 0; fam < 2; ++fam) {
      const FontInfo& f = VFont::fontRow(size)[fam];
      // Sizes without metrics have width 0, which would make sr 0 below and divide by zero.
      if (f.width == 0) continue;
      SCOPED_TRACE(size);
      SCOPED_TRACE(fam);
      // On the heap, so that a write past the buffer is a finding.
      auto b = std::make_unique<VGlyphBuf>();
      // The fill marks what zoomFont leaves alone; the byte right after the last drawn row is
      // checked for it below.
      std::memset(b->dst_text_arr, 0xEE, sizeof b->dst_text_arr);
      ASSERT_EQ(readLibGlyph(f, 0x5A, b->src_text_arr), 1);
      zoomFont(f, *b);
      const int z = f.zoom < 1 ? 1 : f.zoom;
      // Works back from the zoomed metrics to the stored glyph. Western size 72 has zoom 3: sw =
      // 48 / 3 = 16 pixels, sr = 2 bytes a row, 48 / 2 = 24 stored rows, and rows = 3 * 24 = 72.
      const int sw = f.width / z, sr = (sw + 7) / 8, rows = z * (f.glyphBytes / sr);
      ASSERT_LE(rows * f.rowBytes, VGlyphBuf::kDstBytes);
      // Each stored pixel must become a z by z square, so at zoom 3 the output columns 0 to 2 all
      // show stored column 0. Padding bits to the right of the width are not compared.
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < f.width; ++x)
          ASSERT_EQ(pixel(b->dst_text_arr, f.rowBytes, x, y), pixel(b->src_text_arr, sr, x / z, y / z))
              << x << "," << y;
      EXPECT_EQ(b->dst_text_arr[rows * f.rowBytes], 0xEE);
      if (size == 48 && fam == 0) {
        EXPECT_EQ(rows * f.rowBytes, 48 * 4);  // 16 x 24 -> 32 x 48
      }
      if (size == 144 && fam == 1) {
        EXPECT_EQ(rows * f.rowBytes, 144 * 18);
      }
    }
  }
  // A family no table row has: the drawn rows end at the buffer.
  auto b = std::make_unique<VGlyphBuf>();
  std::memset(b->src_text_arr, 0xFF, sizeof b->src_text_arr);
  // These calls have no expectation after them: they pass by returning without a stray access,
  // which a memory checker would report on the heap block.
  zoomFont(FontInfo{0, 255, 255, 255, 1, 0}, *b);
  zoomFont(FontInfo{0, 200, 72, 1, 100, 0}, *b);
  zoomFont(FontInfo{0, 0, 72, 3, 0, 0}, *b);
}

TEST_F(FontSegment, RangeSearchAtEndsAndInGaps) {
  ProjectBuilder::FontSegment seg;
  // Each pair is a first code and a count, so {0x41, 3} covers 0x41 to 0x43. The last range ends
  // at 0xFFFF, where first plus count is 0x10000 and no longer fits in 16 bits.
  seg.ranges = {{0x41, 3}, {0x50, 1}, {0x4E00, 5}, {0xFFF0, 16}};
  const ProjectBuilder::Image im = fonts(seg);
  load(im);
  struct Case {
    uint16_t code;
    bool found;
  };
  const Case cases[] = {
      {0x0000, false}, {0x0040, false}, {0x0041, true},  {0x0043, true},  {0x0044, false},
      {0x004F, false}, {0x0050, true},  {0x0051, false}, {0x4DFF, false}, {0x4E00, true},
      {0x4E04, true},  {0x4E05, false}, {0xFFEF, false}, {0xFFF0, true},  {0xFFFF, true},
  };
  for (int size : {16, 24, 48, 64}) {
    const FontInfo* row = VFont::fontRow(size);
    // The stored glyph size tells which range table serves a row: 72 bytes means slot 10, 32 bytes
    // slot 9. Size 48 therefore searches the same table as 24, and 64 the same as 16.
    // FindCodeOffset numbers these tables 0 and 1, hence slot - 9.
    const int slot = row[1].glyphBytes == 72 ? 10 : 9;
    for (const Case& c : cases) {
      SCOPED_TRACE(size);
      SCOPED_TRACE(c.code);
      const int at = FindCodeOffset(c.code, row, slot - 9);
      Bytes buf(row[1].glyphBytes, 0xAA);
      EXPECT_EQ(LoadUnicodeMatrix(c.code, row, buf.data()), c.found ? 1 : 0);
      if (c.found) {
        // The result is a position in the whole file, with 0 for not found. It has to be an
        // ASSERT, because the next line uses it to index the image.
        ASSERT_GT(at, 0);
        EXPECT_EQ(Bytes(im.bytes().begin() + at, im.bytes().begin() + at + row[1].glyphBytes), glyph(slot, c.code));
        EXPECT_EQ(buf, glyph(slot, c.code));
      } else {
        EXPECT_EQ(at, 0);
        // A code outside the ranges still writes the buffer: the cell is blanked, so no earlier
        // glyph shows through.
        EXPECT_EQ(buf, Bytes(row[1].glyphBytes, 0));
      }
    }
  }
  // 0x41 is in both tables, so only the table number, which must be 0 or 1, can make these
  // searches fail.
  EXPECT_EQ(FindCodeOffset(0x41, VFont::fontRow(16), 2), 0);
  EXPECT_EQ(FindCodeOffset(0x41, VFont::fontRow(16), -1), 0);

  // One range, and none.
  seg.ranges = {{0x41, 3}};
  load(fonts(seg));
  for (int table = 0; table < 2; ++table) {
    const FontInfo* row = VFont::fontRow(table == 0 ? 16 : 24);
    EXPECT_EQ(FindCodeOffset(0x40, row, table), 0);
    EXPECT_GT(FindCodeOffset(0x41, row, table), 0);
    EXPECT_GT(FindCodeOffset(0x43, row, table), 0);
    EXPECT_EQ(FindCodeOffset(0x44, row, table), 0);
  }
  seg.ranges = {};
  load(fonts(seg));
  for (uint16_t code : {0x0000, 0x0041, 0xFFFF}) {
    EXPECT_EQ(FindCodeOffset(code, VFont::fontRow(16), 0), 0);
    EXPECT_EQ(FindCodeOffset(code, VFont::fontRow(24), 1), 0);
  }
}

TEST_F(FontSegment, DamagedSegmentsFindNothingOutsideTheFile) {
  ProjectBuilder::FontSegment seg;
  seg.ranges = {{0x41, 3}, {0x4E00, 4}};
  const ProjectBuilder::Image good = fonts(seg);
  // Taken from the intact image, since the damage functions need the tables' positions to find the
  // fields they overwrite.
  const uint32_t tab9 = slotOffset(good, 9), tab10 = slotOffset(good, 10);
  struct Case {
    const char* name;
    // Returns whether the image could be changed; the loop asserts it, so a case that damaged
    // nothing cannot pass unnoticed.
    bool (*damage)(ProjectBuilder::Image&, uint32_t tab9, uint32_t tab10);
    bool west24, cjk16, uni16, uni24;  // what still reads
  };
  // A range table is a 32-bit count followed by 16-byte records, with the glyph offset as a
  // record's second word; t + 4 + 16 + 4 is thus the second range's offset. With 3 entries listed,
  // slots 3, 9 and 10 stay 0 and only Western library 2 still reads.
  const Case cases[] = {
      {"range count of table 9 huge",
       [](ProjectBuilder::Image& im, uint32_t t9, uint32_t) { return im.setU32(t9, 0x7FFFFFFF); }, true, true, false,
       true},
      {"range count of table 10 all ones",
       [](ProjectBuilder::Image& im, uint32_t, uint32_t t10) { return im.setU32(t10, 0xFFFFFFFF); }, true, true, true,
       false},
      {"range count just past the file",
       [](ProjectBuilder::Image& im, uint32_t, uint32_t t10) {
         // The division gives how many 16-byte records fit between the count and the end of the
         // file; one more is the smallest count that must be refused.
         return im.setU32(t10, static_cast<uint32_t>((im.size() - t10 - 4) / 16 + 1));
       },
       true, true, true, false},
      // Offsets of the second range, whose last code the checks read.
      {"glyph offsets past the end",
       [](ProjectBuilder::Image& im, uint32_t t9, uint32_t t10) {
         // Offsets count from the table's start. In table 10 a 72-byte glyph at this offset would
         // end at size + 1, a single byte too far.
         return im.setU32(t9 + 4 + 16 + 4, static_cast<uint32_t>(im.size())) &&
                im.setU32(t10 + 4 + 16 + 4, static_cast<uint32_t>(im.size() - t10 - 72 + 1));
       },
       true, true, false, false},
      {"glyph offsets 0 and negative",
       [](ProjectBuilder::Image& im, uint32_t t9, uint32_t t10) {
         return im.setU32(t9 + 4 + 16 + 4, 0) && im.setU32(t10 + 4 + 16 + 4, 0x80000000);
       },
       true, true, false, false},
      {"Western library 2 past the end",
       [](ProjectBuilder::Image& im, uint32_t, uint32_t) { return im.pointPastEnd(ProjectBuilder::Ref::StrLib, 2); },
       false, true, true, true},
      {"segment lists 3 entries",
       [](ProjectBuilder::Image& im, uint32_t, uint32_t) { return im.setCount(Part::StrLibTable, 3); }, true, false,
       false, false},
      {"segment lists 40 entries",
       [](ProjectBuilder::Image& im, uint32_t, uint32_t) { return im.setCount(Part::StrLibTable, 40); }, true, true,
       true, true},
      {"file cut inside table 10",
       [](ProjectBuilder::Image& im, uint32_t, uint32_t t10) { return im.truncateAt(t10 + 4 + 16 * 2 + 72); }, true,
       true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so damage does not add up.
    ProjectBuilder::Image im = good;
    ASSERT_TRUE(c.damage(im, tab9, tab10));
    const std::string err = load(im);
    // The message must appear exactly when Western library 2 is unreadable, so the other damage
    // must not blame that library either.
    EXPECT_EQ(err.find("font library 2") != std::string::npos, !c.west24) << err;
    EXPECT_EQ(read(VFont::fontRow(24)[0], 0x42) == glyph(2, 0x42), c.west24);
    EXPECT_EQ(read(VFont::fontRow(16)[1], 0x42) == glyph(3, 0x42), c.cjk16);
    // The second range's last code: its glyph is the last of each table.
    for (int size : {16, 24}) {
      const FontInfo* row = VFont::fontRow(size);
      Bytes buf(row[1].glyphBytes, 0xAA);
      const bool ok = size == 16 ? c.uni16 : c.uni24;
      EXPECT_EQ(LoadUnicodeMatrix(0x4E03, row, buf.data()), ok ? 1 : 0) << size;
      EXPECT_EQ(buf, ok ? glyph(size == 16 ? 9 : 10, 0x4E03) : Bytes(row[1].glyphBytes, 0)) << size;
    }
  }
}

TEST_F(FontSegment, LoadFromHmiFileFollowsThePointer) {
  // [0] pointer 12, [4] pointer 0, [8] pointer past the end, [12] the data.
  Bytes f(20, 0);
  // The pointer 17 lies inside the 20-byte file, but the 4 bytes asked for there would end at 21.
  vbytes::storeU32Le(&f[0], 12);
  vbytes::storeU32Le(&f[8], 17);
  for (int i = 0; i < 8; ++i) f[12 + i] = static_cast<uint8_t>(0x10 + i);
  pfile = VHmiFile::fromMemory(f.data(), f.size());
  struct Case {
    int at, len, result;
    bool read;
  };
  // The result is the data's offset, 0 for a null pointer and -1 for a read that does not fit.
  // Length 9 from offset 12 ends at 21, and at 18 the pointer itself is cut off.
  const Case cases[] = {{0, 8, 12, true},  {4, 8, 0, false},   {8, 4, -1, false},
                        {0, 9, -1, false}, {18, 4, -1, false}, {-4, 4, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    uint8_t buf[16];
    std::memset(buf, 0xAA, sizeof buf);
    VHmiFile::Cursor pos = pfile->cursor(0);
    EXPECT_EQ(LoadFromHmiFile(c.at, buf, c.len, &pos), c.result);
    EXPECT_EQ(buf[0], c.read ? 0x10 : 0xAA);
    EXPECT_EQ(buf[7], c.read ? 0x17 : 0xAA);
    // The cursor ends just behind the 4-byte pointer and not behind the data, even if the pointer
    // is 0 or leads out of the file.
    if (c.at >= 0 && c.at + 4 <= 20) {
      EXPECT_TRUE(pos.ok());
      EXPECT_EQ(pos.pos(), static_cast<uint64_t>(c.at + 4));
    }
  }
}

TEST(VFontRecord, LoadsAndStoresTheEightBytes) {
  // The colour is the first four bytes, low byte first, and its top byte 0x05 doubles as the font
  // number. F8 FF is the signed 16-bit size 0xFFF8 = -8.
  const unsigned char raw[8] = {0x11, 0x22, 0x33, 0x05, 0xF8, 0xFF, 0x02, 0x01};
  const VFont f = VFont::load(raw);
  EXPECT_EQ(f.color.value, 0x05332211u);
  EXPECT_EQ(f.ttfNumber(), 5);
  EXPECT_EQ(f.size, -8);
  EXPECT_EQ(f.style, 2);
  EXPECT_EQ(f.align, 1);
  unsigned char back[8] = {};
  f.store(back);
  EXPECT_EQ(std::memcmp(raw, back, 8), 0);
}

}  // namespace
