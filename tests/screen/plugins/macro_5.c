/* Calls every drawing service once and LoadSysParam, then stores in its
 * first output words what each call answered (LoadSysParam's depth last). */
#include "macro/macro_abi.h"

/* Style fills the low 16 bits and width the high 16, so PEN(1, 2) gives 0x00020001. Style is not
   masked: a value above 0xFFFF would spill into the width. */
#define PEN(style, width) ((uint32_t)(style) | (uint32_t)(width) << 16)

int macro_main(uintptr_t in_bits, uintptr_t in_bytes, uintptr_t in_words, uintptr_t in_dwords, uintptr_t out_bits,
               uintptr_t out_bytes, uintptr_t out_words, uintptr_t out_dwords, uintptr_t tag, uintptr_t version,
               uintptr_t local_read, uintptr_t local_write, uintptr_t draw_line, uintptr_t draw_rect,
               uintptr_t draw_rnd_rect, uintptr_t draw_polyg, uintptr_t draw_ellipse, uintptr_t draw_arc,
               uintptr_t draw_pie, uintptr_t load_sys_param) {
  (void)in_bits, (void)in_bytes, (void)in_words, (void)in_dwords, (void)out_bits, (void)out_bytes, (void)out_dwords;
  (void)version, (void)local_read, (void)local_write;
  uint16_t* out = (uint16_t*)out_words;
  /* Checked before any service address is cast and called, so a mismatch returns 1 with the output
     words untouched. */
  if (tag != MACRO_ABI_TAG) return 1;
  const uint32_t red = 0xF800, green = 0x07E0, blue = 0x001F, yellow = 0xFFE0, white = 0xFFFF;
  /* Ten x, y pairs; the 10 passed to draw_polyg counts points, not array elements, so change both
     together. */
  const int16_t star[] = {100, 10, 112, 40, 140, 40, 118, 58, 126, 90, 100, 70, 74, 90, 82, 58, 60, 40, 88, 40};
  /* Stays 0 in out[8] if LoadSysParam stores nothing. */
  int32_t depth = 0;
  out[0] = (uint16_t)((macro_draw_rect_fn)draw_rect)(4, 4, 192, 142, PEN(1, 1), white, 1, 0x0000, 0);
  out[1] = (uint16_t)((macro_draw_line_fn)draw_line)(10, 130, 190, 100, PEN(1, 2), yellow);
  out[2] = (uint16_t)((macro_draw_rnd_rect_fn)draw_rnd_rect)(10, 10, 30, 60, 20, PEN(1, 1), green, 1, blue, 0);
  out[3] = (uint16_t)((macro_draw_polyg_fn)draw_polyg)(star, 10, PEN(1, 1), yellow, 1, red, 0);
  out[4] = (uint16_t)((macro_draw_ellipse_fn)draw_ellipse)(150, 10, 40, 30, PEN(1, 1), white, 1, green, 0);
  out[5] = (uint16_t)((macro_draw_arc_fn)draw_arc)(150, 50, 40, 40, 0, 180, PEN(1, 2), red);
  out[6] = (uint16_t)((macro_draw_pie_fn)draw_pie)(150, 95, 40, 40, 45, 135, PEN(1, 1), white, 1, blue, 0);
  out[7] = (uint16_t)((macro_load_sys_param_fn)load_sys_param)(&depth);
  /* Read only after the call above has had its chance to fill depth; the cast keeps the low 16
     bits. This is the ninth word, so out_words needs room for nine. */
  out[8] = (uint16_t)depth;
  return 0;
}
