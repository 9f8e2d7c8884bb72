// Prepared pictures drawn into a pixel memory. Nothing is drawn yet.
#include "graphics/VDraw.h"

void VDraw::drawImage(int, int, const VImage&, VMemory*, VMemory*) {}
void VDraw::drawImage(const VImage& picture, VMemory* target, VMemory* alphaOut) {
  drawImage(0, 0, picture, target, alphaOut);
}
void VDraw::drawImage(VPoint point, const VImage& picture, VMemory* target, VMemory* alphaOut) {
  drawImage(point.x, point.y, picture, target, alphaOut);
}
