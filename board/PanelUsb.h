// The USB gadget serial line's driver requests: connect, and the suspend
// flag. Host: the requests go to "<root>/dev/ttygserial.log", one line
// "<request> <argument>" each (decimal; the flag read logs the flag); the
// flag is the number in "<root>/dev/ttygserial.suspend", 0 without it.
// Target: the driver's ioctls.
#pragma once
#include <string>

namespace board {

// Connect request (no argument). 0 done, -1 failed.
int usbGadgetConnect(int fd, unsigned long request);
// Reads the suspend flag into *flag. 0 done, -1 failed.
int usbGadgetSuspendFlag(int fd, unsigned long request, int* flag);

// Host: the log and the flag file of the stand-in. Target: empty.
std::string usbGadgetLogPath();
std::string usbGadgetSuspendPath();

}  // namespace board
