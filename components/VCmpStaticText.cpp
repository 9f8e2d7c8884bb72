#include "components/VCmpStaticText.h"

#include "components/VCmpSpellItem.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "screen/VInfoMWin.h"

VCmpStaticText::VCmpStaticText() = default;

VCmpStaticText::~VCmpStaticText() = default;

void VCmpStaticText::display() {
  txtAlpha.colour = 0;
  drawObj.alphaTarget = nullptr;
  if (text == nullptr || !isCmpDataValid()) return;
  const VRect local(0, 0, frame.width(), frame.height());
  if (const VFont* f = text->getTextFont()) doTtfAlpha(*f, local);
  text->output(local, 0, 0, 1);
  drawObj.alphaTarget = nullptr;
}

int VCmpStaticText::swLibText() {
  readyToRedraw();
  display();
  return 1;
}

int VCmpStaticText::collectPrintData(VMemory& dst, int mode) {
  const int parts = mode & static_cast<int>(printMask);
  if (parts == 0) return 0;
  return outputBmpVectTextPrintData(dst, parts, nullptr, nullptr, text);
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
