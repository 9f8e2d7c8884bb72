/*
 * Builds, sends and checks co-processor frames on a descriptor owned by the caller. The send
 * functions fill a local frame, sendFrame completes it with the sum and writeFrame puts it on the
 * bus. An answer is collected by readFrame in two steps, length then whole frame, and judged by
 * readAnswer or probe. No state is kept between calls, so the caller must read an answer before
 * sending the next frame.
 */
#include "core/dev/VCoprocFrame.h"

#include <cstdio>

#include "board/PanelI2c.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VUtils.h"

namespace coproc {

namespace {

void say(const char* line) {
  if (line == nullptr) return;
  std::fputs(line, stdout);
  std::fflush(stdout);
}

}  // namespace

int checksumOk(const unsigned char* frame, int n) {
  if (n < 1) return 0;
  // The sum of no bytes is 0, so a one-byte frame passes only when that byte is 0.
  return frame[n - 1] == getCheckSum(frame, n - 1) ? 1 : 0;
}

int writeFrame(int fd, const unsigned char* frame, int n) {
  const int ret = fd >= 0 ? board::i2cWrite(fd, frame, n) : -1;
  if (ret == n) return 1;
  std::printf("write error!len=%d,ret=%d\n", n, ret);
  std::fflush(stdout);
  return 0;
}

int sendFrame(int fd, unsigned char* frame, int n) {
  // A read of 4 bytes at offset 0x10 goes out as 05 01 10 04 1A.
  frame[n - 1] = getCheckSum(frame, n - 1);
  return writeFrame(fd, frame, n);
}

int sendProbe(int fd) {
  unsigned char f[3] = {3, kCmdProbe, 0};
  return sendFrame(fd, f, 3);
}

int sendEeRead(int fd, unsigned char offset, unsigned char count) {
  unsigned char f[5] = {5, kCmdEeRead, offset, count, 0};
  return sendFrame(fd, f, 5);
}

int sendEeWriteByte(int fd, unsigned char offset, unsigned char value) {
  unsigned char f[6] = {6, kCmdEeWriteByte, offset, 1, value, 0};
  return sendFrame(fd, f, 6);
}

int sendOneByte(int fd, unsigned char command, unsigned char value) {
  unsigned char f[4] = {4, command, value, 0};
  return sendFrame(fd, f, 4);
}

int readFrame(int fd, unsigned char* buf, int* n, const ReadRules& rules) {
  unsigned char len = 0;
  for (int reads = 1;; ++reads) {
    len = 0;
    const int got = fd >= 0 ? board::i2cRead(fd, &len, 1) : -1;
    if (got < 0) {
      say(rules.readError);
      if (!rules.retryReadErrors) return 3;
    }
    if (got == 1 && len != 0) break;
    // Reads are counted from 1, so lengthReads = 12 gives at most 12 reads with 11 pauses between
    // them.
    if (reads >= rules.lengthReads) {
      say(rules.timedOut);
      return 2;
    }
    say(rules.retrying);
    panelSleepMs(rules.retryMs);
  }
  // len is at most 255, so this read stays within a buffer of kFrameMax bytes.
  const int got = board::i2cRead(fd, buf, len);
  if (got < 0) {
    say(rules.bodyError);
    return 3;
  }
  *n = got;
  if (got == len) return 1;
  say(rules.shortFrame);
  return 2;
}

Answer readAnswer(int fd, unsigned char* buf, int* n, const ReadRules& rules) {
  if (readFrame(fd, buf, n, rules) != 1) return Answer::NotRead;
  // At least 3 bytes are needed for buf[1] to be a status and not the sum.
  if (*n < 3) return Answer::Short;
  if (!checksumOk(buf, *n)) return Answer::BadSum;
  if (buf[1] == 0) return Answer::Failed;
  return Answer::Ok;
}

int probe(int fd, const ReadRules& rules, ProbeStatus status) {
  unsigned char a[kFrameMax];
  int n = 0;
  if (!sendProbe(fd) || readFrame(fd, a, &n, rules) != 1) return 0;
  if (n < 2 || a[0] != n || !checksumOk(a, n)) return 0;
  return status == ProbeStatus::NotOne && a[1] == 1 ? 0 : 1;
}

}  // namespace coproc
