/*
 * Exchanges frames with the co-processor over one shared descriptor, i2c_file, which the frame
 * functions expect to be open already. VI2cReady or init_i2c_device opens it, and the EEPROM calls
 * then send a request and judge its answer before handing anything back. The beep calls that go
 * through the co-processor open and close the descriptor themselves. The busy line is polled
 * through GPIO, apart from the bus.
 */
#include "servo/i2c.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/PanelI2c.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VCoprocFrame.h"
#include "core/dev/VModelTables.h"
#include "servo/ee.h"
#include "servo/gpio.h"

namespace servo {

int i2c_file = -1;
int GPIO_I2C_BUSY = 8;

namespace {

// servo's answer reads: 11 reads of the length byte, 20 ms apart, a failed
// read tried again, every step on the console.
constexpr coproc::ReadRules kAnswerRead = {
    .lengthReads = 11,
    .retryMs = 20,
    .retryReadErrors = true,
    .readError = "i2c read error\n",
    .retrying = "sleep 20 ms\n",
    .timedOut = "retry time out\n",
    .bodyError = "i2c read error 2\n",
    .shortFrame = "read not finish\n",
};

void say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

bool busy() { return read_gpio(GPIO_I2C_BUSY) == 1; }

bool lateBoard(int model) { return isEepromFamily(model); }

void sendOneShot(unsigned char on) {
  // A busy co-processor drops the request without touching i2c_file. Otherwise the shared
  // descriptor is reopened and then closed, so a device the caller had open is closed afterwards.
  if (busy()) return;
  if (!init_i2c_device()) return;
  coproc::sendOneByte(i2c_file, coproc::kCmdBeep, on);
  close_i2c_device();
}

// The answer to an EEPROM frame just sent.
coproc::Answer readAnswer(unsigned char* a, int* n) { return coproc::readAnswer(i2c_file, a, n, kAnswerRead); }

}  // namespace

int i2c_board_model() { return eeprom_shadow[38]; }

int init_i2c_device() {
  // Closing first keeps a repeated call from leaking the earlier descriptor.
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
  // Stored only once the slave is selected, so a failure leaves i2c_file at -1.
  i2c_file = fd;
  return 1;
}

void close_i2c_device() {
  if (i2c_file >= 0) board::i2cClose(i2c_file);
  i2c_file = -1;
}

void reset_i2c_device() {}

int i2c_write(const unsigned char* frame, int n) { return coproc::writeFrame(i2c_file, frame, n); }

int i2c_read(unsigned char* buffer, int* n) { return coproc::readFrame(i2c_file, buffer, n, kAnswerRead); }

int test_i2c_checksum(const unsigned char* frame, int n) { return coproc::checksumOk(frame, n); }

int i2c_probe() {
  if (coproc::probe(i2c_file, kAnswerRead, coproc::ProbeStatus::Any)) {
    say("probe success!\n");
    return 1;
  }
  say("check sum error or version error!\n");
  return 0;
}

int i2c_ee_normal_read(unsigned char* buffer, int offset, int* count) {
  const int want = *count;
  // The offset must fit one byte and the range must end by 255: at offset 250 at most 6 bytes may
  // be asked for. Subtracting from 256 avoids the overflow that offset + want could have.
  if (offset < 0 || want <= 0 || want > coproc::kEeReadMax || want > 256 - offset) return 0;
  unsigned char a[kI2cFrameMax];
  int n = 0;
  if (!coproc::sendEeRead(i2c_file, static_cast<unsigned char>(offset), static_cast<unsigned char>(want))) return 0;
  switch (readAnswer(a, &n)) {
    case coproc::Answer::NotRead:
    case coproc::Answer::Short: say("ee read error\n"); return 0;
    case coproc::Answer::BadSum: say("ee read checksum error\n"); return 0;
    case coproc::Answer::Failed: say("ee read failed\n"); return 0;
    case coproc::Answer::Ok: break;
  }
  // More data than asked for would overrun the caller's buffer.
  if (n - 3 > want) {
    say("ee read error\n");
    return 0;
  }
  // Two bytes precede the data and the sum follows it, so an 11-byte answer carries 8. A shorter
  // answer than asked for still succeeds, so callers must go by the returned count.
  std::memcpy(buffer, a + 2, static_cast<size_t>(n - 3));
  *count = n - 3;
  return 1;
}

int i2c_ee_normal_write_byte(unsigned char value, int offset) {
  if (offset < 0 || offset > 255) return 0;
  unsigned char a[kI2cFrameMax];
  int n = 0;
  if (!coproc::sendEeWriteByte(i2c_file, static_cast<unsigned char>(offset), value)) return 0;
  switch (readAnswer(a, &n)) {
    case coproc::Answer::NotRead:
    case coproc::Answer::Short: say("ee write error\n"); return 0;
    case coproc::Answer::BadSum: say("ee write checksum error\n"); return 0;
    case coproc::Answer::Failed: say("ee write failed\n"); return 0;
    case coproc::Answer::Ok: break;
  }
  return 1;
}

int i2c_ee_normal_write(const unsigned char* data, int offset, int n) {
  if (offset < 0 || n < 0 || n > 256 - offset) return 0;
  int ok = 1;
  for (int i = 0; i < n; ++i) {
    // A failed byte does not stop the rest, so after a 0 some of the range may already be written.
    if (!i2c_ee_normal_write_byte(data[i], offset + i)) ok = 0;
  }
  return ok;
}

void i2c_contrast(int value) { coproc::sendOneByte(i2c_file, coproc::kCmdContrast, static_cast<unsigned char>(value)); }

void i2c_beep_enable() {
  if (lateBoard(i2c_board_model())) {
    set_gpio(kGpioLateBeep);
    return;
  }
  sendOneShot(1);
}

void i2c_beep_disable() { sendOneShot(0); }

int wait_i2c_free(int tries, int microseconds) {
  // Rounded up to whole milliseconds: 2000 gives 2 and 2500 gives 3, while 1 to 999 still wait 1
  // ms instead of spinning.
  const uint32_t ms = static_cast<uint32_t>((microseconds + 999) / 1000);
  for (int waited = 0; busy(); ++waited) {
    if (waited >= tries) return 1;
    panelSleepMs(ms);
  }
  panelSleepMs(100);
  return 0;
}

// Pulls the reset line low for 100 ms and returns as soon as it is high again, without waiting for
// the busy line.
void reset_avr() {
  clr_gpio(kGpioAvrReset);
  panelSleepMs(100);
  set_gpio(kGpioAvrReset);
}

int VI2cReady() {
  // Each wait can hold the caller for about 2 s, 1000 sleeps of 2 ms, and a free line still costs
  // 100 ms per wait.
  if (wait_i2c_free(1000, 2000) != 0) return 0;
  if (!init_i2c_device()) return 0;
  i2c_probe();
  if (wait_i2c_free(1000, 2000) == 0) return 1;
  close_i2c_device();
  return 0;
}

}  // namespace servo
