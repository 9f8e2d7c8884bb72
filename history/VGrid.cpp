#include "history/VGrid.h"

#include "core/base/VBytes.h"
#include "core/project/VHmiFile.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"

bool VGrid::init(int offset) {
  unsigned char r[kRecordSize];
  if (!pfile || offset < 0 || !pfile->readAt(static_cast<uint64_t>(offset), r, sizeof r)) return false;
  rows = vbytes::loadU32Le(r);
  cols = vbytes::loadU32Le(r + 4);
  pen.style = r[8];
  pen.style2 = r[9];
  pen.width = vbytes::loadU16Le(r + 10);
  pen.color = vbytes::loadU32Le(r + 12);
  bgColor = vbytes::loadU32Le(r + 16);
  return true;
}

void VGrid::draw(VMemory& mem) const {
  VMemory* const target = drawObj.pMem;
  drawObj.pMem = &mem;
  const int W = mem.width(), H = mem.height();
  if (bgColor != 0) {
    drawObj.brush = VBrush(kBrushSolid, bgColor, bgColor);
    // No pen, and no width: the fill covers the memory to its last row.
    drawObj.pen.style = kPenNull;
    drawObj.pen.style2 = 0;
    drawObj.pen.width = 0;
    drawObj.drawRect(0, 0, W, H);
  }
  // Counts are u32 of the record: read as int, the top half draws nothing.
  const int nr = static_cast<int>(rows), nc = static_cast<int>(cols);
  if (nr > 0 && nc > 0) {
    drawObj.pen = pen;
    const int w = pen.width;
    const VRect rect(w / 2, w / 2, W - w + 1, H - w - 3);
    // More lines than the rectangle has pixel rows (columns) lay every one
    // of them already; a damaged count must not hold the drawing thread.
    const int maxRows = rect.height() > 0 ? rect.height() : 1, maxCols = rect.width() > 0 ? rect.width() : 1;
    drawObj.drawGrids(rect, nr < maxRows ? nr : maxRows, nc < maxCols ? nc : maxCols);
  }
  drawObj.pMem = target;
}
