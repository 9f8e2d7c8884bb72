// GB2312 glyphs from synthetic HZK files: the pair drawn, the bit order and
// the 24-pixel transposition, the file-name preference, empty cells, and the
// 16-pixel file kept open from its one open.
#include "graphics/VHzk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/AppDirFixture.h"
#include "testkit/HzkFiles.h"

namespace {

using Glyph = std::vector<uint8_t>;

class Hzk : public testkit::AppDirFixture {
 protected:
  static Glyph read(int size, uint16_t gb) {
    Glyph g(size == 16 ? VHzk::kBytes16 : VHzk::kBytes24, 0xAA);
    const int r = size == 16 ? VHzk::readHzk16(gb, g.data()) : VHzk::readHzk24(gb, g.data());
    EXPECT_EQ(r, g != Glyph(g.size(), 0) ? 1 : 0);
    return g;
  }
  static Glyph empty(int size) { return Glyph(size == 16 ? VHzk::kBytes16 : VHzk::kBytes24, 0); }
};

TEST_F(Hzk, GlyphsComeReversedAndTransposed) {
  ASSERT_TRUE(appDir().writeHzk());
  for (uint16_t gb : {0xA1A1, 0xFEA1, 0xA1B0, 0xD0D6, 0xFEF7, 0xA1F7, 0xC5B3}) {
    SCOPED_TRACE(gb);
    const uint8_t b1 = gb & 0xFF, b2 = gb >> 8;
    EXPECT_EQ(read(16, gb), testkit::hzkGlyph(16, b1, b2));
    EXPECT_EQ(read(24, gb), b1 >= 0xB0 ? testkit::hzkGlyph(24, b1, b2) : empty(24));
  }
  // Row 0 of the glyph holds the lead byte, leftmost pixel = bit 0.
  EXPECT_EQ(read(24, 0xA1B0)[0], 0xB0);
  EXPECT_EQ(read(16, 0xA1B0)[0], 0xB0);
}

TEST_F(Hzk, BytesOutsideTheFilesGiveEmptyCells) {
  ASSERT_TRUE(appDir().writeHzk());
  // Lead bytes before each file's first row, trail bytes outside 0xA1..0xFE,
  // rows after the files' last (0xF7), and bytes that are no pair.
  for (uint16_t gb : {0xA1A0, 0xA19F, 0xA000, 0xA0A1, 0xFFA1, 0xA1F8, 0xA1FE, 0x0041, 0xFFFF}) {
    SCOPED_TRACE(gb);
    EXPECT_EQ(read(16, gb), empty(16));
  }
  for (uint16_t gb : {0xA1A0, 0xA1A1, 0xA1AF, 0xFEAF, 0xA0B0, 0xFFB0, 0xA1F8, 0x0041}) {
    SCOPED_TRACE(gb);
    EXPECT_EQ(read(24, gb), empty(24));
  }
}

TEST_F(Hzk, LowerCaseFileFirstAndEmptyCellWithout) {
  // No file: an empty cell, not the buffer's old content.
  EXPECT_EQ(VHzk::openHzk16(), 0);
  EXPECT_FALSE(VHzk::hzk16Open());
  EXPECT_EQ(read(16, 0xA1B0), empty(16));
  EXPECT_EQ(read(24, 0xA1B0), empty(24));

  const std::string ones16(94 * 94 * 32, '\xFF'), ones24(72 * 94 * 72, '\xFF');
  ASSERT_TRUE(appDir().writeFile("HZK16", ones16));
  ASSERT_TRUE(appDir().writeFile("HZK24", ones24));
  EXPECT_EQ(VHzk::openHzk16(), 1);
  EXPECT_EQ(read(16, 0xA1B0), Glyph(32, 0xFF));
  EXPECT_EQ(read(24, 0xA1B0), Glyph(72, 0xFF));

  ASSERT_TRUE(appDir().writeHzk());  // "hzk16", "hzk24", the first opened
  EXPECT_EQ(read(16, 0xA1B0), testkit::hzkGlyph(16, 0xB0, 0xA1));
  EXPECT_EQ(read(24, 0xA1B0), testkit::hzkGlyph(24, 0xB0, 0xA1));

  // A file that ends inside a glyph.
  ASSERT_TRUE(appDir().writeFile("hzk16", std::string(32 + 5, '\x01')));
  ASSERT_EQ(VHzk::openHzk16(), 1);
  EXPECT_EQ(read(16, 0xA1A2), empty(16));
  EXPECT_EQ(read(16, 0xA1A1), Glyph(32, 0x80));
}

// The descriptors of this process that name path (a deleted file too).
int openCount(const std::string& path) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(path, 0) == 0) ++n;
  }
  return n;
}

TEST_F(Hzk, SixteenDotFileStaysOpenForEveryGlyph) {
  ASSERT_TRUE(appDir().writeHzk());
  EXPECT_TRUE(VHzk::hzk16Open());
  // Replaced on disk after the open: the reads keep the file opened first.
  ASSERT_TRUE(appDir().remove("hzk16"));
  ASSERT_TRUE(appDir().writeFile("HZK16", std::string(87 * 94 * 32, '\xFF')));
  for (unsigned b1 = 0xA1; b1 <= 0xF7; b1 += 3)
    for (unsigned b2 = 0xA1; b2 <= 0xFE; b2 += 5) {
      const uint16_t gb = static_cast<uint16_t>(b1 | b2 << 8);
      ASSERT_EQ(read(16, gb), testkit::hzkGlyph(16, b1, b2)) << gb;
    }
  EXPECT_EQ(openCount(appDir().path("hzk16")), 1);

  // A second open replaces the first one; a closed file gives empty cells,
  // whatever lies in the directory.
  EXPECT_EQ(VHzk::openHzk16(), 1);
  EXPECT_EQ(openCount(appDir().path("hzk16")), 0);
  EXPECT_EQ(openCount(appDir().path("HZK16")), 1);
  EXPECT_EQ(read(16, 0xA1B0), Glyph(32, 0xFF));
  VHzk::closeHzk16();
  EXPECT_EQ(openCount(appDir().path("HZK16")), 0);
  EXPECT_EQ(read(16, 0xA1B0), empty(16));
}

}  // namespace
