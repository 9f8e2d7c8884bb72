// The framed background the factory puts behind a form (report tables, the
// sampled-data list): the fill colour over the whole rectangle, then a
// bevelled border in shades of the frame colour. It has no record; it is
// shown exactly while its owner is.
#pragma once
#include <cstdint>

#include "components/VCmpGraphic.h"
#include "graphics/VGeometry.h"

struct VCmptArgs;

class VCmpFrame : public VCmpGraphic {
 public:
  // rect in the window's coordinates (the owner's grown by the width);
  // starts not shown. The owner is not owned.
  VCmpFrame(const VRect& rect, int width, uint32_t frameColour, uint32_t fillColour, VUxWidget* owner);
  ~VCmpFrame() override;

  int swLibText() override { return 0; }
  // The fill, then the border; nothing when the data is not valid.
  void display() override;
  // Follows the owner's visibility; a change asks for a repaint. 1.
  int isRefreshCmp() override;

  // The border width drawn: below 0 none, at most half the smaller side.
  int borderWidth() const;

  VColor fill;
  VUxWidget* owner;
};

// The factory's frame maker (VCmptFactory::setFrameMaker).
VUxWidget* makeFormFrame(const VCmptArgs& a);
