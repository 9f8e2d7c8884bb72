#include "screen/VSysRegHooksScreen.h"

#include "core/regs/VSysRegHooks.h"
#include "screen/VMWinKinds.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWebMirror.h"

namespace {

bool inTree(const VManageWindow& w) { return !w.sibNode.isEmpty(); }

void showOrHide(VManageWindow& w, bool hide) {
  if (!inTree(w)) return;
  if (hide)
    w.minimize();
  else
    w.maximize();
}

// bit 0 the quick window, 1 the icon and LED windows of the task bar, 2 the
// button window, 3 all four: minimised (hide) or restored. A window that
// is in no tree (not opened, no task bar) is left alone.
void hideSysWindows(int bit, bool hide) {
  const bool all = bit == 3;
  if (bit == 0 || all) showOrHide(*VFastMWin::Instance(), hide);
  if (bit == 1 || all) {
    showOrHide(VTaskClientMWin::Instance(), hide);
    showOrHide(VTaskLedMWin::Instance(), hide);
  }
  if (bit == 2 || all) showOrHide(VWorkMWin::Instance(), hide);
}

// The current language changed: every window's library texts and the task
// bar's icons are redrawn.
void switchWinLanguage(int) {
  UxHmiObj.swLibText();
  VTaskClientMWin& icons = VTaskClientMWin::Instance();
  if (inTree(icons)) icons.updateIcons();
}

// The picture and the touch points turned by 180 degrees (or back), the
// whole screen repainted.
void flipWholeScreen(bool upsideDown) {
  if (upsideDown)
    UxHmiObj.scrFlags |= VUxHmiScr::kScrTurned;
  else
    UxHmiObj.scrFlags &= ~VUxHmiScr::kScrTurned;
  UxHmiObj.invalidateAll();
}

// LW9100..9101 changed: the pair is kept for the window of that number
// opening later; an open pop-up or top-level window of that number applies
// the offset now. Both take the offset as the signed 16-bit value the pair
// holds, and each replaces the offset applied before.
void applyPlcAddrOffset(int win, int offset) {
  const VPlcAddrOffset p{static_cast<int16_t>(win), static_cast<int16_t>(offset)};
  VManageWindow::PlcAddrOffset = p;
  if (p.window < 0) return;  // 0xFFFF: no window
  VManageWindow* w = UxHmiObj.FindPopMWin(p.window);
  if (w == nullptr) w = UxHmiObj.FindSysMWin(p.window);
  if (w != nullptr) w->offsetPlcAddr(p.offset);
}

void switchWebMirror(bool open) {
  if (open)
    openWeb();
  else
    closeWeb();
}

}  // namespace

void registerSysRegHooks() {
  VSysRegHooks& h = sysRegHooks();
  h.hideWindows = hideSysWindows;
  h.switchLanguage = switchWinLanguage;
  h.flipScreen = flipWholeScreen;
  h.webMirror = switchWebMirror;
  h.setPlcAddrOffset = applyPlcAddrOffset;
}
