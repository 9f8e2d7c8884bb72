// servo's own screens: the frame-buffer handle, grey palettes, points, lines,
// rectangles, the vertical gradient and 8 x 8 text. Points outside the
// resolution are never drawn.
#pragma once
#include <linux/fb.h>

#include <cstddef>
#include <cstdint>

#include "board/PanelFb.h"

namespace servo {

struct fb_handle {
  int fd = -1;
  unsigned long offset = 0;                                   // the memory start modulo 4096
  unsigned char* mem = reinterpret_cast<unsigned char*>(-1);  // -1 when not mapped
  fb_fix_screeninfo fix{};
  fb_var_screeninfo var{};
  const char* dev = board::kFbDevice;
};

struct fb_point {
  int x;
  int y;
};

// 1 when open, described and mapped; 0 with its message otherwise (also for a
// line length too short for the resolution or memory short of the rows).
int fb_open(fb_handle* h);
// Closes the descriptor (the mapping stays).
void fb_close(fb_handle* h);
void fb_memset(void* addr, int c, size_t n);
void clr_screen(fb_handle* h, int colour);

// FBIOPUTCMAP of 16 or 256 grey entries from index 0; 1 done, 0 with
// "PUT cmap error".
int init_4bpp_grayscale_palette(int fd);
int init_8bpp_grayscale_palette(int fd);

// Models 110 and 111 at hardware revision 121 (both from eeprom_shadow) draw
// every point mirrored.
bool IsHwFlip();

void draw_dot(fb_handle* h, fb_point p, int colour);
void drawPoint(fb_handle* h, int x, int y, int colour);
void draw_cross(fb_handle* h, int x, int y, int half, int colour);
void drawHorizontalLine(fb_handle* h, int x1, int x2, int y, int colour);
void drawVerticalLine(fb_handle* h, int x, int y1, int y2, int colour);
void drawBresenhamLine(fb_handle* h, int x1, int y1, int x2, int y2, int colour);
void drawLine(fb_handle* h, int x1, int y1, int x2, int y2, int colour);
void moveTo(int x, int y);
void lineTo(fb_handle* h, int x, int y, int colour);
void fillinLine(fb_handle* h, int x, int y, int width, int colour);
void fillRect(fb_handle* h, int x, int y, int width, int height, int colour);
void drawRect(fb_handle* h, int x, int y, int width, int height, int border, int fill);

// Vertical RGB565 gradient over the whole 16 bpp screen; 1 drawn, 0 when busy
// is not 0, nothing is mapped or the depth is not 16.
int FillRect(fb_handle* h, int busy, uint16_t top, uint16_t bottom);
uint16_t CalScaleColor(uint16_t first, uint16_t second, int i, int n);
unsigned char* getFbPtr(fb_handle* h, int x, int y);
void loadRgbs(uint16_t colour, int rgb[3]);
uint16_t storeRgbs(const int rgb[3]);

// Glyph c at (x, y); colour 1 is transparent.
void draw_defaut_asc(fb_handle* h, int x, int y, unsigned char c, int foreground, int background);
// Character i at (x + 8 (i + 1), y).
void draw_str(fb_handle* h, int x, int y, const char* text, int foreground, int background);

}  // namespace servo
