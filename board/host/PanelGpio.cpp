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

bool inBlock(int offset) { return offset >= 0 && offset % 4 == 0 && offset <= kGpioRegBytes - 4; }

void record(const char* line, int n) {
  if (n <= 0) return;
  const std::string dir = host::boardStateDir();
  if (dir.empty()) return;
  const int fd = ::open((dir + "/gpio.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t put = ::write(fd, line, static_cast<size_t>(n));
  ::close(fd);
}

}  // namespace

bool GpioRegs::open() {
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

void GpioRegs::close() {
  if (regs_ != nullptr) munmap(const_cast<uint32_t*>(regs_), kGpioRegBytes);
  if (fd_ >= 0) ::close(fd_);
  regs_ = nullptr;
  fd_ = -1;
}

uint32_t GpioRegs::read(int offset) const {
  if (regs_ == nullptr || !inBlock(offset)) return 0;
  return regs_[offset / 4];
}

bool GpioRegs::write(int offset, uint32_t value) {
  if (regs_ == nullptr || !inBlock(offset)) return false;
  regs_[offset / 4] = value;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "mem 0x%08x = 0x%08x\n",
                              static_cast<unsigned>(kGpioRegBase + static_cast<uint32_t>(offset)),
                              static_cast<unsigned>(value));
  record(line, n);
  return true;
}

int gpioDirOutput(int pin) {
  char line[32];
  record(line, std::snprintf(line, sizeof line, "gpio %d out\n", pin));
  return 1;
}

}  // namespace board
