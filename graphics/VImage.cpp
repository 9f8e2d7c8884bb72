/*
 * Prepares a picture for drawing at a given size and steps through the frames of an animated one.
 * prepare must come first and picks one of three forms: a zeroed frame buffer for an animation,
 * the source's own pixels when the size matches, or a stretched copy. For an animation, checkFrame
 * times the steps and sw2Next disposes of the old frame and composes the new one into pixels,
 * which loadOneFrame then draws onto the target. release tells shared from owned memory by
 * comparing pointers with the source.
 */
#include "graphics/VImage.h"

#include <cstring>

#include "core/base/VTimer.h"
#include "core/heap/VMemCtrl.h"
#include "graphics/VBitBlt.h"

namespace {
// Nearest-neighbour source position of target position i of tn (sn
// source). Held to the last source position as stretching() does: skipping
// it would leave a transparent stripe at the right and bottom edges.
inline uint64_t nearest(uint64_t i, uint64_t sn, uint64_t tn) {
  // Rounded to nearest: stretching 2 to 4 maps 0, 1 and 2 to 0, 1 and 1, while 3 gives (6 + 2) / 4
  // = 2, which is held to 1.
  const uint64_t p = (i * sn + tn / 2) / tn;
  return p < sn ? p : sn - 1;
}
}  // namespace

VImage::~VImage() { release(); }

void VImage::release() {
  // Shared memory is known only by its address, so both tests must run while source is still set.
  // A stretched copy with alpha has a source too, but pixels of its own.
  const bool sharedPix = source && pixels == source->pixels();
  const bool sharedPal = source && palette == source->palette();
  if (!sharedPix) VFreeSysHeap(pixels, pixLen_);
  if (!sharedPal) VFreeSysHeap(palette, sizeof(uint32_t) * static_cast<size_t>(palCount_));
  if (source && source->refCount > 1) --source->refCount;
  VFreeSysHeap(savedBk, savedBk ? pixLen_ : 0);
  pixels = nullptr;
  palette = nullptr;
  savedBk = nullptr;
  source = nullptr;
  state_ = nullptr;
  pixLen_ = 0;
  palCount_ = 0;
  width = height = stride = 0;
  bpp = 0;
  frameIdx = -1;
  lastTick = 0;
}

