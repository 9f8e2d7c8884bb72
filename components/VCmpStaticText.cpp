/*
 * Draws one fixed text in the component's rectangle and prints it. Drawing uses text alone; own_
 * is set just by the record constructor and is what the destructor deletes, so a text given from
 * outside stays with its giver.
 */
#include "components/VCmpStaticText.h"

#include "components/VCmpRecord.h"
#include "components/VCmpSpellItem.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "screen/VInfoMWin.h"

VCmpStaticText::VCmpStaticText() = default;

VCmpStaticText::VCmpStaticText(int offset) : VCmpBase(offset) {
  VHmiFile::Cursor& c = recCursor();
  const uint64_t at = c.pos();
  const int kind = c.u8();
  // The kind byte is already consumed, so three bytes are skipped and the text record starts at at
  // + 4.
  if (!c.skip(kKindSize - 1) || !c.ok()) return;
  own_ = vcmp::newFaceText(kind, static_cast<uint32_t>(at + kKindSize));
  text = own_;
}

VCmpStaticText::~VCmpStaticText() { delete own_; }

void VCmpStaticText::display() {
  txtAlpha.colour = 0;
  drawObj.alphaTarget = nullptr;
  if (text == nullptr || !isCmpDataValid()) return;
  const VRect local(0, 0, frame.width(), frame.height());
  if (const VFont* f = text->getTextFont()) doTtfAlpha(*f, local);
  text->output(local, 0, 0, 1);
  // drawObj is shared: a target left set would also act on what is drawn next.
  drawObj.alphaTarget = nullptr;
}

int VCmpStaticText::swLibText() {
  readyToRedraw();
  display();
  return 1;
}

// The text part alone, as the print mode asks (no print parts mask).
int VCmpStaticText::collectPrintData(VMemory& dst, int mode) {
  return outputBmpVectTextPrintData(dst, mode, nullptr, nullptr, text);
}

namespace {

VUxWidget* makeInfoText(const VText* text, const VRect& frame) {
  auto* c = new VCmpStaticText();
  if (c == nullptr) return nullptr;
  c->frame = frame;
  c->text = text;
  return c;
}

}  // namespace

void registerInfoTextCmp() { VInfoMWin::setMakers(makeInfoText, makeSpellItem); }
