#include "screen/VInputThreads.h"

#include <unistd.h>

#include <cerrno>

#include "board/PanelInput.h"
#include "core/VHwInfo.h"
#include "core/VPLCErrInfo.h"
#include "core/VPanelSleep.h"
#include "screen/VKeyBoardCtl.h"
#include "screen/VMsgRings.h"

namespace {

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

}  // namespace

int keyPadPass(int fd, VKeyPadCtl& ctl) {
  uint8_t bytes[4];
  if (readRetry(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) return 0;
  VMsg m;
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
  while (keyPadPass(fd, ctl) != 0) {
  }
  close(fd);
  return nullptr;
}

int readFromMouse(int fd, uint8_t* buf) {
  size_t have = 0;
  while (have < 4) {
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
