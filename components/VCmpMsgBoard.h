// The message board (0x30A): a drawing pad on which the operator writes with
// the pen, erases with a 16 x 16 eraser or clears a rectangle. Every board of
// the project draws on one shared canvas, msgBdInfo; the mode, pen width and
// pen colour come from LW9006..LW9008. Main thread only.
//
// Record part behind the 8-byte head (20 bytes): the background brush (i32
// style, u32 colour 1, u32 colour 2), u32 frame width, u32 frame colour.
#pragma once
#include <cstddef>
#include <cstdint>

#include "components/VCmpBase.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "graphics/VPen.h"

// The board's 20-byte record part.
struct MsgBoardFrm {
  static constexpr size_t kSize = 20;
  VBrush brush{kBrushHollow, 0, 0};
  uint32_t frameWidth = 0;
  uint32_t frameColor = 0;

  static MsgBoardFrm load(const unsigned char* b);
};

// The shared canvas and the stroke state. Canvas coordinates are those of a
// board's top-left corner.
class VMsgBoardInfo {
 public:
  enum Mode : uint32_t { kPen = 0, kEraser = 1, kRectEraser = 2 };
  static constexpr uint32_t kCleared = 0x1;  // cleared, not yet redrawn by a board
  static constexpr int kEraserSize = 16;
  // A canvas side the geometry of a rectangle cannot hold counts as one
  // that cannot be allocated.
  static constexpr int kMaxSide = 32767;

  // Creates the canvas when it has no pixels: w x h at the screen depth, the
  // record's background and frame taken, the inner area filled with the
  // background and the frame drawn (solid pen of width 1 in the frame
  // colour). Pixels the frame leaves out stay 0. A canvas the heap refuses
  // stays without pixels: no board shows or draws anything.
  void initMsgBdBkMem(int w, int h, const MsgBoardFrm& frm);
  // The frame again (VDraw::drawFrame, the frame width deep).
  void initMsgBdFrame(int w, int h);
  // r (clipped to the canvas) painted with the background: cleared to 0 for
  // brush style 0, else filled with the brush (gradients refer to the inner
  // area), no outline.
  void fillMsgBkGround(const VRect& r);
  // The steps of a stroke in the current mode; the first two return the
  // canvas rectangle they changed (empty when none). A pen dot reports the
  // pen-sized square around the point.
  VRect startMsgBoard(const VPoint& p);
  VRect updateMsgBoard(const VPoint& from, const VPoint& to);
  // Rectangle eraser: the rectangle spanned by the start and end point,
  // cut to the inner area, painted with the background; that rectangle
  // (empty in the other modes).
  VRect finishMsgBoard();
  // The function key's clear: when bit 0 of flags is clear, it is set and
  // the inner area painted with the background. Nothing without a canvas.
  void clearMsgBoard();
  // The controls as the system-register pass leaves them: mode := LW9006
  // when 0..2, pen width := LW9007 when 1..8, pen colour := LW9008.
  void takeControls();

  bool hasCanvas() const { return canvas.data() != nullptr; }
  // The frame width, held to kMaxSide.
  int frameW() const;
  // The canvas without the frame width on each side (empty without pixels).
  VRect innerRect() const;
  // The pen drawing uses: a pen with style and second byte 0 has width 0.
  VPen drawPen() const;

  // Frees the canvas and restores the start values.
  void resetForTest();

  uint32_t mode = kPen;
  VPen pen{kPenSolid, 0, 1, 0xFFFF};
  VPoint startPoint;
  VPoint endPoint;
  uint32_t flags = 0;
  VBrush brush{kBrushHollow, 0, 0};
  uint32_t frameWidth = 0;
  uint32_t frameColor = 0;
  VMemory canvas;
};

extern VMsgBoardInfo msgBdInfo;

class VCmpMsgBoard : public VCmpBase {
 public:
  static constexpr int32_t kType = 0x30A;
  // Eraser outlines and rubber bands.
  static constexpr uint32_t kOutlineColour = 0xFFFF;

  // The head and the 20 bytes (a part that does not fit keeps no background
  // and no frame); creates the canvas at this board's size when it has none.
  explicit VCmpMsgBoard(int offset);
  ~VCmpMsgBoard() override = default;
  VCmpMsgBoard(const VCmpMsgBoard&) = delete;
  VCmpMsgBoard& operator=(const VCmpMsgBoard&) = delete;

  // The canvas copied into the picture from the top-left corner, plain.
  // Every copy between canvas and picture is clipped to both, so a board
  // larger than the canvas keeps its part beyond it cleared.
  void display() override;
  // The stroke; each returns 1. Any press sets the touch move step to 1, so
  // a stroke may also start at the first move.
  int dealButtonDown() override;
  int dealTouchMov() override;
  int dealButtonUp() override;
  // After a clear: the whole canvas copied in, the bit cleared, a repaint.
  int isRefreshCmp() override;
  int swLibText() override { return 0; }
  // The area last changed, in the window's coordinates; others none.
  const VRect* getDirtyRect(int i) const override { return i == 0 ? &dirty_ : nullptr; }

  MsgBoardFrm record;
  VPoint lastPoint;  // (0, 0): no stroke since the last release
  VPoint curPoint;
  VRect changed;  // board coordinates

 private:
  // The part of the board that lies on the canvas: its size and the canvas'.
  int drawW() const;
  int drawH() const;
  // The current message's point in board coordinates.
  void touchPoint(int* x, int* y) const;
  void copyFromCanvas(const VRect& r);
  void outline(const VRect& r);
  void setChanged(const VRect& r);

  VRect dirty_;
  bool stroking_ = false;
};
