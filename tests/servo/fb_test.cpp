// servo's drawing over the frame-buffer stand-in: opening, pixel formats,
// bounds, lines against an independent model, the gradient, mirroring, text
// and the grey palettes.
#include "servo/fb.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board/PanelFb.h"
#include "servo/ee.h"
#include "servo/font8x8.h"
#include "servo/servo.h"
#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;

using Points = std::set<std::pair<int, int>>;

// Low 12 bits of the memory's start address, which is the frame's place within its 4096-byte page.
// Mappings begin on a page boundary, so the frame lies this many bytes into the mapping.
constexpr size_t kOffset = board::kFbStandInSmemStart & 0xFFF;

// open() writes a mode line and a zeroed memory file, then opens h on them; the readers below look
// at the mapped bytes without using servo's own drawing code. A test that needs several screens
// calls TearDown and SetUp between them, which gives it a new root and a reset servo state.
class FbTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
  }
  void TearDown() override {
    // The mapping starts at the page boundary, so its length is the offset plus the memory length.
    // A handle that never mapped still holds MAP_FAILED and must not be unmapped.
    if (h.mem != static_cast<unsigned char*>(MAP_FAILED)) board::fbUnmap(h.mem, h.offset + h.fix.smem_len);
    fb_close(&h);
    reset_for_test();
    PanelRootFixture::TearDown();
  }
  // A stand-in with its own mode line (line length free) and a file of bytes.
  void makeFb(int w, int hgt, int bits, int line, size_t fileBytes = 0) {
    writeFile("dev/fb0.mode", std::to_string(w) + " " + std::to_string(hgt) + " " + std::to_string(bits) + " " +
                                  std::to_string(line) + " 0xA0000A00\n");
    // Zero picks the exact size: 5 x 3 at 16 bpp with lines of 12 bytes gives 2560 + 36 = 2596.
    // Another value makes a file that is too small for its mode.
    if (fileBytes == 0) fileBytes = kOffset + static_cast<size_t>(line) * static_cast<size_t>(hgt);
    writeFile("dev/fb0", std::string(fileBytes, '\0'));
  }
  void open(int w, int hgt, int bits, int line) {
    makeFb(w, hgt, bits, line);
    // A failed ASSERT leaves this helper and not the calling test, which then goes on with an
    // unmapped handle.
    ASSERT_EQ(fb_open(&h), 1);
  }
  // Frame bytes (without the page offset).
  unsigned char* frame() { return h.mem + h.offset; }
  // Steps by the line length, not the width, so padded rows read correctly. Putting the value
  // together from two bytes fixes the order as low byte first whatever the host uses.
  uint16_t px16(int x, int y) {
    const unsigned char* p = frame() + static_cast<size_t>(y) * h.fix.line_length + 2 * static_cast<size_t>(x);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  // Points of a 16 bpp screen that differ from 0.
  Points drawn() {
    Points p;
    for (uint32_t y = 0; y < h.var.yres; ++y)
      for (uint32_t x = 0; x < h.var.xres; ++x)
        if (px16(static_cast<int>(x), static_cast<int>(y)) != 0) p.insert({static_cast<int>(x), static_cast<int>(y)});
    return p;
  }
  // The row padding of the frame: bytes past the resolution's pixels.
  bool paddingClear(size_t pixelBytes) {
    for (uint32_t y = 0; y < h.var.yres; ++y)
      for (size_t b = pixelBytes; b < h.fix.line_length; ++b)
        if (frame()[y * h.fix.line_length + b] != 0) return false;
    return true;
  }
  void setBoard(int model, int revision) {
    eeprom_shadow[kEeModel] = static_cast<unsigned char>(model);
    // The revision takes two bytes, low one first: 377 is stored as 121 and 1, so it matches 121
    // in the low byte alone.
    eeprom_shadow[2] = static_cast<unsigned char>(revision);
    eeprom_shadow[3] = static_cast<unsigned char>(revision >> 8);
  }

  fb_handle h;
};

