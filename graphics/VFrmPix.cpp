/*
 * Decodes a frame into a heap block the holder owns; the fields are set only after success, so a
 * failed decode leaves it empty.
 */
#include "graphics/VFrmPix.h"

#include "core/heap/VMemCtrl.h"
#include "graphics/VGif.h"

VFrmPix::~VFrmPix() { VFreeSysHeap(pixels, length); }

int VFrmPix::decode(const VImgState& state, const VGifItem& it) {
  VFreeSysHeap(pixels, length);
  pixels = nullptr;
  length = 0;
  if (it.rect.isEmpty()) return 0;
  const size_t n = gifRowBytes(it.rect.width(), state.depth) * static_cast<size_t>(it.rect.height());
  // The size must fit the 32-bit length, which is needed again for freeing.
  if (n == 0 || n > UINT32_MAX) return 0;
  auto* p = static_cast<unsigned char*>(VMallocSysHeap(n));
  if (!p) return 0;
  if (!state.decodeFrame(it, p, n)) {
    VFreeSysHeap(p, n);
    return 0;
  }
  pixels = p;
  length = static_cast<uint32_t>(n);
  return 1;
}
