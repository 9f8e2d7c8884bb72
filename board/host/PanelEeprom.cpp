#include "board/PanelEeprom.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "board/PanelPath.h"

namespace board {
namespace {

std::atomic<bool> dropWrites{false};
std::atomic<bool> hidden{false};

bool inDevice(int offset, int n) { return offset >= 0 && n >= 0 && n <= kEepromBytes - offset; }

int openDevice(int flags) {
  if (hidden.load(std::memory_order_relaxed)) return -1;
  return open(sysPath(kEepromDevice).c_str(), flags | O_CLOEXEC);
}

}  // namespace

int eepromWrite(const void* data, int offset, int n) {
  // The stand-in is a regular file: without this bound a write past its end
  // would grow it instead of failing as the device does.
  if (!inDevice(offset, n)) return 0;
  const int fd = openDevice(O_WRONLY);
  if (fd < 0) return 0;
  ssize_t put = n;
  if (!dropWrites.load(std::memory_order_relaxed)) put = pwrite(fd, data, static_cast<size_t>(n), offset);
  close(fd);
  return put == n ? 1 : 0;
}

int eepromRead(void* buf, int offset, int n) {
  if (!inDevice(offset, n)) return 0;
  const int fd = openDevice(O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t got = pread(fd, buf, static_cast<size_t>(n), offset);
  close(fd);
  return got == n ? 1 : 0;
}

int eepromPresent() {
  const int fd = openDevice(O_RDONLY);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

void setEepromHidden(bool hide) { hidden.store(hide, std::memory_order_relaxed); }

void setEepromDropWrites(bool drop) { dropWrites.store(drop, std::memory_order_relaxed); }

}  // namespace board
