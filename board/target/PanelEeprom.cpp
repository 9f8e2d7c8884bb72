/*
 * Reads and writes byte ranges of the EEPROM device. Each call opens and closes the device itself,
 * so no descriptor or seek position survives between calls. Results are 1 for success and 0 for
 * failure.
 */
#include "board/PanelEeprom.h"

#include <fcntl.h>
#include <unistd.h>

namespace board {
namespace {

// Comparing n with the space left avoids the overflow that offset + n could have.
bool inDevice(int offset, int n) { return offset >= 0 && n >= 0 && n <= kEepromBytes - offset; }

}  // namespace

int eepromWrite(const void* data, int offset, int n) {
  if (!inDevice(offset, n)) return 0;
  const int fd = open(kEepromDevice, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The driver works on a seek position, not on pwrite.
  ssize_t put = -1;
  if (lseek(fd, offset, SEEK_SET) == offset) put = write(fd, data, static_cast<size_t>(n));
  close(fd);
  // A short write counts as failure, though some bytes may already be on the device.
  return put == n ? 1 : 0;
}

int eepromRead(void* buf, int offset, int n) {
  if (!inDevice(offset, n)) return 0;
  const int fd = open(kEepromDevice, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t got = -1;
  if (lseek(fd, offset, SEEK_SET) == offset) got = read(fd, buf, static_cast<size_t>(n));
  close(fd);
  return got == n ? 1 : 0;
}

int eepromPresent() {
  const int fd = open(kEepromDevice, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

void setEepromDropWrites(bool) {}
void setEepromHidden(bool) {}

}  // namespace board
