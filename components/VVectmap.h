// A vector symbol of a component face. The symbol records and their shapes
// are not read: a symbol keeps its record id and draws nothing.
#pragma once
#include <cstdint>

#include "graphics/VGeometry.h"

class VVectmap {
 public:
  VVectmap() = default;

  // Keeps the record id and the rectangle the symbol is scaled to.
  void init(uint32_t id, const VRect& rect) {
    id_ = id;
    rect_ = rect;
  }
  // Draws nothing.
  void show() const {}
  uint32_t id() const { return id_; }
  const VRect& rect() const { return rect_; }

 private:
  uint32_t id_ = 0;
  VRect rect_;
};
