/* The simulated PLC's files, shared by the plug-in, the tests and tools.
 *
 * Beside a loaded drv_p<n>.so / sim_drv_p<n>.so the plug-in keeps
 *   plcsim_p<n>.mem  the PLC memory (layout below), mapped shared, so a test
 *                    presets values and reads writes back while the plug-in runs;
 *   plcsim_p<n>.log  one line per call;
 *   plcsim_p<n>.ctl  results, delay, lost link (read again when it changes).
 *
 * Memory: a 64-byte header, then one byte space of PLCSIM_SPACE_BYTES per
 * (plc_id, reg_id), station-major. Within a space, element e of width w (1, 2
 * or 4 bytes) begins at byte e * w + byte_offset; bit element e is bit
 * (e + 8 * byte_offset) % 8 of byte (e + 8 * byte_offset) / 8. Elements are
 * kept little-endian and delivered as they are stored. */
#ifndef PANEL_TESTKIT_PLCSIM_MEM_H
#define PANEL_TESTKIT_PLCSIM_MEM_H

#include <stdint.h>
#include <string.h>

#define PLCSIM_MEM_MAGIC "PLCSIMEM"
#define PLCSIM_MEM_VERSION 1u
#define PLCSIM_STATIONS 4u
#define PLCSIM_AREAS 256u
#define PLCSIM_SPACE_BYTES 4096u
#define PLCSIM_HEADER_BYTES 64u
#define PLCSIM_MEM_BYTES (PLCSIM_HEADER_BYTES + PLCSIM_STATIONS * PLCSIM_AREAS * PLCSIM_SPACE_BYTES)

/* File names by port index. */
#define PLCSIM_MEM_NAME "plcsim_p%d.mem"
#define PLCSIM_LOG_NAME "plcsim_p%d.log"
#define PLCSIM_CTL_NAME "plcsim_p%d.ctl"
/* The number of tn_fup_mainprocess calls so far (servo loads the plug-in for
 * each call, so the count lives in a file). */
#define PLCSIM_FUP_NAME "plcsim_p%d.fup"

/* What tn_plc_slave_main writes unless the control file says otherwise
 * ("marker <lw word> <value>"). */
#define PLCSIM_MARKER_LW 100u
#define PLCSIM_MARKER_VALUE 0x51A5u
/* What every call returns while the control file has "link_lost 1". */
#define PLCSIM_LOST_RESULT 3

/* Header: [0..7] magic, [8..11] version, [12..15] stations, [16..19] areas,
 * [20..23] space bytes (u32 little-endian), the rest zero. */
static inline void plcsim_put_u32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

static inline uint32_t plcsim_get_u32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline void plcsim_mem_header(unsigned char hdr[PLCSIM_HEADER_BYTES]) {
  memset(hdr, 0, PLCSIM_HEADER_BYTES);
  memcpy(hdr, PLCSIM_MEM_MAGIC, 8);
  plcsim_put_u32(hdr + 8, PLCSIM_MEM_VERSION);
  plcsim_put_u32(hdr + 12, PLCSIM_STATIONS);
  plcsim_put_u32(hdr + 16, PLCSIM_AREAS);
  plcsim_put_u32(hdr + 20, PLCSIM_SPACE_BYTES);
}

static inline int plcsim_mem_header_ok(const unsigned char* hdr) {
  unsigned char want[PLCSIM_HEADER_BYTES];
  plcsim_mem_header(want);
  return memcmp(hdr, want, 24) == 0;
}

/* File offset of the space of (plc_id, reg_id), or -1 when there is none. */
static inline long plcsim_space_offset(unsigned plc_id, unsigned reg_id) {
  if (plc_id >= PLCSIM_STATIONS || reg_id >= PLCSIM_AREAS) return -1;
  return (long)(PLCSIM_HEADER_BYTES + (plc_id * PLCSIM_AREAS + reg_id) * PLCSIM_SPACE_BYTES);
}

#endif
