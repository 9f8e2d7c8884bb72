/*
 * Maps regular files of the root in place of physical memory: a block of 32-bit GPIO registers and
 * a byte-wide window. Open must succeed first; until then reads give a fixed value and writes are
 * refused. Accesses go straight to the shared mapping. Writes, and reads of the byte window, are
 * also noted as text in the board state directory, or left unlogged when there is none.
 */
#include "board/PanelGpio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "board/PanelPath.h"
#include "board/host/HostRoot.h"

namespace board {
namespace {

// Offsets are in bytes and must name a whole aligned register; 6 is refused, 8 is accepted.
bool inBlock(int offset) { return offset >= 0 && offset % 4 == 0 && offset <= kGpioRegBytes - 4; }

void record(const char* line, int n, const char* log = "/gpio.log") {
  if (n <= 0) return;
  const std::string dir = host::boardStateDir();
  if (dir.empty()) return;
  host::appendToLog(dir + log, line, static_cast<size_t>(n));
}

}  // namespace

bool GpioRegs::open() {
  // Drops an earlier mapping first, so reopening leaks nothing and a failed open leaves the object
  // closed.
  close();
  // Only a regular file of the root stands for the device.
  const int fd = ::open(sysPath("/dev/mem").c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kGpioRegBytes) {
    ::close(fd);
    return false;
  }
  void* p = mmap(nullptr, kGpioRegBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  regs_ = static_cast<volatile uint32_t*>(p);
  return true;
}

// Can be called repeatedly, since the fields are reset after the release.
void GpioRegs::close() {
  if (regs_ != nullptr) munmap(const_cast<uint32_t*>(regs_), kGpioRegBytes);
  if (fd_ >= 0) ::close(fd_);
  regs_ = nullptr;
  fd_ = -1;
}

uint32_t GpioRegs::read(int offset) const {
  if (regs_ == nullptr || !inBlock(offset)) return 0;
  // Byte offset to word index: offset 8 is regs_[2].
  return regs_[offset / 4];
}

bool GpioRegs::write(int offset, uint32_t value) {
  if (regs_ == nullptr || !inBlock(offset)) return false;
  regs_[offset / 4] = value;
  char line[64];
  // The log shows the board's address, not the place in the mapping.
  const int n = std::snprintf(line, sizeof line, "mem 0x%08x = 0x%08x\n",
                              static_cast<unsigned>(kGpioRegBase + static_cast<uint32_t>(offset)),
                              static_cast<unsigned>(value));
  record(line, n);
  return true;
}

bool MemWindow::open(uint32_t address, int bytes) {
  close();
  // One exact window is accepted, which is why close() and the bounds checks can use the constant
  // size.
  if (address != kXrUartBase || bytes != kXrUartBytes) return false;
  const int fd = ::open(sysPath("/dev/mem-xr").c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < bytes) {
    ::close(fd);
    return false;
  }
  void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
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
  // Without a mapping or outside the window a read gives 0xFF and is not logged.
  if (mem_ == nullptr || offset < 0 || offset >= kXrUartBytes) return 0xFF;
  const uint8_t v = mem_[offset];
  char line[48];
  // line is filled while the arguments are evaluated, before record() looks at it.
  record(line,
         std::snprintf(line, sizeof line, "read 0x%08x = 0x%02x\n",
                       static_cast<unsigned>(base_ + static_cast<uint32_t>(offset)), v),
         "/mem-xr.log");
  return v;
}

bool MemWindow::write(int offset, uint8_t value) {
  if (mem_ == nullptr || offset < 0 || offset >= kXrUartBytes) return false;
  mem_[offset] = value;
  char line[48];
  record(line,
         std::snprintf(line, sizeof line, "write 0x%08x = 0x%02x\n",
                       static_cast<unsigned>(base_ + static_cast<uint32_t>(offset)), value),
         "/mem-xr.log");
  return true;
}

}  // namespace board
