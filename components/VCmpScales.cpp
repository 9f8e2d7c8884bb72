/*
 * Reads the two scale parts and draws them as grid lines or as ticks along an arc. Each
 * constructor continues on the base's record cursor and clears complete when its fields do not
 * fit.
 */
#include "components/VCmpScales.h"

#include <cstdint>

#include "components/VCmpArcSpan.h"
#include "graphics/VDraw.h"

// --- straight scale ------------------------------------------------------------------------

VCmpLinearScale::VCmpLinearScale(int offset) : VCmpGraphic(offset) {
  if (!complete) return;
  VHmiFile::Cursor& c = recCursor();
  divisions = c.u16();
  direction = c.u16();
  if (!c.ok()) complete = false;
}

void VCmpLinearScale::display() {
  if (!isDrawable() || divisions == 0) return;
  setDrawPen();
  const VRect local(0, 0, frame.width(), frame.height());
  // Only bit 0 counts, so a direction of 2 still gives horizontal lines.
  if ((direction & kVertical) != 0)
    drawObj.drawGrids(local, 0, divisions);
  else
    drawObj.drawGrids(local, divisions, 0);
}

// --- curved scale --------------------------------------------------------------------------

VCmpCurveScale::VCmpCurveScale(int offset) : VCmpGraphic(offset) {
  if (!complete) return;
  VHmiFile::Cursor& c = recCursor();
  divisions = c.u16();
  tickLength = c.u16();
  start = c.i16();
  end = c.i16();
  if (!c.ok()) complete = false;
}

int VCmpCurveScale::span() const { return arcSpan(start, end); }

// Over 180 degrees 4 divisions need 5 ticks; over a full circle the fifth would fall on the first.
int VCmpCurveScale::ticks() const { return span() < 360 ? divisions + 1 : divisions; }

VArc VCmpCurveScale::drawnArc() const {
  if (int{end} - int{start} >= -3600) return VArc{start, end};
  // The second modulo brings negative angles into 0..359: -100 becomes 260. The end then stays at
  // or below 359 + 720 + 360 = 1439, which fits int16_t.
  const int from = ((start % 360) + 360) % 360;
  return VArc{static_cast<int16_t>(from), static_cast<int16_t>(from + 720 + span())};
}

void VCmpCurveScale::display() {
  if (!isDrawable()) return;
  setDrawPen();
  const VRect local(0, 0, frame.width(), frame.height());
  drawObj.drawCurveScale(local, drawnArc(), ticks(), tickLength, 1, 0, 0, 0, false);
}
