#include "graphics/VFrmPix.h"

#include "core/VMemCtrl.h"

VFrmPix::~VFrmPix() { VFreeSysHeap(pixels, length); }
