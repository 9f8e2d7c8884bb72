// The drawing object: every vector primitive of the runtime draws through the
// global drawObj with its pen, brush, current point, target memory and dash
// phase. Callers set the target and the pen and brush fields directly before
// drawing.
//
// drawObj and the pen stamps are unlocked state of the drawing thread: only
// that thread may touch them.
#pragma once
#include <cstdint>

#include "graphics/VFont.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "graphics/VPen.h"

class VImage;
class VPolygon;

class VDraw {
 public:
  // The round stamps of wide pens: entry i is an (i + 1) x (i + 1) memory at
  // the screen depth over a static buffer, with the pen colour it was last
  // drawn in.
  class VPenTemplate {
   public:
    static constexpr int kEntries = kPenMaxWidth;
    VMemory mem[kEntries];
    uint32_t color[kEntries] = {};
  };
  static VPenTemplate PenTemplate;
  // Points the stamps at their buffers with the screen depth of system_info
  // and clears them (and their cached colours). Once at start-up, after the
  // display is known; again whenever the screen depth changes.
  static void initPenTemplate();

  // Drawing services of the macro plug-ins (types in macro/macro_abi.h): each
  // queues one request for the main loop's screen-draw step; 1 queued, 0 the
  // ring was full. Called on the macro's run thread.
  static int32_t ScrDrawLineFunc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pen, uint32_t penColour);
  static int32_t ScrDrawRectFunc(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pen, uint32_t penColour,
                                 uint32_t brushStyle, uint32_t brushColour1, uint32_t brushColour2);
  static int32_t ScrDrawRndRectFunc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, uint32_t pen,
                                    uint32_t penColour, uint32_t brushStyle, uint32_t brushColour1,
                                    uint32_t brushColour2);
  static int32_t ScrDrawPolygFunc(const void* points, int32_t count, uint32_t pen, uint32_t penColour,
                                  uint32_t brushStyle, uint32_t brushColour1, uint32_t brushColour2);
  static int32_t ScrDrawEclipsFunc(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pen, uint32_t penColour,
                                   uint32_t brushStyle, uint32_t brushColour1, uint32_t brushColour2);
  static int32_t ScrDrawArcFunc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t startAngle, int32_t endAngle,
                                uint32_t pen, uint32_t penColour);
  static int32_t ScrDrawPieFunc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t startAngle, int32_t endAngle,
                                uint32_t pen, uint32_t penColour, uint32_t brushStyle, uint32_t brushColour1,
                                uint32_t brushColour2);
  // Stores the screen's bits per pixel; 1.
  static int32_t LoadSysParam(int32_t* bitsPerPixel);

  VDraw();
  virtual ~VDraw() = default;
  VDraw(const VDraw&) = default;
  VDraw& operator=(const VDraw&) = default;

  // Writes min(n, target width - x) pixels from (x, y): bit 0 of bits selects
  // colour 1 (0) or colour 2 (1) of the brush for the first pixel, and so on.
  // Nothing when (x, y) is outside the target.
  virtual void copyToFrmbuf(int x, int y, uint32_t bits, int n);

  // --- state
  void moveTo(int x, int y) { curPoint = VPoint(x, y); }
  // Draws from the current point; (x, y) becomes current.
  void lineTo(int x, int y);
  // 24-step mask of the pen style (undefined styles 6..15 are solid).
  uint32_t getPenStyleMask() const { return kPenStyleMasks[pen.lineStyle()]; }
  // Row words of the brush pattern, null for styles without one.
  const uint32_t* getBrushPatCell() const;
  // Makes the stamp of the pen width current, redrawing it when the pen
  // colour changed. Nothing for widths below 2.
  void updatePenPlateMem();

  // --- lines
  void drawLine(int x1, int y1, int x2, int y2);
  void drawHorizontalLine(int x1, int x2, int y);
  void drawVerticalLine(int x, int y1, int y2);
  void drawThinSolidLine(int x1, int y1, int x2, int y2);
  void drawThinDashLine(int x1, int y1, int x2, int y2);
  void drawBroadSolidLine(int x1, int y1, int x2, int y2);
  void drawBroadDashLine(int x1, int y1, int x2, int y2);
  // Resets the dash phase; each end becomes the current point.
  void drawPolyline(const VPoint* points, int n, bool closed);
  void drawCrossLine(VPoint p, int r);
  void drawGrids(const VRect& rect, int rows, int cols);
  // The stamp with its top-left corner at (x, y); nothing for pens below
  // width 2 (they have no stamp).
  void drawDot(int x, int y);

  // --- areas
  // ref is the gradient reference (the rectangle itself when frame is empty).
  void fillRect(int x, int y, int w, int h, const VRect& frame = VRect());
  // Brush fill inside the pen, then the outline (dash phase reset).
  void drawRect(int x, int y, int w, int h);
  // Scan-line fill of a polygon whose points are set (setPointArr).
  void fillPolygon(VPolygon& polygon, const VRect& ref, int shape);
  // n brush pixels from (x, y) rightwards, clipped at column 0. Styles
  // without a fill (0, 28..255, above 277) paint nothing.
  void fillinLine(int x, int y, int n, const VRect& ref, int shape);

  // --- shapes
  // Bevelled panel: style 0 raised, 1 sunken. Pen and brush are restored.
  void draw3DRect(const VRect& rect, VColor colour, int style);
  // depth nested outlines of w x h from (0, 0), depth held to 16. Leaves the
  // pen solid, width 1, in the last colour used.
  void drawFrame(int w, int h, int depth);
  // Arrow head at `to` pointing away from `from`: kind 0 a point, 1 open, 2
  // filled. Other kinds draw nothing. Pen and brush are restored.
  void drawArrows(VPoint from, VPoint to, int kind);
  // Circle with a bar in the project's forbidden-sign colour; leaves the pen
  // (solid, width 2) and the brush (hollow) so.
  void drawForbidSign(const VRect& rect);
  void drawShadowRect(const VRect&, int) {}
  void drawPenPlatePoint(int, int) {}

  // --- extended drawing: gradients (styles 256..277 of fillinLine)
  void fillinGradient(int x, int y, int n, const VRect& ref, int shape);

  // --- extended drawing: ellipses, rounded rectangles, arcs, pies, ticks
  // Rows of the ellipse table: semi-axis b is at most kEllipseRows - 2.
  static constexpr int kEllipseRows = 4096;
  // Row tables of the midpoint walks (b + 2 entries for an ellipse, a and b
  // at least 1): table[k] is the outline's distance from the centre column
  // in row k (table[0] = a, table[b] = 0); from row table[b + 1] up the
  // outline of row k runs from table[k] to table[k - 1] - 1. scanCircle
  // fills r + 1 entries, table[k] for row k.
  static void scanEllipse(int* table, int a, int b);
  static void scanCircle(int* table, int r);
  // Runs of n pen pixels from (cx + x, cy +- k) rightwards and ending at
  // (cx - x, cy +- k); negative columns clipped, rows above 0 skipped.
  void circlePoints(int x, int k, int cx, int cy, int n);
  // The pen stamp with its top-left corner at (cx +- x, cy +- k).
  void circlePointsBroadPen(int x, int k, int cx, int cy);
  // The ellipse inscribed in the w x h box at (x, y); gradients refer to ref
  // (the box when ref is empty). An even w or h draws one pixel smaller.
  // Nothing when w or h is below 3, or when the semi-axis b exceeds the
  // table (kEllipseRows - 2) or a exceeds 65535.
  void drawEllipse(int x, int y, int w, int h, const VRect& ref, int shape);
  void drawCircle(int x, int y, int d, const VRect& ref, int shape);
  void drawTinyCircle(int x, int y, int d);
  // Composed in a scratch memory of the screen depth and keyed onto the
  // target (colour 0 stays transparent). Pen, brush and target are the
  // caller's afterwards; a scratch beyond 16-bit sides or kMaxScratchPixels,
  // or refused by the heap, draws nothing.
  void drawRoundRect(const VRect& rect, int r);
  // Sizes come from records: a larger scratch (32 MiB at 16 bits) is taken
  // as refused.
  static constexpr int64_t kMaxScratchPixels = int64_t{1} << 24;
  // Angles in degrees, clockwise on the screen from the positive x axis.
  void drawArcPie(const VRect& rect, int start, int end, bool pie);
  // inner (both sides 3 or more) cuts out the centred ellipse of that size.
  // Scratch and restoring as drawRoundRect.
  void drawArcPie1(const VRect& rect, int start, int end, bool pie, VSize inner);
  void drawArcPie2(const VRect& rect, int start, int end);
  // The point at angle on the ellipse of width w and height h, relative to
  // its centre (y down); (0, 0) for w or h below 1.
  static void CvtAngle2Coord(int angle, int w, int h, float out[2]);
  static int CvtCoord2Angle(const float pt[2], int w, int h);
  // Where the ray at angle meets the box of half extents a, b; returns the
  // side (0 right, 1 bottom, 2 left, 3 top).
  static int calCrossPoint(int a, int b, int angle, VPoint& out);
  // Leaves the pen at the width of the last tick and, with withArc, the
  // brush hollow.
  void drawCurveScale(const VRect& rect, VArc arc, int majors, int majorLength, int majorWidth, int minors,
                      int minorLength, int minorWidth, bool withArc);

  // --- extended drawing: prepared pictures (target null: pMem)
  void drawImage(int x, int y, const VImage& picture, VMemory* target, VMemory* alphaOut);
  void drawImage(const VImage& picture, VMemory* target, VMemory* alphaOut);
  void drawImage(VPoint point, const VImage& picture, VMemory* target, VMemory* alphaOut);

  VPen pen;
  VBrush brush;
  VPoint curPoint;
  VMemory* pMem = nullptr;       // target of every primitive
  VMemory* pPenPlate = nullptr;  // stamp in use
  uint32_t phase = 1;            // dash phase: step (phase mod 24) of the mask
  // TrueType text renders grey coverage here when set (8 bits, kAlpha),
  // painted later through raster operation 200; else mono in the font colour
  // into pMem.
  VMemory* alphaTarget = nullptr;
  // Bitmap glyphs of this drawing object's text (graphics/VTextDraw.h).
  VGlyphBuf glyphBuf{};

 private:
  bool dashBit(uint32_t mask) const { return (mask >> (phase % kDashSteps)) & 1u; }
  // Coordinates are 64-bit so that long walks never overflow; points outside
  // the target are dropped before they are narrowed.
  void plot(int64_t x, int64_t y);
  void blitStamp(int64_t x, int64_t y);
  // Unit rule of wide dashed lines at step k of count (k counted along the
  // line); `on` carries the state of the unit.
  void broadDashStep(int64_t k, int64_t count, uint32_t mask, bool& on, int64_t x, int64_t y);
  // n pen pixels from (x, y), clipped to the target.
  void penRun(int64_t x, int64_t y, int64_t n);
  // The outline of drawEllipse around (ox, oy) from its row table.
  void ellipseOutline(const int* table, int b, int top, int ox, int oy);
  // Floor square root of a 64-bit value, equal to VSqrt where that applies.
  static uint32_t sqrt64(uint64_t v);
};

// Skips pixels whose selected colour is 0 (the transparency key).
class VTransparentDraw : public VDraw {
 public:
  void copyToFrmbuf(int x, int y, uint32_t bits, int n) override;
};

extern VDraw drawObj;

// Head lengths by pen width 0..8.
extern const int arrowLens[kPenMaxWidth + 1];
