// Prepared pictures drawn into a pixel memory: an animation's current frame
// over the whole target, palette pictures through their palette on deeper
// memories, others copied as they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VImage.h"

namespace {

// Index of pixel x of a picture row; the first pixel in the low bits.
unsigned paletteIndex(const unsigned char* row, int x, int bpp) {
  if (bpp == 1) return (row[x >> 3] >> (x & 7)) & 1u;
  if (bpp == 4) return (x & 1) != 0 ? row[x >> 1] >> 4 : row[x >> 1] & 0x0Fu;
  return row[x];
}

// Each pixel's palette word, its low bytes as many as t has a pixel, from
// (x, y) and within t. Pictures of other depths than 1, 4 and 8, without a
// palette, or targets of part bytes draw nothing.
void drawThroughPalette(int x, int y, const VImage& pic, VMemory& t) {
  const int bpp = pic.bpp;
  if ((bpp != 1 && bpp != 4 && bpp != 8) || pic.palette == nullptr || t.depth() % 8 != 0) return;
  const int pb = t.pixelBytes();
  const int w = std::min<int>(pic.width, t.width() - x);
  const int h = std::min<int>(pic.height, t.height() - y);
  // Rows shorter than their pixels are not read.
  if (w <= 0 || h <= 0 || pb < 1 || pb > 4 || static_cast<int64_t>(pic.width) * bpp > int64_t{pic.stride} * 8) return;
  for (int r = 0; r < h; ++r) {
    const unsigned char* src = pic.pixels + static_cast<ptrdiff_t>(r) * pic.stride;
    unsigned char* px = t.getCurBufPtr(x, y + r);
    for (int c = 0; c < w; ++c, px += pb) {
      const uint32_t v = pic.palette[paletteIndex(src, c, bpp)];
      for (int i = 0; i < pb; ++i) px[i] = static_cast<unsigned char>(v >> (8 * i));
    }
  }
}

}  // namespace

void VDraw::drawImage(int x, int y, const VImage& picture, VMemory* target, VMemory* alphaOut) {
  if (picture.pixels == nullptr) return;
  VMemory* const saved = pMem;
  if (target != nullptr) pMem = target;
  VMemory* const t = pMem;
  if (t != nullptr && t->getCurBufPtr(x, y) != nullptr) {
    if (picture.nFrms() >= 2) {
      // loadOneFrame only reads the picture.
      const_cast<VImage&>(picture).loadOneFrame(*t, t->tranToRect());
    } else {
      const VMemory* plane = picture.alphaMem();
      if (plane != nullptr && alphaOut != nullptr)
        stretchBlt(*plane, *alphaOut, plane->tranToRect(), alphaOut->tranToRect());
      if (picture.bpp < t->depth()) {
        drawThroughPalette(x, y, picture, *t);
      } else {
        // No depth of its own: the rows are copied at the screen depth.
        VMemory view(picture.width, picture.height, picture.pixels, 0);
        view.setRowStride(picture.stride);
        bitBlt(view, *t, VPoint(0, 0), VPoint(x, y), picture.width, picture.height, kRopCopy);
      }
    }
  }
  pMem = saved;
}

void VDraw::drawImage(const VImage& picture, VMemory* target, VMemory* alphaOut) {
  drawImage(0, 0, picture, target, alphaOut);
}

void VDraw::drawImage(VPoint point, const VImage& picture, VMemory* target, VMemory* alphaOut) {
  drawImage(point.x, point.y, picture, target, alphaOut);
}
