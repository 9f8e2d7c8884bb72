// A source picture prepared for one component's rectangle: shared pixels
// when the sizes agree, a stretched copy otherwise, or the frame buffer of
// the component's own run through an animated GIF.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/VGeometry.h"
#include "graphics/VGif.h"
#include "graphics/VMemory.h"
#include "graphics/VPicture.h"

class VImage {
 public:
  VImage() = default;
  // Reference count 1, frame index -1, then init (defined with the caches).
  VImage(int offset, const VRect& rect, const void* mem, unsigned int key2) { init(offset, rect, mem, key2); }
  ~VImage();
  VImage(const VImage&) = delete;
  VImage& operator=(const VImage&) = delete;

  // Looks the source up (reading it when not cached), prepares it and
  // enters this picture in its cache. Defined with the caches.
  void init(int offset, const VRect& rect, const void* mem, unsigned int key2);
  // The preparation proper, without any cache: src (may be null or empty)
  // for a rectangle of rect's size. Returns 1 with pixels, 0 empty (also
  // when memory ran out: then nothing is half-filled). A held source gets
  // its reference count raised.
  int prepare(VTmpBgBuf* src, const VRect& rect);

  // Stretch the source's pixels into this picture's buffer (nearest
  // neighbour); each checks both buffers' sizes and writes nothing past them.
  void stretchImage1bit(const unsigned char* pixels, const VTmpBgBuf& src);
  void stretchImage4bit(const unsigned char* pixels, const VTmpBgBuf& src);
  void stretchImage8bit(const unsigned char* pixels, const VTmpBgBuf& src);
  void stretchImage16bit(const unsigned char* pixels, const VTmpBgBuf& src);

  bool animated() const { return state_ != nullptr; }
  int nFrms() const { return state_ ? state_->frameCount() : 1; }
  // Gui ticks of the current frame, max(1, (d x 10 + 50) / 100); 0 before
  // the first frame; -1 when not animated.
  int delays() const;
  // Switches to the next frame when due (tick = timer_info); returns the
  // frame index, -1 when not animated.
  int checkFrame(int delay);
  // The same at a given gui tick (tests, and callers that read the tick once).
  int checkFrameAt(int delay, uint32_t tick);
  // Composes the next frame into the frame buffer; 1 animated, else 0.
  int sw2Next();
  // Back to frame -1 with a zeroed frame buffer; 1, or 0 when already there.
  int resetIdx();
  void storeBkData();
  void loadBkData();
  // Scales the frame buffer into rect of target; 1.
  int loadOneFrame(VMemory& target, const VRect& rect);
  // The source's alpha plane when this picture holds its source, else null.
  const VMemory* alphaMem() const;

  bool empty() const { return pixels == nullptr; }
  // Makes m a view (no ownership) of this picture's pixels and stride.
  void view(VMemory& m) const;

  int32_t refCount = 1;
  uint16_t width = 0, height = 0;
  uint8_t bpp = 0;
  uint16_t stride = 0;
  uint32_t* palette = nullptr;      // source's (shared) or own copy (runtime heap)
  unsigned char* pixels = nullptr;  // source's (shared) or own (runtime heap)
  VTmpBgBuf* source = nullptr;      // held with a reference, or null
  int32_t frameIdx = -1;
  uint32_t lastTick = 0;
  unsigned char* savedBk = nullptr;  // disposal 3 (runtime heap, height x stride)

 private:
  void stretchSameDepth(const unsigned char* pixels, const VTmpBgBuf& src, int depth);
  void release();
  VImgState* state_ = nullptr;  // the source's, when animated
  size_t pixLen_ = 0;
  int palCount_ = 0;  // entries of an own palette copy
};
