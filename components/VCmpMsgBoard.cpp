/*
 * Lets the operator draw and erase by touch on one canvas that the boards share, and shows the
 * result in a board's own picture. Press, move and release run through startMsgBoard,
 * updateMsgBoard and finishMsgBoard, which work on the canvas; the board then copies the touched
 * area into its memory with copyFromCanvas and reports it through setChanged. Outlines go into the
 * board's memory alone, so copying from the canvas again removes them. Without a canvas a stroke
 * draws nothing, and the first board that manages to create it fixes its size.
 */
#include "components/VCmpMsgBoard.h"

#include <algorithm>
#include <atomic>

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"

VMsgBoardInfo msgBdInfo;

namespace {

// The eraser's copy square: one pixel more than the eraser, so that the
// previous outline goes too.
constexpr int kEraserCopy = VMsgBoardInfo::kEraserSize + 1;

// drawObj's target, pen and brush, put back at the end of the scope.
class DrawScope {
 public:
  // Pen and brush are saved as copies, so code inside the scope may change them freely; without
  // the restore later drawing would go to the wrong memory.
  explicit DrawScope(VMemory* target) : mem_(drawObj.pMem), pen_(drawObj.pen), brush_(drawObj.brush) {
    drawObj.pMem = target;
  }
  ~DrawScope() {
    drawObj.pMem = mem_;
    drawObj.pen = pen_;
    drawObj.brush = brush_;
  }
  DrawScope(const DrawScope&) = delete;
  DrawScope& operator=(const DrawScope&) = delete;

