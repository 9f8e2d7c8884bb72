/*
 * Drives the periodic work from two sides. The timer thread waits for each expiry and, under a
 * mutex, raises the tick counter and updates the registers. The main loop polls that counter
 * through BfTimer, which runs the registered steps when it has changed. The stopwatch and the
 * realtime-signal timer at the end use neither the counter nor the thread.
 */
#include "core/base/VTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "board/PanelErrno.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"

std::atomic<uint32_t> timer_info{0};

namespace {
constexpr int kClockRefreshTicks = 10;
constexpr int kBackLightOffset = sysreg::kSramBrightness;  // SRAM and EEPROM

// Starts at 0 so that the very first tick refreshes the clock words; reloaded with 10, it is due
// again on ticks 11, 21 and so on.
std::atomic<int32_t> g_clockCountdown{0};
std::atomic<bool> g_manual{false};
// Held around each expiry's work, so that leaving automatic mode waits for
// work in flight.
std::mutex g_expiryMutex;
uint32_t g_lastBfTick = 0;  // main thread only

void checkMemStep() { CheckMem(); }

BfTimerStep g_steps[kBfSlotCount] = {nullptr, checkMemStep, nullptr, nullptr, nullptr, nullptr};
BfTimerI2cWrite g_i2cWrite = nullptr;

void traceError(const char* what) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "gui timer: %s: %s\n", what, board::errnoText(errno));
  // snprintf returns the untruncated length, so a longer message is cut to the 127 characters that
  // line really holds.
  if (n > 0) (void)!write(2, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

void runExpiry() {
  std::lock_guard<std::mutex> hold(g_expiryMutex);
  // The flag is read and written under g_expiryMutex, which gives the ordering; relaxed access is
  // enough.
  if (!g_manual.load(std::memory_order_relaxed)) timeSignalFunc(SIGALRM);
}

// Used only when no timerfd can be had: absolute sleeps keep the period.
[[noreturn]] void sleepLoop() {
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    // The next deadline comes from the previous one, not from the current time, so the duration of
    // the work does not add to the period. One carry suffices because a tick is shorter than a
    // second.
    next.tv_nsec += kTickMs * 1000000L;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    // clock_nanosleep returns the error instead of setting errno. The deadline is absolute, so a
    // retry needs no remaining time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    runExpiry();
  }
}

// Realtime variant.
void (*g_rtHandler)(int) = nullptr;
void rtTrampoline(int sig, siginfo_t*, void*) {
  if (g_rtHandler) g_rtHandler(sig);
}
bool g_rtCreated = false;
timer_t g_rtTimer;
}  // namespace

void timeSignalFunc(int) {
  // fetch_add returns the old value; adding 1 gives the number of this tick.
  const uint32_t tick = timer_info.fetch_add(1, std::memory_order_relaxed) + 1;
  VLwObj::Instance()->write2LwDat(sysreg::kLwTick, static_cast<int>(tick));
  if (g_clockCountdown.fetch_sub(1, std::memory_order_relaxed) - 1 <= 0) {
    VLwObj::Instance()->setLWRtcTime();
    g_clockCountdown.store(kClockRefreshTicks, std::memory_order_relaxed);
  }
}

void* Timer(void*) {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (fd < 0) {
    traceError("timerfd_create");
    sleepLoop();
  }
  itimerspec period{};
  period.it_value.tv_nsec = kTickMs * 1000000L;
  period.it_interval.tv_nsec = kTickMs * 1000000L;
  if (timerfd_settime(fd, 0, &period, nullptr) != 0) {
    traceError("timerfd_settime");
    close(fd);
    sleepLoop();
  }
  for (;;) {
    uint64_t expiries = 0;
    const ssize_t n = read(fd, &expiries, sizeof expiries);
    if (n != static_cast<ssize_t>(sizeof expiries)) {
      if (n < 0 && errno == EINTR) continue;
      // The trace comes before close, which could overwrite errno.
      traceError("timerfd read");
      close(fd);
      sleepLoop();
    }
    // Expiries missed while the work ran count once, as a pending signal would.
    runExpiry();
  }
}

