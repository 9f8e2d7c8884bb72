/*
 * Configures serial lines through termios. Speed and character format are set separately, each by
 * reading the line's current settings, changing its own part and writing them back, so either can
 * be set first without undoing the other. Both setters return 1 when done and 0 on failure.
 */
#include "board/SerialLine.h"

#include <cstdio>

namespace board {

// Matches exactly: a rate outside the table gives false and leaves *code unwritten.
bool lineSpeedCode(int baud, speed_t* code) {
  static constexpr struct {
    int baud;
    speed_t code;
  } kRates[] = {{115200, B115200}, {38400, B38400}, {19200, B19200}, {9600, B9600},
                {4800, B4800},     {2400, B2400},   {1200, B1200},   {300, B300}};
  for (const auto& r : kRates) {
    if (r.baud != baud) continue;
    *code = r.code;
    return true;
  }
  return false;
}

int setLineSpeed(int fd, int baud, const LineSpeedRules& rules) {
  speed_t code;
  if (!lineSpeedCode(baud, &code)) return 0;
  termios opt;
  if (tcgetattr(fd, &opt) != 0) {
    if (rules.reportReadFailure) std::perror("tcsetattr fd1");
    return 0;
  }
  // At 115200 one pass is made whatever the rules say; a lower rate repeats the whole flush and
  // set sequence, so lowRatePasses must be at least 1 for the speed to be applied.
  const int passes = baud == 115200 ? 1 : rules.lowRatePasses;
  for (int i = 0; i < passes; ++i) {
    tcflush(fd, TCIOFLUSH);
    cfsetispeed(&opt, code);
    cfsetospeed(&opt, code);
    if (tcsetattr(fd, TCSANOW, &opt) != 0) {
      std::perror("tcsetattr fd1");
      return 0;
    }
    tcflush(fd, TCIOFLUSH);
  }
  return 1;
}

void makeRawLine(termios* t, const RawLine& raw, bool parity) {
  // Assigned whole, unlike the other flag words, so software flow control and CR/NL translation on
  // input are switched off as well.
  t->c_iflag = IGNBRK | IGNPAR | IXANY | (raw.parityCheck && parity ? INPCK : 0);
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG);
  t->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  if (raw.localLine) {
    t->c_lflag &= ~static_cast<tcflag_t>(ECHONL | IEXTEN);
    t->c_cflag |= CLOCAL | CREAD;
    t->c_line = 0;
  }
  // With both at zero a read returns at once with whatever has arrived, possibly 0 bytes, so
  // callers must do their own waiting.
  t->c_cc[VTIME] = 0;
  t->c_cc[VMIN] = 0;
}

// Edits *t step by step and stops at the first unsupported value, so after false it may be half
// changed and must not be applied.
bool setLineFormat(termios* t, int databits, int stopbits, int parity, bool* hasParity) {
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE);
  switch (databits) {
    case 7: t->c_cflag |= CS7; break;
    case 8: t->c_cflag |= CS8; break;
    default: std::fputs("Unsupported data size\n", stderr); return false;
  }
  switch (parity) {
    // Space parity is treated as no parity.
    case 'n':
    case 'N':
    case 's':
    case 'S':
      t->c_cflag &= ~static_cast<tcflag_t>(PARENB);
      *hasParity = false;
      break;
    case 'o':
    case 'O':
      t->c_cflag |= PARENB | PARODD;
      *hasParity = true;
      break;
    case 'e':
    case 'E':
      t->c_cflag |= PARENB;
      t->c_cflag &= ~static_cast<tcflag_t>(PARODD);
      *hasParity = true;
      break;
    default: std::fputs("Unsupported parity\n", stderr); return false;
  }
  switch (stopbits) {
    case 1: t->c_cflag &= ~static_cast<tcflag_t>(CSTOPB); break;
    case 2: t->c_cflag |= CSTOPB; break;
    default: std::fputs("Unsupported stop bits\n", stderr); return false;
  }
  return true;
}

int setLineParity(int fd, int databits, int stopbits, int parity, const RawLine& raw) {
  termios opt;
  if (tcgetattr(fd, &opt) != 0) {
    std::perror("SetupSerial 1");
    return 0;
  }
  bool hasParity = false;
  if (!setLineFormat(&opt, databits, stopbits, parity, &hasParity)) return 0;
  // Runs after the format step because hasParity decides whether input parity checking is enabled.
  makeRawLine(&opt, raw, hasParity);
  // Drops unread input only; output still queued is kept.
  tcflush(fd, TCIFLUSH);
  if (tcsetattr(fd, TCSANOW, &opt) != 0) {
    std::perror("SetupSerial 3");
    return 0;
  }
  return 1;
}

}  // namespace board
