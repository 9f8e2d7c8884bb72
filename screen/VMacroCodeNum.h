// Macro requests: a 4-byte word whose high 16 bits are the macro number. The
// macro runner takes them through the screen hook
// VHmiScrHooks::sendMacroRequest (by macro number); without a runner (null)
// a request is dropped.
#pragma once
#include <cstdint>

class VMacroCodeNum {
 public:
  static constexpr int kNumberShift = 16;

  static uint32_t request(uint16_t macro) { return uint32_t{macro} << kNumberShift; }
  // Queues the request; 1 when a runner took it, 0 when none is registered.
  static int sendMacroRequest(uint32_t request);
};
