/* The interface between the panel runtime and a macro plug-in
 * ("./macro_<n>.so"). Plain C, included by the runtime and by every plug-in.
 *
 * The runtime calls macro_main with 20 word-sized arguments by value: the
 * eight buffer pointers (inputs bits, bytes, words, double words, then the
 * outputs in the same order) and the twelve words of the service table in
 * table order. Its result is ignored.
 *
 * Every service takes 32-bit words only, never a struct by value, so that
 * plug-ins of any compiler agree: a pen is two words (style | style2 << 8 |
 * width << 16, colour), a brush three (style, colour 1, colour 2). The drawing
 * services return 1 when the request was queued, 0 when it was dropped. */
#ifndef PANEL_MACRO_ABI_H
#define PANEL_MACRO_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MACRO_ABI_TAG 0x00434F4Cu /* "LOC" and a zero byte */
#define MACRO_ABI_VERSION 3u
#define MACRO_ABI_ARGS 20
#define MACRO_ABI_BUFFERS 8
#define MACRO_ABI_SERVICE_WORDS 12

/* Register access of the panel's own areas: (area code, width, address,
 * count, buffer, flags; flags bit 0 BCD). */
typedef int (*macro_local_read_fn)(int area, int width, uint32_t addr, int count, void* buf, int flags);
typedef int (*macro_local_write_fn)(int area, int width, uint32_t addr, int count, const void* data, int flags);

typedef int32_t (*macro_draw_line_fn)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pen,
                                      uint32_t pen_colour);
typedef int32_t (*macro_draw_rect_fn)(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t pen,
                                      uint32_t pen_colour, uint32_t brush_style, uint32_t brush_colour1,
                                      uint32_t brush_colour2);
typedef int32_t (*macro_draw_rnd_rect_fn)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t radius,
                                          uint32_t pen, uint32_t pen_colour, uint32_t brush_style,
                                          uint32_t brush_colour1, uint32_t brush_colour2);
/* points: count entries of a 16-bit x followed by a 16-bit y. */
typedef int32_t (*macro_draw_polyg_fn)(const void* points, int32_t count, uint32_t pen, uint32_t pen_colour,
                                       uint32_t brush_style, uint32_t brush_colour1, uint32_t brush_colour2);
typedef int32_t (*macro_draw_ellipse_fn)(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t pen,
                                         uint32_t pen_colour, uint32_t brush_style, uint32_t brush_colour1,
                                         uint32_t brush_colour2);
typedef int32_t (*macro_draw_arc_fn)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t start_angle,
                                     int32_t end_angle, uint32_t pen, uint32_t pen_colour);
typedef int32_t (*macro_draw_pie_fn)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t start_angle,
                                     int32_t end_angle, uint32_t pen, uint32_t pen_colour, uint32_t brush_style,
                                     uint32_t brush_colour1, uint32_t brush_colour2);
/* Stores the screen's bits per pixel; returns 1. */
typedef int32_t (*macro_load_sys_param_fn)(int32_t* bits_per_pixel);

/* The service table, word by word as macro_main receives it. */
struct macro_oper_inf {
  uintptr_t tag;            /* MACRO_ABI_TAG */
  uintptr_t version;        /* MACRO_ABI_VERSION */
  uintptr_t local_read;     /* macro_local_read_fn */
  uintptr_t local_write;    /* macro_local_write_fn */
  uintptr_t draw_line;      /* macro_draw_line_fn */
  uintptr_t draw_rect;      /* macro_draw_rect_fn */
  uintptr_t draw_rnd_rect;  /* macro_draw_rnd_rect_fn */
  uintptr_t draw_polyg;     /* macro_draw_polyg_fn */
  uintptr_t draw_ellipse;   /* macro_draw_ellipse_fn */
  uintptr_t draw_arc;       /* macro_draw_arc_fn */
  uintptr_t draw_pie;       /* macro_draw_pie_fn */
  uintptr_t load_sys_param; /* macro_load_sys_param_fn */
};

typedef int (*macro_main_fn)(uintptr_t in_bits, uintptr_t in_bytes, uintptr_t in_words, uintptr_t in_dwords,
                             uintptr_t out_bits, uintptr_t out_bytes, uintptr_t out_words, uintptr_t out_dwords,
                             uintptr_t tag, uintptr_t version, uintptr_t local_read, uintptr_t local_write,
                             uintptr_t draw_line, uintptr_t draw_rect, uintptr_t draw_rnd_rect, uintptr_t draw_polyg,
                             uintptr_t draw_ellipse, uintptr_t draw_arc, uintptr_t draw_pie, uintptr_t load_sys_param);

#ifdef __cplusplus
}
#endif

#endif
