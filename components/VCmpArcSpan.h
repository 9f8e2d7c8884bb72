// The span of an arc of the display components that map angles (curved
// scale, bar graph, dial meter). Angles are whole degrees, clockwise on the
// screen from the positive x axis.
#pragma once
#include <cstdint>

// 360 when end equals start or lies 360 past it; otherwise end - start
// reduced into 0..359 (also for pairs far apart, as a damaged record gives).
constexpr int arcSpan(int start, int end) {
  const int64_t d = int64_t{end} - start;
  if (d == 0 || d == 360) return 360;
  const int64_t r = (d + 3600) % 360;
  return static_cast<int>(r < 0 ? r + 360 : r);
}
