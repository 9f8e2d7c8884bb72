// Capture devices of the older video interface (V4L1) at "/dev/video0|1":
// the few structures and request numbers the runtime uses, declared here in
// the kernel's layout, and the device calls.
// Host: "<root>/dev/videoN" is the device when "<root>/dev/videoN.v4l1"
// describes it (a plain file with neither description is no device; the
// camera's "<root>/dev/videoN.v4l2" is another interface). The description
// holds lines "fail <request>" with request one of cap, picture, setpicture,
// mbuf, capture, sync, map: that call fails. The device answers a
// 320 x 240 capture with two frames of 16-bit pixels in one mapping; a
// capture fills its frame with colour bars whose first pixel is the capture
// count; sync succeeds for a frame that was asked for.
#pragma once
#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace board {

namespace v4l1 {

inline constexpr int kMaxFrames = 32;

struct video_capability {
  char name[32];
  int type;
  int channels;
  int audios;
  int maxwidth;
  int maxheight;
  int minwidth;
  int minheight;
};

struct video_picture {
  uint16_t brightness;
  uint16_t hue;
  uint16_t colour;
  uint16_t contrast;
  uint16_t whiteness;
  uint16_t depth;
  uint16_t palette;
};

struct video_mbuf {
  int size;
  int frames;
  int offsets[kMaxFrames];
};

struct video_mmap {
  unsigned int frame;
  int height;
  int width;
  unsigned int format;
};

inline constexpr int kPaletteRgb565 = 3;
inline constexpr int kCaptureType = 1;  // VID_TYPE_CAPTURE

inline constexpr unsigned long VIDIOCGCAP = _IOR('v', 1, video_capability);
inline constexpr unsigned long VIDIOCGPICT = _IOR('v', 6, video_picture);
inline constexpr unsigned long VIDIOCSPICT = _IOW('v', 7, video_picture);
inline constexpr unsigned long VIDIOCSYNC = _IOW('v', 18, int);
inline constexpr unsigned long VIDIOCMCAPTURE = _IOW('v', 19, video_mmap);
inline constexpr unsigned long VIDIOCGMBUF = _IOR('v', 20, video_mbuf);

}  // namespace v4l1

// Opens path read-write: a descriptor, or -1.
int v4l1Open(const std::string& path);
void v4l1Close(int fd);
// One of the requests above with its argument: 0 done, -1 failed.
int v4l1Request(int fd, unsigned long request, void* arg);
// Maps n bytes of the device's frame area: the address, or null.
void* v4l1Map(int fd, size_t n);
void v4l1Unmap(void* p, size_t n);

// Host stand-in (the target fails): "<root>/dev/videoN" and its description
// text. 0 done, -1 failed.
int createV4l1StandIn(const std::string& path, const std::string& description);

}  // namespace board
