// The frame buffer: open, the driver's variable and fixed screen records, map.
// Target: the Linux device. Host: "<root>/dev/fb0" is a regular file of page
// offset + frame bytes, with its mode in "<root>/dev/fb0.mode", one line
// "width height bits line_length smem_start" (bits 4, 8, 16, 24 or 32); it is
// mapped like the device. Its colour map is "<root>/dev/fb0.cmap", 256 lines
// "index red green blue" (decimal), written by fbPutCmap.
#pragma once
#include <linux/fb.h>

#include <cstddef>
#include <string>

namespace board {

// The device's system path.
inline constexpr const char* kFbDevice = "/dev/fb0";

// The physical start the host stand-in reports unless its mode says another:
// its low 12 bits are not 0, so the page-offset path runs as on a board.
inline constexpr unsigned long kFbStandInSmemStart = 0xA0000A00ul;

// Descriptor (>= 0) of the device opened for reading and writing; -1 when it
// cannot be opened (host: also when its mode record is missing or bad).
int fbOpen(const char* path);
void fbClose(int fd);
// 0 with the record filled; -1 on failure.
int fbGetVarInfo(int fd, fb_var_screeninfo* var);
int fbGetFixInfo(int fd, fb_fix_screeninfo* fix);
// len bytes from offset 0, shared, readable and writable; MAP_FAILED on
// failure (host: also when the file is shorter than len).
void* fbMap(int fd, size_t len);
void fbUnmap(void* addr, size_t len);
// FBIOPUTCMAP: entries start .. start + len - 1; 0 done, -1 on failure (host:
// also entries past 255 or a missing colour array; the map is not changed).
int fbPutCmap(int fd, const fb_cmap* cmap);

// Host: creates a blank (zero) stand-in of width x height at bits (4, 8 or 16)
// under the current panel root, with the shortest line length (whole bytes)
// and kFbStandInSmemStart, and drops an old colour map; 0 done, -1 with err
// set. Target: -1, nothing made.
int createFbStandIn(int width, int height, int bits, std::string* err = nullptr);

}  // namespace board
