// Extended drawing of the drawing object: gradient brushes and ellipses.
// They paint nothing: a gradient brush leaves its spans untouched and the
// forbidden sign shows only its bar.
#include "graphics/VDraw.h"

void VDraw::fillinGradient(int, int, int, const VRect&, int) {}

void VDraw::drawEllipse(int, int, int, int, const VRect&, int) {}
