/*
 * Repeats write until the whole buffer is out, stepping past each accepted part; zero bytes
 * succeed without a call.
 */
#include "board/FdWrite.h"

#include <unistd.h>

#include <cerrno>

namespace board {

bool writeAll(int fd, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace board
