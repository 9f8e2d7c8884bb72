/*
 * Sends connect and suspend requests to a USB gadget descriptor that the caller opens and closes.
 */
#include "board/PanelUsb.h"

#include <sys/ioctl.h>

namespace board {

std::string usbGadgetLogPath() { return {}; }
std::string usbGadgetSuspendPath() { return {}; }

int usbGadgetConnect(int fd, unsigned long request) {
  if (fd < 0) return -1;
  return ::ioctl(fd, request, 0) < 0 ? -1 : 0;
}

// flag goes by pointer, so the driver can read it or fill it in.
int usbGadgetSuspendFlag(int fd, unsigned long request, int* flag) {
  if (fd < 0 || flag == nullptr) return -1;
  return ::ioctl(fd, request, flag) < 0 ? -1 : 0;
}

}  // namespace board
