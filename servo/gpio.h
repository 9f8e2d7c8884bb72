// The board's GPIO lines and registers through "/dev/gpio-mmap" (opened for
// each access). Lines 0..127: bank n / 32, bit n % 32, in the register set of
// the board model (eeprom_shadow byte 38).
#pragma once
#include <cstdint>

namespace servo {

// The board model the lines are chosen for, and the hardware revision (the
// u16 at eeprom_shadow byte 2).
int gpio_board_model();
unsigned gpio_board_revision();

// Writes the line's bit to the set (clear) register of its bank. 1 done; 0
// when the device cannot be opened ("Cann't open file ") or n is not a line.
int set_gpio(int n);
int clr_gpio(int n);
// The line's level (0 or 1); -1 when the device cannot be opened or n is
// not a line.
int read_gpio(int n);
// Makes the line an output (output != 0) or an input: read, change and write
// back its direction register. 1 done, 0 as set_gpio (without the message).
int set_gpdr(int n, int output);
// Any 32-bit register: read_reg gives 0, write_reg -1 when the device cannot
// be opened or the request fails; write_reg gives 0 when done.
uint32_t read_reg(uint32_t address);
int write_reg(uint32_t address, uint32_t value);

}  // namespace servo
