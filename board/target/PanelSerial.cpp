/*
 * Refuses every serial line setting by returning false.
 */
#include "board/PanelSerial.h"

namespace board {

bool setSerialLine(std::string_view, std::string_view) { return false; }

}  // namespace board
