#include "screen/VSysRegHooksScreen.h"

#include "core/VSysRegHooks.h"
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

}  // namespace

void hideSysWindows(int bit, bool hide) {
  const bool all = bit == 3;
  if (bit == 0 || all) showOrHide(*VFastMWin::Instance(), hide);
  if (bit == 1 || all) {
    showOrHide(VTaskClientMWin::Instance(), hide);
    showOrHide(VTaskLedMWin::Instance(), hide);
  }
  if (bit == 2 || all) showOrHide(VWorkMWin::Instance(), hide);
}

void switchWinLanguage(int) {
  UxHmiObj.swLibText();
  VTaskClientMWin& icons = VTaskClientMWin::Instance();
  if (inTree(icons)) icons.updateIcons();
}

void flipWholeScreen(bool upsideDown) {
  if (upsideDown)
    UxHmiObj.scrFlags |= VUxHmiScr::kScrTurned;
  else
    UxHmiObj.scrFlags &= ~VUxHmiScr::kScrTurned;
  UxHmiObj.invalidateAll();
}

void switchWebMirror(bool open) {
  if (open)
    openWeb();
  else
    closeWeb();
}

void registerSysRegHooks() {
  VSysRegHooks& h = sysRegHooks();
  h.hideWindows = hideSysWindows;
  h.switchLanguage = switchWinLanguage;
  h.flipScreen = flipWholeScreen;
  h.webMirror = switchWebMirror;
}
