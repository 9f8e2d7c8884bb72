#include "board/PanelClock.h"

#include <sys/time.h>

namespace board {

time_t panelTime() { return time(nullptr); }

int setPanelTime(time_t t) {
  timeval tv{};
  tv.tv_sec = t;
  return settimeofday(&tv, nullptr) == 0 ? 0 : -1;
}

// The test hook belongs to the host stand-in.
void freezePanelTime(time_t) {}
void unfreezePanelTime() {}
void rereadPanelTime() {}

}  // namespace board
