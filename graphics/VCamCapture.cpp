/*
 * Streams pictures from a V4L2 camera into the frame store VUsbCamInf, and also converts YUYV to
 * RGB565 and maps a framebuffer. The capture thread prepares the store and then repeats
 * CaptureStep, which opens, reads or closes the device according to the flags and the device path
 * in VUsbCamInf. The device itself is described by the one VCamCapture behind camCapture(), where
 * an fd below 0 means closed. Setting up runs in the order open, format, mapping, queueing, stream
 * on; taking down stops the stream, unmaps the buffers and closes the device. After a failure the
 * device is closed, and a later step tries again while the camera is wanted.
 */
#include "graphics/VCamCapture.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/PanelCamera.h"
#include "board/PanelErrno.h"
#include "board/PanelFb.h"
#include "core/base/VPanelSleep.h"
#include "core/heap/VMemCtrl.h"

namespace {

void errnoLine(const char* what) {
  // errno is saved first, because the calls that follow may change it.
  const int e = errno;
  std::fprintf(stderr, "%s error %d, %s\n", what, e, board::errnoText(e));
}

// The request, repeated while it is interrupted.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = board::cameraRequest(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

// Step 5: the stream ends; the next pass starts it again while wanted.
void endStreaming() {
  // The device is closed before kOpen is cleared. Since StopVideo leaves fd at -1, CaptureStep
  // opens the camera anew when it is still wanted. kNewFrame is raised although no picture came.
  StopVideo();
  VUsbCamInf& cam = VUsbCamInf::Instance();
  cam.flags.fetch_and(~VUsbCamInf::kOpen, std::memory_order_acq_rel);
  cam.flags.fetch_or(VUsbCamInf::kNewFrame, std::memory_order_acq_rel);
}

// A set-up that failed half way: what it mapped and the device go.
void dropDevice() {
  VCamCapture& st = camCapture();
  // Nothing is held when open_device itself failed; past that point the fd is open and there may
  // be mappings.
  if (st.fd < 0) return;
  uninit_device();
  board::cameraClose(st.fd);
  st.fd = -1;
}

int initMmap() {
  VCamCapture& st = camCapture();
  v4l2_requestbuffers req{};
  req.count = kCamBuffersAsked;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (xioctl(st.fd, VIDIOC_REQBUFS, &req) == -1) {
    if (errno == EINVAL)
      std::fprintf(stderr, "%s does not support memory mapping\n", st.devName);
    else
      errnoLine("VIDIOC_REQBUFS");
    return 0;
  }
  // The driver may grant another number of buffers than asked, so the count is checked at both
  // ends: too few is refused here, and more than kCamMaxBuffers gets no table below.
  if (req.count < kCamBuffersNeeded) {
    std::fprintf(stderr, "Insufficient buffer memory on %s\n", st.devName);
    return 0;
  }
  const size_t tableBytes = sizeof(VCamBuffer) * req.count;
  void* table = req.count <= kCamMaxBuffers ? VMallocSysHeap(tableBytes) : nullptr;
  if (table == nullptr) {
    std::fprintf(stderr, "Out of memory\n");
    return 0;
  }
  // A null start marks a buffer not mapped yet. The table and its count are stored in st before
  // the first mapping, so when the loop fails part way, uninit_device can release just the buffers
  // that were mapped.
  std::memset(table, 0, tableBytes);
  st.buffers = static_cast<VCamBuffer*>(table);
  st.nBuffers = req.count;
  // capture copies a whole frame of the store from the mapping.
  const uint64_t frame = VUsbCamInf::Instance().frameBytes();
  const uint64_t need = st.imageSize > frame ? st.imageSize : frame;
  for (uint32_t i = 0; i < st.nBuffers; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (xioctl(st.fd, VIDIOC_QUERYBUF, &buf) == -1) {
      errnoLine("VIDIOC_QUERYBUF");
      return 0;
    }
    if (buf.length < need) {
      std::fprintf(stderr, "%s buffer %u holds %u bytes, a frame needs %llu\n", st.devName, i, buf.length,
                   static_cast<unsigned long long>(need));
      return 0;
    }
    void* start = board::cameraMap(st.fd, buf.length, buf.m.offset);
    if (start == MAP_FAILED) {
      errnoLine("mmap");
      return 0;
    }
    st.buffers[i] = {start, buf.length};
  }
  return 1;
}

}  // namespace

