// mkproject's font segment drawn from a TrueType face: the glyphs are the
// characters' shapes, the right way round in the runtime's bit order, inside
// their cells, and blank for a space or a code the face lacks; the layout is
// the builder's (only the glyph bytes differ). A face that does not open is
// refused.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// One glyph as rows of pixels (true = ink).
struct Glyph {
  int width = 0, height = 0;
  std::vector<std::vector<bool>> ink;
  int inkInColumn(int x) const {
    int n = 0;
    for (int y = 0; y < height; ++y) n += ink[y][x];
    return n;
  }
  int inkInRow(int y) const {
    int n = 0;
    for (int x = 0; x < width; ++x) n += ink[y][x];
    return n;
  }
  int total() const {
    int n = 0;
    for (int y = 0; y < height; ++y) n += inkInRow(y);
    return n;
  }
};

class MkprojectFace : public PanelRootFixture {
 protected:
  int run(const std::string& json, std::string* err) {
    writeFile("desc.json", json);
    const int st = testkit::runProgram({PANEL_MKPROJECT, path("desc.json"), path("p.hmi")}, nullptr, err);
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Glyph index of library slot (cell w x h) in file, whose library offsets
  // are where the builder puts them for the same segment.
  // skip: bytes ahead of the first glyph (a Unicode table's range records).
  static Glyph glyph(const std::string& file, uint32_t table, int slot, uint32_t index, int w, int h, size_t skip = 0) {
    const uint32_t lib = vbytes::loadU32Le(reinterpret_cast<const unsigned char*>(file.data()) + table + 4 + 4 * slot);
    const int rowBytes = (w + 7) / 8;
    const size_t at = lib + skip + size_t{index} * static_cast<size_t>(rowBytes * h);
    Glyph g;
    g.width = w;
    g.height = h;
    for (int y = 0; y < h; ++y) {
      g.ink.emplace_back();
      for (int x = 0; x < w; ++x)
        g.ink[y].push_back((static_cast<unsigned char>(file[at + y * rowBytes + x / 8]) >> (x % 8) & 1) != 0);
    }
    return g;
  }
};

TEST_F(MkprojectFace, GlyphsAreTheFacesCharactersInTheirCells) {
  std::string err;
  ASSERT_EQ(run(std::string(R"({"version": 26, "font_segment": {"glyphs": 160, "face": ")") + kFace +
                    R"(", "unicode_ranges": [{"first": "0x41", "count": 26}]}})",
                &err),
            0)
      << err;
  const std::string file = readFile("p.hmi");
  ProjectBuilder b(26);
  b.setFontSegment({160, {{0x41, 26}}});
  const ProjectBuilder::Image im = b.build();
  ASSERT_EQ(file.size(), im.bytes().size()) << "another layout than the builder's";
  const uint32_t table = im.offsetOf(ProjectBuilder::Part::StrLibTable);

  // 8 x 16 (library 1): "L" has its stem on the left and its foot below
  // reaching right; "_" is ink on the lowest rows only; blanks stay blank.
  const Glyph l = glyph(file, table, 1, 'L', 8, 16);
  int stem = -1;
  for (int x = 0; x < 8; ++x)
    if (stem < 0 && l.inkInColumn(x) >= 7) stem = x;
  ASSERT_GE(stem, 0) << "no stem";
  EXPECT_LT(stem, 4) << "stem on the right: bit order reversed";
  int foot = -1;
  for (int y = 15; y >= 0 && foot < 0; --y)
    if (l.inkInRow(y) >= 4) foot = y;
  ASSERT_GT(foot, 8) << "no foot";
  EXPECT_TRUE(l.ink[foot][stem] && l.ink[foot][stem + 3]);
  const Glyph under = glyph(file, table, 1, '_', 8, 16);
  EXPECT_GT(under.total(), 0);
  for (int y = 0; y < 12; ++y) EXPECT_EQ(under.inkInRow(y), 0) << y;
  for (uint32_t blank : {0x20u, 0x0Au, 0x81u}) EXPECT_EQ(glyph(file, table, 1, blank, 8, 16).total(), 0) << blank;

  // Every library and table holds the character: ink for "A", none for " ".
  struct Cell {
    int slot, w, h;
  };
  for (const Cell c : {Cell{0, 8, 8}, Cell{1, 8, 16}, Cell{2, 16, 24}, Cell{3, 16, 16}, Cell{4, 24, 24}}) {
    EXPECT_GT(glyph(file, table, c.slot, 'A', c.w, c.h).total(), 0) << c.slot;
    EXPECT_EQ(glyph(file, table, c.slot, ' ', c.w, c.h).total(), 0) << c.slot;
  }
  // Unicode table 9 (16 x 16): after the range count and one range record,
  // "A" first; a narrow glyph is centred in the wide cell.
  const Glyph a = glyph(file, table, 9, 0, 16, 16, 4 + ProjectBuilder::kUnicodeRangeSize);
  int lo = 16, hi = -1;
  for (int x = 0; x < 16; ++x)
    if (a.inkInColumn(x) > 0) lo = std::min(lo, x), hi = std::max(hi, x);
  ASSERT_GE(hi, lo);
  EXPECT_NEAR((lo + hi) / 2.0, 7.5, 1.5) << lo << ".." << hi;
}

TEST_F(MkprojectFace, AFaceThatDoesNotOpenIsRefused) {
  std::string err;
  EXPECT_EQ(run(R"({"version": 26, "font_segment": {"face": "no-such.ttf"}})", &err), 1);
  EXPECT_NE(err.find("font_segment.face: FreeType cannot open the face"), std::string::npos) << err;
  EXPECT_EQ(run(R"({"version": 26, "font_segment": {"face": 3}})", &err), 1);
  EXPECT_NE(err.find("font_segment.face: expected a file name"), std::string::npos) << err;
}

}  // namespace
