/*
 * Passes a request's macro index, without its tag, to the registered hook.
 */
#include "screen/VMacroCodeNum.h"

#include "screen/VUxHmiScr.h"

int VMacroCodeNum::sendMacroRequest(uint32_t request) {
  const VHmiScrHooks& h = VUxHmiScr::hooks();
  if (h.sendMacroRequest == nullptr) return 0;
  h.sendMacroRequest(static_cast<int>(request >> kNumberShift));
  return 1;
}
