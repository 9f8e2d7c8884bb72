#include "servo/serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "board/PanelGpio.h"
#include "board/PanelPath.h"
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
  if (mode == kRs232) set_gpio(lines.first); else clr_gpio(lines.first);
  if (mode == kRs422) set_gpio(lines.second); else clr_gpio(lines.second);
  std::printf("******%s****[%d]:%d, [%d]:%d\n", name, lines.first, read_gpio(lines.first), lines.second,
              read_gpio(lines.second));
}

board::MemWindow* xrWindow = nullptr;

int xrOffset(int channel, int reg) {
  static const int kBank[4] = {0, 2, 1, 3};
  return 2 * reg + 16 * kBank[channel];
}

void xrProgramChannel(int channel, int value) {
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

void makeRaw(termios* t) {
  t->c_iflag = IGNBRK | IGNPAR | IXANY;
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG);
  t->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t->c_cc[VTIME] = 0;
  t->c_cc[VMIN] = 0;
}

const speed_t kSpeedArr[] = {B115200, B38400, B19200, B9600, B4800, B2400, B1200, B300,
                             B38400,  B19200, B9600,  B4800, B2400, B1200, B300};
const int kNameArr[] = {115200, 38400, 19200, 9600, 4800, 2400, 1200, 300,
                        38400,  19200, 9600,  4800, 2400, 1200, 300};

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
  xrWindow = &window;
  const int first = port == 3 ? 0 : 2;
  const int(*values)[2] = port == 3 ? kPort3 : kPort5;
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
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

void set_speed(int fd, int speed) {
  termios opt;
  // Without the current settings there is nothing sane to apply.
  if (tcgetattr(fd, &opt) != 0) return;
  for (size_t i = 0; i < sizeof kNameArr / sizeof kNameArr[0]; ++i) {
    if (speed != kNameArr[i]) continue;
    tcflush(fd, TCIOFLUSH);
    cfsetispeed(&opt, kSpeedArr[i]);
    cfsetospeed(&opt, kSpeedArr[i]);
    if (tcsetattr(fd, TCSANOW, &opt) != 0) {
      std::perror("tcsetattr fd1");
      return;
    }
    tcflush(fd, TCIOFLUSH);
  }
}

int set_Parity(int fd, int databits, int stopbits, int parity) {
  termios opt;
  if (tcgetattr(fd, &opt) != 0) {
    std::perror("SetupSerial 1");
    return 0;
  }
  opt.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
  switch (databits) {
    case 7: opt.c_cflag |= CS7; break;
    case 8: opt.c_cflag |= CS8; break;
    default: std::fprintf(stderr, "Unsupported data size\n"); return 0;
  }
  switch (parity) {
    case 'n': case 'N': case 's': case 'S':
      opt.c_cflag &= ~static_cast<tcflag_t>(PARENB);
      break;
    case 'o': case 'O':
      opt.c_cflag |= PARENB | PARODD;
      break;
    case 'e': case 'E':
      opt.c_cflag |= PARENB;
      opt.c_cflag &= ~static_cast<tcflag_t>(PARODD);
      break;
    default: std::fprintf(stderr, "Unsupported parity\n"); return 0;
  }
  switch (stopbits) {
    case 1: opt.c_cflag &= ~static_cast<tcflag_t>(CSTOPB); break;
    case 2: opt.c_cflag |= CSTOPB; break;
    default: std::fprintf(stderr, "Unsupported stop bits\n"); return 0;
  }
  tcflush(fd, TCIFLUSH);
  makeRaw(&opt);
  if (tcsetattr(fd, TCSANOW, &opt) != 0) {
    std::perror("SetupSerial 3");
    return 0;
  }
  return 1;
}

int init_usb() {
  const int fd = ::open(board::sysPath("/dev/ttygserial").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (usb_fd >= 0) ::close(usb_fd);
  usb_fd = fd;
  termios opt;
  if (tcgetattr(fd, &opt) == 0) {
    makeRaw(&opt);
    tcsetattr(fd, TCSANOW, &opt);
  }
  return 1;
}

}  // namespace servo
