/*
 * Opens the keypad, sends a mouse its start-up bytes and switches a console to raw input.
 */
#include "board/PanelInput.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "board/FdWrite.h"

namespace board {

int openKeypad() { return ::open("/dev/gpio_keyboard", O_RDONLY | O_CLOEXEC); }

bool mouseWriteInit(int fd, const uint8_t* bytes, int n) {
  if (fd < 0 || bytes == nullptr || n <= 0) return false;
  return writeAll(fd, bytes, static_cast<size_t>(n));
}

bool consoleRawMode(int fd) {
  if (fd < 0) return false;
  bool ok = false;
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    t.c_iflag = 0;
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO);
    // A read waits without limit for the first byte, then returns at 12 bytes or after a gap of
    // 0.1 s.
    t.c_cc[VMIN] = 12;
    t.c_cc[VTIME] = 1;
    ok = tcsetattr(fd, TCSAFLUSH, &t) == 0;
  }
  // The keyboard mode is set even if the terminal settings failed; true needs both to work.
  if (ioctl(fd, KDSKBMODE, K_XLATE) != 0) ok = false;
  return ok;
}

}  // namespace board
