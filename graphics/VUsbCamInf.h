// The camera frame store: the USB camera's newest frames, filled by the
// capture thread (VCamCapture.h) and read by the USB video component.
// No lock: the thread writes slot (counter mod 4) and then publishes it by
// incrementing the counter (release); a reader loads the counter (acquire)
// and reads slot (counter - 1) mod 4 while the thread fills the next one.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "graphics/VMemory.h"

class VUsbCamInf {
 public:
  static constexpr uint32_t kWanted = 0x1;    // set and cleared by the component
  static constexpr uint32_t kNewFrame = 0x2;  // a frame arrived or the stream ended; the component clears it
  static constexpr uint32_t kOpen = 0x4;      // the device is open and streaming; the thread's
  static constexpr int kSlots = 4;
  static constexpr size_t kPathSize = 32;
  static constexpr int kMaxSide = 4096;

  // The one object. Never destroyed: the capture thread runs until the
  // process ends.
  static VUsbCamInf& Instance();

  // The capture thread's body (VCamCapture.cpp): sets the frame size to
  // 640 x 480, then repeats the capture step for ever.
  static void* CaptureVideo(void*);

  // Sets capture wanted, copies path and starts the capture thread once
  // (slot kThreadCamera, joinable). 1, or 0 when the thread cannot start.
  int open(const char* path);

  // Frame size w x h: the RGB frame memory at the screen depth and the four
  // YUYV buffers of w x h x 2 bytes from the system heap (old ones freed
  // first). 1 done; 0 (no buffers, size 0 x 0) for a size outside
  // 1..kMaxSide or a refused block. The thread calls it before its first frame.
  int init(int w, int h);
  // Copies w x h x 2 bytes of frame into slot (counter mod 4), increments the
  // counter (release), then sets kNewFrame. 1 done; 0 (nothing copied) before
  // a successful init.
  int capture(const void* frame);

  // The device path, at most kPathSize - 1 characters (longer ones are cut).
  void setDevPath(const char* path);
  // Copies the path into out (kPathSize bytes).
  void devPath(char* out) const;

  int width() const { return width_; }
  int height() const { return height_; }
  size_t frameBytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 2; }
  // The YUYV buffer of a slot (0..kSlots - 1); null before init.
  const unsigned char* slot(int i) const { return i >= 0 && i < kSlots ? frames_[i] : nullptr; }
  VMemory& rgbMemory() { return rgb_; }

  std::atomic<uint32_t> flags{0};
  std::atomic<uint32_t> counter{0};  // frames captured so far

 private:
  VUsbCamInf() = default;
  void freeFrames();

  mutable std::mutex pathMutex_;  // the component writes the path, the thread reads it
  char path_[kPathSize] = {};
  VMemory rgb_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  unsigned char* frames_[kSlots] = {};
};
