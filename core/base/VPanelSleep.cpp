/*
 * Sleeps for a number of milliseconds unless a hook is set, which then gets the call instead.
 */
#include "core/base/VPanelSleep.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {
std::atomic<PanelSleepFn> sleepHook{nullptr};
}  // namespace

void panelSleepMs(uint32_t ms) {
  if (PanelSleepFn fn = sleepHook.load(std::memory_order_acquire)) {
    fn(ms);
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep leaves the unslept time in ts, so a retry waits only for the rest.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

PanelSleepFn setPanelSleepHook(PanelSleepFn fn) { return sleepHook.exchange(fn, std::memory_order_acq_rel); }
