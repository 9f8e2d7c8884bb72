#include "board/PanelCamera.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace board {

int cameraNodeKind(const char* path) {
  struct stat st {};
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (::stat(path, &st) != 0) return -1;
  return S_ISCHR(st.st_mode) ? 1 : 0;
}

int cameraOpen(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Non-blocking, so waiting for the device is left to cameraWait.
  return ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

void cameraClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int cameraRequest(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg) < 0 ? -1 : 0; }

void* cameraMap(int fd, size_t length, uint32_t offset) {
  // Failure comes back as MAP_FAILED, not as a null pointer.
  return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
}

int cameraUnmap(void* addr, size_t length) { return ::munmap(addr, length); }

int cameraWait(int fd, int timeoutMs) {
  // FD_SET on a number outside this range would write beyond the set.
  if (fd < 0 || fd >= FD_SETSIZE) {
    errno = EBADF;
    return -1;
  }
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(fd, &fds);
  // Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval tv{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  const int r = ::select(fd + 1, &fds, nullptr, nullptr, &tv);
  // 1 means readable, 0 means the time ran out.
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int createCameraStandIn(const std::string&, const std::string&, std::string* err) {
  if (err != nullptr) *err = "no camera stand-in on the target";
  return -1;
}

std::vector<std::string> cameraLog() { return {}; }

}  // namespace board
