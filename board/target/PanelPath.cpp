// On the board the system's paths are the real ones.
#include "board/PanelPath.h"

namespace board {

std::string sysPath(std::string_view path) { return std::string(path); }

void setPanelRoot(std::string_view) {}

std::string panelRoot() { return "/"; }

}  // namespace board
