/*
 * Answers clock calls from the panel's own time and records each request as a line in a log file,
 * so a valid descriptor is all a caller needs.
 */
#include "board/PanelRtc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "board/PanelClock.h"
#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {

std::string rtcLogPath() { return sysPath("/dev/rtc.log"); }

int rtcOpen() { return ::open(sysPath("/dev/rtc").c_str(), O_RDWR | O_CLOEXEC); }

void rtcClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int rtcReadTime(int fd, std::tm* tm) {
  if (fd < 0 || tm == nullptr) return -1;
  *tm = panelTm();
  return 0;
}

int rtcRequest(int fd, unsigned long request, int value) {
  if (fd < 0) return -1;
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%lu %d\n", request, value);
  // A request succeeds only if its line was appended; request 5 with value 1 logs "5 1".
  return n > 0 && host::appendToLog(rtcLogPath(), std::string_view(line, static_cast<size_t>(n))) ? 0 : -1;
}

}  // namespace board
