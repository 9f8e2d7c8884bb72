/*
 * Answers USB gadget calls without a driver: accepted calls become log lines, and the suspend flag
 * is read from a small text file that may change between calls.
 */
#include "board/PanelUsb.h"

#include <cstdio>
#include <string_view>

#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

void logLine(unsigned long request, long arg) {
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%lu %ld\n", request, arg);
  if (n > 0) host::appendToLog(usbGadgetLogPath(), std::string_view(line, static_cast<size_t>(n)));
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
    // A missing, empty or non-numeric file means 0 rather than an error, so the caller gets a
    // defined flag.
    if (std::fscanf(f, "%d", flag) != 1) *flag = 0;
    std::fclose(f);
  }
  logLine(request, *flag);
  return 0;
}

}  // namespace board