int VImage::prepare(VTmpBgBuf* src, const VRect& rect) {
  release();
  if (!src) return 0;
  if (src->animated()) {
    VImgState* st = src->gifState();
    const int d = st->depth;
    const uint64_t row = ((static_cast<uint64_t>(d) * src->width() + 31) >> 5) << 2;
    const size_t n = static_cast<size_t>(row) * src->height();
    // Rows are padded to 4 bytes: 101 pixels at 16 bits give (1616 + 31) >> 5 = 51 words, or 204
    // bytes. stride has 16 bits, so a longer row is refused rather than cut.
    if (row == 0 || row > 0xFFFF || n == 0) return 0;
    // The saved background of disposal 3 comes with the frame buffer, so
    // that a run through the frames never lacks it.
    bool restores = false;
    for (int i = 0; i < st->frameCount() && !restores; ++i) restores = st->item(i)->handType() == 3;
    auto* p = static_cast<unsigned char*>(VMallocSysHeap(n));
    auto* bk = restores && p ? static_cast<unsigned char*>(VMallocSysHeap(n)) : nullptr;
    if (!p || (restores && !bk)) {
      VFreeSysHeap(p, n);
      return 0;
    }
    // The first frame is composed onto 0, and its transparent pixels leave that 0 in place.
    std::memset(p, 0, n);
    pixels = p;
    savedBk = bk;
    pixLen_ = n;
    width = src->width();
    height = src->height();
    bpp = static_cast<uint8_t>(d);
    stride = static_cast<uint16_t>(row);
    state_ = st;
    source = src;
    ++src->refCount;
    return 1;
  }
  const int w = rect.width(), h = rect.height();
  if (src->pixels() == nullptr || w <= 0 || h <= 0) return 0;
  const int b = src->bpp();
  if (b != 1 && b != 4 && b != 8 && b != 16) return 0;
  // The source must hold every row it claims, or nothing is read from it.
  if (static_cast<uint64_t>(src->stride()) * src->height() > src->pixelBytes() ||
      static_cast<uint64_t>(src->stride()) * 8 < static_cast<uint64_t>(src->width()) * b)
    return 0;
  if (w == src->width() && h == src->height()) {
    // Shared: the source's own stride (its rows need not be 4-byte padded).
    pixels = const_cast<unsigned char*>(src->pixels());
    // Neither buffer may be written or freed through this object: release recognises them by
    // address, and sw2Next and resetIdx need state_ before they change pixels.
    palette = const_cast<uint32_t*>(src->palette());
    pixLen_ = src->pixelBytes();
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(h);
    bpp = static_cast<uint8_t>(b);
    stride = src->stride();
    source = src;
    ++src->refCount;
    return 1;
  }
  const uint64_t row = ((static_cast<uint64_t>(b) * static_cast<uint64_t>(w) + 31) >> 5) << 2;
  if (row > 0xFFFF) return 0;
  const size_t n = static_cast<size_t>(row) * static_cast<size_t>(h);
  uint32_t* pal = nullptr;
  const size_t palBytes = sizeof(uint32_t) * static_cast<size_t>(src->paletteCount());
  if (src->palette()) {
    pal = static_cast<uint32_t*>(VMallocSysHeap(palBytes));
    if (!pal) return 0;
    std::memcpy(pal, src->palette(), palBytes);
  }
  // Members are set only after both allocations succeed, so a failure leaves the object as release
  // left it.
  auto* p = static_cast<unsigned char*>(VMallocSysHeap(n));
  if (!p) {
    VFreeSysHeap(pal, palBytes);
    return 0;
  }
  // stretchImage1bit only sets bits, so the copy has to start cleared.
  std::memset(p, 0, n);
  pixels = p;
  pixLen_ = n;
  palette = pal;
  palCount_ = pal ? src->paletteCount() : 0;
  width = static_cast<uint16_t>(w);
  height = static_cast<uint16_t>(h);
  bpp = static_cast<uint8_t>(b);
  stride = static_cast<uint16_t>(row);
  // The stretch methods read size, depth and stride from the object, so these had to be set
  // before.
  switch (b) {
    case 1: stretchImage1bit(src->pixels(), *src); break;
    case 4: stretchImage4bit(src->pixels(), *src); break;
    case 8: stretchImage8bit(src->pixels(), *src); break;
    default: stretchImage16bit(src->pixels(), *src); break;
  }
  // Without alpha the copy needs nothing more from the source and holds no reference; with it,
  // alphaMem reads the source later.
  if (src->alpha()) {
    source = src;
    ++src->refCount;
  }
  return 1;
}

void VImage::stretchImage1bit(const unsigned char* px, const VTmpBgBuf& src) {
  if (!px || !pixels || bpp != 1 || src.bpp() != 1 || width == 0 || height == 0) return;
  const uint64_t sw = src.width(), sh = src.height(), ss = src.stride();
  for (uint64_t i = 0; i < height; ++i) {
    const uint64_t sy = nearest(i, sh, height);
    if (sy >= sh) continue;
    for (uint64_t j = 0; j < width; ++j) {
      const uint64_t sx = nearest(j, sw, width);
      const uint64_t at = sy * ss + sx / 8, to = i * stride + j / 8;
      if (sx >= sw || at >= src.pixelBytes() || to >= pixLen_) continue;
      // The leftmost pixel is the lowest bit: source position 10 is bit 2 of byte 1.
      if ((px[at] >> (sx & 7)) & 1) pixels[to] = static_cast<unsigned char>(pixels[to] | 1u << (j & 7));
    }
  }
}

void VImage::stretchImage4bit(const unsigned char* px, const VTmpBgBuf& src) {
  if (!px || !pixels || bpp != 4 || src.bpp() != 4 || width == 0 || height == 0) return;
  const uint64_t sw = src.width(), sh = src.height(), ss = src.stride();
  for (uint64_t i = 0; i < height; ++i) {
    const uint64_t sy = nearest(i, sh, height);
    if (sy >= sh) continue;
    for (uint64_t j = 0; j < width; ++j) {
      const uint64_t sx = nearest(j, sw, width);
      const uint64_t at = sy * ss + sx / 2, to = i * stride + j / 2;
      if (sx >= sw || at >= src.pixelBytes() || to >= pixLen_) continue;
      const unsigned v = (sx & 1) ? px[at] >> 4 : px[at] & 0x0F;
      unsigned char& t = pixels[to];
      t = (j & 1) ? static_cast<unsigned char>((t & 0x0F) | v << 4) : static_cast<unsigned char>((t & 0xF0) | v);
    }
  }
}

