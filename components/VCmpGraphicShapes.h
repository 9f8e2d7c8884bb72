// The six basic shapes (types 0x101..0x106), placed on windows and used as
// the elements of vector symbols. Each reads its class part behind the pen
// and draws itself with drawObj into the current target at its rectangle.
// Points are relative to the shape's top-left corner.
//
// Class parts (little-endian):
//   polyline  u8 arrow kind at the last point, u8 at the first, u16 N, N points
//   arc       i16 start angle, i16 end angle
//   rectangle 12-byte brush, i32 corner radius
//   polygon   12-byte brush, u32 N, N points
//   pie       12-byte brush, i16 start angle, i16 end angle
//   ellipse   12-byte brush
// A point is {i16 x, i16 y}; a brush {u32 style, u32 colour, u32 colour 2}.
#pragma once
#include <cstddef>
#include <cstdint>

#include "components/VCmpGraphic.h"
#include "graphics/VPen.h"

// A point list the shape owns (runtime heap). A count whose points do not
// lie in the file gives an empty list.
class VShapePoints {
 public:
  VShapePoints() = default;
  ~VShapePoints() { clear(); }
  VShapePoints(const VShapePoints&) = delete;
  VShapePoints& operator=(const VShapePoints&) = delete;

  // n points from c; false (and empty) when they do not fit in the file (the
  // cursor then fails) or the heap refuses.
  bool read(VHmiFile::Cursor& c, uint64_t n);
  void clear();
  int count() const { return count_; }
  VPoint* data() { return points_; }
  const VPoint* data() const { return points_; }

 private:
  VPoint* points_ = nullptr;
  int count_ = 0;
};

class VCmpPolyLine : public VCmpGraphic {
 public:
  static constexpr int32_t kType = 0x101;
  explicit VCmpPolyLine(int offset);
  // The points moved to the rectangle, the line, then solid arrow heads
  // (from two points on).
  void display() override;
  void modifyRect(const VRect& r, int w, int h) override;

  int lastArrow() const { return arrows & 0xFF; }
  int firstArrow() const { return arrows >> 8; }

  uint16_t arrows = 0;  // low byte the last point's kind, high byte the first's
  VShapePoints points;
};

class VCmpArc : public VCmpGraphic {
 public:
  static constexpr int32_t kType = 0x102;
  explicit VCmpArc(int offset);
  // Hollow; equal angles or an end 360 past the start: the whole ellipse.
  void display() override;
  // The scaled rectangle, not clipped to the container.
  void modifyRect(const VRect& r, int w, int h) override;
  bool wholeEllipse() const { return end == start || end - start == 360; }

  int16_t start = 0;
  int16_t end = 0;
};

class VCmpRect : public VCmpGraphic {
 public:
  static constexpr int32_t kType = 0x103;
  // The radius held to min(width, height) / 3.
  explicit VCmpRect(int offset);
  // The radius held to min(width, height) / 3 - 1 (and kept so); rounded
  // corners from a radius of the drawing pen's width on, else square.
  void display() override;
  // Position and size scaled as a whole, the size at least 1 x 1.
  VRect modifyGeneRect(const VRect& r, int w, int h) const override;

  VBrush brush;
  int32_t radius = 0;
};

class VCmpPolyg : public VCmpGraphic {
 public:
  static constexpr int32_t kType = 0x104;
  explicit VCmpPolyg(int offset);
  // The fill, the lowest row's runs filled apart (the scan fill leaves that
  // row out), then the closed outline.
  void display() override;
  void modifyRect(const VRect& r, int w, int h) override;

  VBrush brush;
  VShapePoints points;
};

class VCmpPie : public VCmpGraphic {
 public:
  static constexpr int32_t kType = 0x105;
  explicit VCmpPie(int offset);
  void display() override;
  // The scaled rectangle, not clipped to the container.
  void modifyRect(const VRect& r, int w, int h) override;

  VBrush brush;
  int16_t start = 0;
  int16_t end = 0;
};

class VCmpElips : public VCmpGraphic {
 public:
  static constexpr int32_t kType = 0x106;
  explicit VCmpElips(int offset);
  void display() override;

  VBrush brush;
};

// The shape of type 0x101..0x106 from the record at offset; null for another
// type or when the heap refuses.
VCmpGraphic* newBasicShape(int32_t type, int offset);
