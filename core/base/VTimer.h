// The gui tick (95 ms), the once-per-tick work of the main loop, a stopwatch and
// the realtime-signal interval timer of the timing diagnostic.
#pragma once
#include <sys/time.h>

#include <atomic>
#include <cstdint>

// Ticks since program start; written only by the tick work.
extern std::atomic<uint32_t> timer_info;

inline constexpr int kTickMs = 95;

// Body of the timer thread: waits for each expiry of its own 95 ms timer and
// does the tick work there, so the work never interrupts a thread that holds
// the segment semaphore. Never returns.
void* Timer(void*);
// The work of one expiry: tick + 1, tick to LW9034..9035, clock-word refresh
// on the first tick and every tenth after it.
void timeSignalFunc(int sig);
// Once a main-loop pass, main thread only: the work due once per new tick.
void BfTimer();

// Steps of BfTimer, run in this order for each new tick. Empty slots are
// skipped; the owners of the work register it at start-up.
enum BfTimerSlot : int {
  kBfCursorBlink = 0,  // only on ticks that are multiples of 8
  kBfCheckMem,         // the heap's memory check
  kBfSaveScreen,
  kBfSaveWin,
  kBfTriggerTimerCmp,
  kBfCheckLogTm,
  kBfSlotCount,
};
using BfTimerStep = void (*)();
// EEPROM write of the board co-processor (data, offset, bytes) -> 1 done.
using BfTimerI2cWrite = int (*)(const void* data, int offset, int n);

void setBfTimerStep(BfTimerSlot slot, BfTimerStep step);
BfTimerStep getBfTimerStep(BfTimerSlot slot);
void setBfTimerI2cWrite(BfTimerI2cWrite fn);
BfTimerI2cWrite getBfTimerI2cWrite();

// Test hooks. In manual mode a running timer thread leaves its expiries
// unused and the test performs them with timerTickOnce(); switching to manual
// waits for an expiry's work in flight.
void timerSetManual(bool manual);
void timerTickOnce();
// Tick, clock-refresh countdown and BfTimer's last tick back to 0.
void timerResetForTest();

class VTimeCounter {
 public:
  void StartTime();
  // Microseconds since StartTime (a monotonic clock, so setting the panel's
  // clock does not disturb it).
  uint32_t StopTime();
  static uint32_t elapsedUs(const timeval& start, const timeval& stop);

  timeval start{};
  timeval stop{};
};

// Realtime variant: blocks every signal but the first realtime signal in the
// calling thread and installs handler for it. 0 done, -1 failed.
int initRtSigaction(void (*handler)(int));
// Creates the realtime-signal timer (once) and arms it with period ms.
// 0 done, -1 failed.
int initRtTime(int ms);
