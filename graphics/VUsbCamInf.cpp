/*
 * Keeps the latest camera frames in a ring of system-heap buffers and starts the thread that
 * supplies them. init has to size the ring before capture accepts a frame; each capture then
 * copies one in, advances the counter and raises a flag. The device path is passed across under a
 * mutex of its own.
 */
#include "graphics/VUsbCamInf.h"

#include <cstring>

#include "core/base/VSystemInfo.h"
#include "core/base/VThread.h"
#include "core/heap/VMemCtrl.h"

VUsbCamInf& VUsbCamInf::Instance() {
  static VUsbCamInf* const inf = new VUsbCamInf;
  return *inf;
}

int VUsbCamInf::open(const char* path) {
  setDevPath(path);
  flags.fetch_or(kWanted, std::memory_order_acq_rel);
  if (threadGroup[kThreadCamera] != 0) return 1;
  return createThread(&threadGroup[kThreadCamera], &VUsbCamInf::CaptureVideo, nullptr, 0);
}

void VUsbCamInf::freeFrames() {
  for (unsigned char*& f : frames_) {
    // frameBytes() is computed from width_ and height_, so they may be zeroed only once the last
    // buffer is freed.
    VFreeSysHeap(f, frameBytes());
    f = nullptr;
  }
  width_ = height_ = 0;
}

int VUsbCamInf::init(int w, int h) {
  freeFrames();
  rgb_.freeMem();
  if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) return 0;
  width_ = w;
  height_ = h;
  for (unsigned char*& f : frames_) {
    f = static_cast<unsigned char*>(VMallocSysHeap(frameBytes()));
    if (f == nullptr) {
      freeFrames();
      return 0;
    }
  }
  rgb_.init(w, h, system_info.bitsPerPixel);
  return 1;
}

int VUsbCamInf::capture(const void* frame) {
  if (frame == nullptr || frames_[0] == nullptr) return 0;
  // The thread is the only writer of the counter.
  const uint32_t n = counter.load(std::memory_order_relaxed);
  // With the counter at 5 the frame goes to slot 1, and storing 6 publishes it.
  std::memcpy(frames_[n % kSlots], frame, frameBytes());
  counter.store(n + 1, std::memory_order_release);
  flags.fetch_or(kNewFrame, std::memory_order_release);
  return 1;
}

void VUsbCamInf::setDevPath(const char* path) {
  std::lock_guard<std::mutex> hold(pathMutex_);
  std::memset(path_, 0, sizeof path_);
  if (path != nullptr) std::strncpy(path_, path, kPathSize - 1);
}

void VUsbCamInf::devPath(char* out) const {
  std::lock_guard<std::mutex> hold(pathMutex_);
  std::memcpy(out, path_, kPathSize);
}
