// The macro drawing services; until the graphic ring exists every request is
// dropped.
#include "graphics/VDraw.h"

int32_t VDraw::ScrDrawLineFunc(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) { return 0; }
int32_t VDraw::ScrDrawRectFunc(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
int32_t VDraw::ScrDrawRndRectFunc(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                  uint32_t) {
  return 0;
}
int32_t VDraw::ScrDrawPolygFunc(const void*, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t VDraw::ScrDrawEclipsFunc(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
int32_t VDraw::ScrDrawArcFunc(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) { return 0; }
int32_t VDraw::ScrDrawPieFunc(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t) {
  return 0;
}
int32_t VDraw::LoadSysParam(int32_t*) { return 0; }
