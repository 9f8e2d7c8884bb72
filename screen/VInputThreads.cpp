/*
 * Three thread functions turn device bytes into VMsg records and post them to one ring per device.
 * Each loops over a pass function that reads, converts and posts, and whose 0 ends the thread. The
 * keypad and mouse converters live as long as their thread, while the keyboard parser is made anew
 * for each buffer. VInputWatch times the looks at a device; the keypad thread passes one in, so
 * that words queued during a stall are discarded.
 */
#include "screen/VInputThreads.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "board/PanelInput.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "screen/VKeyBoardCtl.h"
#include "screen/VMsgRings.h"

namespace {

// The descriptor travels as the pointer's own value; nothing is stored at that address.
int fdOf(void* arg) { return static_cast<int>(reinterpret_cast<intptr_t>(arg)); }

ssize_t readRetry(int fd, void* buf, size_t n) {
  ssize_t got;
  do {
    got = read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

constexpr int kKeyboardRead = 12;
constexpr uint32_t kKeyboardPauseMs = 10;

uint64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

std::atomic<VInputWatch::Clock> clockHook{nullptr};

uint64_t nowMs() {
  const VInputWatch::Clock c = clockHook.load(std::memory_order_relaxed);
  // 0 means "no look yet": the clock starts at 1.
  return (c != nullptr ? c() : monotonicMs()) + 1;
}

}  // namespace

VInputWatch::Clock VInputWatch::setClockForTest(Clock c) { return clockHook.exchange(c); }

bool VInputWatch::readableNow(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & POLLIN) != 0;
  }
}

VInputWatch::Wait VInputWatch::wait(int fd) {
  if (fd < 0) return kFailed;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, kInputBeatMs);
    const uint64_t now = nowMs();
    // The gap runs from the last look to this wake-up. Looks at 5000 and 5250 are an ordinary
    // beat; 5000 and 6001 are 1001 ms apart, over the limit of 1000. The first look has nothing to
    // compare with and never counts as held up.
    const bool heldUp = lastLook_ != 0 && now - lastLook_ > kStaleInputMs;
    lastLook_ = now;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kFailed;
    // A beat: nothing waits, so nothing is stale.
    if (r == 0) continue;
    // Data, an error or a hang-up: the read finds out which.
    return heldUp && (p.revents & POLLIN) != 0 ? kHeldUp : kReady;
  }
}

void VInputWatch::looked() { lastLook_ = nowMs(); }

void VInputWatch::dropped(int n) const {
  std::fprintf(stderr, "gui: %d %s dropped: they waited over %u ms while input was held up\n", n, what_,
               static_cast<unsigned>(kStaleInputMs));
}

int keyPadPass(int fd, VKeyPadCtl& ctl, VInputWatch* watch) {
  uint8_t bytes[4];
  VMsg m;
  // kFailed takes the same path as kReady: the read below meets the bad descriptor and ends the
  // thread.
  if (watch != nullptr && watch->wait(fd) == VInputWatch::kHeldUp) {
    int n = 0;
    // The first read needs no check, as wait saw POLLIN. After it readableNow is asked each time,
    // so the loop stops when the backlog is gone instead of blocking.
    do {
      if (readRetry(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) return 0;
      ++n;
    } while (VInputWatch::readableNow(fd));
    watch->looked();
    watch->dropped(n);
    // A release may have been among them: a held key ends here.
    if (ctl.cvtWord2Msg(0, &m) != 0) keyMsgList.post(m);
    return 1;
  }
  if (readRetry(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) return 0;
  // Time spent blocked in the read must not look like a stall to the next wait.
  if (watch != nullptr) watch->looked();
  // The key ring has a second writer: post holds its writer mutex.
  if (ctl.cvtWord2Msg(VKeyPadCtl::wordOf(bytes), &m) != 0) keyMsgList.post(m);
  return 1;
}

void* keyThreadFunc(void*) {
  const int fd = board::openKeypad();
  if (fd < 0) {
    VPLCErrInfo::trigErrorInfo(errinfo::kDeviceError);
    return nullptr;
  }
  VKeyPadCtl ctl(hwModel());
  // Lives outside the loop because lastLook_ has to survive from one pass to the next.
  VInputWatch watch("keypad words");
  while (keyPadPass(fd, ctl, &watch) != 0) {
  }
  // This thread opened the descriptor and so closes it; the mouse and keyboard threads got theirs
  // as an argument and leave it open.
  close(fd);
  return nullptr;
}

int readFromMouse(int fd, uint8_t* buf) {
  size_t have = 0;
  while (have < 4) {
    // Asks only for what is missing: after 3 bytes the next read takes 1, so it cannot eat into
    // the following packet.
    const ssize_t got = readRetry(fd, buf + have, 4 - have);
    if (got <= 0) return 0;
    have += static_cast<size_t>(got);
  }
  return 1;
}

int mousePass(int fd, VMouseCtl& ctl) {
  uint8_t packet[4];
  if (readFromMouse(fd, packet) == 0) return 0;
  if (!VMouseCtl::isOverflowPacket(packet)) mouseMsgList.post(ctl.cvtBuf2Msg(packet));
  return 1;
}

void* mouseThreadFunc(void* arg) {
  const int fd = fdOf(arg);
  board::mouseWriteInit(fd, VMouseCtl::kInitSequence, static_cast<int>(sizeof VMouseCtl::kInitSequence));
  VMouseCtl ctl;
  while (mousePass(fd, ctl) != 0) {
  }
  return nullptr;
}

int keyboardPass(int fd) {
  uint8_t buf[kKeyboardRead];
  // Not retried at once: an interrupted read, or an empty one on a non-blocking descriptor,
  // returns 1, and the thread pauses before it tries again.
  const ssize_t got = read(fd, buf, sizeof buf);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? 1 : 0;
  if (got == 0) return 0;
  // No trace of the bytes: they may be a password.
  VKeyBoardCtl ctl(buf, static_cast<int>(got));
  while (ctl.isValid()) keybdMsgList.post(ctl.cvtBuf2Msg());
  return 1;
}

void* keyboardThreadFunc(void* arg) {
  const int fd = fdOf(arg);
  board::consoleRawMode(fd);
  while (keyboardPass(fd) != 0) panelSleepMs(kKeyboardPauseMs);
  return nullptr;
}
