// The frames of an animated GIF: their control blocks, their places in the
// file, and the state that lets a frame be decoded again at any time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "graphics/VPicture.h"

class VFrmPix;
class VImgState;

// The 8 bytes of a graphic control extension from its block size byte.
struct VGifExCtrl {
  unsigned char raw[8] = {};

  bool transparent() const { return (raw[1] & 1) != 0; }
  int disposal() const { return (raw[1] >> 2) & 7; }
  // Hundredths of a second.
  unsigned delay() const { return static_cast<unsigned>(raw[2]) | static_cast<unsigned>(raw[3]) << 8; }
  unsigned transparentIndex() const { return raw[4]; }
};
static_assert(sizeof(VGifExCtrl) == 8);

// Only GIF's disposal 2 needs a colour; it is not used (the area becomes 0).
struct VGifColorType {
  uint8_t red = 0, green = 0, blue = 0;
};

// One frame. rect is the frame's rectangle clipped to the logical screen
// (empty when the frame lies outside it); offset is that of its image
// separator from the start of the GIF, 0 for "nothing to draw".
class VGifItem {
 public:
  VGifItem() = default;
  VGifItem(const VRect& r, const VGifExCtrl& c, uint32_t off) : rect(r), ctrl(c), offset(off) {}

  int handType() const { return ctrl.disposal(); }
  // Disposal 2: the frame's rectangle of target becomes 0 (transparent),
  // through drawObj's solid brush of colour 0, which it keeps; drawObj's
  // target is restored. Returns the disposal method.
  int prehandling(VMemory& target, VGifColorType colour);
  // Composes the frame at its place in target (colour 0 skipped when the
  // control block gives a transparent index). The frame comes from the frame
  // source (setFrameSource) or is decoded for this call. 1 drawn, 0 nothing
  // (offset 0, empty rectangle, damaged frame or no memory).
  int load(VMemory& target, VImgState& state);

  VRect rect;
  VGifExCtrl ctrl;
  uint32_t offset = 0;
};

// Animation state of a source picture with two or more frames. It owns its
// items and, for an external GIF, its own FILE (closed here); a GIF inside
// the project file or in memory only names the range it was read from.
class VImgState {
 public:
  static constexpr int kMaxFrames = 4096;

  VImgState() = default;
  ~VImgState();
  VImgState(const VImgState&) = delete;
  VImgState& operator=(const VImgState&) = delete;

  int frameCount() const { return count_; }
  VGifItem* item(int i) const { return (i >= 0 && i < count_) ? items_[i] : nullptr; }
  // Takes over n items (array and items from new); false when n is out of range.
  bool setItems(VGifItem** items, int n);

  // Where the GIF is read from. file (owned, may be null) with base its
  // offset in the file; otherwise in names the project-file or memory range.
  void setSource(const VGifInput& in, FILE* ownedFile, uint64_t base);
  // Decodes frame it (its rectangle clipped to the screen) at depth() into
  // out, packed rows of ((depth x width + 7) >> 3) bytes, length bytes; 1
  // done, 0 decoder error, damaged frame or out too small. Opens a decoder
  // of its own each time, so no state is kept between frames.
  int decodeFrame(const VGifItem& it, unsigned char* out, size_t length) const;

  int screenWidth = 0, screenHeight = 0;
  int depth = 16;       // depth the frames are decoded at (the screen's)
  uint32_t fileId = 0;  // per opened GIF, never reused in the process: frame cache key

 private:
  int count_ = 0;
  VGifItem** items_ = nullptr;
  VGifInput in_{};
  FILE* file_ = nullptr;
  uint64_t base_ = 0;
};

// A new fileId (1, 2, ...).
uint32_t nextGifFileId();

// Frame cache seam: returns the decoded frame of it (owned by the cache),
// or null to have VGifItem::load decode it for the call.
using VFrameSourceFn = VFrmPix* (*)(VImgState& state, const VGifItem& it);
VFrameSourceFn setFrameSource(VFrameSourceFn fn);

// Packed row bytes of w pixels at depth d.
inline size_t gifRowBytes(int w, int d) {
  return w <= 0 ? 0 : (static_cast<size_t>(w) * static_cast<size_t>(d) + 7) >> 3;
}
