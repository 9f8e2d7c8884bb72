// The operation log: the cell holding the log writer and the thread that
// drains the operation-log ring (core/services/VAuthUserInf.h) into it. The writer
// itself lives in the history folder above this one, which hands its
// functions over at start-up (registerRecOper).
#pragma once
#include <sys/time.h>

#include <atomic>
#include <cstdint>

// The log writer's functions (history: the operation-log CSV file).
struct VOperLogWriter {
  // A writer for the CSV settings at settingsOffset of the project file on
  // the medium; null when the settings are refused.
  void* (*create)(int settingsOffset, int medium) = nullptr;
  void (*append)(void* log, const timeval* t, const uint16_t* text, int chars) = nullptr;
  void (*destroy)(void* log) = nullptr;
};

class VRecOper {
 public:
  static VRecOper* Instance();

  // With the two words at +312 (medium) and +316 (CSV settings offset) of
  // the project-wide settings: above format 25 and both above 0, creates the
  // log writer; otherwise the cell stays empty and nothing is logged. Called
  // once while the project is read; a cell already holding a writer keeps it.
  static void init(unsigned int medium, unsigned int settingsOffset);
  // The log thread: takes the oldest entry, appends it when a writer exists,
  // frees its text; sleeps 1 ms when the ring is empty. Never returns in gui.
  static void* StoreRec2Csv(void*);

  // True when a writer exists (operation components log only then).
  bool hasLog() const { return log_.load(std::memory_order_acquire) != nullptr; }

  // Test hook: stops the log thread (the queued lines are drained first),
  // destroys the writer and empties the cell.
  static void resetForTest();

 private:
  std::atomic<void*> log_{nullptr};
};

// Hands over the writer's functions and registers the operation log with the
// runtime: the settings hook of the project loader, the log thread's body and
// the password window opener of the pending password check.
void registerRecOper(const VOperLogWriter& writer);
