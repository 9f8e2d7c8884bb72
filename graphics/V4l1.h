// Frame grabbing from a capture device of the older video interface (V4L1):
// two frames in one mapping, captured in turn.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/PanelV4l1.h"

struct v4l_device {
  board::v4l1::video_capability capability{};
  board::v4l1::video_picture picture{};
  board::v4l1::video_mbuf mbuf{};
  board::v4l1::video_mmap mmap{};  // width, height and palette of a capture
  int fd = -1;
  uint8_t* map = nullptr;
  int frame = 0;  // current frame, 0 or 1
  int frameBusy[2] = {};
};

// Failure codes of the functions below.
enum V4lError : int {
  kV4lMbuf = -1,  // buffer layout query or its mapping
  kV4lOpen = -2,
  kV4lCap = -3,
  kV4lPicture = -4,
  kV4lSetPicture = -5,
  kV4lSync = -6,
  kV4lBusy = -7,
  kV4lCapture = -8,
};

// Opens path, reads capabilities and picture, sets depth and palette,
// keeps width and height, maps the buffers. 0, or a code above; a failure
// after the open closes the device again (fd -1).
int v4l_open(const char* path, v4l_device* device, int depth, int palette, int width, int height);
// Asks for a capture into frame index (0 or 1), which becomes current and
// busy: 0, kV4lBusy, or kV4lCapture (also for an index outside the frames).
int get_grab_frame(v4l_device* device, int index);
// The other frame becomes current, is captured and waited for: 0, kV4lBusy,
// kV4lCapture or kV4lSync.
int get_next_frame(v4l_device* device);
// The current frame in the mapping.
uint8_t* get_frame_address(v4l_device* device);
// Unmaps and closes; the record is left closed (fd -1).
void v4l_close(v4l_device* device);
