/*
 * Draws one project picture or one vector symbol into the component's own image while it is being
 * constructed, putting the shared drawObj target back afterwards; printing a picture takes it from
 * the same cache lookup as drawing it.
 */
#include "components/VCmpPicture.h"

#include "components/VVectmap.h"
#include "graphics/VDraw.h"
#include "graphics/VPictureCache.h"

VCmpPicture::VCmpPicture(int offset) : VCmpBase(offset) {
  VHmiFile::Cursor& c = recCursor();
  const uint32_t n = c.u32();
  if (c.ok()) picture = n;
  VMemory* const saved = drawObj.pMem;
  dispState(0);
  drawObj.pMem = saved;
}

VCmpPicture::~VCmpPicture() = default;

int VCmpPicture::dispState(int) {
  if (picture == 0) return 0;
  initObjMem();
  readyToRedraw();
  doImgDisp(getImageBuf(0), VSize(frame.width(), frame.height()), 0, 0);
  return 1;
}

VImage* VCmpPicture::getImageBuf(int) {
  if (picture == 0 || !isCmpDataValid()) return nullptr;
  // The last argument is the record offset with the top bit set: offset 0x1234 gives 0x80001234.
  return VPictureCache::lookupImgBufHashTab(picture, frame, nullptr,
                                            static_cast<uint32_t>(recordOffset) | kImageKeyBit);
}

// The picture part alone, as the print mode asks (no print parts mask).
int VCmpPicture::collectPrintData(VMemory& dst, int mode) {
  return outputBmpVectTextPrintData(dst, mode, getImageBuf(0), nullptr, nullptr);
}

VCmpVectmap::VCmpVectmap(int offset) : VCmpBase(offset) {
  printMask = kPrintVector;
  VHmiFile::Cursor& c = recCursor();
  const uint32_t at = c.u32();
  if (!c.ok() || at == 0) return;
  VMemory* const saved = drawObj.pMem;
  initObjMem();
  readyToRedraw();
  if (memory.data() != nullptr) {
    // The map is needed only during the constructor, since its shapes stay behind in memory.
    VVectmap map;
    map.init(at, frame);
    map.show();
  }
  drawObj.pMem = saved;
}

VCmpVectmap::~VCmpVectmap() = default;
