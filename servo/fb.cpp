/*
 * Opens and maps a Linux frame buffer and draws points, lines, rectangles, text and gradients into
 * it. Shapes and text end in putPixel, which clips, mirrors on flipped panels and packs the colour
 * for the depth, while clr_screen and FillRect write the memory directly. fb_open has to succeed
 * first; on a null handle or one whose mem is MAP_FAILED, drawing does nothing. moveTo and lineTo
 * share one current point across handles, and drawRect moves it too.
 */
#include "servo/fb.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "board/PanelFb.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "servo/ee.h"
#include "servo/font8x8.h"

namespace servo {

namespace {

// The current point of moveTo / lineTo.
int curX = 0;
int curY = 0;

bool mapped(const fb_handle* h) { return h != nullptr && h->mem != static_cast<unsigned char*>(MAP_FAILED); }

// Bytes a row of the resolution needs at the depth (whole bytes).
uint64_t rowBytes(const fb_var_screeninfo& var) { return (uint64_t{var.xres} * var.bits_per_pixel + 7) / 8; }

void putPixel(fb_handle* h, int x, int y, int colour) {
  if (!mapped(h) || x < 0 || y < 0 || static_cast<uint32_t>(x) >= h->var.xres ||
      static_cast<uint32_t>(y) >= h->var.yres)
    return;
  // Mirroring follows the clipping, so the result stays in range: with xres 800, x 0 becomes 799.
  if (IsHwFlip()) {
    x = static_cast<int>(h->var.xres) - x - 1;
    y = static_cast<int>(h->var.yres) - y - 1;
  }
  unsigned char* row = h->mem + h->offset + static_cast<size_t>(y) * h->fix.line_length;
  switch (h->var.bits_per_pixel) {
    case 4: {
      // Two pixels share a byte, even x in the low half and odd x in the high half, and the
      // neighbour's half is kept. x = 5 is the high half of byte 2.
      unsigned char& b = row[x / 2];
      if ((x & 1) != 0)
        b = static_cast<unsigned char>((b & 0x0F) | (colour & 0x0F) << 4);
      else
        b = static_cast<unsigned char>((b & 0xF0) | (colour & 0x0F));
      break;
    }
    case 8: row[x] = static_cast<unsigned char>(colour); break;
    case 16:
      // Low byte first: 0xF800 is stored as 00 F8.
      row[2 * x] = static_cast<unsigned char>(colour);
      row[2 * x + 1] = static_cast<unsigned char>(colour >> 8);
      break;
    // Other depths draw nothing.
    default: break;
  }
}

// entries must not exceed 256, the size of the local tables.
int putGreyCmap(int fd, int entries, uint16_t (*red)(int), uint16_t (*green)(int), uint16_t (*blue)(int)) {
  uint16_t r[256], g[256], b[256];
  for (int i = 0; i < entries; ++i) {
    r[i] = red(i);
    g[i] = green(i);
    b[i] = blue(i);
  }
  fb_cmap cmap{};
  cmap.start = 0;
  cmap.len = static_cast<uint32_t>(entries);
  cmap.red = r;
  cmap.green = g;
  cmap.blue = b;
  if (board::fbPutCmap(fd, &cmap) != 0) {
    std::perror("PUT cmap error");
    return 0;
  }
  return 1;
}

}  // namespace

// A 0 returned after the device was opened leaves h->fd open for fb_close.
int fb_open(fb_handle* h) {
  if (h == nullptr) return 0;
  if (h->dev == nullptr) h->dev = board::kFbDevice;
  h->fd = board::fbOpen(h->dev);
  if (h->fd < 0) {
    std::printf("Error opening %s: %m. Check kernel config\n", h->dev);
    return 0;
  }
  if (board::fbGetVarInfo(h->fd, &h->var) != 0) {
    std::perror("ioctl FBIOGET_VSCREENINFO");
    return 0;
  }
  if (board::fbGetFixInfo(h->fd, &h->fix) != 0) {
    std::perror("ioctl FBIOGET_FSCREENINFO");
    return 0;
  }
  // A mapping starts on a page boundary but the picture may not: a start of 0x10000200 puts it 512
  // bytes in. Pixel addresses add this offset, and the mapping is made longer by it.
  h->offset = h->fix.smem_start % 4096;
  // Every point of the resolution must lie inside the memory.
  if (h->fix.line_length < rowBytes(h->var) || uint64_t{h->fix.line_length} * h->var.yres > h->fix.smem_len) {
    std::printf("fb mode error! xres:%u yres:%u bpp:%u line:%u mem:%u\n", h->var.xres, h->var.yres,
                h->var.bits_per_pixel, h->fix.line_length, h->fix.smem_len);
    return 0;
  }
  void* m = board::fbMap(h->fd, h->offset + h->fix.smem_len);
  if (m == MAP_FAILED) {
    std::printf("mmap error! mem:%d offset:%d\n", static_cast<int>(h->fix.smem_len), static_cast<int>(h->offset));
    return 0;
  }
  h->mem = static_cast<unsigned char*>(m);
  return 1;
}

void fb_close(fb_handle* h) {
  if (h == nullptr) return;
  board::fbClose(h->fd);
  h->fd = -1;
}

void fb_memset(void* addr, int c, size_t n) {
  if (addr != nullptr) std::memset(addr, c, n);
}

void clr_screen(fb_handle* h, int colour) {
  // Fills bytewise, row padding included, so at 16 bits colour 0xFF gives pixels of 0xFFFF, and at
  // 4 bits one byte colours two pixels.
  if (mapped(h)) fb_memset(h->mem + h->offset, colour & 0xFF, h->fix.smem_len);
}

int init_4bpp_grayscale_palette(int fd) {
  return putGreyCmap(
      fd, 16, [](int i) { return static_cast<uint16_t>((i * 0x1111) >> 11 & 0x1F); },
      [](int i) { return static_cast<uint16_t>((i * 0x111) >> 5 & 0x3F); },
      [](int i) { return static_cast<uint16_t>((i * 0x1111) & 0x1F); });
}

int init_8bpp_grayscale_palette(int fd) {
  return putGreyCmap(
      fd, 256, [](int i) { return static_cast<uint16_t>((i * 257) >> 11 & 0x1F); },
      [](int i) { return static_cast<uint16_t>((i * 257) >> 5 & 0x3F); },
      [](int i) { return static_cast<uint16_t>(i & 0x1F); });
}

// Reads the RAM image, so eeprom_shadow must be filled before drawing; putPixel asks again for
// each point it draws.
bool IsHwFlip() {
  const int model = eeprom_shadow[kEeModel];
  const int revision = eeprom_shadow[kEeBoardRevision] | eeprom_shadow[kEeBoardRevision + 1] << 8;
  return isMountedFlipped(model, static_cast<unsigned>(revision));
}

void draw_dot(fb_handle* h, fb_point p, int colour) { putPixel(h, p.x, p.y, colour); }

void drawPoint(fb_handle* h, int x, int y, int colour) { putPixel(h, x, y, colour); }

// Arms reach half points to both sides of the centre: half 3 gives lines of 7 points.
void draw_cross(fb_handle* h, int x, int y, int half, int colour) {
  for (int i = x - half; i <= x + half; ++i) drawPoint(h, i, y, colour);
  for (int i = y - half; i <= y + half; ++i) drawPoint(h, x, i, colour);
}

// Both ends are drawn, in either order: 5 to 8 is 4 points.
void drawHorizontalLine(fb_handle* h, int x1, int x2, int y, int colour) {
  if (x1 > x2) std::swap(x1, x2);
  for (int x = x1; x <= x2; ++x) drawPoint(h, x, y, colour);
}

void drawVerticalLine(fb_handle* h, int x, int y1, int y2, int colour) {
  if (y1 > y2) std::swap(y1, y2);
  for (int y = y1; y <= y2; ++y) drawPoint(h, x, y, colour);
}

// Walks the longer axis one point at a time; e gathers the shorter axis's share and a side step is
// due once it reaches 0. From (0,0) to (4,2), e starts at -4 and the points are (0,0), (1,1),
// (2,1), (3,2), (4,2).
void drawBresenhamLine(fb_handle* h, int x1, int y1, int x2, int y2, int colour) {
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  const int sx = x2 < x1 ? -1 : 1;
  const int sy = y2 < y1 ? -1 : 1;
  int x = x1, y = y1;
  if (dx < dy) {
    int e = -dy;
    for (int n = 0; n <= dy; ++n) {
      drawPoint(h, x, y, colour);
      e += 2 * dx;
      if (e >= 0) {
        x += sx;
        e -= 2 * dy;
      }
      y += sy;
    }
  } else {
    int e = -dx;
    for (int n = 0; n <= dx; ++n) {
      drawPoint(h, x, y, colour);
      e += 2 * dy;
      if (e >= 0) {
        y += sy;
        e -= 2 * dx;
      }
      x += sx;
    }
  }
}

void drawLine(fb_handle* h, int x1, int y1, int x2, int y2, int colour) {
  if (x1 == x2 && y1 == y2)
    drawPoint(h, x1, y1, colour);
  else if (x1 == x2)
    drawVerticalLine(h, x1, y1, y2, colour);
  else if (y1 == y2)
    drawHorizontalLine(h, x1, x2, y1, colour);
  else
    drawBresenhamLine(h, x1, y1, x2, y2, colour);
}

void moveTo(int x, int y) {
  curX = x;
  curY = y;
}

void lineTo(fb_handle* h, int x, int y, int colour) {
  drawLine(h, curX, curY, x, y, colour);
  moveTo(x, y);
}

// width is a count, so x 5 with width 3 draws 5, 6 and 7; zero or less draws nothing.
void fillinLine(fb_handle* h, int x, int y, int width, int colour) {
  for (int i = 0; i < width; ++i) drawPoint(h, x + i, y, colour);
}

void fillRect(fb_handle* h, int x, int y, int width, int height, int colour) {
  for (int r = 0; r < height; ++r) fillinLine(h, x, y + r, width, colour);
}

// The border includes x + width and y + height, making it one point larger than the sizes: x 0
// with width 10 has border columns 0 and 10 and fill in 1 to 9. The current point ends at (x, y).
void drawRect(fb_handle* h, int x, int y, int width, int height, int border, int fill) {
  moveTo(x, y);
  lineTo(h, x + width, y, border);
  lineTo(h, x + width, y + height, border);
  lineTo(h, x, y + height, border);
  lineTo(h, x, y, border);
  fillRect(h, x + 1, y + 1, width - 1, height - 1, fill);
}

// Scales 5-6-5 fields towards 8 bits without filling the low bits: 0xFFFF gives 248, 252, 248,
// which storeRgbs turns back into 0xFFFF.
void loadRgbs(uint16_t colour, int rgb[3]) {
  rgb[0] = (colour >> 11 & 0x1F) * 8;
  rgb[1] = (colour >> 5 & 0x3F) * 4;
  rgb[2] = (colour & 0x1F) * 8;
}

uint16_t storeRgbs(const int rgb[3]) {
  return static_cast<uint16_t>((rgb[0] & 0xF8) << 8 | (rgb[1] & 0xFC) << 3 | (rgb[2] / 8 & 0x1F));
}

uint16_t CalScaleColor(uint16_t first, uint16_t second, int i, int n) {
  if (n <= 0) return first;
  int a[3], b[3], c[3];
  loadRgbs(first, a);
  loadRgbs(second, b);
  // n / 2 rounds a rising channel to nearest. From 0 to 248 with n = 4, step 1 gives (2 + 248) / 4
  // = 62, stored as 56 in red. Step 0 is first itself; second is reached at i == n.
  for (int k = 0; k < 3; ++k) c[k] = a[k] + (n / 2 + i * (b[k] - a[k])) / n;
  return storeRgbs(c);
}

// Assumes 2 bytes a pixel and applies neither clipping nor mirroring, so the caller keeps x and y
// in range.
unsigned char* getFbPtr(fb_handle* h, int x, int y) {
  if (!mapped(h)) return nullptr;
  return h->mem + h->offset + 2 * static_cast<size_t>(x) + static_cast<size_t>(y) * h->fix.line_length;
}

// Row 0 in memory gets top, and the last row stays one step short of bottom because i ends at rows
// - 1.
int FillRect(fb_handle* h, int busy, uint16_t top, uint16_t bottom) {
  if (busy != 0 || !mapped(h) || h->var.bits_per_pixel != 16) return 0;
  constexpr uint32_t kMaxLine = 2048;
  const uint32_t width = h->var.xres < kMaxLine ? h->var.xres : kMaxLine;
  const int rows = static_cast<int>(h->var.yres);
  for (int i = 0; i < rows; ++i) {
    const uint16_t c = CalScaleColor(top, bottom, i, rows);
    unsigned char* p = getFbPtr(h, 0, i);
    // The row's pixels only: its padding keeps what it holds.
    for (uint32_t x = 0; x < width; ++x) {
      p[2 * x] = static_cast<unsigned char>(c);
      p[2 * x + 1] = static_cast<unsigned char>(c >> 8);
    }
  }
  return 1;
}

void draw_defaut_asc(fb_handle* h, int x, int y, unsigned char c, int foreground, int background) {
  // A glyph is 8 bytes, one per row, so code 65 starts at byte 520.
  const unsigned char* glyph = fontdata_8x8 + 8 * size_t{c};
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) {
      // Bit 7 is the leftmost column.
      const int colour = (glyph[r] >> (7 - k) & 1) != 0 ? foreground : background;
      // Colour 1 means transparent for the foreground as well, so such points keep what is on the
      // screen.
      if (colour != 1) drawPoint(h, x + k, y + r, colour);
    }
  }
}

// The first character starts at x + 8: with x = 0 they stand at 8, 16, 24. Text does not wrap;
// points past the edge are clipped.
void draw_str(fb_handle* h, int x, int y, const char* text, int foreground, int background) {
  if (text == nullptr) return;
  for (int i = 0; text[i] != 0; ++i)
    draw_defaut_asc(h, x + 8 * (i + 1), y, static_cast<unsigned char>(text[i]), foreground, background);
}

}  // namespace servo
