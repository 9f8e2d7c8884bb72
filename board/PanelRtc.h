// The real-time clock "/dev/rtc". Host: the RTC is the panel clock; the
// device exists while "<root>/dev/rtc" does (any file, opened read-write);
// a time read gives panelTm, other requests are lines "<request> <value>"
// of "<root>/dev/rtc.log" (decimal) and change nothing. Target: the device.
#pragma once
#include <ctime>
#include <string>

namespace board {

// Descriptor, or -1 when the device cannot be opened.
int rtcOpen();
void rtcClose(int fd);
// RTC read-time request. 0 done, -1 failed.
int rtcReadTime(int fd, std::tm* tm);
// A driver request taking a pointer to a 32-bit value. 0 done, -1 failed.
int rtcRequest(int fd, unsigned long request, int value);

// Host: the request log. Target: empty.
std::string rtcLogPath();

}  // namespace board
