#include "servo/i2c.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/PanelI2c.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VModelTables.h"
#include "servo/ee.h"
#include "servo/gpio.h"

int i2c_file = -1;
int GPIO_I2C_BUSY = 8;

namespace {

void say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

unsigned char sum8(const unsigned char* b, int n) {
  unsigned s = 0;
  for (int i = 0; i < n; ++i) s += b[i];
  return static_cast<unsigned char>(s);
}

// Appends the sum and sends the frame.
int sendFrame(unsigned char* f, int n) {
  f[n - 1] = sum8(f, n - 1);
  return i2c_write(f, n);
}

bool busy() { return read_gpio(GPIO_I2C_BUSY) == 1; }

bool lateBoard(int model) { return isEepromFamily(model); }

void sendOneShot(unsigned char on) {
  if (busy()) return;
  if (!init_i2c_device()) return;
  unsigned char f[4] = {4, 0x81, on, 0};
  sendFrame(f, 4);
  close_i2c_device();
}

// The answer to an EEPROM frame just sent: 1 when complete, at least the
// length and status bytes plus sum, well summed and with status not 0.
enum class Answer { Ok, Incomplete, BadSum, Failed };
Answer readAnswer(unsigned char* a, int* n) {
  if (i2c_read(a, n) != 1 || *n < 3) return Answer::Incomplete;
  if (!test_i2c_checksum(a, *n)) return Answer::BadSum;
  if (a[1] == 0) return Answer::Failed;
  return Answer::Ok;
}

}  // namespace

int i2c_board_model() { return eeprom_shadow[38]; }

int init_i2c_device() {
  close_i2c_device();
  const int fd = board::i2cOpen();
  if (fd < 0) {
    say("err,can't open the i2c file!\n");
    return 0;
  }
  if (board::i2cSetSlave(fd, board::kCoprocSlave) != 0) {
    say("err,can't open the I2C_SLAVE,whose address is 0x10!\n");
    board::i2cClose(fd);
    return 0;
  }
  i2c_file = fd;
  return 1;
}

void close_i2c_device() {
  if (i2c_file >= 0) board::i2cClose(i2c_file);
  i2c_file = -1;
}

void reset_i2c_device() {}

int i2c_write(const unsigned char* frame, int n) {
  const int ret = i2c_file >= 0 ? board::i2cWrite(i2c_file, frame, n) : -1;
  if (ret == n) return 1;
  std::printf("write error!len=%d,ret=%d\n", n, ret);
  std::fflush(stdout);
  return 0;
}

int i2c_read(unsigned char* buffer, int* n) {
  unsigned char len = 0;
  for (int tries = 0;;) {
    len = 0;
    const int got = i2c_file >= 0 ? board::i2cRead(i2c_file, &len, 1) : -1;
    if (got < 0) say("i2c read error\n");
    if (got == 1 && len != 0) break;
    if (++tries > 10) {
      say("retry time out\n");
      return 2;
    }
    say("sleep 20 ms\n");
    panelSleepMs(20);
  }
  const int got = board::i2cRead(i2c_file, buffer, len);
  if (got < 0) {
    say("i2c read error 2\n");
    return 3;
  }
  *n = got;
  if (got == len) return 1;
  say("read not finish\n");
  return 2;
}

int test_i2c_checksum(const unsigned char* frame, int n) {
  if (n < 1) return 0;
  return frame[n - 1] == sum8(frame, n - 1) ? 1 : 0;
}

int i2c_probe() {
  unsigned char f[3] = {3, 0x00, 0};
  unsigned char a[kI2cFrameMax];
  int n = 0;
  if (sendFrame(f, 3) && i2c_read(a, &n) == 1 && n == a[0] && test_i2c_checksum(a, n)) {
    say("probe success!\n");
    return 1;
  }
  say("check sum error or version error!\n");
  return 0;
}

int i2c_ee_normal_read(unsigned char* buffer, int offset, int* count) {
  const int want = *count;
  // A frame's length byte holds count + 3.
  if (offset < 0 || want <= 0 || want > kI2cFrameMax - 4 || want > 256 - offset) return 0;
  unsigned char f[5] = {5, 0x01, static_cast<unsigned char>(offset), static_cast<unsigned char>(want), 0};
  unsigned char a[kI2cFrameMax];
  int n = 0;
  if (!sendFrame(f, 5)) return 0;
  switch (readAnswer(a, &n)) {
    case Answer::Incomplete:
      say("ee read error\n");
      return 0;
    case Answer::BadSum:
      say("ee read checksum error\n");
      return 0;
    case Answer::Failed:
      say("ee read failed\n");
      return 0;
    case Answer::Ok:
      break;
  }
  // More data than asked for would overrun the caller's buffer.
  if (n - 3 > want) {
    say("ee read error\n");
    return 0;
  }
  std::memcpy(buffer, a + 2, static_cast<size_t>(n - 3));
  *count = n - 3;
  return 1;
}

int i2c_ee_normal_write_byte(unsigned char value, int offset) {
  if (offset < 0 || offset > 255) return 0;
  unsigned char f[6] = {6, 0x02, static_cast<unsigned char>(offset), 1, value, 0};
  unsigned char a[kI2cFrameMax];
  int n = 0;
  if (!sendFrame(f, 6)) return 0;
  switch (readAnswer(a, &n)) {
    case Answer::Incomplete:
      say("ee write error\n");
      return 0;
    case Answer::BadSum:
      say("ee write checksum error\n");
      return 0;
    case Answer::Failed:
      say("ee write failed\n");
      return 0;
    case Answer::Ok:
      break;
  }
  return 1;
}

int i2c_ee_normal_write(const unsigned char* data, int offset, int n) {
  if (offset < 0 || n < 0 || n > 256 - offset) return 0;
  int ok = 1;
  for (int i = 0; i < n; ++i) {
    if (!i2c_ee_normal_write_byte(data[i], offset + i)) ok = 0;
  }
  return ok;
}

void i2c_contrast(int value) {
  unsigned char f[4] = {4, 0x82, static_cast<unsigned char>(value), 0};
  sendFrame(f, 4);
}

void i2c_beep_enable() {
  if (lateBoard(i2c_board_model())) {
    set_gpio(kGpioLateBeep);
    return;
  }
  sendOneShot(1);
}

void i2c_beep_disable() { sendOneShot(0); }

int wait_i2c_free(int tries, int microseconds) {
  const uint32_t ms = static_cast<uint32_t>((microseconds + 999) / 1000);
  for (int waited = 0; busy(); ++waited) {
    if (waited >= tries) return 1;
    panelSleepMs(ms);
  }
  panelSleepMs(100);
  return 0;
}

void reset_avr() {
  clr_gpio(kGpioAvrReset);
  panelSleepMs(100);
  set_gpio(kGpioAvrReset);
}

int VI2cReady() {
  if (wait_i2c_free(1000, 2000) != 0) return 0;
  if (!init_i2c_device()) return 0;
  i2c_probe();
  if (wait_i2c_free(1000, 2000) == 0) return 1;
  close_i2c_device();
  return 0;
}
