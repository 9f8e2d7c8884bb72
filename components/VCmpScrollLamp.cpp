#include "components/VCmpScrollLamp.h"

#include <cstdint>

#include "graphics/VDraw.h"
#include "graphics/VText.h"

namespace {

// The absolute offset of the scroll record at the cursor; -1 (an all-zero
// record) when the record before it did not fit.
int scrollRecordAt(const VHmiFile::Cursor& c) {
  return c.ok() && c.pos() <= INT32_MAX ? static_cast<int>(c.pos()) : -1;
}

// The scroll record, then the display control blocks.
void readScrollPart(VHmiFile::Cursor& c, VCmpMessage& cmp) {
  if (c.skip(VScrollRec::kSize) && c.ok()) cmp.initDispCmpInf(c);
}

// The text rendered into the scroller: against the coverage memory when
// TrueType alpha takes the text's font, else against the own memory.
void renderText(VCmpBase& cmp, VScrollItem& s, VText* text) {
  cmp.txtAlpha.colour = 0;
  if (text == nullptr) return;
  if (const VFont* f = text->getTextFont()) cmp.doTtfAlpha(*f, VRect(0, 0, cmp.frame.width(), cmp.frame.height()));
  const bool alpha = cmp.txtAlpha.colour != 0 && cmp.txtAlpha.mem != nullptr;
  s.ready(text, alpha ? *cmp.txtAlpha.mem : cmp.memory);
  drawObj.alphaTarget = nullptr;
}

// The face over each dirty rectangle of target (cut to its drawable area
// and the component), the visible part of the text over it. Neither the
// focus frame nor the forbid sign.
void paintWithText(VCmpBase& cmp, VUxWidget* target, const VScrollItem& s, const VText* text) {
  if (target == nullptr || (cmp.flags & vcmp::kFlagShown) == 0 || (cmp.flags & vcmp::kFlagHidden) != 0 ||
      cmp.isShow() == 0)
    return;
  VMemory& dst = target->memory;
  const VRect clip = dst.tranToRect(target->getFrame().width) & cmp.frame;
  for (int n = 0; const VRect* d = target->getDirtyRect(n); ++n) {
    const VRect area = *d & clip;
    if (area.isEmpty()) continue;
    cmp.doAlphaPaint(cmp.memory, dst, area, cmp.frame, 0);
    if (text != nullptr) s.scrollDisp(dst, area, text);
  }
}

bool fits16(int v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The text at its scroll position into the print memory (screen
// coordinates): for the copy the component rectangle is moved by the
// window's corner and the local rectangle is its own size. A rectangle
// moved beyond the 16-bit range prints no text.
void printText(VCmpBase& cmp, VMemory& print, const VScrollItem& s, const VText* text) {
  if (text == nullptr) return;
  const VRect frame = cmp.frame, local = cmp.localRect;
  const VPoint o = cmp.printOrigin();
  const int x1 = frame.x1 + o.x, y1 = frame.y1 + o.y, x2 = frame.x2 + o.x, y2 = frame.y2 + o.y;
  if (!fits16(x1) || !fits16(y1) || !fits16(x2) || !fits16(y2)) return;
  cmp.frame = VRect::corners(x1, y1, x2, y2);
  cmp.localRect = VRect(0, 0, frame.width(), frame.height());
  s.scrollDisp(print, cmp.frame & VRect(0, 0, print.width(), print.height()), text);
  cmp.frame = frame;
  cmp.localRect = local;
}

}  // namespace

// --- scrolling bit lamp ------------------------------------------------------------

VCmpBitScrollLamp::VCmpBitScrollLamp(int offset) : VCmpBitmode(offset), scroller_(scrollRecordAt(recCursor()), this) {
  readScrollPart(recCursor(), *this);
  setDrawState(vcmp::kDrawInitial);
}

VCmpBitScrollLamp::~VCmpBitScrollLamp() = default;

int VCmpBitScrollLamp::isRefreshCmp() {
  int32_t value = 0;
  if (!readMajorValue(&value)) return 1;
  const int32_t v = value & 1;
  if (drawState() == vcmp::kDrawInitial || v != lastMajor) {
    lastMajor = v;
    ready(v);
    setDrawState(vcmp::kDrawUpdate);
  } else if (updateLocaltime(scroller_.record().period) != 0) {
    scroll(lastMajor);
    markRepaint();
  }
  return 1;
}

int VCmpBitScrollLamp::dispState(int state) {
  const int b = state & 1;
  readyToRedraw();
  const int r = dispImage(b);
  vects[b].show();
  return r;
}

void VCmpBitScrollLamp::ready(int state) { renderText(*this, scroller_, texts[state & 1]); }

void VCmpBitScrollLamp::scroll(int state) {
  if (const VText* t = texts[state & 1]) scroller_.scroll(t);
}

void VCmpBitScrollLamp::scrollDisp(VMemory& dst, const VRect& clip, int state) const {
  if (const VText* t = texts[state & 1]) scroller_.scrollDisp(dst, clip, t);
}

void VCmpBitScrollLamp::paint(VUxWidget* target) { paintWithText(*this, target, scroller_, texts[lastMajor & 1]); }

int VCmpBitScrollLamp::collectPrintData(VMemory& dst, int mode) {
  const int s = lastMajor & 1;
  const int r = outputBmpVectTextPrintData(dst, mode & ~static_cast<int>(kPrintText), getImageBuf(s), &vects[s],
                                           nullptr);
  if ((mode & static_cast<int>(kPrintText)) == 0) return r;
  printText(*this, dst, scroller_, texts[s]);
  return 1;
}

// --- scrolling multi-state lamp ------------------------------------------------------

VCmpWordScrollLamp::VCmpWordScrollLamp(int offset)
    : VCmpMultimodeDisp(offset), scroller_(scrollRecordAt(recCursor()), this) {
  readScrollPart(recCursor(), *this);
}

VCmpWordScrollLamp::~VCmpWordScrollLamp() = default;

int VCmpWordScrollLamp::isRefreshCmp() {
  VCmpMessage::isRefreshCmp();
  const int n = getDispState();
  if (drawState() == vcmp::kDrawUpdate) {
    if (n >= 0) ready(n);
  } else if (updateLocaltime(scroller_.record().period) != 0 && n >= 0) {
    scroll(n);
    markRepaint();
  }
  return 1;
}

int VCmpWordScrollLamp::dispState(int n) {
  if (n < 0 || neverShown) {
    flags &= ~vcmp::kFlagShown;
    return 0;
  }
  readyToRedraw();
  int r = 0;
  if (validState(n)) {
    r = dispImage(n);
    if (VVectmap* v = vect(n)) v->show();
  }
  flags |= vcmp::kFlagShown;
  return r;
}

void VCmpWordScrollLamp::ready(int n) {
  renderText(*this, scroller_, validState(n) ? texts[static_cast<size_t>(n)] : nullptr);
}

void VCmpWordScrollLamp::scroll(int n) {
  if (const VText* t = text(n)) scroller_.scroll(t);
}

void VCmpWordScrollLamp::scrollDisp(VMemory& dst, const VRect& clip, int n) const {
  if (const VText* t = text(n)) scroller_.scrollDisp(dst, clip, t);
}

void VCmpWordScrollLamp::paint(VUxWidget* target) { paintWithText(*this, target, scroller_, text(getDispState())); }

int VCmpWordScrollLamp::collectPrintData(VMemory& dst, int mode) {
  const int n = getDispState();
  if (n < 0 || neverShown) return 0;
  // The text is the scroller's: printed whole as well, it would stand
  // over its own scrolled copy.
  const int r = outputBmpVectTextPrintData(dst, mode & ~static_cast<int>(kPrintText), getImageBuf(n), vect(n), nullptr);
  if ((mode & static_cast<int>(kPrintText)) == 0) return r;
  printText(*this, dst, scroller_, text(n));
  return 1;
}
