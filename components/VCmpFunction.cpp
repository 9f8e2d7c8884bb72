/*
 * Routes keypad codes to the entry currently in progress, which is found through the shared
 * oldInputMsg. Characters pass through the caps-lock mapping first, then go to the Unicode,
 * spelling or plain input of the entry. Pending spelling letters take backspace and clear before
 * the entry's own text does. Handled codes end by refreshing the editor output, while refusals
 * return early and skip it.
 */
#include "components/VCmpFunction.h"

#include <cctype>

#include "components/VCmpInput.h"
#include "core/regs/VLwObj.h"
#include "screen/VCursorInfo.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VSpellInfo.h"

namespace {

constexpr int kLbCapsLock = 9140;

// Characters and their caps-lock partners.
constexpr char kCapsPairs[20][2] = {{'1', '!'}, {'2', '@'},  {'3', '#'}, {'4', '$'},  {'5', '%'},
                                    {'6', '^'}, {'7', '&'},  {'8', '*'}, {'9', '('},  {'0', ')'},
                                    {'`', '~'}, {'[', '{'},  {']', '}'}, {'\\', '|'}, {'/', '?'},
                                    {';', ':'}, {'\'', '"'}, {'-', '_'}, {',', '<'},  {'.', '>'}};

// The two bits 0x300 are replaced together, so a previous draw state does not mix with the new
// one.
void markUpdate(VUxWidget* c) { c->flags = (c->flags & ~0x300u) | 0x200u; }

}  // namespace

int CapsLock(int c) {
  if ((VLwObj::Instance()->readLBDat(kLbCapsLock, 1) & 1) == 0) return c;
  for (int i = 19; i >= 0; --i)
    if (static_cast<unsigned char>(kCapsPairs[i][0]) == c) return static_cast<unsigned char>(kCapsPairs[i][1]);
  // std::toupper is defined only for unsigned char values and EOF, so other codes pass unchanged.
  return c >= 0 && c <= 255 ? std::toupper(c) : c;
}

int VCmpFunction::keyboardInput(int code, int parameter) {
  if (oldInputMsg.code != VInputMsg::kActive) return 0;
  auto* e = dynamic_cast<VCmpInput*>(oldInputMsg.component);
  if (e == nullptr) return 0;
  const bool inPlace = (cursor_info.flags() & VCursorInfo::kMultiLine) != 0;
  switch (code) {
    case kEnter: {
      // The window is fetched before dealEnter, so a change to oldInputMsg during that call cannot
      // affect the step to the next entry.
      VManageWindow* w = oldInputMsg.window;
      const int r = e->dealEnter();
      if (r != 1) return r;
      if (e->isSeqValid() && w != nullptr) w->inputNext(e);
      break;
    }
    case kBackspace:
      if (hzkSpellInfo.letters[0] != 0)
        hzkSpellInfo.doBackSpace();
      else
        e->dealBackSpace();
      break;
    case kClear:
      if (hzkSpellInfo.letters[0] != 0)
        hzkSpellInfo.clrSpellInputBuf();
      else
        e->dealClear();
      break;
    case kEsc: e->dealEsc(); break;
    case kChar: {
      const int c = CapsLock(parameter);
      int r = 1;
      if (e->isUnicodeTxt())
        r = e->inputUnicode(c);
      else if ((hzkSpellInfo.flags & VSpellInfo::kPinyinOn) != 0 && c >= 'a' && c <= 'z')
        e->inputHzk(parameter);
      else
        r = e->inputASC(c);
      if (r != 1) return r;
      break;
    }
    case kCursorMove:
      if (!inPlace) return 2;
      cursor_info.dealKeyCmd(VCursorInfo::kMsgMove, parameter);
      if (cursor_info.hasSelection()) markUpdate(e);
      break;
    case kSelection: {
      if (!inPlace) return 2;
      const bool had = cursor_info.hasSelection();
      cursor_info.dealKeyCmd(VCursorInfo::kMsgSelect, parameter);
      // A selection that existed before also needs a repaint, otherwise its old highlight could
      // stay visible.
      if (parameter == 0 || had) markUpdate(e);
      break;
    }
    case kClipboard:
      if (cursor_info.dealKeyCmd(VCursorInfo::kMsgClipboard, parameter) == 0) return 2;
      markUpdate(e);
      break;
    default: return 0;
  }
  e->outPutEditor();
  return 1;
}

void VCmpInputServices::keyboardInput(int type, uint32_t code) {
  VCmpFunction::keyboardInput(type, static_cast<int>(code));
}

VCmpInputServices& VCmpInputServices::instance() {
  static VCmpInputServices s;
  return s;
}
