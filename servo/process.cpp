#include "servo/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "board/PanelCommand.h"
#include "board/PanelProcess.h"
#include "board/PanelVideo.h"
#include "core/base/VHostConfig.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VModelTables.h"
#include "core/regs/VSysRegs.h"
#include "servo/shm.h"
#include "servo/state.h"

namespace servo {

int FifoWr = -1;
int FifoRd = -1;

namespace {

constexpr int kInfoStart = 36;
constexpr const char* kFifoToGui = "fifo.1";
constexpr const char* kFifoFromGui = "fifo.2";
constexpr int kFifoTries = 9;
constexpr uint32_t kFifoRetryMs = 10;
// Longest wait for the semaphore before a kill looks at who holds it.
constexpr int kKillLockWaitMs = 1000;

constexpr int kLbWatchdog = sysreg::kLbWatchdog;
constexpr int kLwGuiTick = sysreg::kLwTick;
// A gui whose tick has not moved for longer than this is launched again.
time_t watchdogSeconds = kWatchdogSeconds;

// Watchdog memory: time and tick of the last sample.
time_t lastSampleTime = 0;
uint32_t lastSampleTick = 0;

// The program that writes its pid into a slot; null for any other offset.
const char* slotProgram(int slot) {
  switch (slot) {
    case kSlotGui: return "gui";
    case kSlotPlcgate: return "plcgate";
    case kSlotFbserver: return "fbserver";
    default: return nullptr;
  }
}

int runLaunch(const char* program, int mode) {
  char line[64];
  std::snprintf(line, sizeof line, "./%s %d %d %d &", program, mode, shmid, semid);
  return board::runCommand(line);
}

// The pid in a slot may be stale or written by anything that attached the
// segment: only a pid above 1 that runs the slot's program is signalled.
bool mayKill(int32_t pid, const char* program) {
  if (pid <= 1) {
    std::printf("process id %d refused\n", pid);
    return false;
  }
  if (!board::processIsProgram(pid, {program})) {
    std::printf("process %d is not %s, refused\n", pid, program);
    return false;
  }
  return true;
}

}  // namespace

void launch_gui_process(int mode) {
  closeFifo();
  newFifo();
  const int ret = runLaunch("gui", mode);
  std::printf("launch gui %d,%d, sysRet = %d\n", shmid, semid, ret);
  // A failed start still counts as running; the next kill finds no pid.
  gui_running = 1;
  // The launch is the watchdog's first sample: a gui that sets LB9145 from
  // its start window before its tick runs is not taken for a stuck one.
  lastSampleTime = board::panelTime();
  lastSampleTick = Read2LW(kLwGuiTick);
  openFifo();
}

void launch_plcgate_process(int mode) {
  const int ret = runLaunch("plcgate", mode);
  plcgate_running = 1;
  std::printf("launch plcgate %d,%d, sysRet = %d\n", shmid, semid, ret);
  runLaunch("fbserver", mode);
}

int kill_gui_process() {
  gui_running = 0;
  const int ret = kill_process(kSlotGui);
  closeVideo();
  return ret;
}

void kill_plcgate_process() {
  plcgate_running = 0;
  kill_process(kSlotFbserver);
  kill_process(kSlotPlcgate);
}

int kill_process(int slot) {
  const char* program = slotProgram(slot);
  if (program == nullptr || shmbuff == nullptr) {
    std::printf("process id not find\n");
    return 0;
  }
  // A program stopped inside its locked section would hold servo here for
  // good: after the bound, the slot's own program holding the semaphore is
  // killed and the semaphore given back in its place.
  const int taken = servo_sem_p_within(kKillLockWaitMs);
  if (taken < 0) return 0;
  unsigned char* at = shmbuff + kInfoStart + slot;
  int32_t pid = 0;
  std::memcpy(&pid, at, sizeof pid);
  if (taken == 1) {
    const int holder = servo_sem_holder();
    if (pid == 0 || holder != pid) {
      std::printf("semop: held by process %d\n", holder);
      return 0;
    }
  }
  int ret = 0;
  if (pid == 0) {
    std::printf("process id not find\n");
  } else if (mayKill(pid, program)) {
    std::printf("pid=%d\n", pid);
    if (::kill(pid, SIGKILL) == 0) {
      const int32_t none = 0;
      std::memcpy(at, &none, sizeof none);
      ret = 1;
    } else {
      std::printf("kill the process failed\n");
    }
  }
  if (taken == 0 || ret == 1) servo_sem_v();
  return ret;
}

int closeVideo() {
  // {four bytes 0xFF, u16 1, u16 1, u16 30, u16 10}, little-endian.
  static const unsigned char block[12] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 1, 0, 30, 0, 10, 0};
  const int fd = board::videoOpen(videoDecoderPath(servo_hardware_id()));
  if (fd < 0) return 0;
  const int rc = board::videoRequest(fd, 0, block, sizeof block);
  board::videoClose(fd);
  return rc == 0 ? 1 : 0;
}

