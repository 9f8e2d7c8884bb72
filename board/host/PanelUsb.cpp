#include "board/PanelUsb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "board/PanelPath.h"

namespace board {
namespace {

void logLine(unsigned long request, long arg) {
  const int fd = ::open(usbGadgetLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%lu %ld\n", request, arg);
  if (n > 0) {
    [[maybe_unused]] const ssize_t put = ::write(fd, line, static_cast<size_t>(n));
  }
  ::close(fd);
}

}  // namespace

std::string usbGadgetLogPath() { return sysPath("/dev/ttygserial.log"); }
std::string usbGadgetSuspendPath() { return sysPath("/dev/ttygserial.suspend"); }

int usbGadgetConnect(int fd, unsigned long request) {
  if (fd < 0) return -1;
  logLine(request, 0);
  return 0;
}

int usbGadgetSuspendFlag(int fd, unsigned long request, int* flag) {
  if (fd < 0 || flag == nullptr) return -1;
  *flag = 0;
  if (FILE* f = std::fopen(usbGadgetSuspendPath().c_str(), "re")) {
    if (std::fscanf(f, "%d", flag) != 1) *flag = 0;
    std::fclose(f);
  }
  logLine(request, *flag);
  return 0;
}

}  // namespace board
