// A picture record as the components meet it. The input is an 8-byte header
// and the project file, held in a memory-backed VHmiFile of exactly its
// size; the record starts at offset 4 of that file (offset 0 means "no
// picture"):
//
//   [0]      project colour depth for the prepared picture: 4, 8, 16 by [0] % 3
//   [1]      screen depth for it, the same way
//   [2] [3]  rectangle width and height, 1..256
//   [4..]    the file; its first 4 bytes lie before the record, and bit 0
//            of [4] also picks model 27 (identity palette) over model 10
//
// The record is decoded at every project and screen depth, from the file
// and from memory, then prepared for the rectangle through the caches; an
// animated one is run through its frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "graphics/VGif.h"
#include "graphics/VImage.h"
#include "graphics/VPicture.h"
#include "graphics/VPictureCache.h"

namespace {

constexpr size_t kHeader = 8;
constexpr unsigned kOffset = 4;
constexpr int kDepths[3] = {4, 8, 16};

void check(bool ok) {
  if (!ok) std::abort();
}

// A decoded picture's pixels hold every row its stride promises.
void checkSource(const VTmpBgBuf& b) {
  if (!b.pixels()) return;
  check(b.width() > 0 && b.height() > 0);
  check(b.stride() >= (static_cast<size_t>(b.width()) * b.bpp() + 7) / 8);
  check(b.pixelBytes() >= static_cast<size_t>(b.stride()) * b.height());
}

void prepared(const uint8_t* h) {
  glob_append_info.setU32(AppendGlobInfo::kColorBits, static_cast<uint32_t>(kDepths[h[0] % 3]));
  system_info.bitsPerPixel = kDepths[h[1] % 3];
  const VRect rect(0, 0, h[2] + 1, h[3] + 1);
  auto* img = new VImage;
  img->init(static_cast<int>(kOffset), rect, nullptr, 0);
  const bool cached = VPictureCache::findImage(VPictureCache::kImgFrame, kOffset,
                                               VPictureCache::stillKey(rect.width(), rect.height())) == img ||
                      VPictureCache::findImage(VPictureCache::kAnimFrame, kOffset, VPictureCache::kAnimKeyBit) == img;
  if (!img->empty()) check(img->stride >= (static_cast<size_t>(img->width) * img->bpp + 7) / 8);
  for (int i = 0; img->animated() && i <= img->nFrms(); ++i) img->sw2Next();
  if (!cached) delete img;
  VPictureCache::dropAllForTest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (VPictureCache::initPictureCaches(), true);
  (void)ready;
  if (size < kHeader) return 0;
  const uint8_t* h = data;
  const uint8_t* file = data + kOffset;
  const size_t fileLen = size - kOffset;
  setHwModelForTest((h[4] & 1) ? 27 : 10);
  pfile = VHmiFile::fromMemory(file, fileLen);
  if (pfile == nullptr) return 0;
  for (int p : kDepths)
    for (int s : kDepths) {
      VTmpBgBuf b;
      b.setDepths(p, s);
      b.readBgData(kOffset);
      checkSource(b);
    }
  {
    VTmpBgBuf b;
    b.setMemSource(file, fileLen);
    b.setDepths(kDepths[h[0] % 3], kDepths[h[1] % 3]);
    b.readBgData(kOffset);
    checkSource(b);
  }
  prepared(h);
  delete pfile;
  pfile = nullptr;
  return 0;
}
