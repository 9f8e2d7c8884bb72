// The USB cameras "/dev/video0" and "/dev/video1" through V4L2
// (<linux/videodev2.h>): the node test, open, requests, buffer mappings, the
// readiness wait and close. Target: the Linux device.
// Host: the device "/dev/videoN" is described by "<root>/dev/videoN.v4l2",
// lines "<word> <numbers>" (decimal or 0x hex; other lines are skipped):
//   caps C             QUERYCAP capabilities (default 0x04000001: video
//                      capture and streaming)
//   size W H           the size S_FMT answers (default as asked; at most 4096)
//   bytesperline N     S_FMT's bytes per line (default 2 x width)
//   sizeimage N        S_FMT's image size (default bytes per line x height)
//   buffers N          the count REQBUFS grants (default as asked; at most 64)
//   buflen L0 L1 ...   QUERYBUF lengths of buffers 0, 1, ...; the last one
//                      repeats (default the image size; at most 16 MiB each)
//   dqindex N          DQBUF reports index N (default the buffer it filled)
//   dqbytes N          DQBUF's bytes used (default the image size)
// Without it, "<root>/dev/videoN.v4l1" (the V4L1 stand-in, PanelV4l1.h) is a
// device that refuses every V4L2 request with EINVAL; a plain
// "<root>/dev/videoN" with neither is no character device; nothing is ENOENT.
// Faults, lines "<what> <answer> [count | always]" of
// "<root>/dev/videoN.v4l2.faults", used up as they apply (count 1 when left
// out): what is open, QUERYCAP, CROPCAP, S_CROP, S_FMT, REQBUFS, QUERYBUF,
// QBUF, DQBUF, STREAMON, STREAMOFF, mmap, munmap or select; answer an errno
// name (EINVAL, EIO, EAGAIN, EINTR, ENOMEM, EBUSY, EACCES, ENODEV, EBADF,
// ENOTTY, ENOENT) or, for select only, "timeout".
// Frames: DQBUF hands out the oldest queued buffer, filled with eight colour
// bars in YUYV (white, yellow, cyan, green, magenta, red, blue, black; rows of
// 2 x width bytes, cut at the buffer's length) whose first 4 bytes are the
// frame's number since open (little-endian, from 0). The wait is ready while
// streaming with a buffer queued, else a time-out; it never waits.
// Log: every open, request, mapping, wait and close is a line
// "<path> <what> [details]" of "<root>/board/camera.log", both devices in one
// log in the order they happened (a failure's detail is its errno name).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace board {

// 1 a character device, 0 something else (a regular file), -1 (errno) when
// path cannot be examined.
int cameraNodeKind(const char* path);
// Read-write and non-blocking: the descriptor, or -1 (errno).
int cameraOpen(const char* path);
void cameraClose(int fd);
// ioctl(fd, request, arg): 0 done, -1 (errno; EINTR is not repeated here).
int cameraRequest(int fd, unsigned long request, void* arg);
// length bytes of the buffer at the driver's offset, shared, readable and
// writable; MAP_FAILED (errno) on failure.
void* cameraMap(int fd, size_t length, uint32_t offset);
// 0 done, -1 (errno).
int cameraUnmap(void* addr, size_t length);
// Waits up to timeoutMs for fd to become readable (select): 1 readable,
// 0 time-out, -1 (errno).
int cameraWait(int fd, int timeoutMs);

// Host stand-in helpers; the target makes nothing and reads nothing.
// Writes description as "<root>/dev/videoN.v4l2" for path ("/dev/video0"),
// creating missing folders; 0 done, -1 with err set.
int createCameraStandIn(const std::string& path, const std::string& description, std::string* err = nullptr);
// The lines of "<root>/board/camera.log".
std::vector<std::string> cameraLog();

}  // namespace board
