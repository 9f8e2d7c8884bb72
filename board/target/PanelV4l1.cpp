/*
 * Wraps a Video4Linux device: open, requests, a shared mapping and its release. Failures are -1,
 * or null from v4l1Map().
 */
#include "board/PanelV4l1.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace board {

int v4l1Open(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }

void v4l1Close(int fd) {
  if (fd >= 0) ::close(fd);
}

int v4l1Request(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg) < 0 ? -1 : 0; }

void* v4l1Map(int fd, size_t n) {
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // MAP_FAILED is turned into null, the value v4l1Unmap() skips.
  return p == MAP_FAILED ? nullptr : p;
}

void v4l1Unmap(void* p, size_t n) {
  if (p != nullptr) ::munmap(p, n);
}

int createV4l1StandIn(const std::string&, const std::string&) { return -1; }

}  // namespace board
