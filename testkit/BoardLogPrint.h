// Readable test output for the board stand-ins' log entries.
#pragma once
#include <ostream>

#include "board/PanelGpioMmap.h"
#include "board/PanelPwm.h"

namespace board {
inline std::ostream& operator<<(std::ostream& os, const PwmLogEntry& e) {
  return os << "0x" << std::hex << e.request << std::dec << " " << e.argument;
}
inline std::ostream& operator<<(std::ostream& os, const GpioMmapLogEntry& e) {
  return os << e.op << " 0x" << std::hex << e.address << " 0x" << e.value << std::dec;
}
}  // namespace board
