/* Copies the first 16 elements of each input area to the output area of the
 * same kind plus one (bits toggle), and writes its 20 arguments, the service
 * table's LoadSysParam answer and the buffers' bytes to "macro_1.dump". */
#include <stdio.h>

#include "macro/macro_abi.h"

/* Counts elements, not bytes, so the word areas must hold at least 32 bytes and the dword areas
   64. */
#define N 16

/* Bytes are printed in memory order, so a word or dword shows up in the machine's own byte order. */
static void hex(FILE* f, const char* name, const void* p, int n) {
  const unsigned char* b = (const unsigned char*)p;
  fprintf(f, "%s", name);
  for (int i = 0; i < n; ++i) fprintf(f, " %02x", b[i]);
  fputc('\n', f);
}

int macro_main(uintptr_t in_bits, uintptr_t in_bytes, uintptr_t in_words, uintptr_t in_dwords, uintptr_t out_bits,
               uintptr_t out_bytes, uintptr_t out_words, uintptr_t out_dwords, uintptr_t tag, uintptr_t version,
               uintptr_t local_read, uintptr_t local_write, uintptr_t draw_line, uintptr_t draw_rect,
               uintptr_t draw_rnd_rect, uintptr_t draw_polyg, uintptr_t draw_ellipse, uintptr_t draw_arc,
               uintptr_t draw_pie, uintptr_t load_sys_param) {
  const uintptr_t args[MACRO_ABI_ARGS] = {in_bits,    in_bytes,     in_words,   in_dwords, out_bits,
                                          out_bytes,  out_words,    out_dwords, tag,       version,
                                          local_read, local_write,  draw_line,  draw_rect, draw_rnd_rect,
                                          draw_polyg, draw_ellipse, draw_arc,   draw_pie,  load_sys_param};
  /* Without the dump file the macro still makes its service call and fills the outputs. The output
     areas are dumped before the loop at the end writes them, so out0 to out3 show what the caller
     passed in. */
  FILE* f = fopen("macro_1.dump", "w");
  if (f != NULL) {
    for (int i = 0; i < MACRO_ABI_ARGS; ++i) fprintf(f, "arg%d %llx\n", i, (unsigned long long)args[i]);
    hex(f, "in0", (const void*)in_bits, N);
    hex(f, "in1", (const void*)in_bytes, N);
    hex(f, "in2", (const void*)in_words, 2 * N);
    hex(f, "in3", (const void*)in_dwords, 4 * N);
    hex(f, "out0", (const void*)out_bits, N);
    hex(f, "out1", (const void*)out_bytes, N);
    hex(f, "out2", (const void*)out_words, 2 * N);
    hex(f, "out3", (const void*)out_dwords, 4 * N);
  }
  int32_t depth = -1;
  /* The address is called as a function after the tag has matched. Otherwise r is -2 and depth
     keeps its -1, which gives the line "sys -2 -1". */
  const int32_t r = tag == MACRO_ABI_TAG ? ((macro_load_sys_param_fn)load_sys_param)(&depth) : -2;
  if (f != NULL) {
    fprintf(f, "sys %d %d\n", (int)r, (int)depth);
    fclose(f);
  }
  uint8_t* ib = (uint8_t*)in_bits;
  uint8_t* iy = (uint8_t*)in_bytes;
  uint16_t* iw = (uint16_t*)in_words;
  uint32_t* id = (uint32_t*)in_dwords;
  uint8_t* ob = (uint8_t*)out_bits;
  uint8_t* oy = (uint8_t*)out_bytes;
  uint16_t* ow = (uint16_t*)out_words;
  uint32_t* od = (uint32_t*)out_dwords;
  for (int i = 0; i < N; ++i) {
    /* A bit takes one byte here, and the mask keeps its lowest bit: 0 becomes 1, and 1 + 1 = 2
       becomes 0. The other kinds wrap at their width, so a byte of 255 becomes 0. */
    ob[i] = (uint8_t)((ib[i] + 1) & 1);
    oy[i] = (uint8_t)(iy[i] + 1);
    ow[i] = (uint16_t)(iw[i] + 1);
    od[i] = id[i] + 1;
  }
  return 0;
}
