// Speed, character format and raw mode of a serial line (termios), shared by
// the runtime's serial link (core/link/VSerialObj.h) and the supervisor
// (servo/serial.h). What the two set differently comes in as parameters that
// each program sets in its own code. Messages go to stderr (perror).
#pragma once
#include <termios.h>

namespace board {

// The termios code of a rate of the panel's table (115200, 38400, 19200,
// 9600, 4800, 2400, 1200, 300); false for another rate.
bool lineSpeedCode(int baud, speed_t* code);

struct LineSpeedRules {
  bool reportReadFailure = true;  // settings that cannot be read: "tcsetattr fd1"
  int lowRatePasses = 1;          // times a rate below 115200 is set
};
// Both speeds of fd for a rate of the table, the line flushed before and after
// each pass: 1 done; 0 for another rate (nothing asked of fd), settings that
// cannot be read, or set ("tcsetattr fd1").
int setLineSpeed(int fd, int baud, const LineSpeedRules& rules);

struct RawLine {
  bool parityCheck = false;  // INPCK when the format has parity
  bool localLine = false;    // also ECHONL and IEXTEN off, CLOCAL and CREAD on, line discipline 0
};
// Raw input and output, no flow control, VMIN = VTIME = 0; the input flags are
// set (IGNBRK, IGNPAR, IXANY), not added to, so no byte is translated.
// parity: the format has parity.
void makeRawLine(termios* t, const RawLine& raw, bool parity);

// Data bits 7 or 8, parity 'N', 'E', 'O' or 'S' (either case), stop bits 1 or
// 2 into t's control flags: true (*hasParity: the format has parity), or false
// with "Unsupported data size", "... parity" or "... stop bits" (t partly set).
bool setLineFormat(termios* t, int databits, int stopbits, int parity, bool* hasParity);

// Reads fd's settings ("SetupSerial 1"), sets the format and raw mode, drops
// pending input and applies them ("SetupSerial 3"): 1 done, 0 refused or
// failed (the line unchanged unless the last step failed).
int setLineParity(int fd, int databits, int stopbits, int parity, const RawLine& raw);

}  // namespace board
