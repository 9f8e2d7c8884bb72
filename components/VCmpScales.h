// Bare tick scales placed beside other components: the straight scale (type
// 0x10A), a ladder of equally spaced lines across its rectangle, and the
// curved scale (0x10B), equally spaced ticks along an arc of the ellipse
// inscribed in its rectangle. Both draw with the shape's pen in their local
// coordinates, (0, 0)-(width - 1, height - 1).
//
// Class parts behind the pen (little-endian):
//   straight scale  u16 N divisions, u16 direction (bit 0 clear: horizontal
//                   lines from top to bottom; set: vertical lines from left
//                   to right)
//   curved scale    u16 N divisions, u16 tick length in pixels, i16 start
//                   angle, i16 end angle
#pragma once
#include <cstdint>

#include "components/VCmpGraphic.h"
#include "graphics/VGeometry.h"

class VCmpLinearScale : public VCmpGraphic {
 public:
  static constexpr int32_t kType = 0x10A;
  static constexpr uint16_t kVertical = 0x1;
  explicit VCmpLinearScale(int offset);
  // N + 1 lines spanning the rectangle at i * extent / N and at the far
  // edge; N = 0 draws nothing.
  void display() override;

  uint16_t divisions = 0;
  uint16_t direction = 0;
};

class VCmpCurveScale : public VCmpGraphic {
 public:
  static constexpr int32_t kType = 0x10B;
  explicit VCmpCurveScale(int offset);
  // Ticks of the tick length pointing inward from the ellipse, width 1, no
  // arc line: N + 1 over a span below 360 (both ends), N over a full circle.
  void display() override;
  // The arc's span (arcSpan) and the number of ticks drawn over it.
  int span() const;
  int ticks() const;
  // The arc handed to the drawing: the record's angles, or for a pair whose
  // difference lies below -3600 (a damaged record, beyond the drawing's own
  // rule) the same start direction and span as angles within 0..1439.
  VArc drawnArc() const;

  uint16_t divisions = 0;
  uint16_t tickLength = 0;
  int16_t start = 0;
  int16_t end = 0;
};
