/*
 * Reads and drives GPIO pins through 32-bit registers of the mmap driver. The pin functions check
 * the pin, pick the register of its bank from the model's set and pass the request to onDriver,
 * which opens the driver, runs the request and closes it again. A bad pin, a failed open and a
 * failed request all raise the device error. The model comes from hwModel, so the hardware record
 * has to be loaded before pins are used.
 */
#include "core/dev/VGpio.h"

#include <cstdint>

#include "board/PanelGpioMmap.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"

namespace hmidev {

namespace {

constexpr int kPins = 128;
constexpr int kResetPin = 11;
constexpr uint32_t kResetPulseMs = 10;

bool isPin(int pin) { return pin >= 0 && pin < kPins; }
const GpioRegSet& regs() { return gpioRegsOfModel(hwModel()); }
// Pin 77 is bit 13 of bank 2: 77 / 32 = 2, 77 % 32 = 13.
uint32_t bitOf(int pin) { return 1u << (pin % 32); }

void deviceError() { VPLCErrInfo::trigErrorInfo(errinfo::kDeviceError); }

// requests(fd) on the driver, opened for the call: false (status 20) when the
// driver cannot be opened or a request fails.
template <typename Requests>
bool onDriver(Requests requests) {
  const int fd = board::gpioMmapOpen();
  if (fd < 0) {
    deviceError();
    return false;
  }
  const bool done = requests(fd);
  // Closing comes before the error is raised and happens on both outcomes, so a failed request
  // leaves no descriptor open.
  board::gpioMmapClose(fd);
  if (!done) deviceError();
  return done;
}

bool request(unsigned long req, board::GpioMmapReg* reg) {
  return onDriver([&](int fd) { return board::gpioMmapIoctl(fd, req, reg) == 0; });
}

int writeBit(int pin, bool set) {
  if (!isPin(pin)) {
    deviceError();
    return 0;
  }
  // Only this pin's bit is written, with no read first; a direction register holds the whole bank,
  // so writeDirection must read it and carry the other 31 bits over.
  board::GpioMmapReg reg{set ? regs().set[pin / 32] : regs().clear[pin / 32], bitOf(pin)};
  return request(board::kGpioMmapWrite, &reg) ? 1 : 0;
}

int writeDirection(int pin, bool out) {
  if (!isPin(pin)) {
    deviceError();
    return 0;
  }
  board::GpioMmapReg reg{regs().direction[pin / 32], 0};
  const bool done = onDriver([&](int fd) {
    if (board::gpioMmapIoctl(fd, board::kGpioMmapRead, &reg) != 0) return false;
    reg.value = out ? (reg.value | bitOf(pin)) : (reg.value & ~bitOf(pin));
    return board::gpioMmapIoctl(fd, board::kGpioMmapWrite, &reg) == 0;
  });
  return done ? 1 : 0;
}

}  // namespace

int read_gpio(int pin) {
  if (!isPin(pin)) {
    deviceError();
    return -1;
  }
  board::GpioMmapReg reg{regs().level[pin / 32], 0};
  if (!request(board::kGpioMmapRead, &reg)) return -1;
  return static_cast<int>((reg.value >> (pin % 32)) & 1u);
}

int set_gpio(int pin) { return writeBit(pin, true); }
int clr_gpio(int pin) { return writeBit(pin, false); }

int set_gpio_direction_out(int pin) { return writeDirection(pin, true); }
int set_gpio_direction_in(int pin) { return writeDirection(pin, false); }

int SetGpioRegVal(unsigned reg, unsigned value) {
  board::GpioMmapReg r{static_cast<uint32_t>(reg), static_cast<uint32_t>(value)};
  return request(board::kGpioMmapWrite, &r) ? 1 : 0;
}

void reset_avr() {
  clr_gpio(kResetPin);
  panelSleepMs(kResetPulseMs);
  // Runs whatever clr_gpio returned, so a failed first write does not skip raising the line again.
  set_gpio(kResetPin);
}

void write_gpio(int pin, int level) {
  if (level != 0)
    set_gpio(pin);
  else
    clr_gpio(pin);
}

}  // namespace hmidev