// Both depths stretch alike; only the pixel size differs.
void VImage::stretchSameDepth(const unsigned char* px, const VTmpBgBuf& src, int depth) {
  if (!px || !pixels || bpp != depth || src.bpp() != depth) return;
  VStretchInf info;
  info.src = px;
  info.dst = pixels;
  info.srcWidth = src.width();
  info.srcHeight = src.height();
  info.dstWidth = width;
  info.dstHeight = height;
  info.srcStride = src.stride();
  info.dstStride = stride;
  info.pixelBytes = depth / 8;
  stretching(info);
}

void VImage::stretchImage8bit(const unsigned char* px, const VTmpBgBuf& src) { stretchSameDepth(px, src, 8); }

void VImage::stretchImage16bit(const unsigned char* px, const VTmpBgBuf& src) { stretchSameDepth(px, src, 16); }

int VImage::delays() const {
  if (!state_) return -1;
  const VGifItem* it = state_->item(frameIdx);
  if (!it) return 0;
  // Hundredths of a second rounded to tenths: 24 gives 290 / 100 = 2, 25 gives 3, and 0 is raised
  // to 1.
  const int t = static_cast<int>((it->ctrl.delay() * 10u + 50u) / 100u);
  return t < 1 ? 1 : t;
}

int VImage::checkFrame(int delay) { return checkFrameAt(delay, timer_info.load()); }

int VImage::checkFrameAt(int delay, uint32_t tick) {
  if (!state_) return -1;
  uint32_t interval = static_cast<uint32_t>(delays());
  if (delay >= 0) interval = delay < 1 ? 1u : static_cast<uint32_t>(delay);
  // The first frame is drawn at once, whatever the interval.
  if (frameIdx < 0 || tick - lastTick >= interval) {
    // The unsigned subtraction above holds across a wrap of the tick: 3 - 0xFFFFFFFE is 5. Lost
    // time is not made up, as one call moves on by one frame at most.
    lastTick = tick;
    sw2Next();
  }
  return frameIdx;
}

void VImage::view(VMemory& m) const {
  m.setMemPtr(pixels);
  m.setMemParam(width, height, bpp);
  if (pixels && stride > 0) m.setRowStride(stride);
}

int VImage::sw2Next() {
  if (!state_ || !pixels) return 0;
  const int n = nFrms();
  if (n < 1) return 0;
  VMemory fb;
  view(fb);
  // The index starts at -1, where item() gives null, so the first frame has nothing to dispose of.
  VGifItem* prev = state_->item(frameIdx);
  frameIdx = frameIdx < 0 ? 0 : (frameIdx + 1) % n;
  VGifItem* cur = state_->item(frameIdx);
  if (prev && prev->handType() == 3) {
    // The saved copy is kept: if the new frame has disposal 3 as well, it equals the restored
    // pixels and needs no new store.
    loadBkData();
  } else {
    // The previous frame's disposal comes first, so that restoring after
    // the new frame never brings back an area disposal 2 cleared.
    if (prev) prev->prehandling(fb, VGifColorType{});
    if (cur && cur->handType() == 3) storeBkData();
  }
  if (cur) cur->load(fb, *state_);
  return 1;
}

int VImage::resetIdx() {
  if (frameIdx == -1) return 0;
  frameIdx = -1;
  if (state_ && pixels) std::memset(pixels, 0, pixLen_);
  return 1;
}

void VImage::storeBkData() {
  if (!pixels || !state_) return;
  if (!savedBk) savedBk = static_cast<unsigned char*>(VMallocSysHeap(pixLen_));
  if (savedBk) std::memcpy(savedBk, pixels, pixLen_);
}

void VImage::loadBkData() {
  if (savedBk && pixels) std::memcpy(pixels, savedBk, pixLen_);
}

int VImage::loadOneFrame(VMemory& target, const VRect& rect) {
  if (!pixels) return 1;
  VMemory fb;
  view(fb);
  // The whole buffer goes to rect, so an animation, composed at the source's size, is scaled only
  // here.
  stretchBlt(fb, target, fb.tranToRect(), rect);
  return 1;
}

const VMemory* VImage::alphaMem() const { return source ? source->alpha() : nullptr; }
