/*
 * Wraps the frame-buffer device calls: the descriptor from fbOpen() serves the queries, the colour
 * map and the mapping. Failures come back as -1, except from fbMap().
 */
#include "board/PanelFb.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace board {

int fbOpen(const char* path) {
  if (path == nullptr) return -1;
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  return fd >= 0 ? fd : -1;
}

void fbClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int fbGetVarInfo(int fd, fb_var_screeninfo* var) {
  if (var == nullptr || ::ioctl(fd, FBIOGET_VSCREENINFO, var) != 0) return -1;
  return 0;
}

int fbGetFixInfo(int fd, fb_fix_screeninfo* fix) {
  if (fix == nullptr || ::ioctl(fd, FBIOGET_FSCREENINFO, fix) != 0) return -1;
  return 0;
}

// Callers must compare the result with MAP_FAILED, not with null. The mapping is shared, so stores
// reach the device and not a private copy.
void* fbMap(int fd, size_t len) {
  if (len == 0) return MAP_FAILED;
  return ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

// len must be the length given to fbMap(), or part of the mapping stays behind.
void fbUnmap(void* addr, size_t len) {
  if (addr != nullptr && addr != MAP_FAILED) ::munmap(addr, len);
}

int fbPutCmap(int fd, const fb_cmap* cmap) {
  if (cmap == nullptr || ::ioctl(fd, FBIOPUTCMAP, cmap) != 0) return -1;
  return 0;
}

int createFbStandIn(int, int, int, std::string* err) {
  if (err != nullptr) *err = "no frame-buffer stand-in on the target";
  return -1;
}

}  // namespace board