// Bresenham written from its rounding rule: the minor offset of step j along
// the major axis is (2 minor j + major) / (2 major), rounded down.
Points modelLine(int x1, int y1, int x2, int y2, int w, int hgt) {
  Points p;
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  const int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
  const int major = dx < dy ? dy : dx;
  for (int j = 0; j <= major; ++j) {
    int x = 0, y = 0;
    // Both ends are the same point; the formulas below would divide by zero.
    if (major == 0) {
      x = x1, y = y1;
    } else if (dx < dy) {
      y = y1 + sy * j;
      x = x1 + sx * ((2 * dx * j + dy) / (2 * dy));
    } else {
      x = x1 + sx * j;
      y = y1 + sy * ((2 * dy * j + dx) / (2 * dx));
    }
    // Clipping comes after the step is worked out from the true start, so a line entering from
    // outside keeps its path. From (-5,-3) to (30,20), step 5 gives y = -3 + 265 / 70 = 0, and the
    // first visible point is (0,0).
    if (x >= 0 && y >= 0 && x < w && y < hgt) p.insert({x, y});
  }
  return p;
}

TEST_F(FbTest, OpenFailuresPrintTheirMessage) {
  struct Case {
    const char* mode;  // nullptr: no stand-in
    size_t fileBytes;  // 0: offset + line x rows
    const char* out;
  } cases[] = {
      {nullptr, 0, "Error opening /dev/fb0: "},
      {"10 10 16 19", 0, "fb mode error! xres:10 yres:10 bpp:16 line:19 mem:190\n"},
      {"9 2 4 4", 0, "fb mode error! xres:9 yres:2 bpp:4 line:4 mem:8\n"},
      {"10 10 16 20", kOffset + 199, "mmap error! mem:200 offset:2560\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "none");
    std::remove(path("dev/fb0").c_str());
    std::remove(path("dev/fb0.mode").c_str());
    if (c.mode != nullptr) {
      int w = 0, hg = 0, bits = 0, line = 0;
      ASSERT_EQ(std::sscanf(c.mode, "%d %d %d %d", &w, &hg, &bits, &line), 4);
      makeFb(w, hg, bits, line, c.fileBytes);
    }
    fb_handle f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fb_open(&f), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Compares the start of the output only, so text after the open error's colon may vary.
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    EXPECT_EQ(f.mem, static_cast<unsigned char*>(MAP_FAILED));
    drawPoint(&f, 0, 0, 0xFFFF);  // not mapped: nothing
    clr_screen(&f, 0xFF);
    EXPECT_EQ(FillRect(&f, 0, 0, 0xFFFF), 0);
    fb_close(&f);
  }
  // The last case leaves a file behind, so this also shows that the drawing calls on the unmapped
  // handle did not reach it.
  EXPECT_TRUE(readFile("dev/fb0") == std::string(kOffset + 199, '\0'));  // nothing drawn
}

TEST_F(FbTest, OpenMapsFromThePageOffsetAndClearFillsTheMemory) {
  open(5, 3, 16, 12);
  EXPECT_EQ(h.offset, kOffset);
  EXPECT_GE(h.fd, 0);
  // Marks the bytes ahead of the frame, which share its page, so a clear starting at the mapping
  // instead of the frame would show.
  std::memset(h.mem, 0x77, kOffset);
  clr_screen(&h, 0x1234);
  const std::string file = readFile("dev/fb0");
  EXPECT_TRUE(file.substr(0, kOffset) == std::string(kOffset, '\x77'));
  // Just the low byte of the colour is used, and it fills the whole 3 x 12 bytes, including the
  // two padding bytes of each row.
  EXPECT_EQ(file.substr(kOffset), std::string(36, '\x34'));
  fb_close(&h);
  // TearDown closes h again. With -1 in place, that second close cannot hit a descriptor number
  // that has since been reused.
  EXPECT_EQ(h.fd, -1);
}

TEST_F(FbTest, PixelFormatsByDepth) {
  // 4 bpp: even x in the low nibble, odd x in the high one.
  open(8, 2, 4, 4);
  clr_screen(&h, 0xAB);
  drawPoint(&h, 3, 1, 5);
  // Row 1 starts at byte 4, and x 3 is the high half of the byte after it: AB becomes 5B. The next
  // point, x 2, sets the low half from the C of 0x1C and drops the 1, giving 5C.
  EXPECT_EQ(frame()[4 + 1], 0x5B);
  for (int i = 0; i < 8; ++i) {
    if (i != 5) {
      EXPECT_EQ(frame()[i], 0xAB) << i;
    }
  }
  drawPoint(&h, 2, 1, 0x1C);
  EXPECT_EQ(frame()[4 + 1], 0x5C);
  TearDown();
  SetUp();
  // 8 bpp: one byte; 16 bpp: little-endian at 2 x.
  open(4, 2, 8, 6);
  // The colour has more than eight bits; the low byte C7 is what gets stored.
  drawPoint(&h, 3, 1, 0x1C7);
  EXPECT_EQ(frame()[6 + 3], 0xC7);
  TearDown();
  SetUp();
  open(4, 2, 16, 10);
  drawPoint(&h, 3, 1, 0xF7DE);
  EXPECT_EQ(frame()[10 + 6], 0xDE);
  EXPECT_EQ(frame()[10 + 7], 0xF7);
  TearDown();
  SetUp();
  open(4, 2, 32, 16);  // other depths draw nothing
  drawPoint(&h, 1, 1, 0x7FFF);
  draw_str(&h, 0, 0, "A", 0x7FFF, 0x7FFF);
  EXPECT_TRUE(readFile("dev/fb0") == std::string(kOffset + 32, '\0'));
}

// Points outside the resolution are skipped by every primitive; the row
// padding after the last column stays untouched.
TEST_F(FbTest, NothingOutsideTheResolution) {
  open(20, 12, 16, 48);  // 8 padding bytes a row
  drawPoint(&h, -1, 0, 0xFFFF);
  drawPoint(&h, 0, -1, 0xFFFF);
  drawPoint(&h, 20, 0, 0xFFFF);
  drawPoint(&h, 0, 12, 0xFFFF);
  // Extreme values, for which an index worked out before the bounds check could overflow.
  drawPoint(&h, INT_MIN, INT_MAX, 0xFFFF);
  draw_dot(&h, {25, 5}, 0xFFFF);
  EXPECT_TRUE(drawn().empty());
  draw_cross(&h, 19, 0, 3, 0xFFFF);
  drawLine(&h, -5, -3, 30, 20, 0xFFFF);
  fillRect(&h, 15, 10, 10, 10, 0xFFFF);
  // draw_str puts its first character 8 pixels right of the given x, so 'A' covers columns 16 to
  // 23 and the screen cuts it after column 19. Rows 8 to 11 of it are visible.
  draw_str(&h, 8, 8, "AB", 0xFFFF, 0x0001);  // 'B' at x 24: off the screen
  drawHorizontalLine(&h, -100, 100, 11, 0xFFFF);
  drawVerticalLine(&h, 0, 100, -100, 0xFFFF);
  EXPECT_TRUE(paddingClear(40));
  // A set of points, so shapes that overlap need no care over which was drawn last. The cross
  // reaches left and down from (19,0); its other two arms are off the screen.
  Points want = modelLine(-5, -3, 30, 20, 20, 12);
  for (int i = 16; i <= 19; ++i) want.insert({i, 0});
  for (int i = 0; i <= 3; ++i) want.insert({19, i});
  for (int y = 10; y < 12; ++y)
    for (int x = 15; x < 20; ++x) want.insert({x, y});
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k)
      if (fontdata_8x8[8 * 'A' + r] >> (7 - k) & 1) want.insert({16 + k, 8 + r});
  for (int x = 0; x < 20; ++x) want.insert({x, 11});
  for (int y = 0; y < 12; ++y) want.insert({0, y});
  EXPECT_EQ(drawn(), want);
}

