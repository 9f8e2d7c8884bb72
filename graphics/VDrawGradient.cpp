// Gradient brushes of the drawing object (styles 256..277). They paint
// nothing yet.
#include "graphics/VDraw.h"

void VDraw::fillinGradient(int, int, int, const VRect&, int) {}
