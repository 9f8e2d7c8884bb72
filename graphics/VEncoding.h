// Character encodings the runtime meets besides its own codes: GB2312 byte
// text and its UTF-16 form through "Gb2Uni.dat" (in the working directory),
// the project's code maps, and the comma/tab exchange of CSV text.
#pragma once
#include <cstdint>

// Unicode of the GB2312 pair in gb (first byte low) from "Gb2Uni.dat"; gb
// itself when the file cannot be read or a byte is below 160 (no pair).
uint16_t CvtGbcode2Unicode(uint16_t gb);

// n bytes of GB2312 text into UTF-16 units (dst holds n); returns the units
// written. A byte 0 or space gives 32; a byte below 160 is copied; a byte of
// 160 or more followed by another is a pair (the pair itself, first byte low,
// without the table); one followed by a smaller byte, or the last byte, is
// copied alone.
int CvtAscs2Unicodes(const uint8_t* src, uint16_t* dst, int n);

// Low byte of each unit, a tab becoming a comma; returns n (0 for n below 1).
int CvtCsvUnic2Asc(const uint16_t* src, uint8_t* dst, int n);
// Each byte widened, a comma becoming a tab; returns n (0 for n below 1).
int CvtCsvAsc2Unic(const uint8_t* src, uint16_t* dst, int n);

// Looks code up in code map `map` (0 or 1): writes its target code (2 bytes,
// low first) to dst and returns 1; else writes code itself and returns 0.
int CvtHzkCode(unsigned code, void* dst, int map);
