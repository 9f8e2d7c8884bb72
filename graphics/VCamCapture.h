// The USB camera's capture thread (VUsbCamInf::CaptureVideo): V4L2 set-up of
// "/dev/video0" or "/dev/video1", streaming through memory-mapped driver
// buffers into the frame store, the YUYV to RGB565 conversion, and the
// frame-buffer opening of the capture tools. Every device access goes through
// board/PanelCamera.h, every pause through panelSleepMs, so tests drive the
// loop pass by pass (CaptureStep) without waiting.
#pragma once
#include <linux/fb.h>

#include <cstddef>
#include <cstdint>

#include "graphics/VUsbCamInf.h"

inline constexpr int kCamWidth = 640;
inline constexpr int kCamHeight = 480;
inline constexpr uint32_t kCamBuffersAsked = 4;
inline constexpr uint32_t kCamBuffersNeeded = 2;
// The most a driver may grant (VIDEO_MAX_FRAME): the table holds no more.
inline constexpr uint32_t kCamMaxBuffers = 32;
inline constexpr int kCamAttempts = 10;  // failed waits and requests before a stream ends
inline constexpr int kCamWaitMs = 2000;  // for a frame
inline constexpr uint32_t kCamPauseMs = 1000;

struct VCamBuffer {
  void* start;  // null while not mapped
  size_t length;
};

// The capture state, the thread's own.
struct VCamCapture {
  char devName[VUsbCamInf::kPathSize] = {};  // the device in use
  int fd = -1;
  VCamBuffer* buffers = nullptr;
  uint32_t nBuffers = 0;
  // The format after the correction: at least 2 x width and bytes per line x height.
  uint64_t bytesPerLine = 0;
  uint64_t imageSize = 0;
};
VCamCapture& camCapture();

// 1 with the device open (read-write, non-blocking); else 0 with "%s is no
// device", "Cannot identify '%s': %d, %s" or "Cannot open '%s': %d, %s".
int open_device();
// Capabilities, crop, format, buffers mapped; 1 done, else 0 with its line.
// A buffer shorter than the corrected image size or than a frame of the
// store is refused, as is a count above kCamMaxBuffers ("Out of memory").
int init_device();
// Queues every buffer and switches streaming on: 1, else 0.
int start_capturing();
// Unmaps every buffer (each failure printed with "munmap") and frees the
// table: 1, or 0 when an unmap failed.
int uninit_device();
// Streaming off, buffers released, device closed; nothing when closed.
void StopVideo();
// open_device, init_device, start_capturing: 1 when all succeed.
int StartVideo();

// One pass of the thread's loop: ends an open stream that is not wanted or
// whose device is no longer the store's path; not wanted: 1 s pause; not
// open: start the store's device and pause 1 s; open: wait for one frame
// (at most kCamAttempts failed waits or requests) and copy it into the
// store. A time-out, a failed wait, a buffer index outside the table or the
// spent budget ends the stream (bit 2 cleared, bit 1 set); it is started
// again on the next pass while wanted.
void CaptureStep();

// One YUYV frame (rows of 2 x width bytes) into the store's RGB565 frame
// memory at the same row stride. 1 done; 0 when the memory is not 16 bits
// deep or smaller than the frame.
int v4lconvert_yuyv_to_rgb16(const unsigned char* yuyv, int width, int height);
// The arithmetic of it: width x height pixels (width even) from rows of
// inStride bytes to little-endian RGB565 rows of outStride bytes.
void yuyvToRgb565(const unsigned char* yuyv, size_t inStride, unsigned char* out, size_t outStride, int width,
                  int height);

struct FB_device {
  int fd = -1;
  fb_var_screeninfo vinfo{};
  fb_fix_screeninfo finfo{};
  unsigned char* mem = nullptr;
  size_t size = 0;
};
// Opens the frame buffer at path, reads its records, prints
// "%dx%d, %dbpp, xoffset=%d ,yoffset=%d " and maps width x height x bits / 8
// bytes. 0 done, -1 (nothing kept open).
int open_framebuffer(const char* path, FB_device* dev);
void close_framebuffer(FB_device* dev);