TEST_F(FbTest, LinesFollowBresenham) {
  open(40, 40, 16, 80);
  // Several lines appear in both directions because rounding depends on the start. The rest cover
  // diagonals, a single point, vertical and horizontal runs, and near-flat lines that reach the
  // screen's edges.
  const int lines[][4] = {
      {2, 3, 30, 11},  {30, 11, 2, 3}, {5, 2, 9, 37},  {9, 37, 5, 2},   {35, 4, 3, 20}, {3, 20, 35, 4},
      {20, 2, 14, 33}, {1, 1, 21, 21}, {21, 1, 1, 21}, {0, 0, 1, 2},    {0, 5, 2, 4},   {10, 10, 10, 10},
      {7, 30, 7, 3},   {30, 7, 3, 7},  {0, 0, 39, 1},  {39, 38, 0, 39},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(testing::Message() << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3]);
    clr_screen(&h, 0);
    drawLine(&h, l[0], l[1], l[2], l[3], 0x07E0);
    EXPECT_EQ(drawn(), modelLine(l[0], l[1], l[2], l[3], 40, 40));
  }
  // lineTo goes on from the current point; drawRect outlines, then fills inside.
  clr_screen(&h, 0);
  // moveTo takes no handle, so the current point is kept outside fb_handle. Each lineTo leaves it
  // at its end, which is why the second line is expected to start at (12,6).
  moveTo(2, 2);
  lineTo(&h, 12, 6, 0x001F);
  lineTo(&h, 4, 30, 0x001F);
  Points want = modelLine(2, 2, 12, 6, 40, 40);
  for (const auto& p : modelLine(12, 6, 4, 30, 40, 40)) want.insert(p);
  EXPECT_EQ(drawn(), want);
  clr_screen(&h, 0);
  // Width 10 and height 6 are distances between edges: from (3,4) they fall at x 13 and y 10, so
  // the outline is 11 x 7 pixels. Colour 1 is an ordinary fill here, not the see-through colour of
  // the text calls.
  drawRect(&h, 3, 4, 10, 6, 0xF800, 0x0001);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool edge = ((x == 3 || x == 13) && y >= 4 && y <= 10) || ((y == 4 || y == 10) && x >= 3 && x <= 13);
      const bool inside = x > 3 && x < 13 && y > 4 && y < 10;
      EXPECT_EQ(px16(x, y), edge ? 0xF800 : inside ? 0x0001 : 0) << x << "," << y;
    }
}

