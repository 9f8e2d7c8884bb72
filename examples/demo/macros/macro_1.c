/* The demo's macro: from PLC word 1 (0..100, ramped by the demo's PLC
 * program) it computes two output words, LW200 = 3 x the word and LW201 =
 * the word / 34 (0, 1 or 2, shown by a lamp), and draws a bar of the word's
 * length with a dot at its end. */
#include "macro/macro_abi.h"

#define PEN(style, width) ((uint32_t)(style) | (uint32_t)(width) << 16)

int macro_main(uintptr_t in_bits, uintptr_t in_bytes, uintptr_t in_words, uintptr_t in_dwords, uintptr_t out_bits,
               uintptr_t out_bytes, uintptr_t out_words, uintptr_t out_dwords, uintptr_t tag, uintptr_t version,
               uintptr_t local_read, uintptr_t local_write, uintptr_t draw_line, uintptr_t draw_rect,
               uintptr_t draw_rnd_rect, uintptr_t draw_polyg, uintptr_t draw_ellipse, uintptr_t draw_arc,
               uintptr_t draw_pie, uintptr_t load_sys_param) {
  (void)in_bits, (void)in_bytes, (void)in_dwords, (void)out_bits, (void)out_bytes, (void)out_dwords;
  (void)version, (void)local_read, (void)local_write, (void)draw_line, (void)draw_rnd_rect, (void)draw_polyg;
  (void)draw_arc, (void)draw_pie, (void)load_sys_param;
  if (tag != MACRO_ABI_TAG) return 1;
  const uint16_t* in = (const uint16_t*)in_words;
  uint16_t* out = (uint16_t*)out_words;
  const int v = in[0] > 100 ? 100 : in[0];
  out[0] = (uint16_t)(v * 3);
  out[1] = (uint16_t)(v / 34);
  const macro_draw_rect_fn rect = (macro_draw_rect_fn)draw_rect;
  const macro_draw_ellipse_fn ellipse = (macro_draw_ellipse_fn)draw_ellipse;
  rect(20, 340, 760, 40, PEN(1, 1), 0x8410, 1, 0x2104, 0);
  rect(20, 340, 7 * v + 1, 40, PEN(1, 1), 0x8410, 1, 0x07E0, 0);
  ellipse(20 + 7 * v - 10, 350, 21, 21, PEN(1, 1), 0xFFFF, 1, 0xFFE0, 0);
  return 0;
}
