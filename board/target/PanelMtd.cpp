#include "board/PanelMtd.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

int mtdErase(int fd, uint32_t start, uint32_t length) {
  erase_info_user e{};
  e.start = start;
  e.length = length;
  return ioctl(fd, MEMERASE, &e) != 0 ? -1 : 0;
}

ssize_t mtdRead(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t mtdWrite(int fd, const void* data, size_t n) { return ::write(fd, data, n); }

}  // namespace board
