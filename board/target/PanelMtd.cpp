/*
 * Wraps a raw flash device for geometry, erase, read and write, and separately finds the free
 * space of a mounted file system.
 */
#include "board/PanelMtd.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace board {

int mtdOpen(const char* path) { return ::open(path, O_RDWR | O_SYNC | O_CLOEXEC); }

void mtdClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int mtdGetInfo(int fd, MtdInfo& info) {
  mtd_info_user m{};
  if (ioctl(fd, MEMGETINFO, &m) != 0) return -1;
  info.size = m.size;
  info.erasesize = m.erasesize;
  info.writesize = m.writesize;
  return 0;
}

// start and length are bytes and should be multiples of the erasesize from mtdGetInfo().
int mtdErase(int fd, uint32_t start, uint32_t length) {
  erase_info_user e{};
  e.start = start;
  e.length = length;
  return ioctl(fd, MEMERASE, &e) != 0 ? -1 : 0;
}

// Reads and writes both advance the descriptor's position and may move fewer than n bytes.
ssize_t mtdRead(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t mtdWrite(int fd, const void* data, size_t n) { return ::write(fd, data, n); }

int64_t mtdFreeSpace(const char* device) {
  FILE* f = std::fopen("/proc/mounts", "re");
  if (f == nullptr) return -1;
  char line[512];
  int64_t free = -1;
  // The search ends at the first mount of the device that statfs() can measure; if none is found
  // the result stays -1.
  while (free < 0 && std::fgets(line, sizeof line, f) != nullptr) {
    char dev[256], dir[256];
    if (std::sscanf(line, "%255s %255s", dev, dir) != 2 || std::strcmp(dev, device) != 0) continue;
    struct statfs st {};
    // The product is taken in 64 bits: 1,048,576 blocks of 4096 bytes would already overflow 32.
    if (statfs(dir, &st) == 0) free = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
  }
  std::fclose(f);
  return free;
}

}  // namespace board
