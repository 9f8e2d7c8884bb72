#include "core/dev/VI2cEeprom.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/PanelEeprom.h"
#include "board/PanelI2c.h"
#include "core/dev/VGpio.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/base/VMutex.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"

namespace hmidev {

namespace {

constexpr int kEeBytes = board::kEepromBytes;
constexpr int kLengthTries = 12;
constexpr uint32_t kLengthRetryMs = 20;
constexpr uint32_t kSettleMs = 20;
constexpr int kReadyTries = 1000, kReadyUsecs = 2000;
constexpr int kAnswerTries = 20, kAnswerUsecs = 100000;
constexpr int kReadChunk = 128;  // bytes per read frame (n + 3 must fit the length byte)
constexpr int kMaxReadCount = kI2cFrameMax - 4;

VMutex busMutex;
int i2c_file = -1;  // the open bus, -1 when closed; guarded by busMutex

void say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

void deviceError() { VPLCErrInfo::trigErrorInfo(errinfo::kDeviceError); }

unsigned char sum8(const unsigned char* b, int n) {
  unsigned s = 0;
  for (int i = 0; i < n; ++i) s += b[i];
  return static_cast<unsigned char>(s);
}

// Appends the sum and sends the frame.
int sendFrame(unsigned char* f, int n) {
  f[n - 1] = sum8(f, n - 1);
  return i2c_write(f, static_cast<unsigned>(n));
}

bool busy() { return read_gpio(coprocBusyGpio(hwModel())) == 1; }

bool hasEepromDevice() { return isEepromFamily(hwModel()); }

bool inEeprom(int offset, int n) { return offset >= 0 && n >= 0 && n <= kEeBytes - offset; }

// The answer to a frame just sent: complete, with status and sum, well summed
// and status not 0.
bool answerOk(unsigned char* a, int* n) {
  return i2c_read(a, n) == 1 && *n >= 3 && test_i2c_checksum(a, *n) && a[1] != 0;
}

// body() as one transaction: under the bus lock, on the bus made ready and
// closed after; 0 when the co-processor is busy or the bus missing.
template <typename Body>
int transaction(Body body) {
  I2cBusLock lock;
  if (!VI2cReady()) return 0;
  const int r = body();
  close_i2c_device();
  return r;
}

}  // namespace

I2cBusLock::I2cBusLock() { busMutex.lock(); }
I2cBusLock::~I2cBusLock() { busMutex.unlock(); }

int init_i2c_device() {
  close_i2c_device();
  const int fd = board::i2cOpen();
  if (fd < 0) {
    deviceError();
    return 0;
  }
  if (board::i2cSetSlave(fd, board::kCoprocSlave) != 0) {
    board::i2cClose(fd);
    deviceError();
    return 0;
  }
  i2c_file = fd;
  return 1;
}

void close_i2c_device() {
  if (i2c_file >= 0) board::i2cClose(i2c_file);
  i2c_file = -1;
}

int i2c_write(const unsigned char* frame, unsigned n) {
  const int len = static_cast<int>(n);
  const int ret = i2c_file >= 0 ? board::i2cWrite(i2c_file, frame, len) : -1;
  if (ret == len) return 1;
  std::printf("write error!len=%d,ret=%d\n", len, ret);
  std::fflush(stdout);
  return 0;
}

int i2c_read(unsigned char* buf, int* n) {
  *n = 0;
  if (i2c_file < 0) return 3;
  unsigned char len = 0;
  for (int tries = 1;; ++tries) {
    len = 0;
    const int got = board::i2cRead(i2c_file, &len, 1);
    if (got < 0) return 3;
    if (got == 1 && len != 0) break;
    if (tries >= kLengthTries) return 2;
    panelSleepMs(kLengthRetryMs);
  }
  const int got = board::i2cRead(i2c_file, buf, len);
  if (got < 0) return 3;
  *n = got;
  return got == len ? 1 : 2;
}

int test_i2c_checksum(const unsigned char* frame, int n) {
  if (n < 1) return 0;
  return frame[n - 1] == sum8(frame, n - 1) ? 1 : 0;
}

int i2c_probe() {
  unsigned char f[3] = {3, 0x00, 0};
  unsigned char a[kI2cFrameMax];
  int n = 0;
  if (!sendFrame(f, 3) || i2c_read(a, &n) != 1) return 0;
  return n >= 2 && a[0] == n && test_i2c_checksum(a, n) && a[1] != 1 ? 1 : 0;
}

int wait_i2c_free(int n, int usecs) {
  const uint32_t ms = static_cast<uint32_t>(usecs > 0 ? (usecs + 999) / 1000 : 0);
  for (int i = 0; i < n; ++i) {
    if (!busy()) {
      panelSleepMs(kSettleMs);
      return 0;
    }
    panelSleepMs(ms);
  }
  return 1;
}

int i2c_contrast(int d) {
  unsigned char f[4] = {4, 0x82, static_cast<unsigned char>(d), 0};
  return sendFrame(f, 4);
}

int i2c_brightness(int d) {
  unsigned char f[4] = {4, 0x83, static_cast<unsigned char>(d), 0};
  return sendFrame(f, 4);
}

int i2c_ee_normal_read(unsigned char* dst, unsigned char offset, int n) {
  if (n < 1 || n > kMaxReadCount) return 0;
  unsigned char f[5] = {5, 0x01, offset, static_cast<unsigned char>(n), 0};
  if (!sendFrame(f, 5)) return 0;
  unsigned char a[kI2cFrameMax];
  int got = 0;
  if (i2c_read(a, &got) != 1) return 0;
  if (got < 3 || !test_i2c_checksum(a, got)) {
    say("ee read checksum error\n");
    return 0;
  }
  if (a[1] == 0) {
    say("ee read failed\n");
    return 0;
  }
  if (got != n + 3) return 0;  // another count than asked
  std::memcpy(dst, a + 2, static_cast<size_t>(n));
  return 1;
}

int i2c_ee_normal_write_byte(unsigned char value, unsigned char offset) {
  unsigned char f[6] = {6, 0x02, offset, 1, value, 0};
  if (!sendFrame(f, 6)) return 0;
  unsigned char a[kI2cFrameMax];
  int got = 0;
  return answerOk(a, &got) ? 1 : 0;
}

int i2c_ee_normal_write(const unsigned char* data, unsigned char offset, int n) {
  int ok = 1;
  for (int i = 0; i < n; ++i) {
    if (!i2c_ee_normal_write_byte(data[i], static_cast<unsigned char>(offset + i))) ok = 0;
  }
  return ok;
}

int VI2cReady() {
  if (wait_i2c_free(kReadyTries, kReadyUsecs) != 0) return 0;
  if (!init_i2c_device()) return 0;
  i2c_probe();
  if (wait_i2c_free(kReadyTries, kReadyUsecs) != 0) {
    close_i2c_device();
    return 0;
  }
  return 1;
}

int VI2cWriteBlock(const unsigned char* frame, int n) {
  if (n < 1 || n > kI2cFrameMax - 1) return 0;
  return transaction([&] {
    if (!i2c_write(frame, static_cast<unsigned>(n)) || wait_i2c_free(kAnswerTries, kAnswerUsecs) != 0) return 0;
    unsigned char a[kI2cFrameMax];
    int got = 0;
    return answerOk(a, &got) ? 1 : 0;
  });
}

int VEeWrite(const void* data, int offset, int n) {
  if (board::eepromWrite(data, offset, n) == 1) return 1;
  if (!board::eepromPresent()) deviceError();
  return 0;
}

int VEeRead(void* dst, int offset, int n) {
  if (board::eepromRead(dst, offset, n) == 1) return 1;
  if (!board::eepromPresent()) deviceError();
  return 0;
}

int VI2cWrite(const void* data, int offset, int n) {
  if (!inEeprom(offset, n)) return 0;
  if (hasEepromDevice()) return VEeWrite(data, offset, n);
  return transaction([&] {
    return i2c_ee_normal_write(static_cast<const unsigned char*>(data), static_cast<unsigned char>(offset), n);
  });
}

int VI2cRead(void* dst, int offset, int n) {
  if (!inEeprom(offset, n)) return 0;
  if (hasEepromDevice()) return VEeRead(dst, offset, n);
  unsigned char tmp[kEeBytes];
  const int ok = transaction([&] {
    for (int done = 0; done < n;) {
      const int count = n - done < kReadChunk ? n - done : kReadChunk;
      if (i2c_ee_normal_read(tmp + done, static_cast<unsigned char>(offset + done), count) != 1) return 0;
      done += count;
    }
    return 1;
  });
  if (!ok) return 0;
  if (n > 0) std::memcpy(dst, tmp, static_cast<size_t>(n));
  return 1;
}

int i2cStepContrast(int d) { return transaction([&] { return i2c_contrast(d); }); }
int i2cStepBrightness(int d) { return transaction([&] { return i2c_brightness(d); }); }

}  // namespace hmidev