TEST_F(FbTest, GradientRows) {
  open(6, 480, 16, 16);  // 4 padding bytes a row
  EXPECT_EQ(FillRect(&h, 1, 0x0000, 0xFFFF), 0);
  EXPECT_TRUE(drawn().empty());
  EXPECT_EQ(FillRect(&h, 0, 0x0000, 0xFFFF), 1);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(px16(x, 0), 0x0000);
    // The last row is 479/480 of the way, so the end colour is not reached. Red and blue come to
    // 30.9, cut to 30, and green to 62.9, cut to 62, which packs to F7DE.
    EXPECT_EQ(px16(x, 479), 0xF7DE);
  }
  EXPECT_EQ(px16(0, 240), CalScaleColor(0x0000, 0xFFFF, 240, 480));
  EXPECT_TRUE(paddingClear(12));
  // Each channel on its own, up and down.
  EXPECT_EQ(CalScaleColor(0xF800, 0x0000, 0, 2), 0xF800);
  // Half of 31 is 15.5, cut to 15. Green falling from 63 to 0 is likewise cut from 31.5 to 31 in
  // the check below.
  EXPECT_EQ(CalScaleColor(0x0000, 0x001F, 1, 2), 0x000F);
  EXPECT_EQ(CalScaleColor(0x07E0, 0x0000, 1, 2), 0x03E0);
  TearDown();
  SetUp();
  open(4, 4, 8, 4);
  EXPECT_EQ(FillRect(&h, 0, 0x0000, 0xFFFF), 0);  // 16 bpp only
}

TEST_F(FbTest, MirroredOnModels110And111AtRevision121) {
  const struct {
    int model, revision;
    bool flip;
  } cases[] = {{110, 121, true},  {111, 121, true},  {110, 120, false},
               {111, 377, false}, {112, 121, false}, {109, 121, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << "/" << c.revision);
    // Set before drawing, because the mirroring depends on the model and revision in the EEPROM
    // image. The reset after each case stops one board's settings from reaching the next.
    setBoard(c.model, c.revision);
    EXPECT_EQ(IsHwFlip(), c.flip);
    open(10, 6, 16, 20);
    drawPoint(&h, 1, 0, 0x1111);
    // Mirrored, x 10 would become 10 - 1 - 10 = -1. The point (1,0) goes to (8,5), turned about
    // both axes.
    drawPoint(&h, 10, 0, 0x2222);  // outside before mirroring: never drawn
    const Points want = c.flip ? Points{{8, 5}} : Points{{1, 0}};
    EXPECT_EQ(drawn(), want);
    TearDown();
    SetUp();
  }
}

