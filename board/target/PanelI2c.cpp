/*
 * Wraps the I2C device node. After i2cOpen() a caller selects the slave address on the descriptor,
 * and later reads and writes go to that slave.
 */
#include "board/PanelI2c.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board {

int i2cOpen() { return open("/dev/i2c", O_RDWR | O_CLOEXEC); }

int i2cSetSlave(int fd, int address) { return ioctl(fd, I2C_SLAVE, address) < 0 ? -1 : 0; }

// A negative count would turn into a huge size_t, so it is refused. The result is the byte count,
// which can be below n, or -1.
int i2cWrite(int fd, const void* data, int n) {
  if (n < 0) return -1;
  return static_cast<int>(write(fd, data, static_cast<size_t>(n)));
}

int i2cRead(int fd, void* buf, int n) {
  if (n < 0) return -1;
  return static_cast<int>(read(fd, buf, static_cast<size_t>(n)));
}

void i2cClose(int fd) {
  if (fd >= 0) close(fd);
}

void setI2cNextAnswer(const uint8_t*, int) {}

std::vector<I2cRegWrite> i2cRegWriteLog() { return {}; }

}  // namespace board
