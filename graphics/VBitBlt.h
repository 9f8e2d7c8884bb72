// Block transfers between pixel memories and the nearest-neighbour scalers.
// Raster operation codes are owned here; every caller names them by number.
#pragma once
#include <cstdint>

#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"

enum BltRop : int {
  kRopCopy = 0,
  kRopTransparent = 1,  // copy, skipping source pixels 0
  kRopAnd = 2,
  kRopOr = 3,
  kRopXor = 4,
  kRopNotXor = 5,
  kRopBlendMin = 20,  // 20..100: percent of the destination kept
  kRopBlendMax = 100,
  kRopPenMask = 200,     // pen colour through an 8-bit mask
  kRopSourceMask = 201,  // source through an 8-bit mask
};

enum BltResult : int {
  kBltDone = 0,
  kBltNothing = 1,    // empty after clipping, or an undefined raster code
  kBltNoAddress = 2,  // a start pixel has no address
  kBltNoMask = 3,
};

// (source start, destination start, w, h, source row bytes, destination row bytes)
using BltRopFunc = void (*)(const unsigned char*, unsigned char*, int, int, int, int);
extern const BltRopFunc ropFunc16[6];
extern const BltRopFunc ropFunc8[6];

// The working depth of a transfer: the common depth, else the screen depth.
int bltWorkDepth(const VMemory& src, const VMemory& dst);

// Clips against both memories (a negative destination point moves the
// source start; a negative source point is not clipped and gives
// kBltNoAddress). Never reads or writes outside either buffer or the mask.
// Rop 200 takes the pen colour of the drawing object.
int bitBlt(const VMemory& src, VMemory& dst, VPoint srcPt, VPoint dstPt, int w, int h, int rop,
           const VMemory* mask = nullptr);
// The same with the pen colour of rop 200 given.
int bitBltPen(const VMemory& src, VMemory& dst, VPoint srcPt, VPoint dstPt, int w, int h, int rop, const VMemory* mask,
              uint32_t penColour);

struct VStretchInf {
  const unsigned char* src = nullptr;  // first pixel of the source area
  unsigned char* dst = nullptr;        // first pixel of the target area
  int32_t srcWidth = 0;
  int32_t srcHeight = 0;
  int32_t dstWidth = 0;
  int32_t dstHeight = 0;
  int32_t srcStride = 0;  // row bytes
  int32_t dstStride = 0;
  int32_t pixelBytes = 0;
};

// Nearest neighbour; both rectangles are clipped to their memories first.
void stretchBlt(const VMemory& src, VMemory& dst, const VRect& srcRect, const VRect& dstRect);
void stretching(const VStretchInf& info);
