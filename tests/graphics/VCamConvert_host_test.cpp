// The YUYV to RGB565 conversion of the capture thread against libv4lconvert's
// YUYV to RGB24, packed to RGB565 here: equal on every pixel of a whole
// 640 x 480 frame that holds every U, V pair. libv4lconvert runs without a
// device: its requests go to an ops table that answers the capabilities
// and one YUYV format (so it adds no emulated controls).
#include <gtest/gtest.h>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "graphics/VCamCapture.h"

namespace {

int answer(void*, int, unsigned long request, void* arg) {
  if (request == VIDIOC_QUERYCAP) {
    auto* c = static_cast<v4l2_capability*>(arg);
    std::memset(c, 0, sizeof *c);
    std::strcpy(reinterpret_cast<char*>(c->driver), "panel-ref");
    std::strcpy(reinterpret_cast<char*>(c->card), "reference");
    c->capabilities = c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    return 0;
  }
  if (request == VIDIOC_ENUM_FMT) {
    auto* f = static_cast<v4l2_fmtdesc*>(arg);
    if (f->index == 0 && f->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
      f->pixelformat = V4L2_PIX_FMT_YUYV;
      f->flags = 0;
      std::strcpy(reinterpret_cast<char*>(f->description), "YUYV");
      return 0;
    }
  }
  errno = EINVAL;
  return -1;
}

v4l2_format format(uint32_t pixelformat, uint32_t bytesPerPixel) {
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = kCamWidth;
  f.fmt.pix.height = kCamHeight;
  f.fmt.pix.pixelformat = pixelformat;
  f.fmt.pix.field = V4L2_FIELD_NONE;
  f.fmt.pix.bytesperline = kCamWidth * bytesPerPixel;
  f.fmt.pix.sizeimage = kCamWidth * kCamHeight * bytesPerPixel;
  return f;
}

TEST(VCamConvertRef, WholeFrameEqualsLibv4lconvert) {
  system_info.bitsPerPixel = 16;
  VUsbCamInf& cam = VUsbCamInf::Instance();
  ASSERT_EQ(cam.init(kCamWidth, kCamHeight), 1);

  // Group g: U = g mod 256, V = (g / 256) mod 256, so all 65536 pairs occur
  // (more than twice); Y from a fixed sequence over 0..255.
  const size_t groups = size_t{kCamWidth} * kCamHeight / 2;
  std::vector<unsigned char> yuyv(groups * 4);
  uint32_t seed = 12345;
  for (size_t g = 0; g < groups; ++g) {
    seed = seed * 1103515245u + 12345u;
    yuyv[4 * g] = static_cast<unsigned char>(seed >> 16);
    yuyv[4 * g + 1] = static_cast<unsigned char>(g);
    yuyv[4 * g + 2] = static_cast<unsigned char>(seed >> 24);
    yuyv[4 * g + 3] = static_cast<unsigned char>(g >> 8);
  }
  // The edges: Y 0 and 255 with the extreme chroma values.
  const unsigned char edges[][4] = {{0, 0, 255, 0}, {255, 255, 0, 255}, {0, 128, 255, 128}, {255, 0, 0, 255}};
  std::memcpy(yuyv.data(), edges, sizeof edges);

  libv4l_dev_ops ops{};
  ops.ioctl = answer;
  v4lconvert_data* ref = v4lconvert_create_with_dev_ops(-1, nullptr, &ops);
  ASSERT_NE(ref, nullptr);
  const v4l2_format src = format(V4L2_PIX_FMT_YUYV, 2);
  const v4l2_format dst = format(V4L2_PIX_FMT_RGB24, 3);
  std::vector<unsigned char> rgb24(dst.fmt.pix.sizeimage);
  const int n = v4lconvert_convert(ref, &src, &dst, yuyv.data(), static_cast<int>(yuyv.size()), rgb24.data(),
                                   static_cast<int>(rgb24.size()));
  EXPECT_EQ(n, static_cast<int>(rgb24.size())) << v4lconvert_get_error_message(ref);
  v4lconvert_destroy(ref);

  ASSERT_EQ(v4lconvert_yuyv_to_rgb16(yuyv.data(), kCamWidth, kCamHeight), 1);
  const unsigned char* ours = cam.rgbMemory().data();
  int differ = 0;
  for (size_t i = 0; i < groups * 2; ++i) {
    const unsigned char* p = &rgb24[3 * i];
    const unsigned packed = (p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3;
    const unsigned got = ours[2 * i] | ours[2 * i + 1] << 8;
    if (got != packed && ++differ <= 10) {
      const unsigned char* g = &yuyv[4 * (i / 2)];
      ADD_FAILURE() << "pixel " << i << " Y " << +g[2 * (i % 2)] << " U " << +g[1] << " V " << +g[3] << ": " << std::hex
                    << got << " != " << packed;
    }
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