VCamCapture& camCapture() {
  // The object is never deleted, so it stays valid for the capture thread even while static
  // objects are destroyed at exit.
  static VCamCapture* const st = new VCamCapture;
  return *st;
}

int open_device() {
  VCamCapture& st = camCapture();
  const int kind = board::cameraNodeKind(st.devName);
  if (kind < 0) {
    const int e = errno;
    std::fprintf(stderr, "Cannot identify '%s': %d, %s\n", st.devName, e, board::errnoText(e));
    return 0;
  }
  if (kind == 0) {
    std::fprintf(stderr, "%s is no device\n", st.devName);
    return 0;
  }
  st.fd = board::cameraOpen(st.devName);
  if (st.fd < 0) {
    const int e = errno;
    std::fprintf(stderr, "Cannot open '%s': %d, %s\n", st.devName, e, board::errnoText(e));
    st.fd = -1;
    return 0;
  }
  return 1;
}

int init_device() {
  VCamCapture& st = camCapture();
  v4l2_capability cap{};
  if (xioctl(st.fd, VIDIOC_QUERYCAP, &cap) == -1) {
    if (errno == EINVAL)
      std::fprintf(stderr, "%s is no V4L2 device\n", st.devName);
    else
      errnoLine("VIDIOC_QUERYCAP");
    return 0;
  }
  std::fprintf(stderr, "%s capabilities:0x%08x\n", st.devName, cap.capabilities);
  if ((cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) == 0) {
    std::fprintf(stderr, "%s is no video capture device\n", st.devName);
    return 0;
  }
  if ((cap.capabilities & V4L2_CAP_STREAMING) == 0) {
    std::fprintf(stderr, "%s does not support streaming i/o\n", st.devName);
    return 0;
  }

  // Sets the crop rectangle to the driver's default, as an earlier user of the device may have
  // left another one.
  v4l2_cropcap cropcap{};
  cropcap.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(st.fd, VIDIOC_CROPCAP, &cropcap) == 0) {
    v4l2_crop crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    crop.c = cropcap.defrect;
    xioctl(st.fd, VIDIOC_S_CROP, &crop);  // cropping is optional
  }

  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = kCamWidth;
  fmt.fmt.pix.height = kCamHeight;
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  fmt.fmt.pix.field = V4L2_FIELD_INTERLACED;
  if (xioctl(st.fd, VIDIOC_S_FMT, &fmt) == -1) {
    errnoLine("VIDIOC_S_FMT");
    return 0;
  }
  // Drivers that answer too little are taken at the least the format needs.
  uint64_t least = uint64_t{fmt.fmt.pix.width} * 2;
  st.bytesPerLine = fmt.fmt.pix.bytesperline < least ? least : fmt.fmt.pix.bytesperline;
  least = st.bytesPerLine * fmt.fmt.pix.height;
  st.imageSize = fmt.fmt.pix.sizeimage < least ? least : fmt.fmt.pix.sizeimage;
  return initMmap();
}

