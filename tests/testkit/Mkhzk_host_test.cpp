// mkhzk as a program: real HZK files of WenQuanYi Zen Hei that the runtime's
// reader takes (sizes, a horizontal and a vertical stroke upright in both
// sizes, empty cells where GB2312 has no character), and its errors.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/VHzk.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ChildProcess.h"

namespace {

int exitCode(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int mkhzk(const std::vector<std::string>& args, std::string* err) {
  std::vector<std::string> argv = {PANEL_MKHZK};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int code = exitCode(testkit::runProgram(argv, &out, err));
  EXPECT_EQ(out, "");
  return code;
}

// Ink extent of a glyph in the runtime's order: rows and columns holding ink.
struct Extent {
  int rows = 0, cols = 0;
};

Extent extent(const std::vector<uint8_t>& g, int size) {
  const int rowBytes = size / 8;
  std::vector<bool> row(size), col(size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((g[y * rowBytes + x / 8] >> (x % 8)) & 1) row[y] = col[x] = true;
  Extent e;
  for (int i = 0; i < size; ++i) {
    e.rows += row[i] ? 1 : 0;
    e.cols += col[i] ? 1 : 0;
  }
  return e;
}

std::vector<uint8_t> glyph(int size, uint16_t gb) {
  std::vector<uint8_t> g(size == 16 ? VHzk::kBytes16 : VHzk::kBytes24, 0xAA);
  if (size == 16)
    VHzk::readHzk16(gb, g.data());
  else
    VHzk::readHzk24(gb, g.data());
  return g;
}

class Mkhzk : public testkit::AppDirFixture {
 protected:
  void SetUp() override {
    AppDirFixture::SetUp();
    if (std::string(PANEL_MKHZK).empty()) GTEST_SKIP() << "no mkhzk in this build (no FreeType headers)";
  }
};

TEST_F(Mkhzk, WritesFilesTheReaderDrawsUpright) {
  std::string err;
  ASSERT_EQ(mkhzk({appDir().dir()}, &err), 0) << err;
  EXPECT_EQ(err, "");
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::file_size(appDir().path("hzk16")), 87u * 94u * 32u);
  EXPECT_EQ(fs::file_size(appDir().path("hzk24")), 72u * 94u * 72u);
  ASSERT_EQ(VHzk::openHzk16(), 1);

  for (int size : {16, 24}) {
    SCOPED_TRACE(size);
    // Pairs first byte low. "一" (D2 BB): a wide stroke a few rows high;
    // "丨" (D8 AD): the other way round. A reader or writer that swaps rows
    // and columns turns them.
    const Extent one = extent(glyph(size, 0xBBD2), size);
    EXPECT_GE(one.cols, size / 2);
    EXPECT_LE(one.rows, size / 6 + 1);
    const Extent bar = extent(glyph(size, 0xADD8), size);
    EXPECT_GE(bar.rows, size / 2);
    EXPECT_LE(bar.cols, size / 6 + 1);
    // "国" (B9 FA) fills most of its cell.
    const Extent guo = extent(glyph(size, 0xFAB9), size);
    EXPECT_GE(guo.rows, size * 3 / 4);
    EXPECT_GE(guo.cols, size * 3 / 4);
    // No character at AA A1 (an empty row) and D7 FA (after the last of its
    // row); the ideographic space A1 A1 is blank.
    for (uint16_t gb : {0xA1AA, 0xFAD7, 0xA1A1}) EXPECT_EQ(extent(glyph(size, gb), size).rows, 0) << gb;
  }
  // Full-width "Ａ" (A3 C1) in the symbol rows, which the 16-dot file alone holds.
  EXPECT_GT(extent(glyph(16, 0xC1A3), 16).rows, 4);
}

TEST_F(Mkhzk, FailsWithOneLineOrTheUsage) {
  ASSERT_TRUE(appDir().writeFile("plain", "a file, not a folder\n"));
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"--font", appDir().path("missing.ttc"), appDir().dir()}, 1},
      {{"--font", appDir().path("plain"), appDir().dir()}, 1},
      {{appDir().path("plain")}, 1},
      {{appDir().path("no/such/folder")}, 1},
      {{}, 2},
      {{appDir().dir(), appDir().dir()}, 2},
      {{"--size", appDir().dir()}, 2},
      {{"--font"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no argument") : c.args[0]);
    std::string err;
    EXPECT_EQ(mkhzk(c.args, &err), c.code);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    if (c.code == 2) {
      EXPECT_EQ(err.rfind("usage: mkhzk", 0), 0u) << err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(appDir().path("hzk16")));
}

}  // namespace
