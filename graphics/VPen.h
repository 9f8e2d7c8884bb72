// The pen and brush of the drawing object, the brush patterns and the dash
// masks of the pen styles.
#pragma once
#include <cstdint>

#include "graphics/VGeometry.h"

// Pen styles (the low 4 bits of the style byte are read).
enum PenStyle : uint8_t {
  kPenNull = 0,
  kPenSolid = 1,
  kPenDash = 2,
  kPenDot = 3,
  kPenDashDot = 4,
  kPenDashDotDot = 5,
};

// Widths 2..kPenMaxWidth draw with a round stamp.
inline constexpr int kPenMaxWidth = 8;

// One 32-bit word (byte 0 style, byte 1 read only by curved outlines, bytes
// 2..3 width) followed by the colour.
struct VPen {
  uint8_t style = kPenSolid;
  uint8_t style2 = 0;
  uint16_t width = 1;
  VColor color = 1;

  // The style the line routines use: the low 4 bits, with the undefined
  // styles 6..15 drawn solid.
  constexpr int lineStyle() const {
    const int s = style & 0x0F;
    return s > kPenDashDotDot ? kPenSolid : s;
  }
  // The width the line routines use: above kPenMaxWidth there is no stamp,
  // so such pens draw as kPenMaxWidth.
  constexpr int lineWidth() const { return width > kPenMaxWidth ? kPenMaxWidth : width; }
  // Style byte and the byte after it both 0 (no pen for curved outlines).
  constexpr bool isNone() const { return style == 0 && style2 == 0; }
};
static_assert(sizeof(VPen) == 8);

// Brush styles: 0 hollow, 1 solid colour 1, 2..27 an 8 x 8 pattern (a set
// bit paints colour 2, a clear one colour 1), 256..277 gradients from colour 1
// to colour 2. Other styles paint nothing.
using BrushStyle = uint32_t;
inline constexpr BrushStyle kBrushHollow = 0;
inline constexpr BrushStyle kBrushSolid = 1;
inline constexpr BrushStyle kBrushPatternFirst = 2;
inline constexpr BrushStyle kBrushPatternLast = 27;
inline constexpr BrushStyle kBrushGradientFirst = 256;
inline constexpr BrushStyle kBrushGradientLast = 277;

struct VBrush {
  BrushStyle style = kBrushSolid;
  VColor color1 = 1;
  VColor color2 = 0xFFFF;

  constexpr VBrush() = default;
  constexpr VBrush(BrushStyle s, VColor c1, VColor c2) : style(s), color1(c1), color2(c2) {}
  void init(BrushStyle s, VColor c1, VColor c2) {
    style = s;
    color1 = c1;
    color2 = c2;
  }
  constexpr bool operator==(const VBrush& o) const {
    return style == o.style && color1.value == o.color1.value && color2.value == o.color2.value;
  }
};
static_assert(sizeof(VBrush) == 12);

// Brush patterns by style & 31: eight row words (the 8-pixel row repeated
// four times, bit 0 leftmost) for styles 2..27, null for the others.
extern const uint32_t* const pat_tbl[32];

// 24-step dash masks of pen styles 0..5 (bit k: step k is drawn).
inline constexpr uint32_t kPenStyleMasks[6] = {0x000000, 0xFFFFFF, 0x777777, 0x555555, 0x5D75D7, 0x575757};
inline constexpr int kDashSteps = 24;
