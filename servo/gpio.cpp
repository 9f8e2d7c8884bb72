/*
 * Maps a line number to a bank register and bit in the register set of the current board model,
 * and sends each access to the device on a descriptor opened and closed for it. No register value
 * or descriptor is kept between calls. The model byte is looked up in eeprom_shadow on each line
 * access, so the shadow must be filled before lines are used.
 */
#include "servo/gpio.h"

#include <cstdio>

#include "board/PanelGpioMmap.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "servo/ee.h"

namespace servo {

namespace {

constexpr int kLines = 128;

bool isLine(int n) { return n >= 0 && n < kLines; }

// One request on a freshly opened device; false when it cannot be opened.
bool request(unsigned long req, board::GpioMmapReg* reg, bool* done) {
  const int fd = board::gpioMmapOpen();
  // done keeps the caller's value here, which is why callers start it at false.
  if (fd < 0) return false;
  *done = board::gpioMmapIoctl(fd, req, reg) == 0;
  board::gpioMmapClose(fd);
  return true;
}

int writeBit(int n, bool set) {
  if (!isLine(n)) return 0;
  const GpioRegSet& regs = gpioRegsOfModel(static_cast<uint8_t>(gpio_board_model()));
  board::GpioMmapReg reg{set ? regs.set[n / 32] : regs.clear[n / 32], 1u << (n % 32)};
  bool done = false;
  if (!request(board::kGpioMmapWrite, &reg, &done)) {
    std::printf("Cann't open file \n");
    return 0;
  }
  return 1;
}

}  // namespace

int gpio_board_model() { return eeprom_shadow[kEeModel]; }

unsigned gpio_board_revision() {
  return eeprom_shadow[kEeBoardRevision] | (unsigned{eeprom_shadow[kEeBoardRevision + 1]} << 8);
}

int set_gpio(int n) { return writeBit(n, true); }
int clr_gpio(int n) { return writeBit(n, false); }

int read_gpio(int n) {
  if (!isLine(n)) return -1;
  const GpioRegSet& regs = gpioRegsOfModel(static_cast<uint8_t>(gpio_board_model()));
  board::GpioMmapReg reg{regs.level[n / 32], 0};
  bool done = false;
  if (!request(board::kGpioMmapRead, &reg, &done)) return -1;
  return static_cast<int>((reg.value >> (n % 32)) & 1u);
}

int set_gpdr(int n, int output) {
  if (!isLine(n)) return 0;
  const GpioRegSet& regs = gpioRegsOfModel(static_cast<uint8_t>(gpio_board_model()));
  const int fd = board::gpioMmapOpen();
  if (fd < 0) return 0;
  board::GpioMmapReg reg{regs.direction[n / 32], 0};
  // The write follows only a successful read: writing back the initial 0 would turn the bank's
  // other lines into inputs.
  if (board::gpioMmapIoctl(fd, board::kGpioMmapRead, &reg) == 0) {
    const uint32_t bit = 1u << (n % 32);
    reg.value = output ? (reg.value | bit) : (reg.value & ~bit);
    board::gpioMmapIoctl(fd, board::kGpioMmapWrite, &reg);
  }
  board::gpioMmapClose(fd);
  return 1;
}

uint32_t read_reg(uint32_t address) {
  board::GpioMmapReg reg{address, 0};
  bool done = false;
  if (!request(board::kGpioMmapRead, &reg, &done) || !done) return 0;
  return reg.value;
}

int write_reg(uint32_t address, uint32_t value) {
  board::GpioMmapReg reg{address, value};
  bool done = false;
  if (!request(board::kGpioMmapWrite, &reg, &done) || !done) return -1;
  return 0;
}

}  // namespace servo
