// Readable test output for the board stand-ins' log entries, and the
// register writes of the GPIO log.
#pragma once
#include <ostream>
#include <vector>

#include "board/PanelGpioMmap.h"
#include "board/PanelPwm.h"

namespace board {
inline std::ostream& operator<<(std::ostream& os, const PwmLogEntry& e) {
  return os << "0x" << std::hex << e.request << std::dec << " " << e.argument;
}
inline std::ostream& operator<<(std::ostream& os, const GpioMmapLogEntry& e) {
  return os << e.op << " 0x" << std::hex << e.address << " 0x" << e.value << std::dec;
}

// The write requests ('w') of the GPIO register log, in order.
inline std::vector<GpioMmapLogEntry> gpioMmapWrites() {
  std::vector<GpioMmapLogEntry> w;
  for (const auto& e : gpioMmapLog())
    if (e.op == 'w') w.push_back(e);
  return w;
}
}  // namespace board
