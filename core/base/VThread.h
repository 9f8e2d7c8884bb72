// Worker threads and their slots: a slot holding 0 means that kind of thread
// was never started, which callers test to start a thread once.
#pragma once
#include <pthread.h>

#include <type_traits>

#include "core/base/VBuildConst.h"

static_assert(std::is_same_v<pthread_t, unsigned long>, "thread ids are kept in unsigned long slots");

inline constexpr int kThreadSlots = build_const::kSecondBuild ? 29 : 31;

// One slot per kind of worker thread.
enum ThreadSlot : int {
  kThreadBlockRead = 0,
  kThreadTrendSample = 1,
  kThreadTouch = 2,
  kThreadKey = 3,
  kThreadTimer = 4,
  kThreadMouse = 5,
  kThreadKeyboard = 6,
  kThreadStorageWatch = 7,
  kThreadFontLoad = 8,
  kThreadMacro = 9,
  kThreadPrint = 10,
  kThreadDataTransfer = 11,
  kThreadRegWrite = 12,
  kThreadOperLog = 13,
  kThreadWeb = 14,
  kThreadBackCmp = 15,
  kThreadClrDisk = 16,
  kThreadFileCopy = 17,
  kThreadSaveFile = 18,
  kThreadEventStore = 19,
  kThreadHoldWriter = 20,
  kThreadTrendCsv = 21,
  kThreadNetPrint = 22,
  kThreadCamera = 23,
  kThreadModeSet = 24,
  kThreadDataTransferEx = 25,  // register copies
};
static_assert(kThreadDataTransferEx < kThreadSlots);

extern unsigned long threadGroup[kThreadSlots];

// Starts fn(arg) in a new thread (detached when detached != 0) and stores its
// id in *slot (slot may be null). Returns 1, or 0 when fn is null or the
// thread cannot be created; *slot is left unchanged then.
int createThread(unsigned long* slot, void* (*fn)(void*), void* arg, int detached);
