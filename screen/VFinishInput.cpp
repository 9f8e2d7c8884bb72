/*
 * Ends a data entry through the VLwObj instance, oldInputMsg and three optional hooks, each
 * skipped while it is null.
 */
#include "screen/VFinishInput.h"

#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "screen/VMsg.h"

void finishInput() {
  VLwObj* lw = VLwObj::Instance();
  // Thirty-two zero bytes, two for each of the 16 registers.
  const unsigned char none[32] = {};
  lw->storeInputContent(none);
  lw->resetInputLocalBit();
  const VSysRegHooks& h = sysRegHooks();
  if (h.cancelTextCursor != nullptr) h.cancelTextCursor();
  if (h.clearSpellPermit != nullptr) h.clearSpellPermit();
  oldInputMsg = VInputMsg{};
  if (h.endSpellMode != nullptr) h.endSpellMode();
}
