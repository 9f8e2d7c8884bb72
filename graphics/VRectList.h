// Operations on a caller's array of at most max rectangles holding n entries,
// which keep dirty-rectangle lists free of overlaps. A full list drops the
// pieces that do not fit: callers treat a full list as "everything".
#pragma once

#include "graphics/VGeometry.h"

// Adds r without overlapping the entries; returns the new count (max when full).
int AddUnLapRects(VRect* list, int n, int max, const VRect& r);
// Merges pairs that form a rectangle exactly, then removes emptied entries
// (entry 0 stays); returns the new count.
int UnitRects(VRect* list, int n);
// Cuts r out of the entries; emptied entries stay until compacted. A full
// list is left unchanged. Returns the new count.
int CoverRects(VRect* list, int n, int max, const VRect& r);
// -1 when a contains b; otherwise the number (0..4) of non-empty bands of b
// around a & b, copied to out.
int SlipRects(const VRect& a, const VRect& b, VRect out[4]);
