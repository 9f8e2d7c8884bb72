/*
 * Settles a pending confirmation by answer or by timeout. polling() leads to ent() or esc(), and
 * both end in finish(), which leaves the record idle. The component is called only while
 * ownerAlive() holds, since its window may have closed after the press.
 */
#include "components/VOpConfirmCtrl.h"

#include <algorithm>
#include <climits>

#include "core/base/VTimer.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VMsg.h"
#include "screen/VUxWidget.h"
#include "screen/VWinServices.h"

VOpConfirmCtrl OpCnfmCtrl;

bool VOpConfirmCtrl::ownerAlive() const {
  if (cmp == nullptr || winNo < 0) return false;
  VWinServices& s = winServices();
  return s.isPopUpOpen(winNo) || s.isSysWin(winNo);
}

int VOpConfirmCtrl::finish() {
  int found = 0;
  if (VManageWindow* box = winServices().findPopMWin(glob_append_info.confirmWin()); box != nullptr)
    found = postLastMsg(box, kMsgClose, 0, 0);
  init();
  // Clears the answer, or a leftover 1 would confirm the next request at once.
  VLwObj::Instance()->writeLwDat(sysreg::kLwConfirmAnswer, 0);
  return found;
}

int VOpConfirmCtrl::ent() {
  if (ownerAlive()) {
    if ((mode & kModeInput) != 0) {
      if (inputEnter != nullptr) inputEnter(cmp);
    } else {
      // The operation runs at the point of the press, not the latest touch.
      const uint32_t saved = curMsg.pos;
      curMsg.pos = msgWord;
      cmp->dealButtonDown();
      curMsg.pos = saved;
    }
  }
  return finish();
}

int VOpConfirmCtrl::esc() {
  if (ownerAlive() && (mode & kModeInput) != 0 && inputEsc != nullptr) inputEsc(cmp);
  return finish();
}

void VOpConfirmCtrl::polling() {
  if (remaining < 1) return;
  // The answer is tested before the time, so one that arrives on the last tick still counts.
  const int answer = VLwObj::Instance()->readLwDat(sysreg::kLwConfirmAnswer);
  if (answer == kAnswerConfirm) {
    ent();
    return;
  }
  if (answer == kAnswerCancel) {
    esc();
    return;
  }
  const uint32_t tick = timer_info.load(std::memory_order_relaxed);
  if (static_cast<uint32_t>(lastTick) != tick) {
    // With lastTick 0 the first pass only records the tick. Later the unsigned subtraction
    // survives a wrap of the counter: from 0xFFFFFFFE to 1 is 3 ticks.
    if (lastTick != 0) {
      const int64_t passed = static_cast<uint32_t>(tick - static_cast<uint32_t>(lastTick));
      remaining = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(remaining) - passed, INT32_MIN));
    }
    lastTick = static_cast<int32_t>(tick);
  }
  if (remaining > 0) return;
  esc();
}
