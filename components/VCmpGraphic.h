// The base of the static shapes: a pen, a paint that draws the shape into an
// own image only for the length of the paint, printing as a vector part, and
// the rescaling of the shape's geometry from one container size to another
// (vector symbols keep shapes in their own coordinates and rescale them).
//
// Record part behind the 8-byte head: the pen, u8 style, u8 second style
// byte, u16 width, u32 colour. The class part of each shape follows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "components/VCmpBase.h"
#include "graphics/VGeometry.h"
#include "graphics/VPen.h"

class VCmpGraphic : public VCmpBase {
 public:
  static constexpr size_t kPenSize = 8;

  // Built in code: pen style 1, width 1, colour 1.
  VCmpGraphic() = default;
  // The head, then the pen; the record cursor ends behind the pen. A pen
  // that does not fit keeps the defaults and leaves the shape incomplete.
  explicit VCmpGraphic(int offset);
  ~VCmpGraphic() override = default;
  VCmpGraphic(const VCmpGraphic&) = delete;
  VCmpGraphic& operator=(const VCmpGraphic&) = delete;

  // Shown and not hidden, and the visible part touching a dirty rectangle
  // of target: the shape drawn into an own image, copied over the dirty
  // parts with colour 0 left out, the image freed again.
  void paint(VUxWidget* target) override;
  // Parts with the vector bit: the shape drawn as for a paint and printed
  // from its image, which is freed; 1. Otherwise 0.
  int collectPrintData(VMemory& dst, int mode) override;

  // Rescales the shape from a w x h container to one of r's size: the
  // rectangle of modifyGeneRect, clipped to (0, 0)-(r width - 1, r height - 1);
  // the local rectangle follows.
  virtual void modifyRect(const VRect& r, int w, int h);
  // The shape's rectangle scaled from a w x h container to r's size; a
  // container size below 1 counts as 1.
  virtual VRect modifyGeneRect(const VRect& r, int w, int h) const;
  // Scales the points (relative to the shape's top-left corner) corner to
  // corner into r's size; the shape then covers the whole container and the
  // points are clamped (detectVertexs).
  void modifyPoints(const VRect& r, int w, int h, VPoint* points, int n);
  // Clamps every point into [e, width - e] x [e, height - e], e half the pen
  // width rounded up.
  void detectVertexs(VPoint* points, int n) const;
  // drawObj's pen becomes the shape's; style 0 draws with width 0.
  void setDrawPen() const;

  // The pen and the class part were read whole; a cut record draws nothing.
  bool isDrawable() const { return complete && isCmpDataValid(); }

  VPen pen;
  bool complete = true;

 private:
  // The shape drawn into its own image at local coordinates; false when no
  // image could be had.
  bool drawOwnImage();
};
