// The processor's GPIO register block as start-up maps it through "/dev/mem".
// Host: the block is the file "<root>/dev/mem" holding its 0x150 bytes
// (offset 0 = the block's first register), which the board layer never
// creates (a missing file is a missing device); every register write is a
// line of "<root>/board/gpio.log". Target: the real device.
//
// The same device also holds the 64-byte register window of the extra UART
// at 0x08000000. Host: the file "<root>/dev/mem-xr" (never created by the
// board layer); every byte read and write is a line of "<root>/board/mem-xr.log".
#pragma once
#include <cstddef>
#include <cstdint>

namespace board {

inline constexpr uint32_t kGpioRegBase = 0x40E00000;
inline constexpr int kGpioRegBytes = 0x150;

class GpioRegs {
 public:
  GpioRegs() = default;
  ~GpioRegs() { close(); }
  GpioRegs(const GpioRegs&) = delete;
  GpioRegs& operator=(const GpioRegs&) = delete;

  // Maps the block read-write and synchronous. False when the device cannot
  // be opened or mapped (nothing stays open then).
  bool open();
  void close();
  bool isOpen() const { return regs_ != nullptr; }

  // offset: a multiple of 4 inside the block. read gives 0 and write false
  // for any other offset or while closed.
  uint32_t read(int offset) const;
  bool write(int offset, uint32_t value);

 private:
  int fd_ = -1;
  volatile uint32_t* regs_ = nullptr;
};

inline constexpr uint32_t kXrUartBase = 0x08000000;
inline constexpr int kXrUartBytes = 64;

// A byte window of "/dev/mem". Only the extra UART's window (kXrUartBase,
// kXrUartBytes) can be opened; any other address or size fails.
class MemWindow {
 public:
  MemWindow() = default;
  ~MemWindow() { close(); }
  MemWindow(const MemWindow&) = delete;
  MemWindow& operator=(const MemWindow&) = delete;

  bool open(uint32_t address, int bytes);
  void close();
  bool isOpen() const { return mem_ != nullptr; }

  // offset inside the window; read gives 0xFF and write false outside it or
  // while closed.
  uint8_t read(int offset) const;
  bool write(int offset, uint8_t value);

 private:
  int fd_ = -1;
  uint32_t base_ = 0;
  volatile uint8_t* mem_ = nullptr;
};

}  // namespace board
