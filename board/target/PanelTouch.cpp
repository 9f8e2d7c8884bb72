/*
 * Reads samples from the touch device at /dev/ads7846 and sends it settings. The log and state
 * functions return empty values here.
 */
#include "board/PanelTouch.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace board {

std::string touchLogPath() { return {}; }
std::string touchStatePath() { return {}; }
TouchDriverState touchState() { return {}; }

int touchOpen() { return ::open("/dev/ads7846", O_RDONLY | O_CLOEXEC); }

void touchClose(int fd) {
  if (fd >= 0) ::close(fd);
}

// Returns 1 with a sample, 0 when there is no data and -1 on error; out changes only in the first
// case.
int touchRead(int fd, TouchRecord& out, bool withPressure) {
  uint8_t buf[TouchRecord::kBytes] = {};
  // Without pressure the tail of buf stays zero, so load() still gets a full, defined buffer.
  const size_t want = withPressure ? TouchRecord::kBytes : TouchRecord::kEventBytes;
  // The driver hands out whole samples per read.
  const ssize_t n = ::read(fd, buf, want);
  if (n < 0) return -1;
  if (n == 0) return 0;
  if (static_cast<size_t>(n) != want) {
    // read() itself succeeded, so errno would otherwise hold an old value.
    errno = EIO;
    return -1;
  }
  out = TouchRecord::load(buf);
  return 1;
}

int touchCommand(int fd, unsigned long request, long arg) { return ioctl(fd, request, arg) < 0 ? -1 : 0; }

// The value goes by pointer, whereas touchCommand() passes its argument itself.
int touchSetPressure(int fd, uint32_t value) { return ioctl(fd, kTouchPressure, &value) < 0 ? -1 : 0; }

}  // namespace board
