// A vector symbol: shapes read from the project file at a design size and
// drawn scaled to a component's rectangle (faces of lamps and buttons).
//
// Symbol record at S (little-endian): u16 design width, u16 design height,
// u32 entry count n, then n entries {u16 shape type, i16 offset of the
// shape's record relative to S}. A type outside 0x101..0x106 leaves a null
// entry, skipped everywhere.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/VGeometry.h"

class VCmpGraphic;

class VVectmap {
 public:
  static constexpr size_t kHeadSize = 8;
  static constexpr size_t kEntrySize = 4;

  // Empty: no shapes, size 0 x 0.
  VVectmap() = default;
  ~VVectmap() { freeGraphics(); }
  VVectmap(const VVectmap&) = delete;
  VVectmap& operator=(const VVectmap&) = delete;

  // Frees the shapes it holds, reads the symbol at S of the project file and
  // scales its shapes from the design size to rect's size (their rectangles
  // then relative to rect's top-left corner). A count below 1 gives an empty
  // symbol of the design size; a count whose entries pass the end of the
  // file, a record outside the file or a refused list gives an empty symbol
  // (with one console line). An entry whose record lies outside the file
  // stays null.
  void init(uint32_t S, const VRect& rect);
  // Scales every shape from the current size to rect's size.
  void modify(const VRect& rect);
  // Draws every shape into drawObj's target, moved by (dx, dy) for the
  // drawing only. Returns the entry count.
  int show(int dx, int dy) const;
  int show() const { return show(0, 0); }
  int show(VPoint p) const { return show(p.x, p.y); }
  // Deletes every shape and frees the list; the size stays.
  void freeGraphics();

  int count() const { return count_; }
  // Entry i, null for an unknown type or outside 0..count - 1.
  VCmpGraphic* shape(int i) const { return i >= 0 && i < count_ ? shapes_[i] : nullptr; }
  // At least one entry holds a shape.
  bool hasShapes() const;
  const VSize& size() const { return size_; }

 private:
  int32_t count_ = 0;
  VCmpGraphic** shapes_ = nullptr;
  VSize size_;
};
