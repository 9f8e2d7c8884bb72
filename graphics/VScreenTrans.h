// Point transforms for panels mounted turned by 90 degrees or flipped by 180,
// and the fixed-point point rotation of meter pointers.
#pragma once
#include <array>
#include <cstdint>

#include "graphics/VGeometry.h"

// Indexed by the board model code: 1 for the models whose turned screen runs
// the other way round.
extern const std::array<int32_t, 256> VertModes;

// W and H are the frame buffer's size (system_info); results are 16-bit.
VPoint tranHorigToVertCoord(VPoint p);
// Undoes tranHorigToVertCoord.
VPoint tranVertToHorigCoord(VPoint p);
VPoint tran2FlipDisp(VPoint p);
VPoint tran2VertByRect(VPoint p, VSize size);
// 1 when a flipping model's EEPROM copy in SRAM says so; other models read nothing.
int IsHwFlip();

// Rotates p about the origin by angle degrees (angles from -3600 up).
VPoint Rotate(VPoint p, int angle);
// Each point becomes centre + Rotate(point - centre, angle).
void RotatePots(VPoint* points, int n, VPoint centre, int angle);
