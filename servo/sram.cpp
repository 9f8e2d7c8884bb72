/*
 * Moves byte ranges to and from the SRAM device with one positioned transfer per call, so no
 * descriptor or file position is kept between calls.
 */
#include "servo/sram.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "board/PanelPath.h"
#include "board/PanelSram.h"

namespace servo {

namespace {

int openSram() {
  const int fd = open(board::sysPath(board::kSramDevice).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fputs("Cann't open file sram-mmap \n", stdout);
    std::fflush(stdout);
  }
  return fd;
}

}  // namespace

int read_sram(void* buffer, int offset, int n) {
  if (offset < 0 || n < 0) return 0;
  const int fd = openSram();
  if (fd < 0) return 0;
  const ssize_t got = pread(fd, buffer, static_cast<size_t>(n), offset);
  close(fd);
  return got == n ? 1 : 0;
}

int write_sram(const void* data, int offset, int n) {
  if (offset < 0 || n < 0) return 0;
  const int fd = openSram();
  if (fd < 0) return 0;
  const ssize_t put = pwrite(fd, data, static_cast<size_t>(n), offset);
  close(fd);
  // A partial write returns 0, but the bytes already moved are not put back.
  return put == n ? 1 : 0;
}

}  // namespace servo
