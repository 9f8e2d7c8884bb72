// The thin layer over giflib and libjpeg that writes screenshots, web-mirror
// frames and network print images. Neither writer ever ends the process: a
// failure is a 0 result with the file closed.
#pragma once

// An 8-bit indexed picture as GIF: one colour map of count entries (colours
// holds 4 bytes an entry: red, green, blue, unused), one image of width x
// height at (0, 0), rows from the top. resolution is the number of levels of
// a primary colour (256: eight bits). count is rounded up to a power of two
// (at most 256) with black entries. 1 on success, else 0.
int Bmp2Gif(const char* path, unsigned char* pixels, void* colours, int count, int resolution, int width, int height);

// width x height RGB triples, rows from the top, as a baseline JPEG of the
// given quality. A file that cannot be created prints "can't open <path>" to
// standard error; a library error prints the library's message. 1 on
// success, else 0.
int write_JPEG_file(const char* path, int quality, void* rgb, int width, unsigned int height);
