/*
 * Draws one 16-dot character and reacts to a press on it. setSpellCode() only stores the code;
 * isRefreshCmp() compares it with the last drawn one and asks for update(), which draws the glyph.
 * A press hands the code to the entry held by hzkSpellInfo, or starts moving the window when the
 * field is empty.
 */
#include "components/VCmpSpellItem.h"

#include "core/project/VGlobInfo.h"
#include "graphics/VDraw.h"
#include "graphics/VHzk.h"
#include "graphics/VTextDraw.h"
#include "screen/VMWinKinds.h"
#include "screen/VUxHmiDispatch.h"

VCmpSpellItem::VCmpSpellItem(const VRect& r, bool field) : field_(field) {
  frame = r;
  if (field_) hzkSpellInfo.addField(this);
}

VCmpSpellItem::~VCmpSpellItem() {
  if (field_) hzkSpellInfo.removeField(this);
}

int VCmpSpellItem::isRefreshCmp() {
  if (code == drawn) return 0;
  // Set before the drawing, so a code without a glyph is not tried again at each pass.
  drawn = code;
  setDrawState(vcmp::kDrawUpdate);
  return 1;
}

void VCmpSpellItem::update() {
  readyToRedraw();
  if (code == 0) return;
  unsigned char glyph[VHzk::kBytes16];
  if (hzkSpellInfo.putHzkMatrix(code, glyph) != 1) return;
  // An input font height of 24 puts the glyph at (4, 4).
  const int at = (AppendGlobInfo::loadInputHzkHt() - 16) / 2;
  dispChar(drawObj, glyph, VColor(kColour), VRect(at, at, 16, 16), 2);
}

int VCmpSpellItem::dealButtonDown() {
  if (code == 0) {
    armWindowMove(parentWin, this);
    return 1;
  }
  // The entry may end (and go) inside any of its calls: asked afresh each time.
  if (!hzkSpellInfo.active() || hzkSpellInfo.entry() == nullptr) return 0;
  const uint16_t gb = code;
  hzkSpellInfo.entry()->inputOrientChar(gb);
  if (VSpellEntry* e = hzkSpellInfo.entry()) e->outPutEditor();
  hzkSpellInfo.adapt(gb);
  hzkSpellInfo.delOldPyItem();
  if (VSpellEntry* e = hzkSpellInfo.entry()) e->inputHzk(0);
  return 1;
}

VUxWidget* makeSpellField(const VRect& frame) { return new VCmpSpellItem(frame, true); }

VUxWidget* makeSpellItem(const VRect& frame) { return new VCmpSpellItem(frame, false); }

void registerSpellItems() { VSpellMWin::setItemMaker(makeSpellField); }