void newFifo() {
  if (!is_fifo_id(servo_hardware_id())) return;
  ::unlink(kFifoToGui);
  ::unlink(kFifoFromGui);
  ::mkfifo(kFifoToGui, 0644);
  ::mkfifo(kFifoFromGui, 0644);
}

void openFifo() {
  if (!is_fifo_id(servo_hardware_id())) return;
  int t = kFifoTries;
  while (t > 0 && (FifoRd < 0 || FifoWr < 0)) {
    panelSleepMs(kFifoRetryMs);
    if (FifoRd < 0) FifoRd = ::open(kFifoFromGui, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Read-write, so that the open never waits for gui to read.
    if (FifoWr < 0) FifoWr = ::open(kFifoToGui, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    --t;
  }
  std::printf("*********t:%d, FifoRd:%d, FifoWr:%d\n", t, FifoRd, FifoWr);
}

void closeFifo() {
  if (!is_fifo_id(servo_hardware_id())) return;
  if (FifoRd >= 0) ::close(FifoRd);
  if (FifoWr >= 0) ::close(FifoWr);
  ::unlink(kFifoToGui);
  ::unlink(kFifoFromGui);
  FifoRd = -1;
  FifoWr = -1;
}

void TestGui() {
  if (!gui_running || !ReadLB(kLbWatchdog)) return;
  const time_t now = board::panelTime();
  if (now < lastSampleTime) {
    // The panel clock went back: start counting again from here.
    lastSampleTime = now;
    lastSampleTick = Read2LW(kLwGuiTick);
    return;
  }
  if (now - lastSampleTime <= watchdogSeconds) return;
  const uint32_t tick = Read2LW(kLwGuiTick);
  if (tick == lastSampleTick) {
    kill_gui_process();
    panelSleepMs(1);
    launch_gui_process(0);
  }
  lastSampleTime = now;
  lastSampleTick = tick;
}

void reset_watchdog() {
  watchdogSeconds = kWatchdogSeconds;
  lastSampleTime = 0;
  lastSampleTick = 0;
}

namespace {

// watchdog_seconds, 1..kWatchdogSecondsMax: 0 would relaunch a gui that ticks.
bool take_value(const char* key, long value, int& seconds) {
  if (std::strcmp(key, "watchdog_seconds") != 0 || value < 1 || value > kWatchdogSecondsMax) return false;
  seconds = static_cast<int>(value);
  return true;
}

}  // namespace

int servo_parse_config(const char* text, int& seconds) {
  return vhostconf::parseLines(text, "servo", "\n",
                               [&seconds](const char* key, long value) { return take_value(key, value, seconds); });
}

int servo_load_config(const char* path) {
  int seconds = static_cast<int>(watchdogSeconds);
  const int taken = vhostconf::loadFile(path, "servo", "\n", [&seconds](const char* key, long value) {
    return take_value(key, value, seconds);
  });
  watchdogSeconds = seconds;
  return taken;
}

}  // namespace servo
