/*
 * Plays the panel's input devices on a PC: the keypad is opened as a file under the panel root,
 * while mouse bytes and console mode changes are only appended to a log named after the device.
 */
#include "board/PanelInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

bool appendTo(const char* device, const char* suffix, const void* data, size_t n) {
  return host::appendToLog(sysPath(device) + suffix, data, n);
}

}  // namespace

int openKeypad() { return ::open(sysPath("/dev/gpio_keyboard").c_str(), O_RDWR | O_CLOEXEC); }

bool mouseWriteInit(int fd, const uint8_t* bytes, int n) {
  if (fd < 0 || bytes == nullptr || n <= 0) return false;
  return appendTo("/dev/mouse", ".log", bytes, static_cast<size_t>(n));
}

bool consoleRawMode(int fd) {
  if (fd < 0) return false;
  // The descriptor is only checked, so its terminal keeps its settings.
  static const char kLines[] =
      "tcsetattr TCSAFLUSH iflag=0 lflag-=ISIG|ICANON|ECHO vmin=12 vtime=1\n"
      "ioctl KDSKBMODE K_XLATE\n";
  return appendTo("/dev/tty1", ".log", kLines, std::strlen(kLines));
}

}  // namespace board
