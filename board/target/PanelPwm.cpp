/*
 * Opens PWM devices by number and sends them requests, with the value passed directly by
 * pwmIoctl() or through a pointer by pwmReadIoctl(). The log and level functions have nothing to
 * report here.
 */
#include "board/PanelPwm.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace board {

int pwmOpen(int index) {
  if (index < 0 || index >= kPwmDevices) return -1;
  char path[16];
  std::snprintf(path, sizeof path, "/dev/pwm%d", index);
  return ::open(path, O_RDWR | O_CLOEXEC);
}

void pwmClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int pwmIoctl(int fd, unsigned long request, unsigned long value) {
  if (fd < 0) return -1;
  // The driver's result is returned as it is, so positive answers reach the caller, unlike in
  // pwmReadIoctl().
  return ::ioctl(fd, request, value);
}

int pwmReadIoctl(int fd, unsigned long request, uint16_t* value) {
  if (fd < 0 || value == nullptr) return -1;
  return ::ioctl(fd, request, value) < 0 ? -1 : 0;
}

int createPwmStandIns(int, std::string* err) {
  if (err) *err = "no stand-in on the target";
  return -1;
}
int pwmLevel(int) { return -1; }
std::vector<PwmLogEntry> pwmLog(int) { return {}; }

}  // namespace board
