// The drawing requests of the macro plug-ins: the run thread queues them
// through the VDraw::ScrDraw*Func services into graphPrmList, the main loop's
// screen-draw step draws them onto drawObj's target (drawMacroRequests).
#pragma once
#include <cstdint>

#include "graphics/VPen.h"
#include "screen/VRing.h"

struct VGraphPrm {
  enum Kind : uint32_t {
    kLine = 0x101,     // x1, y1, x2, y2
    kArc = 0x102,      // x, y, width, height, start angle, end angle
    kRect = 0x103,     // x, y, width, height, radius
    kPolygon = 0x104,  // heap copy of the points (VPoint), count
    kPie = 0x105,      // as kArc
    kEllipse = 0x106,  // x, y, width, height
  };
  static constexpr int kWords = 8;
  // Polygon requests hold 1..kMaxPoints points.
  static constexpr int32_t kMaxPoints = 32767;

  uint32_t kind = 0;
  VPen pen;
  VBrush brush;
  // Word-sized, so the polygon's point copy fits word 0; unused words are 0.
  intptr_t prm[kWords] = {};
};

// One writer (the macro's run thread), one reader (the main loop).
using VGraphPrmRing = VRing<VGraphPrm, 64, false>;
extern VGraphPrmRing graphPrmList;

// The screen-draw step (VHmiScrHooks::drawMacroRequests): draws the requests
// queued when it starts, in order, onto drawObj's target and frees their
// point copies; 1 when it took any. Main loop only.
int drawMacroRequests();
// Takes every queued request without drawing it, freeing the point copies
// (tests, and a drain without a target).
void discardMacroRequests();
