// The keypad, the PS/2 mouse and the console keyboard. Host: each device is a
// FIFO under the panel root into which a test writes raw bytes
// ("<root>/dev/gpio_keyboard": 4-byte event words, "<root>/dev/mouse": 4-byte
// packets, "<root>/dev/tty1": keystrokes); the set-up written to the mouse and
// the console's mode changes are recorded in "<root>/dev/mouse.log" and
// "<root>/dev/tty1.log" instead, so nothing lands in a FIFO and the PC's
// console is never touched. Target: the real devices.
#pragma once
#include <cstdint>

namespace board {

// Opens the keypad for reading: a descriptor, or -1 when the device is
// missing. Host: the FIFO is opened read-write, so the open never waits for
// a writer and a closing writer gives no end of file (a short write does).
int openKeypad();

// Sends the set-up bytes to the mouse open on fd. Host: appended as they
// are to "<root>/dev/mouse.log". False when they could not be written.
bool mouseWriteInit(int fd, const uint8_t* bytes, int n);

// Puts the console open on fd in raw mode: input flags 0; ISIG, ICANON and
// ECHO off; a read returns after 12 bytes or 0.1 s (VMIN 12, VTIME 1),
// applied with a flush; then the translated keyboard mode (KDSKBMODE,
// K_XLATE). Host: the two steps are lines of "<root>/dev/tty1.log":
//   tcsetattr TCSAFLUSH iflag=0 lflag-=ISIG|ICANON|ECHO vmin=12 vtime=1
//   ioctl KDSKBMODE K_XLATE
// False when a step failed (the later one is still tried).
bool consoleRawMode(int fd);

}  // namespace board
