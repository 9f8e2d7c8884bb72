// Co-processor answers of any bytes through i2c_read, test_i2c_checksum and
// i2c_ee_normal_read: no copy beyond the count asked (the buffer is exactly
// that big), nothing read past the answer, results that agree with the bytes.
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
#include "fuzz/CoprocFuzzRoot.h"
#include "servo/i2c.h"

namespace {

using namespace servo;

using fuzzcoproc::rootDir;
using fuzzcoproc::sum8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (rootDir.empty()) fuzzcoproc::setUpRoot("coproc_fuzz");
  if (size < 2) return 0;
  const int asked = data[0] % 252 + 1;
  const int offset = data[1] % (257 - asked);
  const uint8_t* answer = data + 2;
  const int n = static_cast<int>(size - 2 > 300 ? 300 : size - 2);
  unlink((rootDir + "/board/i2c.log").c_str());

  if (n > 0 && test_i2c_checksum(answer, n) != (answer[n - 1] == sum8(answer, static_cast<size_t>(n - 1))))
    std::abort();
  if (!init_i2c_device()) std::abort();

  // i2c_read: a complete frame is exactly its length byte, all of it from the answer.
  board::setI2cNextAnswer(answer, n);
  const unsigned char probe[3] = {3, 0, 3};
  if (!i2c_write(probe, 3)) std::abort();
  unsigned char frame[kI2cFrameMax + 16];
  std::memset(frame, 0xA5, sizeof frame);
  int got = -1;
  const int r = i2c_read(frame, &got);
  const uint8_t* sent = n > 0 ? answer : probe;  // no override: the stand-in's own answer
  const int sentBytes = n > 0 ? n : 3;
  if (r == 1) {
    if (got != sent[0] || got > sentBytes || std::memcmp(frame, sent, static_cast<size_t>(got)) != 0) std::abort();
    for (size_t i = static_cast<size_t>(got); i < sizeof frame; ++i)
      if (frame[i] != 0xA5) std::abort();
  } else if (r != 2 && r != 3) {
    std::abort();
  }

  // i2c_ee_normal_read into a buffer of exactly the count asked.
  board::setI2cNextAnswer(answer, n);
  std::unique_ptr<unsigned char[]> buf(new unsigned char[static_cast<size_t>(asked)]);
  std::memset(buf.get(), 0x5A, static_cast<size_t>(asked));
  int count = asked;
  if (i2c_ee_normal_read(buf.get(), offset, &count) == 1) {
    if (n == 0) std::abort();  // no override: the stand-in has no EEPROM file, status 0
    if (count < 0 || count > asked || count != answer[0] - 3 || answer[1] == 0) std::abort();
    if (std::memcmp(buf.get(), answer + 2, static_cast<size_t>(count)) != 0) std::abort();
  } else if (count != asked) {
    std::abort();
  }
  for (int i = count; i < asked; ++i)
    if (buf[static_cast<size_t>(i)] != 0x5A) std::abort();
  board::setI2cNextAnswer(nullptr, 0);
  close_i2c_device();
  return 0;
}
