/*
 * Moves EEPROM bytes and contrast or brightness steps to and from the board, by the EEPROM device
 * or the co-processor bus as the model requires. Whole co-processor operations run as the body of
 * transaction, which locks, gets the bus ready, runs the frames and closes the bus. The frame
 * functions share the descriptor i2c_file, so they need the lock held and the bus open. EEPROM
 * frames have their answer read before the next frame goes out; step frames are sent without
 * reading one.
 */
#include "core/dev/VI2cEeprom.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/PanelEeprom.h"
#include "board/PanelI2c.h"
#include "core/base/VMutex.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VCoprocFrame.h"
#include "core/dev/VGpio.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"

namespace hmidev {

namespace {

constexpr int kEeBytes = board::kEepromBytes;
constexpr uint32_t kSettleMs = 20;
constexpr int kReadyTries = 1000, kReadyUsecs = 2000;
constexpr int kAnswerTries = 20, kAnswerUsecs = 100000;
constexpr int kReadChunk = 128;  // bytes per read frame (n + 3 must fit the length byte)

// The runtime's answer reads: 12 reads of the length byte, 20 ms apart, a
// failed read ends the answer, nothing on the console.
constexpr coproc::ReadRules kAnswerRead = {.lengthReads = 12, .retryMs = 20, .retryReadErrors = false};

VMutex busMutex;
int i2c_file = -1;  // the open bus, -1 when closed; guarded by busMutex

void say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

void deviceError() { VPLCErrInfo::trigErrorInfo(errinfo::kDeviceError); }

bool busy() { return read_gpio(coprocBusyGpio(hwModel())) == 1; }

bool hasEepromDevice() { return isEepromFamily(hwModel()); }

// Comparing n with the room left avoids the sum offset + n, which could overflow. With 256 bytes,
// offset 250 takes n = 6 but not 7.
bool inEeprom(int offset, int n) { return offset >= 0 && n >= 0 && n <= kEeBytes - offset; }

// The answer to a frame just sent: complete, with status and sum, well summed
// and status not 0.
bool answerOk(unsigned char* a, int* n) {
  return coproc::readAnswer(i2c_file, a, n, kAnswerRead) == coproc::Answer::Ok;
}

// body() as one transaction: under the bus lock, on the bus made ready and
// closed after; 0 when the co-processor is busy or the bus missing.
template <typename Body>
int transaction(Body body) {
  I2cBusLock lock;
  // A failed VI2cReady leaves the bus closed, so nothing has to be undone here.
  if (!VI2cReady()) return 0;
  const int r = body();
  // The lock is released only when the function returns, after this close, so another thread
  // cannot meet a descriptor about to be closed.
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
  // Stored only once the slave is selected; on a failure before this, i2c_file stays -1 and later
  // writes fail instead of reaching an unselected slave.
  i2c_file = fd;
  return 1;
}

void close_i2c_device() {
  if (i2c_file >= 0) board::i2cClose(i2c_file);
  i2c_file = -1;
}

int i2c_write(const unsigned char* frame, unsigned n) {
  return coproc::writeFrame(i2c_file, frame, static_cast<int>(n));
}

int i2c_read(unsigned char* buf, int* n) {
  *n = 0;
  return coproc::readFrame(i2c_file, buf, n, kAnswerRead);
}

int test_i2c_checksum(const unsigned char* frame, int n) { return coproc::checksumOk(frame, n); }

int i2c_probe() { return coproc::probe(i2c_file, kAnswerRead, coproc::ProbeStatus::NotOne); }

int wait_i2c_free(int n, int usecs) {
  // Rounds up to whole milliseconds: 1500 us waits 2 ms, while 0 or less polls without a pause.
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

int i2c_contrast(int d) { return coproc::sendOneByte(i2c_file, coproc::kCmdContrast, static_cast<unsigned char>(d)); }

int i2c_brightness(int d) {
  return coproc::sendOneByte(i2c_file, coproc::kCmdBrightness, static_cast<unsigned char>(d));
}

int i2c_ee_normal_read(unsigned char* dst, unsigned char offset, int n) {
  if (n < 1 || n > coproc::kEeReadMax) return 0;
  if (!coproc::sendEeRead(i2c_file, offset, static_cast<unsigned char>(n))) return 0;
  unsigned char a[kI2cFrameMax];
  int got = 0;
  switch (coproc::readAnswer(i2c_file, a, &got, kAnswerRead)) {
    case coproc::Answer::NotRead: return 0;
    case coproc::Answer::Short:
    case coproc::Answer::BadSum: say("ee read checksum error\n"); return 0;
    case coproc::Answer::Failed: say("ee read failed\n"); return 0;
    case coproc::Answer::Ok: break;
  }
  // Asking for 4 bytes must bring 7: length, status, 4 data bytes and sum. A different count would
  // make the copy below take too few bytes or the sum as data.
  if (got != n + 3) return 0;  // another count than asked
  std::memcpy(dst, a + 2, static_cast<size_t>(n));
  return 1;
}

int i2c_ee_normal_write_byte(unsigned char value, unsigned char offset) {
  if (!coproc::sendEeWriteByte(i2c_file, offset, value)) return 0;
  unsigned char a[kI2cFrameMax];
  int got = 0;
  return answerOk(a, &got) ? 1 : 0;
}

int i2c_ee_normal_write(const unsigned char* data, unsigned char offset, int n) {
  int ok = 1;
  for (int i = 0; i < n; ++i) {
    // A byte that is not taken does not end the loop: the later bytes are still sent, and the
    // result is 0 for the whole block.
    if (!i2c_ee_normal_write_byte(data[i], static_cast<unsigned char>(offset + i))) ok = 0;
  }
  return ok;
}

int VI2cReady() {
  // Waiting before the open means a busy co-processor is never sent the probe. Each of the two
  // waits can take about 2 seconds, and callers hold the bus lock meanwhile.
  if (wait_i2c_free(kReadyTries, kReadyUsecs) != 0) return 0;
  if (!init_i2c_device()) return 0;
  // The result is not used; whether the bus counts as ready is decided by the wait that follows.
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
  // A transfer that fails on a device that is present returns 0 without raising the status.
  if (!board::eepromPresent()) deviceError();
  return 0;
}

int VEeRead(void* dst, int offset, int n) {
  if (board::eepromRead(dst, offset, n) == 1) return 1;
  if (!board::eepromPresent()) deviceError();
  return 0;
}

int VI2cWrite(const void* data, int offset, int n) {
  // Must come before the casts to unsigned char below, where an offset of 300 would turn into 44.
  if (!inEeprom(offset, n)) return 0;
  if (hasEepromDevice()) return VEeWrite(data, offset, n);
  return transaction([&] {
    return i2c_ee_normal_write(static_cast<const unsigned char*>(data), static_cast<unsigned char>(offset), n);
  });
}

int VI2cRead(void* dst, int offset, int n) {
  if (!inEeprom(offset, n)) return 0;
  if (hasEepromDevice()) return VEeRead(dst, offset, n);
  // Chunks are gathered here first, so dst is left untouched when a later chunk fails.
  unsigned char tmp[kEeBytes];
  const int ok = transaction([&] {
    for (int done = 0; done < n;) {
      // n = 200 is read as 128 bytes at offset and 72 bytes at offset + 128.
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

int i2cStepContrast(int d) {
  return transaction([&] { return i2c_contrast(d); });
}
int i2cStepBrightness(int d) {
  return transaction([&] { return i2c_brightness(d); });
}

}  // namespace hmidev
