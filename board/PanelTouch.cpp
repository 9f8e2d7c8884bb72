/*
 * Converts touch samples to and from their 12-byte little-endian form, and the driver state to and
 * from text. A state filled by parsing can scale the coordinates of a loaded sample directly,
 * since scaling reads nothing but that state's edges, size and switch.
 */
#include "board/PanelTouch.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace board {
namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Edges 200 and 3800 with size 320 map 2000 to 1800 * 320 / 3600 = 160; swapped edges give 160
// too, as both signs flip. The product is 64-bit so it cannot overflow int, and equal edges return
// early to avoid dividing by zero.
int scaleAxis(int v, int e1, int e2, int size) {
  if (e1 == e2) return v;
  const int64_t s = (static_cast<int64_t>(v) - e1) * size / (static_cast<int64_t>(e2) - e1);
  return static_cast<int>(std::clamp<int64_t>(s, INT16_MIN, INT16_MAX));
}

}  // namespace

void TouchRecord::store(uint8_t out[kBytes]) const {
  put16(out, pen);
  put16(out + 2, static_cast<uint16_t>(x));
  put16(out + 4, static_cast<uint16_t>(y));
  put16(out + 6, stamp);
  put16(out + 8, static_cast<uint16_t>(pressure));
  put16(out + 10, static_cast<uint16_t>(pressure >> 16));
}

TouchRecord TouchRecord::load(const uint8_t in[kBytes]) {
  TouchRecord r;
  r.pen = u16(in);
  r.x = static_cast<int16_t>(u16(in + 2));
  r.y = static_cast<int16_t>(u16(in + 4));
  r.stamp = u16(in + 6);
  r.pressure = u16(in + 8) | static_cast<uint32_t>(u16(in + 10)) << 16;
  return r;
}

void TouchDriverState::scale(int& x, int& y) const {
  if (!scaling) return;
  x = scaleAxis(x, edge1x, edge2x, width);
  y = scaleAxis(y, edge1y, edge2y, height);
}

std::string TouchDriverState::text() const {
  char buf[160];
  std::snprintf(buf, sizeof buf, "width %d\nheight %d\nedge1 %d %d\nedge2 %d %d\nscaling %d\n", width, height, edge1x,
                edge1y, edge2x, edge2y, scaling ? 1 : 0);
  return buf;
}

// Fills a local state first, so out keeps its old values unless all seven numbers are read and
// scaling is 0 or 1.
bool TouchDriverState::parse(const std::string& text, TouchDriverState& out) {
  TouchDriverState s;
  int scaling = 0;
  const int n = std::sscanf(text.c_str(), "width %d\nheight %d\nedge1 %d %d\nedge2 %d %d\nscaling %d", &s.width,
                            &s.height, &s.edge1x, &s.edge1y, &s.edge2x, &s.edge2y, &scaling);
  if (n != 7 || (scaling != 0 && scaling != 1)) return false;
  s.scaling = scaling == 1;
  out = s;
  return true;
}

}  // namespace board
