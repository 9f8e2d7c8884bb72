// Serial lines of the supervisor: the RS-232/422/485 mode lines of COM0 and
// COM1, the extra UART's mode registers, and opening and setting up a line.
#pragma once

namespace servo {

// The mode lines of the board model (gpio_board_model) through servo/gpio.h;
// a port without mode lines (COM1 of models 233 and 234) is left alone
// silently. Each routine prints both lines and their levels read back.
void set_com0_232_mode();
void set_com0_422_mode();
void set_com0_485_mode();
void set_com1_232_mode();
void set_com1_422_mode();
void set_com1_485_mode();

// Extra UART registers through the mapped window; a channel outside 0..3 (or
// no window) reads 255 and writes nothing.
int XR_ReadReg(int channel, int reg);
void XR_WriteReg(int channel, int reg, int value);
// port 3 (channels 0, 1) or 5 (channels 2, 3), working mode 0..2: 0 done, -1 not.
int XR_SetupCommMode(int port, int mode);

// Opens a serial device read-write, no controlling terminal, non-blocking; -1
// (with the system error) on failure.
int OpenDev(const char* dev);
// Sets both speeds for a rate of the table (115200 .. 300); other rates, or a
// descriptor whose settings cannot be read, change nothing.
void set_speed(int fd, int speed);
// 1 done, 0 failed.
int set_Parity(int fd, int databits, int stopbits, int parity);

// The USB gadget line's descriptor (-1 closed) and its opening: 1 done, 0 not.
extern int usb_fd;
int init_usb();

}  // namespace servo
