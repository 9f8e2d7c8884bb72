// The runtime's co-processor frames against answers of any bytes: i2c_read,
// test_i2c_checksum, i2c_ee_normal_read into a buffer of exactly the count
// asked, and the probe check. Nothing copied beyond the count, nothing read
// past the answer, results that agree with the bytes.
//
// Input: [0] count asked - 1 (1..252), [1] offset, then the answer the
// co-processor stand-in gives to the next frame (empty: its own answer).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "board/PanelI2c.h"
#include "core/dev/VI2cEeprom.h"
#include "fuzz/CoprocFuzzRoot.h"

namespace {

using fuzzcoproc::rootDir;
using fuzzcoproc::sum8;

// The frame i2c_read takes from an answer of n bytes: its length byte's
// worth when all of it is there, else none (0).
int completeFrame(const uint8_t* answer, int n) { return n > 0 && answer[0] != 0 && answer[0] <= n ? answer[0] : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) fuzzcoproc::setUpRoot("gui_coproc_fuzz");
  if (size < 2) return 0;
  const int asked = data[0] % 252 + 1;
  const auto offset = static_cast<unsigned char>(data[1]);
  const uint8_t* answer = data + 2;
  const int n = static_cast<int>(size - 2 > 300 ? 300 : size - 2);
  unlink((rootDir + "/board/i2c.log").c_str());

  if (n > 0 &&
      hmidev::test_i2c_checksum(answer, n) != (answer[n - 1] == sum8(answer, static_cast<size_t>(n - 1)) ? 1 : 0))
    std::abort();

  hmidev::I2cBusLock lock;
  if (!hmidev::init_i2c_device()) std::abort();
  const uint8_t probeFrame[3] = {3, 0, 3};
  const uint8_t* sent = n > 0 ? answer : probeFrame;  // no override: the stand-in's own answer
  const int sentBytes = n > 0 ? n : 3;
  const int whole = completeFrame(sent, sentBytes);

  // i2c_read: a complete frame is exactly its length byte, all of it from the answer.
  board::setI2cNextAnswer(answer, n);
  if (!hmidev::i2c_write(probeFrame, 3)) std::abort();
  unsigned char frame[hmidev::kI2cFrameMax + 16];
  std::memset(frame, 0xA5, sizeof frame);
  int got = -1;
  const int r = hmidev::i2c_read(frame, &got);
  if (r == 1) {
    if (got != whole || std::memcmp(frame, sent, static_cast<size_t>(got)) != 0) std::abort();
    for (size_t i = static_cast<size_t>(got); i < sizeof frame; ++i)
      if (frame[i] != 0xA5) std::abort();
  } else if (r != 2 || whole != 0 || got < 0 || got > sentBytes) {
    std::abort();
  }

  // The probe check on the same answer.
  board::setI2cNextAnswer(answer, n);
  const int accepted = hmidev::i2c_probe();
  const bool good = whole >= 2 && sent[whole - 1] == sum8(sent, static_cast<size_t>(whole - 1)) && sent[1] != 1;
  if (accepted != (good ? 1 : 0)) std::abort();

  // i2c_ee_normal_read into a buffer of exactly the count asked.
  board::setI2cNextAnswer(answer, n);
  std::unique_ptr<unsigned char[]> buf(new unsigned char[static_cast<size_t>(asked)]);
  std::memset(buf.get(), 0x5A, static_cast<size_t>(asked));
  if (hmidev::i2c_ee_normal_read(buf.get(), offset, asked) == 1) {
    if (n == 0) std::abort();  // no override: the stand-in has no EEPROM file, status 0
    if (whole != asked + 3 || answer[1] == 0 || !hmidev::test_i2c_checksum(answer, whole)) std::abort();
    if (std::memcmp(buf.get(), answer + 2, static_cast<size_t>(asked)) != 0) std::abort();
  } else {
    for (int i = 0; i < asked; ++i)
      if (buf[static_cast<size_t>(i)] != 0x5A) std::abort();
  }
  board::setI2cNextAnswer(nullptr, 0);
  hmidev::close_i2c_device();
  return 0;
}
