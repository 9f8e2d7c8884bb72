/*
 * Hands windows the registered service set, or a default set built on first use whose window
 * messages go to ModeSetCmpWinRecord and whose sub-windows are plain children.
 */
#include "screen/VWinServices.h"

#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VManageWindow.h"

namespace {

// Never destroyed: windows that live until exit still reach it from their
// destructors.
VWinServices& defaults() {
  static VWinServices* const d = new VWinServices;
  return *d;
}

VWinServices* current = nullptr;

}  // namespace

void VWinServices::dealMsgFromWin(VManageWindow* w, int msg) { ModeSetCmpWinRecord::dealMsgFromWin(w, msg); }

void VWinServices::removeItemFromRec(VManageWindow* w) { ModeSetCmpWinRecord::removeItemFromRec(w); }

VManageWindow* VWinServices::createSubWindow(VManageWindow* parent, const VRect&, bool) {
  return new VManageWindow(parent);
}

VWinServices& winServices() { return current != nullptr ? *current : defaults(); }
// The set is not owned, so it must stay alive while registered.
void setWinServices(VWinServices* s) { current = s; }