TEST_F(FbTest, TextGlyphsAndTransparency) {
  open(32, 10, 16, 64);
  clr_screen(&h, 0);
  // Column 3 lies in the 8 columns that draw_str skips ahead of its text, so these points must
  // survive.
  for (int y = 0; y < 10; ++y) drawPoint(&h, 3, y, 0x0002);  // in columns 0..7
  draw_str(&h, 0, 1, "A\xDB", 0xFFFF, 0x0020);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint16_t want = x == 3 ? 0x0002 : 0;
      // Rows count from the text's y of 1. The highest bit is the leftmost pixel: x 8 reads bit 7
      // and x 15 reads bit 0.
      if (y >= 1 && y < 9 && x >= 8 && x < 16) want = (fontdata_8x8[8 * 'A' + y - 1] >> (15 - x) & 1) ? 0xFFFF : 0x0020;
      if (y >= 1 && y < 9 && x >= 16 && x < 24) want = 0xFFFF;  // the full block
      EXPECT_EQ(px16(x, y), want) << x << "," << y;
    }
  }
  // Colour 1 leaves what is behind: background here, foreground there.
  clr_screen(&h, 0x55);
  // Unlike draw_str, this call draws at the given x with no gap. The clear above filled both bytes
  // of each pixel with 55, so pixels left alone read 5555.
  draw_defaut_asc(&h, 0, 0, 'A', 0x0F00, 1);
  draw_defaut_asc(&h, 8, 0, 'A', 1, 0x00F0);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      const bool set = fontdata_8x8[8 * 'A' + r] >> (7 - k) & 1;
      EXPECT_EQ(px16(k, r), set ? 0x0F00 : 0x5555);
      EXPECT_EQ(px16(8 + k, r), set ? 0x5555 : 0x00F0);
    }
}

// Bytes are code-page-437 characters; ones the font lacks are blank.
TEST(Font8x8, CodePage437Glyphs) {
  const struct {
    unsigned char c;
    unsigned char rows[8];
  } cases[] = {
      {'A', {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}},
      {0xC4, {0, 0, 0, 0, 0xFF, 0, 0, 0}},                       // box line
      {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // full block
      {0xE1, {0x78, 0xCC, 0xCC, 0xD8, 0xCC, 0xC6, 0xCC, 0x00}},  // sharp s, not Latin-1's a-acute
      {0x01, {0, 0, 0, 0, 0, 0, 0, 0}},                          // smiley: not in the font
      {0x20, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Each character has eight row bytes, stored in code order, so 'A' (65) starts at byte 520.
  for (const auto& c : cases) EXPECT_EQ(std::memcmp(fontdata_8x8 + 8 * c.c, c.rows, 8), 0) << int{c.c};
}

TEST_F(FbTest, GreyPalettesFollowTheirFormulas) {
  for (int entries : {16, 256}) {
    SCOPED_TRACE(entries);
    open(8, 2, entries == 16 ? 4 : 8, 8);
    EXPECT_EQ(entries == 16 ? init_4bpp_grayscale_palette(h.fd) : init_8bpp_grayscale_palette(h.fd), 1);
    std::istringstream in(readFile("dev/fb0.cmap"));
    unsigned i = 0, r = 0, g = 0, b = 0, n = 0;
    while (in >> i >> r >> g >> b) {
      // The saved map must list its entries in order from 0. The count after the loop requires 256
      // of them even for the 16-colour palette, whose entries from 16 up stay zero.
      ASSERT_EQ(i, n++);
      unsigned wr = 0, wg = 0, wb = 0;
      if (i < static_cast<unsigned>(entries)) {
        // Entry 2 of 16 gives 0x2222 >> 11 = 4 for red, 0x222 >> 5 = 17 for green and 0x2222 &
        // 0x1F = 2 for blue. With 256 entries blue is just the low five bits, so it starts again
        // at 0 on entry 32.
        wr = entries == 16 ? (i * 0x1111) >> 11 & 0x1F : (i * 257) >> 11 & 0x1F;
        wg = entries == 16 ? (i * 0x111) >> 5 & 0x3F : (i * 257) >> 5 & 0x3F;
        wb = entries == 16 ? (i * 0x1111) & 0x1F : i & 0x1F;
      }
      EXPECT_EQ(r, wr) << i;
      EXPECT_EQ(g, wg) << i;
      EXPECT_EQ(b, wb) << i;
    }
    EXPECT_EQ(n, 256u);
    TearDown();
    SetUp();
  }
  testing::internal::CaptureStderr();
  // An invalid descriptor must give 0, with the message on stderr and not stdout; just its start
  // is compared.
  EXPECT_EQ(init_8bpp_grayscale_palette(-1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("PUT cmap error", 0), 0u);
}

}  // namespace
