// The panel clock: wall-clock time of the panel. On the host it never touches
// the PC's clock.
#pragma once
#include <ctime>

namespace board {

// Host: host time + the offset kept in "<root>/board/clock" (read again when
// the root changes, and within a second when the file changes, so every
// program of the panel shares it; no file-system call per read).
// Target: the system clock.
time_t panelTime();

// Host: stores the offset to host time (temporary file and rename).
// Target: settimeofday. Returns 0, or -1 when the clock could not be set.
int setPanelTime(time_t t);

// The panel clock broken down in UTC, and back; the panel keeps no zone.
std::tm panelTm();
time_t panelTimeFromTm(const std::tm& tm);

// Test hook (host only; the target ignores it): panelTime answers t until
// unfreezePanelTime. setPanelTime while frozen moves the frozen value too.
void freezePanelTime(time_t t);
void unfreezePanelTime();
// Test hook (host only): the next panelTime looks at the offset file at once
// instead of within the second.
void rereadPanelTime();

}  // namespace board
