/*
 * Holds the shared input state, paces key repeats and carries out window operations posted for
 * later. Posted messages wait in two rings; disposeProcMsg takes them out and hands each to
 * processMsg, which acts on it, drops it or posts it to lastMsgList for another try. A target may
 * be deleted between post and drain, so raising, closing, switching, minimising and starting entry
 * first look it up in the live lists.
 */
#include "screen/VMsg.h"

#include "core/base/VPLCErrInfo.h"
#include "core/base/VTimer.h"
#include "screen/VManageWindow.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"

namespace {

// Waits and repeats by kind (rows) and stage (columns).
constexpr int kHoldWait[3][4] = {{0, 0, 0, 0}, {1, 2, 3, 5}, {3, 3, 3, 3}};
constexpr int kHoldRepeats[3][4] = {{0, 0, 0, 0}, {32, 8, 6, 4}, {32, 8, 6, 4}};
// "Waiting to Print".
constexpr int kStatusPrintWait = 15;

// Compares addresses and never reads through node, so the node of a deleted component can be
// tested.
bool inList(const VListHead& list, const VListHead* node) {
  for (const VListHead* n = list.next; n != &list; n = n->next)
    if (n == node) return true;
  return false;
}

// Code 1040: the entry component at node of window number, pressed and
// released; dropped when no such window is open or the component is no
// longer in its input order.
void startEntry(VListHead* node, int number) {
  VManageWindow* w = UxHmiObj.FindSysMWin(number);
  if (w == nullptr) w = UxHmiObj.FindPopMWin(number);
  if (w == nullptr || node == nullptr) return;
  if (!inList(w->inputList, node) && (w->commonWin == nullptr || !inList(w->commonWin->inputList, node))) return;
  VUxWidget* c = VUxWidget::ofInputNode(node);
  if (inputServices().hasKeypadThread()) w->shiftCmpFocus(&c->cmpNode);
  int r = 0;
  c->buttonDowningCmp(r);
  UxHmiObj.doObjButtonUp(c);
}

}  // namespace

VMsg curMsg;
VDragMsg oldTouchMovMsg;
VDragMsg oldMovCtrMsg;
VInputMsg oldInputMsg;
VMsg::VKeyHold VMsg::keyHoldProg;
std::atomic<int32_t> VMsg::touchMoveStep{0};
VProcMsgList<16> procMsgList;
VProcMsgList<32> lastMsgList;

void VMsg::VKeyHold::validateKeyHold(int kind) {
  VMutexLock hold(lock_);
  if (kind == kind_) return;
  kind_ = kind;
  stage_ = 3;
  left_ = 0;
  last_ = timer_info.load(std::memory_order_relaxed);
}

void VMsg::VKeyHold::invalidateKeyHold() {
  VMutexLock hold(lock_);
  kind_ = 0;
  stage_ = 0;
}

// Kind 1 speeds up while held: the first repeat comes after 5 ticks and sets left_ to 4 and the
// stage to 2, so five repeats follow 3 ticks apart, then seven 2 ticks apart, then at most one per
// tick. Kind 2 keeps to 3 ticks throughout.
int VMsg::VKeyHold::isKeepDoing() {
  VMutexLock hold(lock_);
  // A kind outside the tables holds nothing.
  if (kind_ <= 0 || kind_ > 2) return 0;
  const uint32_t now = timer_info.load(std::memory_order_relaxed);
  // The unsigned difference stays right when the tick counter wraps.
  if (now - last_ < static_cast<uint32_t>(kHoldWait[kind_][stage_])) return 0;
  if (left_ == 0) {
    left_ = kHoldRepeats[kind_][stage_];
    if (stage_ > 0) --stage_;
  } else {
    --left_;
  }
  last_ = now;
  return 1;
}

int postProcMsg(void* target, int code, int a, int b) { return procMsgList.post({target, code, a, b}); }
int postLastMsg(void* target, int code, int a, int b) { return lastMsgList.post({target, code, a, b}); }

int processMsg(const VProcMsg& m) {
  VManageWindow* w = static_cast<VManageWindow*>(m.target);
  switch (m.code) {
    case VManageWindow::kMsgRaise:
      if (VUxHmiScr::isWinNodeInTree(w)) VUxHmiScr::ArrangeWinLists(w);
      return 0;
    case VManageWindow::kMsgClose:
      if (!VUxHmiScr::isWinNodeInTree(w)) return 0;
      if (w->isLocking() != 0) {
        postLastMsg(w, m.code, m.a, m.b);
        return 1;
      }
      // A pop-up deletes itself here: w is not touched again.
      w->close();
      return 0;
    case VManageWindow::kMsgSwitch:
      // Like 257 and 259, a window deleted meanwhile is not touched.
      if (!VUxHmiScr::isWinNodeInTree(w)) return 0;
      if (w->isLocking() != 0) {
        postLastMsg(w, m.code, m.a, m.b);
        return 1;
      }
      w->switchTo(m.a);
      return 0;
    case VManageWindow::kMsgMinimize:
      if (VUxHmiScr::isWinNodeInTree(w)) w->minimize();
      return 0;
    case VManageWindow::kMsgStartEntry: startEntry(static_cast<VListHead*>(m.target), m.a); return 0;
    case kMsgPulseReset:
      if (timer_info.load(std::memory_order_relaxed) == static_cast<uint32_t>(m.a)) {
        postLastMsg(m.target, m.code, m.a, m.b);
        return 1;
      }
      inputServices().resetPulse(m.target);
      return 0;
    case kMsgPrintWin:
      if (VPLCErrInfo::isErrorSet(kStatusPrintWait)) {
        postLastMsg(m.target, m.code, m.a, m.b);
        return 1;
      }
      if (w != nullptr) UxHmiObj.print(m.a, w->number());
      return 0;
    default: return 0;
  }
}

void disposeProcMsg() {
  VProcMsg m;
  while (procMsgList.take(&m)) processMsg(m);
  // The count is fixed before the loop because processMsg may append waiting messages to this
  // ring; looping until empty would spin on a locked window. A close put off by the loop above is
  // counted too and gets a second try in this pass.
  for (int32_t n = lastMsgList.size(); n > 0 && lastMsgList.take(&m); --n) processMsg(m);
}