int start_capturing() {
  VCamCapture& st = camCapture();
  // Every buffer is handed to the driver before the stream starts, so that it has somewhere to put
  // the first frames.
  for (uint32_t i = 0; i < st.nBuffers; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (xioctl(st.fd, VIDIOC_QBUF, &buf) == -1) {
      errnoLine("VIDIOC_QBUF");
      return 0;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(st.fd, VIDIOC_STREAMON, &type) == -1) {
    errnoLine("VIDIOC_STREAMON");
    return 0;
  }
  return 1;
}

int uninit_device() {
  VCamCapture& st = camCapture();
  int ok = 1;
  // A failed unmapping is reported in the result but does not stop the loop, so the other buffers
  // and the table are still released.
  for (uint32_t i = 0; i < st.nBuffers; ++i) {
    if (st.buffers[i].start == nullptr) continue;
    if (board::cameraUnmap(st.buffers[i].start, st.buffers[i].length) == -1) {
      errnoLine("munmap");
      ok = 0;
    }
  }
  // The size must equal the one allocated in initMmap, so nBuffers may be reset only after this
  // call.
  VFreeSysHeap(st.buffers, sizeof(VCamBuffer) * st.nBuffers);
  st.buffers = nullptr;
  st.nBuffers = 0;
  return ok;
}

void StopVideo() {
  VCamCapture& st = camCapture();
  if (st.fd < 0) return;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Streaming stops before the buffers are unmapped, because the driver may fill them until then.
  // An error is only logged; the mappings and the device must go in any case.
  if (xioctl(st.fd, VIDIOC_STREAMOFF, &type) == -1) errnoLine("VIDIOC_STREAMOFF");
  uninit_device();
  board::cameraClose(st.fd);
  st.fd = -1;
}

// The steps run in this order and the first failure skips the rest. What was set up by then stays
// for the caller to release, which CaptureStep does through dropDevice.
int StartVideo() { return open_device() && init_device() && start_capturing() ? 1 : 0; }

// One pass of the capture thread: it either pauses, tries to open the camera, or fetches one
// frame. All use of the device goes through here, so other threads ask for changes by flag and
// path only.
void CaptureStep() {
  VUsbCamInf& cam = VUsbCamInf::Instance();
  VCamCapture& st = camCapture();
  const bool wanted = (cam.flags.load(std::memory_order_acquire) & VUsbCamInf::kWanted) != 0;
  char path[VUsbCamInf::kPathSize];
  cam.devPath(path);
  // A changed path closes the old device, and as fd is then -1 the same pass goes on to open the
  // new one.
  if (st.fd >= 0 && (!wanted || std::strcmp(path, st.devName) != 0)) endStreaming();
  if (!wanted) {
    panelSleepMs(kCamPauseMs);
    return;
  }
  if (st.fd < 0) {
    std::memcpy(st.devName, path, sizeof st.devName);
    if (StartVideo())
      cam.flags.fetch_or(VUsbCamInf::kOpen, std::memory_order_acq_rel);
    else
      dropDevice();
    // The pause follows success and failure alike, so a camera that cannot be opened is not tried
    // again without a break.
    panelSleepMs(kCamPauseMs);
    return;
  }
  // left goes down only where an attempt is repeated; the other ways out of the loop return. The
  // loop therefore ends after kCamAttempts failed attempts at the latest.
  for (int left = kCamAttempts; left > 0;) {
    const int ready = board::cameraWait(st.fd, kCamWaitMs);
    if (ready < 0) {
      if (errno == EINTR) {
        --left;
        continue;
      }
      errnoLine("select");
      endStreaming();
      return;
    }
    if (ready == 0) {
      // No frame for 2 s: the stream ends and is started again; the process goes on.
      std::fprintf(stderr, "select timeout\n");
      endStreaming();
      return;
    }
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (xioctl(st.fd, VIDIOC_DQBUF, &buf) == -1) {
      // EAGAIN just says that no filled buffer is ready, so it costs an attempt but writes no
      // line.
      if (errno != EAGAIN) errnoLine("VIDIOC_DQBUF");
      --left;
      continue;
    }
    // The index comes from the driver and selects the table entry, so it is checked before use.
    if (buf.index >= st.nBuffers) {
      std::fprintf(stderr, "%s buffer index %u outside %u buffers\n", st.devName, buf.index, st.nBuffers);
      endStreaming();
      return;
    }
    // Between VIDIOC_DQBUF and VIDIOC_QBUF the driver leaves this buffer alone. The picture must
    // be taken out before the buffer is queued again, or the next frame could overwrite it.
    cam.capture(st.buffers[buf.index].start);
    if (xioctl(st.fd, VIDIOC_QBUF, &buf) == -1) {
      errnoLine("VIDIOC_QBUF");
      --left;
      continue;
    }
    return;
  }
  endStreaming();
}

void* VUsbCamInf::CaptureVideo(void*) {
  // The store must be set up before the first step, because initMmap compares the buffer lengths
  // with its frameBytes(). The loop has no end, so the thread never returns.
  Instance().init(kCamWidth, kCamHeight);
  for (;;) CaptureStep();
}

void yuyvToRgb565(const unsigned char* yuyv, size_t inStride, unsigned char* out, size_t outStride, int width,
                  int height) {
  auto clip = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
  for (int row = 0; row < height; ++row) {
    const unsigned char* s = yuyv + inStride * static_cast<size_t>(row);
    unsigned char* d = out + outStride * static_cast<size_t>(row);
    // Four bytes Y0 U Y1 V make two pixels that share one U and V. With an odd width the last
    // column is not written: width 5 converts columns 0 to 3.
    for (int x = 0; x + 1 < width; x += 2, s += 4, d += 4) {
      const int u = s[1] - 128;
      const int v = s[3] - 128;
      // Shifts stand in for fractions: 1.5 v for red, 0.375 u + 0.75 v for green, about 2.02 u for
      // blue. Y 100, U 128, V 168 give v = 40, so red 160, green 70 and blue 100, packed as 0xA22C
      // and stored as 2C A2.
      const int r = (3 * v) >> 1;
      const int g = (3 * u + 6 * v) >> 3;
      const int b = (129 * u) >> 6;
      for (int k = 0; k < 2; ++k) {
        const int y = s[2 * k];
        // Sums can leave 0..255, for example 255 + 190 for red; without clip the excess would
        // spill into the neighbouring colour fields.
        const unsigned p = static_cast<unsigned>(clip(y + r) >> 3) << 11 |
                           static_cast<unsigned>(clip(y - g) >> 2) << 5 | static_cast<unsigned>(clip(y + b) >> 3);
        d[2 * k] = static_cast<unsigned char>(p);
        d[2 * k + 1] = static_cast<unsigned char>(p >> 8);
      }
    }
  }
}

int v4lconvert_yuyv_to_rgb16(const unsigned char* yuyv, int width, int height) {
  VMemory& m = VUsbCamInf::Instance().rgbMemory();
  if (yuyv == nullptr || width < 2 || height < 1 || m.depth() != 16 || m.data() == nullptr ||
      int64_t{width} * 2 * height > m.bufferSize())
    return 0;
  // Input and output both take 2 bytes a pixel and are packed without gaps, so one stride serves
  // both; the test above made sure that height such rows fit.
  const size_t stride = static_cast<size_t>(width) * 2;
  yuyvToRgb565(yuyv, stride, m.data(), stride, width, height);
  return 1;
}

int open_framebuffer(const char* path, FB_device* dev) {
  if (path == nullptr || dev == nullptr) return -1;
  *dev = FB_device{};
  const int fd = board::fbOpen(path);
  if (fd < 0) return -1;
  fb_fix_screeninfo fix{};
  fb_var_screeninfo var{};
  if (board::fbGetFixInfo(fd, &fix) != 0 || board::fbGetVarInfo(fd, &var) != 0) {
    board::fbClose(fd);
    return -1;
  }
  std::printf("%dx%d, %dbpp, xoffset=%d ,yoffset=%d \n", var.xres, var.yres, var.bits_per_pixel, var.xoffset,
              var.yoffset);
  std::fflush(stdout);
  // Covers the visible picture alone: 800 x 480 at 16 bits gives 768000 bytes. The product is
  // formed in 64 bits, and a size of 0 or one beyond size_t ends like a failed mapping.
  const uint64_t size = uint64_t{var.xres} * var.yres * var.bits_per_pixel / 8;
  void* mem = size > 0 && size <= SIZE_MAX ? board::fbMap(fd, static_cast<size_t>(size)) : MAP_FAILED;
  if (mem == MAP_FAILED) {
    board::fbClose(fd);
    return -1;
  }
  // dev is filled in only when everything has worked; after an earlier failure it holds its
  // default values and the descriptor is closed.
  dev->fd = fd;
  dev->vinfo = var;
  dev->finfo = fix;
  dev->mem = static_cast<unsigned char*>(mem);
  dev->size = static_cast<size_t>(size);
  return 0;
}

void close_framebuffer(FB_device* dev) {
  if (dev == nullptr || dev->fd < 0) return;
  // Unmapping needs the address and length of the mapping, so mem and size must stay as
  // open_framebuffer set them.
  board::fbUnmap(dev->mem, dev->size);
  board::fbClose(dev->fd);
  *dev = FB_device{};
}
