// Extended drawing of the drawing object: ellipses, rounded rectangles,
// arcs, pies and scale ticks. They paint nothing yet.
#include "graphics/VDraw.h"

void VDraw::scanEllipse(int*, int, int) {}
void VDraw::scanCircle(int*, int) {}
void VDraw::circlePoints(int, int, int, int, int) {}
void VDraw::circlePointsBroadPen(int, int, int, int) {}
void VDraw::drawEllipse(int, int, int, int, const VRect&, int) {}
void VDraw::drawCircle(int, int, int, const VRect&, int) {}
void VDraw::drawTinyCircle(int, int, int) {}
void VDraw::drawRoundRect(const VRect&, int) {}
void VDraw::drawArcPie(const VRect&, int, int, bool) {}
void VDraw::drawArcPie1(const VRect&, int, int, bool, VSize) {}
void VDraw::drawArcPie2(const VRect&, int, int) {}
void VDraw::CvtAngle2Coord(int, int, int, float out[2]) { out[0] = out[1] = 0; }
int VDraw::CvtCoord2Angle(const float*, int, int) { return 0; }
int VDraw::calCrossPoint(int, int, int, VPoint& out) {
  out = VPoint();
  return 0;
}
void VDraw::drawCurveScale(const VRect&, VArc, int, int, int, int, int, int, bool) {}
