// Macro requests: a 32-bit word whose high 16 bits are the macro table index
// and whose low 16 bits are a tag (0 from most callers; a macro timer keeps
// its whole stored word). Two requests are the same when the words are. The
// macro runtime takes them through the screen hook
// VHmiScrHooks::sendMacroRequest; without a runner (null) a request is
// dropped.
#pragma once
#include <atomic>
#include <cstdint>

class VMacroCodeNum {
 public:
  static constexpr int kNumberShift = 16;

  // Run states reported by the run thread (2 is never set and counts as
  // not started).
  enum RunState : int32_t { kNotStarted = 0, kRunning = 1, kFinished = 3, kFailed = 4 };

  static uint32_t request(uint16_t macro) { return uint32_t{macro} << kNumberShift; }
  static int index(uint32_t request) { return static_cast<int>(request >> kNumberShift); }
  // The request with its halves exchanged, as currMacroTimer holds it.
  static int32_t exchanged(uint32_t request) {
    return static_cast<int32_t>((request >> kNumberShift) | (request << kNumberShift));
  }

  // Queues the request (main loop only). 1 when queued or ignored (an index
  // past the table, the same request waiting or running); 0 when the queue
  // was full or no runner is registered.
  static int sendMacroRequest(uint32_t request);

  // The request being run, halves exchanged; -1 when none.
  static std::atomic<int32_t> currMacroTimer;
  // The run thread's state of the current run (RunState).
  static std::atomic<int32_t> exeMacroThreadSign;
  // File number of the last failed or timed-out run (status codes 6 and 11).
  static std::atomic<int32_t> execptMacroCode;
};
