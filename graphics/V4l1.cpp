/*
 * Grabs frames from a V4L1 capture device through buffers mapped into memory. v4l_open must
 * succeed first: it fills the record the other functions work on, where frame names the current
 * buffer and frameBusy marks captures requested but not yet waited for. The grab functions start
 * captures, and get_frame_address then gives the start of the current frame.
 */
#include "graphics/V4l1.h"

namespace {

// Fixed at two: get_next_frame flips between 0 and 1 with an exclusive or, and frameBusy has two
// entries.
constexpr int kFrames = 2;

size_t mapBytes(const v4l_device* d) { return d->mbuf.size > 0 ? static_cast<size_t>(d->mbuf.size) : 0; }

int fail(v4l_device* d, int code) {
  v4l_close(d);
  return code;
}

int capture(v4l_device* d, int index) {
  if (index < 0 || index >= kFrames || index >= d->mbuf.frames) return kV4lCapture;
  if (d->frameBusy[index] != 0) return kV4lBusy;
  d->mmap.frame = static_cast<unsigned>(index);
  if (board::v4l1Request(d->fd, board::v4l1::VIDIOCMCAPTURE, &d->mmap) != 0) return kV4lCapture;
  d->frameBusy[index] = 1;
  return 0;
}

}  // namespace

int v4l_open(const char* path, v4l_device* d, int depth, int palette, int width, int height) {
  using namespace board::v4l1;
  *d = v4l_device{};
  d->fd = board::v4l1Open(path);
  if (d->fd < 0) return kV4lOpen;
  if (board::v4l1Request(d->fd, VIDIOCGCAP, &d->capability) != 0) return fail(d, kV4lCap);
  if (board::v4l1Request(d->fd, VIDIOCGPICT, &d->picture) != 0) return fail(d, kV4lPicture);
  // Only depth and palette change; the picture just read from the device supplies the other fields
  // sent back.
  d->picture.depth = static_cast<uint16_t>(depth);
  d->picture.palette = static_cast<uint16_t>(palette);
  if (board::v4l1Request(d->fd, VIDIOCSPICT, &d->picture) != 0) return fail(d, kV4lSetPicture);
  // Nothing is sent yet: these values go to the device with each capture request.
  d->mmap.width = width;
  d->mmap.height = height;
  d->mmap.format = static_cast<unsigned>(palette);
  if (board::v4l1Request(d->fd, VIDIOCGMBUF, &d->mbuf) != 0) return fail(d, kV4lMbuf);
  // Both frames must lie in the mapping.
  if (d->mbuf.size <= 0 || d->mbuf.frames < kFrames || d->mbuf.frames > kMaxFrames) return fail(d, kV4lMbuf);
  for (int i = 0; i < kFrames; ++i)
    if (d->mbuf.offsets[i] < 0 || d->mbuf.offsets[i] >= d->mbuf.size) return fail(d, kV4lMbuf);
  d->map = static_cast<uint8_t*>(board::v4l1Map(d->fd, mapBytes(d)));
  if (d->map == nullptr) return fail(d, kV4lMbuf);
  return 0;
}

int get_grab_frame(v4l_device* d, int index) {
  const int rc = capture(d, index);
  if (rc == 0) d->frame = index;
  return rc;
}

int get_next_frame(v4l_device* d) {
  d->frame ^= 1;
  const int rc = capture(d, d->frame);
  if (rc != 0) return rc;
  int frame = d->frame;
  if (board::v4l1Request(d->fd, board::v4l1::VIDIOCSYNC, &frame) != 0) return kV4lSync;
  // Cleared only after the wait succeeds, so that this frame can be requested again.
  d->frameBusy[d->frame] = 0;
  return 0;
}

uint8_t* get_frame_address(v4l_device* d) {
  if (d->map == nullptr) return nullptr;
  return d->map + d->mbuf.offsets[d->frame & 1];
}

void v4l_close(v4l_device* d) {
  if (d->map != nullptr) board::v4l1Unmap(d->map, mapBytes(d));
  d->map = nullptr;
  board::v4l1Close(d->fd);
  d->fd = -1;
}
