/*
 * Passes register requests to /dev/gpio-mmap over a descriptor the caller keeps. The line, log and
 * preset functions only report failure or nothing here.
 */
#include "board/PanelGpioMmap.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board {

int gpioMmapOpen() { return ::open("/dev/gpio-mmap", O_RDWR | O_CLOEXEC); }

void gpioMmapClose(int fd) {
  if (fd >= 0) ::close(fd);
}

// reg goes by pointer, so the driver can read it and fill it in. Non-negative driver results all
// become 0.
int gpioMmapIoctl(int fd, unsigned long request, GpioMmapReg* reg) {
  if (fd < 0 || reg == nullptr) return -1;
  return ::ioctl(fd, request, reg) < 0 ? -1 : 0;
}

int createGpioMmapStandIn(std::string* err) {
  if (err) *err = "no stand-in on the target";
  return -1;
}
int presetGpioLine(int, int, int) { return -1; }
int gpioLineLevel(int, int) { return -1; }
int gpioLineDirection(int, int) { return -1; }
std::vector<GpioMmapLogEntry> gpioMmapLog() { return {}; }
void clearGpioMmapLog() {}

}  // namespace board
