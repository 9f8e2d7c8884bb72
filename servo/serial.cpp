/*
 * Switches the mode lines of COM0 and COM1, programs the extra UART's channels and opens and
 * configures serial lines. The mode routines look up two GPIO lines for the board model and drive
 * them through one shared helper. The extra UART is reached through a memory window that exists
 * only during XR_SetupCommMode, and the register routines depend on it. Line settings are handed
 * to the board layer with servo's own rules.
 */
#include "servo/serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "board/PanelGpio.h"
#include "board/PanelPath.h"
#include "board/SerialLine.h"
#include "core/dev/VModelTables.h"
#include "servo/gpio.h"

namespace servo {

int usb_fd = -1;

namespace {

enum Mode { kRs232, kRs422, kRs485 };

// first line, second line per mode: 232 set/clear, 422 clear/set, 485 clear/clear.
void setComMode(int com, Mode mode, const char* name) {
  const SerialModeLines lines = serialModeLines(static_cast<uint8_t>(gpio_board_model()), com);
  if (!lines.present()) return;
  if (mode == kRs232)
    set_gpio(lines.first);
  else
    clr_gpio(lines.first);
  if (mode == kRs422)
    set_gpio(lines.second);
  else
    clr_gpio(lines.second);
  std::printf("******%s****[%d]:%d, [%d]:%d\n", name, lines.first, read_gpio(lines.first), lines.second,
              read_gpio(lines.second));
}

// Points at the window that XR_SetupCommMode has open and is null otherwise, which is when
// XR_ReadReg answers 255 and XR_WriteReg drops the value.
board::MemWindow* xrWindow = nullptr;

int xrOffset(int channel, int reg) {
  static const int kBank[4] = {0, 2, 1, 3};
  // Registers lie 2 bytes apart and banks 16, with channels 1 and 2 exchanging banks: channel 1,
  // register 3 gives 2 * 3 + 16 * 2 = 38.
  return 2 * reg + 16 * kBank[channel];
}

void xrProgramChannel(int channel, int value) {
  // Saved because the sequence overwrites register 3 with 0xBF and then 0x80; it goes back before
  // registers 1, 0 and 4 are used.
  const int lcr = XR_ReadReg(channel, 3);
  XR_WriteReg(channel, 3, 0xBF);
  XR_WriteReg(channel, 2, 0x10);
  XR_WriteReg(channel, 3, 0x80);
  XR_WriteReg(channel, 2, 0x20);
  XR_WriteReg(channel, 3, lcr);
  XR_WriteReg(channel, 1, 0);
  XR_ReadReg(channel, 0);
  XR_WriteReg(channel, 4, value);
}

// servo's raw lines: no parity check on input, the control and local flags
// otherwise as the line had them.
constexpr board::RawLine kRaw = {.parityCheck = false, .localLine = false};
// servo's rate table lists every rate below 115200 twice: those are set twice.
// Settings that cannot be read leave the line silently.
constexpr board::LineSpeedRules kSpeed = {.reportReadFailure = false, .lowRatePasses = 2};

}  // namespace

void set_com0_232_mode() { setComMode(0, kRs232, "set_com0_232_mode"); }
void set_com0_422_mode() { setComMode(0, kRs422, "set_com0_422_mode"); }
void set_com0_485_mode() { setComMode(0, kRs485, "set_com0_485_mode"); }
void set_com1_232_mode() { setComMode(1, kRs232, "set_com1_232_mode"); }
void set_com1_422_mode() { setComMode(1, kRs422, "set_com1_422_mode"); }
void set_com1_485_mode() { setComMode(1, kRs485, "set_com1_485_mode"); }

int XR_ReadReg(int channel, int reg) {
  if (channel < 0 || channel > 3 || xrWindow == nullptr) return 255;
  return xrWindow->read(xrOffset(channel, reg));
}

void XR_WriteReg(int channel, int reg, int value) {
  if (channel < 0 || channel > 3 || xrWindow == nullptr) return;
  xrWindow->write(xrOffset(channel, reg), static_cast<uint8_t>(value));
}

int XR_SetupCommMode(int port, int mode) {
  // register 4 values of the port's two channels per working mode
  static const int kPort3[3][2] = {{0x82, 0x82}, {0x80, 0x82}, {0x82, 0x80}};
  static const int kPort5[3][2] = {{0x82, 0x82}, {0x82, 0x80}, {0x80, 0x82}};
  if ((port != 3 && port != 5) || mode < 0 || mode > 2) return -1;
  board::MemWindow window;
  if (!window.open(board::kXrUartBase, board::kXrUartBytes)) {
    std::printf("open mem err!\r");
    std::fflush(stdout);
    return -1;
  }
  // The window is a local object, so the pointer must be cleared again before the return or it
  // would outlive it.
  xrWindow = &window;
  const int first = port == 3 ? 0 : 2;
  const int(*values)[2] = port == 3 ? kPort3 : kPort5;
  // Port 5 in mode 1, for example, writes 0x82 to channel 2 and 0x80 to channel 3.
  xrProgramChannel(first, values[mode][0]);
  xrProgramChannel(first + 1, values[mode][1]);
  xrWindow = nullptr;
  return 0;
}

int OpenDev(const char* dev) {
  const int fd = ::open(board::sysPath(dev).c_str(), O_RDWR | O_NOCTTY | O_NDELAY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("Can't Open Serial Port");
    return -1;
  }
  // F_SETFL replaces the status flags as a whole, leaving the line non-blocking for later reads
  // and writes.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

void set_speed(int fd, int speed) { board::setLineSpeed(fd, speed, kSpeed); }

int set_Parity(int fd, int databits, int stopbits, int parity) {
  return board::setLineParity(fd, databits, stopbits, parity, kRaw);
}

int init_usb() {
  const int fd = ::open(board::sysPath("/dev/ttygserial").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The old descriptor is closed only after the new open worked, so a failed call leaves usb_fd as
  // it was.
  if (usb_fd >= 0) ::close(usb_fd);
  usb_fd = fd;
  termios opt;
  if (tcgetattr(fd, &opt) == 0) {
    board::makeRawLine(&opt, kRaw, false);
    tcsetattr(fd, TCSANOW, &opt);
  }
  return 1;
}

}  // namespace servo