 private:
  VMemory* mem_;
  VPen pen_;
  VBrush brush_;
};

int clampInto(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
// Holds a coordinate to 16 bits, so a far-off point ends at the edge instead of wrapping to the
// other side.
int coord(int v) { return clampInto(v, INT16_MIN, INT16_MAX); }

// The rectangle with the two corners in any order, both included.
VRect spanned(int ax, int ay, int bx, int by) {
  return VRect::corners(coord(std::min(ax, bx)), coord(std::min(ay, by)), coord(std::max(ax, bx)),
                        coord(std::max(ay, by)));
}
VRect spanned(VPoint a, VPoint b) { return spanned(a.x, a.y, b.x, b.y); }

// w x h from (x, y); the canonical empty one for a side below 1.
VRect box(int x, int y, int w, int h) {
  if (w < 1 || h < 1) return VRect();
  // Corners are inclusive, hence the - 1: box(5, 5, 16, 16) covers 5 to 20 both ways.
  return spanned(x, y, x + w - 1, y + h - 1);
}

VRect normal(const VRect& r) { return r.isEmpty() ? VRect() : r; }

// What a pen of the width covers around p (a line's stamps lie there).
VRect penSquare(VPoint p, int width) {
  // A width of 4 at x = 10 covers 8 to 11; width 0 counts as 1.
  const int w = std::max(width, 1);
  return box(p.x - width / 2, p.y - width / 2, w, w);
}

}  // namespace

// --- the record part ----------------------------------------------------------------

MsgBoardFrm MsgBoardFrm::load(const unsigned char* b) {
  MsgBoardFrm f;
  f.brush = VBrush(vbytes::loadU32Le(b), vbytes::loadU32Le(b + 4), vbytes::loadU32Le(b + 8));
  f.frameWidth = vbytes::loadU32Le(b + 12);
  f.frameColor = vbytes::loadU32Le(b + 16);
  return f;
}

// --- the canvas ----------------------------------------------------------------------

int VMsgBoardInfo::frameW() const { return static_cast<int>(std::min<uint32_t>(frameWidth, kMaxSide)); }

// A 200 x 100 canvas with a frame of 5 leaves x 5 to 194 and y 5 to 94; a frame that takes up half
// a side or more leaves nothing.
VRect VMsgBoardInfo::innerRect() const {
  if (!hasCanvas()) return VRect();
  const int f = frameW();
  return box(f, f, canvas.width() - 2 * f, canvas.height() - 2 * f);
}

VPen VMsgBoardInfo::drawPen() const {
  VPen p = pen;
  if (p.isNone()) p.width = 0;
  return p;
}

void VMsgBoardInfo::initMsgBdBkMem(int w, int h, const MsgBoardFrm& frm) {
  // A canvas that exists keeps the background and frame of the board that made it; later records
  // are ignored.
  if (hasCanvas() || w < 1 || h < 1) return;
  brush = frm.brush;
  frameWidth = frm.frameWidth;
  frameColor = frm.frameColor;
  if (w > kMaxSide || h > kMaxSide) return;
  canvas.init(w, h, system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : 16);
  if (!hasCanvas()) return;
  // The band between a frame deeper than drawFrame draws and the inner
  // area is never painted otherwise.
  canvas.clrMemory();
  fillMsgBkGround(innerRect());
  initMsgBdFrame(w, h);
}

void VMsgBoardInfo::initMsgBdFrame(int w, int h) {
  if (!hasCanvas()) return;
  DrawScope scope(&canvas);
  drawObj.pen = VPen{kPenSolid, 0, 1, frameColor};
  drawObj.drawFrame(w, h, frameW());
}

void VMsgBoardInfo::fillMsgBkGround(const VRect& r) {
  if (!hasCanvas()) return;
  const VRect a = r & canvas.tranToRect(0);
  if (a.isEmpty()) return;
  // Cleared first: a style that paints nothing then erases as style 0 does.
  canvas.clrMemRect(a);
  if (brush.style == kBrushHollow) return;
  DrawScope scope(&canvas);
  drawObj.brush = brush;
  // The inner area goes along as the brush's reference, so a repainted patch of a gradient lines
  // up with its surroundings.
  drawObj.fillRect(a.x1, a.y1, a.width(), a.height(), innerRect());
}

VRect VMsgBoardInfo::startMsgBoard(const VPoint& p) {
  if (!hasCanvas()) return VRect();
  switch (mode) {
    case kEraser: {
      const VRect sq = normal(box(p.x, p.y, kEraserSize, kEraserSize) & innerRect());
      fillMsgBkGround(sq);
      return sq;
    }
    case kRectEraser:
      // Only the corners are noted; the canvas is left alone until finishMsgBoard.
      startPoint = p;
      endPoint = p;
      return VRect();
    default: {
      DrawScope scope(&canvas);
      drawObj.pen = drawPen();
      drawObj.drawLine(p.x, p.y, p.x, p.y);
      return normal(penSquare(p, drawObj.pen.width) & canvas.tranToRect(0));
    }
  }
}

// The eraser clears the square at the new point, not the way to it. The pen returns an empty
// rectangle although it draws, since dealTouchMov outlines what comes back and works out the pen's
// area itself.
VRect VMsgBoardInfo::updateMsgBoard(const VPoint& from, const VPoint& to) {
  if (!hasCanvas()) return VRect();
  switch (mode) {
    case kEraser: {
      const VRect sq = normal(box(to.x, to.y, kEraserSize, kEraserSize) & innerRect());
      fillMsgBkGround(sq);
      return sq;
    }
    case kRectEraser: endPoint = to; return spanned(startPoint, endPoint);
    default: {
      DrawScope scope(&canvas);
      drawObj.pen = drawPen();
      drawObj.drawLine(from.x, from.y, to.x, to.y);
      return VRect();
    }
  }
}

VRect VMsgBoardInfo::finishMsgBoard() {
  if (!hasCanvas() || mode != kRectEraser) return VRect();
  const VRect r = normal(spanned(startPoint, endPoint) & innerRect());
  fillMsgBkGround(r);
  return r;
}

void VMsgBoardInfo::clearMsgBoard() {
  // While a clear waits for isRefreshCmp to show it, another one does nothing.
  if (!hasCanvas() || (flags & kCleared) != 0) return;
  flags |= kCleared;
  fillMsgBkGround(innerRect());
}

void VMsgBoardInfo::takeControls() {
  VLwObj* lw = VLwObj::Instance();
  const int m = lw->readLwDat(sysreg::kLwMsgBoardMode);
  // A register value out of range leaves the earlier setting in force.
  if (m >= static_cast<int>(kPen) && m <= static_cast<int>(kRectEraser)) mode = static_cast<uint32_t>(m);
  const int w = lw->readLwDat(sysreg::kLwPenWidth);
  if (w >= 1 && w <= kPenMaxWidth) pen.width = static_cast<uint16_t>(w);
  pen.color = static_cast<uint32_t>(lw->readLwDat(sysreg::kLwPenColor)) & 0xFFFFu;
}

void VMsgBoardInfo::resetForTest() {
  canvas.freeMem();
  canvas.setMemParam(0, 0, 0);
  mode = kPen;
  pen = VPen{kPenSolid, 0, 1, 0xFFFF};
  startPoint = VPoint();
  endPoint = VPoint();
  flags = 0;
  brush = VBrush(kBrushHollow, 0, 0);
  frameWidth = 0;
  frameColor = 0;
}

// --- the board ----------------------------------------------------------------------

VCmpMsgBoard::VCmpMsgBoard(int offset) : VCmpBase(offset) {
  unsigned char b[MsgBoardFrm::kSize];
  if (recCursor().read(b, sizeof b)) record = MsgBoardFrm::load(b);
  if (isCmpDataValid()) msgBdInfo.initMsgBdBkMem(frame.width(), frame.height(), record);
  dirty_ = frame;
}

int VCmpMsgBoard::drawW() const {
  return msgBdInfo.hasCanvas() ? std::min(frame.width(), msgBdInfo.canvas.width()) : 0;
}

int VCmpMsgBoard::drawH() const {
  return msgBdInfo.hasCanvas() ? std::min(frame.height(), msgBdInfo.canvas.height()) : 0;
}

// The frame is relative to the parent window, so both origins are subtracted: a touch at x = 150
// with the window at 100 and the board at 20 is board x 30.
void VCmpMsgBoard::touchPoint(int* x, int* y) const {
  int ox = frame.x1, oy = frame.y1;
  if (parentWin != nullptr) {
    ox += parentWin->frame.x1;
    oy += parentWin->frame.y1;
  }
  *x = curMsg.x() - ox;
  *y = curMsg.y() - oy;
}

void VCmpMsgBoard::copyFromCanvas(const VRect& r) {
  if (!msgBdInfo.hasCanvas() || memory.data() == nullptr) return;
  const VRect a = r & box(0, 0, drawW(), drawH());
  if (a.isEmpty()) return;
  bitBlt(msgBdInfo.canvas, memory, a.topLeft(), a.topLeft(), a.width(), a.height(), kRopCopy);
}

void VCmpMsgBoard::outline(const VRect& r) {
  if (memory.data() == nullptr || r.isEmpty()) return;
  DrawScope scope(&memory);
  drawObj.pen = VPen{kPenSolid, 0, 1, kOutlineColour};
  drawObj.brush.style = kBrushHollow;
  drawObj.drawRect(r.x1, r.y1, r.width(), r.height());
}

void VCmpMsgBoard::setChanged(const VRect& r) {
  changed = normal(r);
  dirty_ = changed.isEmpty()
               ? VRect()
               : spanned(changed.x1 + frame.x1, changed.y1 + frame.y1, changed.x2 + frame.x1, changed.y2 + frame.y1);
}

void VCmpMsgBoard::display() { copyFromCanvas(box(0, 0, frame.width(), frame.height())); }

int VCmpMsgBoard::dealButtonDown() {
  // Every pixel of movement reports, also when the stroke starts at the
  // first move (a press in the frame band).
  VMsg::touchMoveStep.store(1, std::memory_order_relaxed);
  stroking_ = false;
  lastPoint = VPoint();
  setChanged(VRect());
  if (!msgBdInfo.hasCanvas()) return 1;
  msgBdInfo.takeControls();
  int x = 0, y = 0;
  touchPoint(&x, &y);
  const int f = msgBdInfo.frameW();
  // A press in the frame band starts nothing; stroking_ stays false and dealTouchMov starts the
  // stroke once the finger moves.
  if (x < f || y < f || x > drawW() - 1 - f || y > drawH() - 1 - f) return 1;
  const int p = msgBdInfo.drawPen().width / 2;
  // Keeps a wide pen's stamp off the left and top frame: with a frame of 2 and a pen of 8, x = 3
  // becomes 2 + 4 = 6.
  curPoint = VPoint(std::max(x, f + p), std::max(y, f + p));
  const VRect ch = msgBdInfo.startMsgBoard(curPoint);
  copyFromCanvas(ch);
  if (msgBdInfo.mode == VMsgBoardInfo::kEraser) outline(ch);
  lastPoint = curPoint;
  stroking_ = true;
  setChanged(ch);
  return 1;
}

int VCmpMsgBoard::dealTouchMov() {
  if (!msgBdInfo.hasCanvas()) return 1;
  int x = 0, y = 0;
  touchPoint(&x, &y);
  const int f = msgBdInfo.frameW();
  const int r = drawW() - 1, b = drawH() - 1;
  const VPen pen = msgBdInfo.drawPen();
  const int p = pen.width / 2;
  const uint32_t mode = msgBdInfo.mode;
  switch (mode) {
    case VMsgBoardInfo::kEraser:
      // With r = 199 and a frame of 5 the corner stops at 178, so even the copy square of 17
      // pixels ends at 194, the last inner pixel.
      x = clampInto(x, f, r - f - VMsgBoardInfo::kEraserSize);
      y = clampInto(y, f, b - f - VMsgBoardInfo::kEraserSize);
      break;
    case VMsgBoardInfo::kRectEraser:
      x = clampInto(x, f, r - f);
      y = clampInto(y, f, b - f);
      break;
    default:
      x = clampInto(x, f + p, r - f - p);
      y = clampInto(y, f + p, b - f - p);
      break;
  }
  curPoint = VPoint(x, y);
  if (!stroking_) {
    // The press lay in the frame band: the stroke starts here, so the
    // rectangle eraser never spans from an earlier stroke's corner.
    msgBdInfo.startMsgBoard(curPoint);
    lastPoint = curPoint;
    stroking_ = true;
  } else if (lastPoint.x <= 0 && lastPoint.y <= 0) {
    lastPoint = curPoint;
  }
  const VRect ch = msgBdInfo.updateMsgBoard(lastPoint, curPoint);
  VRect area;
  switch (mode) {
    case VMsgBoardInfo::kEraser:
      // The old square is copied along with the new one, which wipes the outline left there.
      area = box(lastPoint.x, lastPoint.y, kEraserCopy, kEraserCopy) | box(x, y, kEraserCopy, kEraserCopy);
      break;
    // A shrinking rectangle needs the former one too, or its old outline would stay outside the
    // new.
    case VMsgBoardInfo::kRectEraser: area = ch | spanned(msgBdInfo.startPoint, lastPoint); break;
    default:
      area = spanned(lastPoint, curPoint) | penSquare(lastPoint, pen.width) | penSquare(curPoint, pen.width);
      break;
  }
  copyFromCanvas(area);
  // Must follow the copy, which would paint over the outline; for the pen ch is empty and nothing
  // is drawn.
  outline(ch);
  lastPoint = curPoint;
  setChanged(area);
  return 1;
}

int VCmpMsgBoard::dealButtonUp() {
  // Starts from the last move's area, so the copy removes the outline it left even when
  // finishMsgBoard returns nothing, as for the eraser.
  VRect area = changed;
  if (stroking_) area |= msgBdInfo.finishMsgBoard();
  copyFromCanvas(area);
  setChanged(area);
  lastPoint = VPoint();
  stroking_ = false;
  return 1;
}

int VCmpMsgBoard::isRefreshCmp() {
  if ((msgBdInfo.flags & VMsgBoardInfo::kCleared) != 0 && msgBdInfo.hasCanvas()) {
    // clearMsgBoard changed only the canvas, so the picture is brought up to date before the bit
    // is dropped and a further clear becomes possible.
    copyFromCanvas(box(0, 0, frame.width(), frame.height()));
    msgBdInfo.flags &= ~VMsgBoardInfo::kCleared;
    markRepaint();
    dirty_ = frame;
    return 1;
  }
  // A repaint the base asked for covers the whole board.
  if (drawState() != vcmp::kDrawNone) dirty_ = frame;
  return 0;
}
