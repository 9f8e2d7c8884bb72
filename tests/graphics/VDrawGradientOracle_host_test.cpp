// Every gradient brush style painted here and by gradient_colours.py (Debian's
// Python with Pillow), which computes the colours with exact integers on
// its own: spans of several starts and lengths on references of even, odd,
// one-pixel, empty, inverted and full-range size, at 8 and 16 bits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/VDraw.h"
#include "testkit/ChildProcess.h"
#include "testkit/PngFile.h"
#include "testkit/SceneCheck.h"

namespace {

struct SpanArgs {
  int y, x, n;
};

// Two or three spans a row, from one row above the picture to one below:
// starts left of column 0, inside and right of the picture, lengths that
// end inside or run past the right edge.
std::vector<SpanArgs> spansFor(int w, int h) {
  std::vector<SpanArgs> v;
  for (int y = -1; y <= h; ++y) {
    const int x = (y * 7) % 13 - 5, n = 3 + (y * 5) % 17;
    v.push_back({y, x, n});
    v.push_back({y, x + n + (y % 3 + 3) % 3, w});
    if (y % 4 == 0) v.push_back({y, w + 2, 5});
    if (y % 5 == 0) v.push_back({y, (y * 3) % w, 1});
  }
  return v;
}

TEST(GradientOracle, EveryStyleEqualsTheIndependentComputation) {
  char tmpl[] = "/tmp/gradient_oracle_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  std::ofstream list(dir / "cases.txt");

  const VRect refs[] = {
      VRect::corners(2, 3, 33, 20),                  // 32 x 18
      VRect::corners(-7, -5, 29, 21),                // 37 x 27, beyond the picture
      VRect::corners(4, 4, 19, 19),                  // square 16
      VRect::corners(10, 2, 10, 21),                 // one pixel wide
      VRect::corners(1, 9, 38, 9),                   // one pixel high
      VRect(),                                       // empty: no width, no height
      VRect::corners(30, 20, 12, 6),                 // corners swapped: negative extents
      VRect::corners(-32768, -32768, 32767, 32767),  // whole range: products past 32 bits
      VRect::corners(-32768, 5, 32767, 6),           // 65536 x 2: radial roots past 32 bits
  };
  const int w = 40, h = 24;
  const std::vector<SpanArgs> spans = spansFor(w, h);
  struct Colours {
    int depth;
    uint32_t c1, c2;
  };
  const Colours colours[] = {{16, 0xE8C5, 0x1F3A}, {8, 0x12E0, 0x341B}};
  int cases = 0;
  for (const Colours& c : colours)
    for (BrushStyle style = 256; style <= 277; ++style)
      for (int shape : style >= 276 ? std::vector<int>{0, 1, 2} : std::vector<int>{1})
        for (size_t r = 0; r < std::size(refs); ++r) {
          VMemory mem(w, h, c.depth);
          mem.clrMemory();
          VDraw d;
          d.pMem = &mem;
          d.brush = VBrush(style, c.c1, c.c2);
          d.pen.color = 0x5A5A;
          for (const SpanArgs& s : spans) d.fillinLine(s.x, s.y, s.n, refs[r], shape);
          ASSERT_EQ(d.pen.color.value, 0x5A5Au) << style;
          const std::string file = std::to_string(c.depth) + "_" + std::to_string(style) + "_" + std::to_string(shape) +
                                   "_" + std::to_string(r) + ".png";
          std::string err;
          ASSERT_TRUE(testkit::writePng((dir / file).string(), mem, &err)) << err;
          list << "case " << file << " " << c.depth << " " << style << " " << shape << " " << c.c1 << " " << c.c2 << " "
               << refs[r].x1 << " " << refs[r].y1 << " " << refs[r].x2 << " " << refs[r].y2 << "\n";
          for (const SpanArgs& s : spans) list << "span " << s.y << " " << s.x << " " << s.n << "\n";
          ++cases;
        }
  list.close();

  std::string out, err;
  const int status = testkit::runProgram({PANEL_PYTHON3, testkit::sourcePath("tests/graphics/gradient_colours.py"),
                                          dir.string()},
                                         &out, &err, 120000);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out << err;
  EXPECT_EQ(out, "0 of " + std::to_string(cases) + " pictures differ\n") << err;
  std::filesystem::remove_all(dir);
}

}  // namespace