void BfTimer() {
  const uint32_t tick = timer_info.load(std::memory_order_relaxed);
  // Ticks that passed between two calls are not made up: going from 7 to 9 runs the steps once,
  // without the blink of tick 8.
  if (tick == g_lastBfTick) return;
  g_lastBfTick = tick;
  if (tick % 8 == 0 && g_steps[kBfCursorBlink]) g_steps[kBfCursorBlink]();
  for (int slot = kBfCheckMem; slot < kBfSlotCount; ++slot)
    if (g_steps[slot]) g_steps[slot]();
  if (tick % 16 != 0) return;
  const int model = hwModel();
  if (model != 112 && model != 113) return;
  VLwObj* lw = VLwObj::Instance();
  if ((lw->readLBDat(sysreg::kLbSaveBackLight, 1) & 1) == 0) return;
  unsigned char level[2] = {0, 0};
  // The write needs both bytes read, so a short read never sends the zeros level starts with.
  if (VInComObj::readSRAM(level, kBackLightOffset, sizeof level) == static_cast<int>(sizeof level) && g_i2cWrite)
    g_i2cWrite(level, kBackLightOffset, static_cast<int>(sizeof level));
  lw->clrLBDat(sysreg::kLbSaveBackLight, 1);
}

void setBfTimerStep(BfTimerSlot slot, BfTimerStep step) {
  if (slot >= 0 && slot < kBfSlotCount) g_steps[slot] = step;
}
BfTimerStep getBfTimerStep(BfTimerSlot slot) { return slot >= 0 && slot < kBfSlotCount ? g_steps[slot] : nullptr; }
void setBfTimerI2cWrite(BfTimerI2cWrite fn) { g_i2cWrite = fn; }
BfTimerI2cWrite getBfTimerI2cWrite() { return g_i2cWrite; }

void timerSetManual(bool manual) {
  // Waits for a running expiry; after a switch to manual the timer thread finds the flag set and
  // does no more tick work.
  std::lock_guard<std::mutex> hold(g_expiryMutex);
  g_manual.store(manual, std::memory_order_relaxed);
}
void timerTickOnce() { timeSignalFunc(SIGALRM); }
void timerResetForTest() {
  timer_info.store(0, std::memory_order_relaxed);
  g_clockCountdown.store(0, std::memory_order_relaxed);
  g_lastBfTick = 0;
}

// ---------------------------------------------------------------- stopwatch

namespace {
timeval monotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  timeval tv;
  tv.tv_sec = ts.tv_sec;
  tv.tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  return tv;
}
}  // namespace

void VTimeCounter::StartTime() { start = monotonicNow(); }

uint32_t VTimeCounter::StopTime() {
  stop = monotonicNow();
  return elapsedUs(start, stop);
}

uint32_t VTimeCounter::elapsedUs(const timeval& from, const timeval& to) {
  // 64-bit arithmetic lets the microsecond part go negative: 1.9 s to 2.1 s is 1000000 - 800000 =
  // 200000. The 32-bit result wraps after about 71 minutes.
  const int64_t us = (int64_t{to.tv_sec} - int64_t{from.tv_sec}) * 1000000 +
                     (int64_t{to.tv_usec} - int64_t{from.tv_usec});
  return static_cast<uint32_t>(us);
}

// ---------------------------------------------------------------- realtime variant

int initRtSigaction(void (*handler)(int)) {
  if (!handler) return -1;
  sigset_t others;
  sigfillset(&others);
  sigdelset(&others, SIGRTMIN);
  if (pthread_sigmask(SIG_BLOCK, &others, nullptr) != 0) return -1;
  // Stored before the trampoline is installed, so the first signal already finds its handler.
  g_rtHandler = handler;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  sa.sa_sigaction = rtTrampoline;
  return sigaction(SIGRTMIN, &sa, nullptr) == 0 ? 0 : -1;
}

int initRtTime(int ms) {
  if (ms <= 0) return -1;
  // Later calls reuse the timer and only arm it with the new period.
  if (!g_rtCreated) {
    sigevent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGRTMIN;
    if (timer_create(CLOCK_REALTIME, &ev, &g_rtTimer) != 0) return -1;
    g_rtCreated = true;
  }
  itimerspec period{};
  period.it_value.tv_sec = ms / 1000;
  // Nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  period.it_value.tv_nsec = (ms % 1000) * 1000000L;
  period.it_interval = period.it_value;
  return timer_settime(g_rtTimer, 0, &period, nullptr) == 0 ? 0 : -1;
}
