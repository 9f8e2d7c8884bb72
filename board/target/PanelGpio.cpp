/*
 * Maps blocks of physical addresses through /dev/mem and gives bounds-checked access to them,
 * GpioRegs by 32-bit words and MemWindow by bytes. open() must succeed first; until then reads
 * return a fixed value and writes return false. Both classes release an earlier mapping before
 * they open again, and close() may be called repeatedly.
 */
#include "board/PanelGpio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace board {
namespace {

// Offsets count bytes and must be word-aligned. The last one accepted is kGpioRegBytes - 4, so the
// whole word lies inside the mapping.
bool inBlock(int offset) { return offset >= 0 && offset % 4 == 0 && offset <= kGpioRegBytes - 4; }

}  // namespace

bool GpioRegs::open() {
  close();
  const int fd = ::open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return false;
  void* p = mmap(nullptr, kGpioRegBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(kGpioRegBase));
  if (p == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  // The members are set only after both steps worked, so a failed open() leaves the object closed.
  fd_ = fd;
  regs_ = static_cast<volatile uint32_t*>(p);
  return true;
}

void GpioRegs::close() {
  if (regs_ != nullptr) munmap(const_cast<uint32_t*>(regs_), kGpioRegBytes);
  if (fd_ >= 0) ::close(fd_);
  regs_ = nullptr;
  fd_ = -1;
}

uint32_t GpioRegs::read(int offset) const {
  if (regs_ == nullptr || !inBlock(offset)) return 0;
  // The pointer counts words: byte offset 8 is element 2.
  return regs_[offset / 4];
}

bool GpioRegs::write(int offset, uint32_t value) {
  if (regs_ == nullptr || !inBlock(offset)) return false;
  regs_[offset / 4] = value;
  return true;
}

bool MemWindow::open(uint32_t address, int bytes) {
  close();
  // Only this one address and size are accepted, which is why close() and the bounds checks can
  // use kXrUartBytes.
  if (address != kXrUartBase || bytes != kXrUartBytes) return false;
  const int fd = ::open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return false;
  void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                 static_cast<off_t>(address));
  if (p == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  base_ = address;
  mem_ = static_cast<volatile uint8_t*>(p);
  return true;
}

void MemWindow::close() {
  if (mem_ != nullptr) munmap(const_cast<uint8_t*>(mem_), kXrUartBytes);
  if (fd_ >= 0) ::close(fd_);
  mem_ = nullptr;
  fd_ = -1;
}

uint8_t MemWindow::read(int offset) const {
  // A caller can't tell this 0xFF from a register that really holds 0xFF.
  if (mem_ == nullptr || offset < 0 || offset >= kXrUartBytes) return 0xFF;
  return mem_[offset];
}

bool MemWindow::write(int offset, uint8_t value) {
  if (mem_ == nullptr || offset < 0 || offset >= kXrUartBytes) return false;
  mem_[offset] = value;
  return true;
}

}  // namespace board
