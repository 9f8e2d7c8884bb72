/*
 * Reads the hardware clock at /dev/rtc and sends it other requests.
 */
#include "board/PanelRtc.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board {

std::string rtcLogPath() { return {}; }

int rtcOpen() { return ::open("/dev/rtc", O_RDWR | O_CLOEXEC); }

void rtcClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int rtcReadTime(int fd, std::tm* tm) {
  if (fd < 0 || tm == nullptr) return -1;
  rtc_time t{};
  if (::ioctl(fd, RTC_RD_TIME, &t) < 0) return -1;
  *tm = std::tm{};
  // The driver counts as std::tm does, months from 0 and years from 1900, so 2024 arrives as 124
  // and needs no conversion.
  tm->tm_sec = t.tm_sec;
  tm->tm_min = t.tm_min;
  tm->tm_hour = t.tm_hour;
  tm->tm_mday = t.tm_mday;
  tm->tm_mon = t.tm_mon;
  tm->tm_year = t.tm_year;
  tm->tm_wday = t.tm_wday;
  tm->tm_yday = t.tm_yday;
  tm->tm_isdst = t.tm_isdst;
  return 0;
}

int rtcRequest(int fd, unsigned long request, int value) {
  if (fd < 0) return -1;
  // The driver gets the address of the local copy, so anything it writes there is lost.
  return ::ioctl(fd, request, &value) < 0 ? -1 : 0;
}

}  // namespace board
