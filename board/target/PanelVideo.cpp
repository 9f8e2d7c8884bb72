/*
 * Opens video devices by path and hands them request blocks; the log is empty here.
 */
#include "board/PanelVideo.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board {

int videoOpen(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }

void videoClose(int fd) {
  if (fd >= 0) ::close(fd);
}

// The block's size is not used: the driver knows it only from the request, so the two must match.
int videoRequest(int fd, unsigned long request, const void* block, size_t) {
  if (fd < 0) return -1;
  // The driver reads the block through the pointer.
  return ::ioctl(fd, request, const_cast<void*>(block)) < 0 ? -1 : 0;
}

int createVideoStandIn(const std::string&, std::string* err) {
  if (err) *err = "no stand-in on the target";
  return -1;
}
std::vector<VideoLogEntry> videoLog(const std::string&) { return {}; }

}  // namespace board
