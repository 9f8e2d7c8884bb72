#include "board/PanelHost.h"

#include <unistd.h>

namespace board {

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

void setHostName(std::string_view) {}

}  // namespace board
