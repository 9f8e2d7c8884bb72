// The reference scenes of the trend drawing: node markers of the seven types
// at sizes 5 and 8, the three link types and a grid with background, each
// drawn into a 16-bit memory; tests/history/ref/<name>.png holds each
// picture as it was looked at.
#pragma once
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "history/VGraphChannel.h"
#include "history/VGrid.h"

namespace trendscenes {

inline constexpr uint32_t kBack = 0x8410;  // grey behind everything
inline constexpr uint32_t kNode = 0xF800;
inline constexpr uint32_t kLine = 0x001F;

inline void fill(VMemory& m, uint32_t c) {
  for (int y = 0; y < m.height(); ++y) m.setMemPixel(0, y, c, m.width());
}

inline VGraphChannel channel(int node, int link, int size, uint16_t penWidth = 1) {
  VGraphChannel ch;
  ch.style = static_cast<uint32_t>(node) << 8 | static_cast<uint32_t>(link) << 12 | static_cast<uint32_t>(size) << 16;
  ch.ex.nodeColor = kNode;
  ch.pen.style = kPenSolid;
  ch.pen.width = penWidth;
  ch.pen.color = kLine;
  return ch;
}

// The screen depth the node cells take.
inline void useDepth16() {
  system_info.bitsPerPixel = 16;
  VDraw::initPenTemplate();
}

// Types 1..7 left to right, size 5 in the top row, 8 in the bottom one,
// centred in 14 x 14 cells.
inline void drawNodes(VMemory& m) {
  m.init(7 * 14, 2 * 14, 16);
  fill(m, kBack);
  const int sizes[2] = {5, 8};
  for (int row = 0; row < 2; ++row)
    for (int t = 1; t <= 7; ++t) channel(t, 0, sizes[row]).drawNode(m, 7 + 14 * (t - 1), 7 + 14 * row);
}

// Link type k from (6, 22) to (33, 7) in a 40 x 30 memory, pen width 2.
inline void drawLinkScene(VMemory& m, int k) {
  m.init(40, 30, 16);
  fill(m, kBack);
  channel(0, k, 0, 2).drawLink(m, VPoint(6, 22), VPoint(33, 7));
}

// 4 rows, 5 columns, dashed green pen over a dark background, 61 x 41.
inline void drawGridScene(VMemory& m) {
  m.init(61, 41, 16);
  m.clrMemory();
  VGrid g;
  g.rows = 4;
  g.cols = 5;
  g.pen.style = kPenDash;
  g.pen.width = 1;
  g.pen.color = 0x07E0;
  g.bgColor = 0x18E3;
  g.draw(m);
}

struct Scene {
  std::string name;
  VMemory mem;
};

inline std::vector<Scene> allScenes() {
  std::vector<Scene> s(5);
  s[0].name = "trend_nodes";
  drawNodes(s[0].mem);
  for (int k = 0; k < 3; ++k) {
    s[1 + k].name = "trend_link_" + std::to_string(k);
    drawLinkScene(s[1 + k].mem, k);
  }
  s[4].name = "trend_grid";
  drawGridScene(s[4].mem);
  return s;
}

}  // namespace trendscenes
