#include "board/PanelRtc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "board/PanelClock.h"
#include "board/PanelPath.h"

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
  const int log = ::open(rtcLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) return -1;
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%lu %d\n", request, value);
  const bool put = n > 0 && ::write(log, line, static_cast<size_t>(n)) == n;
  ::close(log);
  return put ? 0 : -1;
}

}  // namespace board
