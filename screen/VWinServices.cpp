#include "screen/VWinServices.h"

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

VManageWindow* VWinServices::createSubWindow(VManageWindow* parent, const VRect&, bool) {
  return new VManageWindow(parent);
}

VWinServices& winServices() { return current != nullptr ? *current : defaults(); }
void setWinServices(VWinServices* s) { current = s; }
