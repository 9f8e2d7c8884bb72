// Input dispatch of the screen object: the rings drained into curMsg and
// routed to the windows, front to back, children first.
#include "screen/VUxHmiDispatch.h"

#include "core/dev/VBeeper.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VAuthUserInf.h"
#include "core/services/VModeSetReg.h"
#include "graphics/VScreenTrans.h"
#include "screen/VBackLight.h"
#include "screen/VMWinKinds.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VMsgRings.h"
#include "screen/VPopUpMWin.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr int kKeybdIgnored = 265;
constexpr int kKeybdStroke = 266;

VInputServices defaults;
VInputServices* current = &defaults;

// Called for input of each kind, including a press that only wakes the panel, so activity starts
// the save times and the login time afresh.
void restartCountdowns() {
  AppendGlobInfo::initCurScrSaveTime();
  AppendGlobInfo::initCurWinSaveTime();
  inputServices().loadLogTm();
}

// The backlight switched on; true when that only wakes the panel (it was
// off and LB9051 is set).
bool wakeOnly() {
  const bool switchedOn = inputServices().backLight(1) == 1;
  return switchedOn && (VLwObj::Instance()->readLBDat(sysreg::kLbWakeOnly, 1) & 1) != 0;
}

// Front (last) to back; each window's children before the window.
template <class F>
bool fromFront(VListHead* list, F&& visit) {
  if (list == nullptr) return false;
  // The list is a ring whose head is no window, so an empty list ends at once. l->prev is read
  // after the visit, so a visit that returns false must leave its window linked and alive.
  for (VListHead* l = list->prev; l != list; l = l->prev) {
    VManageWindow* w = VManageWindow::ofSibling(l);
    if (fromFront(&w->childList, visit) || visit(w)) return true;
  }
  return false;
}

void beepCode(int code) {
  const uint32_t u = static_cast<uint32_t>(code);
  // u & (~u + 1) keeps only the lowest set bit, so a combined code sounds as its lowest part: 12
  // gives 4, and 0 stays 0. touchState below keeps the whole code.
  gpio_beep(static_cast<int>(u & (~u + 1)), VLwObj::Instance()->readLwDat(sysreg::kLwBeepLength));
  touchState = code;
}

// The move record armed or under way: the touch thread's step.
bool windowMoveArmed() { return oldMovCtrMsg.kind == kDragWinArmed || oldMovCtrMsg.kind == kDragWinMoving; }

// A console keyboard message.
void keyboardMessage(const VMsg& m) {
  if (m.type == kKeybdIgnored) return;
  if (m.type == kKeybdStroke) {
    // A stroke has no separate release, so both halves are queued here and LookupKeyMsgQueue later
    // handles them like a keypad key.
    VMsg k = m;
    k.type = VMsg::kPress;
    keyMsgList.post(k);
    k.type = VMsg::kRelease;
    keyMsgList.post(k);
    return;
  }
  inputServices().keyboardInput(m.type, m.pos);
}

}  // namespace

// The leading :: picks the global function; without it the method would call itself.
int VInputServices::backLight(int on) { return ::backLight(on); }

void VInputServices::loadLogTm() { VAuthUserInf::Instance()->loadLogTm(); }

bool VInputServices::hasKeypadThread() { return KeyThreadFuncs[hwModel()] != nullptr; }

void VInputServices::resetPulse(void* target) {
  auto* slot = static_cast<VPulseSlot*>(target);
  VRegAddr a;
  // A slot that holds no address is left as it is, so a reset arriving after the slot was cleared
  // writes nothing.
  if (slot == nullptr || !slot->held(&a)) return;
  // A pulse holds at most 4 bytes; the write's result does not matter, the
  // slot is free again either way.
  const unsigned char zero[4] = {};
  if (a.getBytes() > 0 && a.getBytes() <= 4) VComObj::TheComObj(a)->sendCommDat(a, zero, VComObj::kCmdWrite, 0);
  slot->clear();
}

void registerPulsePoster() {
  VPulseSlot::setPoster(
      [](void* slot, uint32_t tick) { return postProcMsg(slot, kMsgPulseReset, static_cast<int>(tick), 0); });
}

VInputServices& inputServices() { return *current; }
// Null brings the defaults back. The object is not owned and must live as long as it is set.
void setInputServices(VInputServices* s) { current = s != nullptr ? s : &defaults; }

void VScrWinServices::lookupTouchMsgQueue() { UxHmiObj.LookupTouchMsgQueue(); }
void VScrWinServices::lookupKeyMsgQueue() { UxHmiObj.LookupKeyMsgQueue(); }

void armWindowMove(VManageWindow* w, VUxWidget* component) {
  // Takes its starting point from curMsg, so it has to be called while the message that begins the
  // move is being handled.
  oldMovCtrMsg = VDragMsg{kDragWinArmed, curMsg.pos, 0, w, component};
  VMsg::touchMoveStep.store(1, std::memory_order_relaxed);
}

int VUxHmiScr::DisposeMsg(VListHead* list) {
  return fromFront(list, [](VManageWindow* w) { return w->dealMsg() != 0; }) ? 1 : 0;
}

int VUxHmiScr::DisposeKeyMsg(VListHead* list) {
  return fromFront(list,
                   [](VManageWindow* w) {
                     // Hidden windows pass the key on. Their children were already asked, since
                     // fromFront goes through them first.
                     if (!w->isShown()) return false;
                     // A modal child keeps the key from the window.
                     const bool modal = w->coverSubWin() != nullptr;
                     // Code 4 stands for a key nobody took. It is kept when a modal child blocks
                     // the window: the key then beeps as refused, yet the search stops.
                     int code = 4;
                     if (!modal) {
                       code = w->exeKeyCmpFunc();
                       // The default key function gets its turn when the window's own returned 0
                       // or set bit 0x8; its answer is reduced to 1 for handled or 4 for not.
                       if (code == 0 || (code & 0x8) != 0) code = w->exeDefKeyFunc() != 0 ? 1 : 4;
                     }
                     beepCode(code);
                     return modal || (code != 0 && code != 4);
                   })
             ? 1
             : 0;
}

// Runs until the trigger, touch and mouse rings are empty, in that order of priority and checked
// anew for each message. A keyboard message is taken only when all three are empty, and just one
// per call.
void VUxHmiScr::LookupTouchMsgQueue() {
  VMouseMWin* cursor = VMouseMWin::Instance();
  for (;;) {
    bool turn = true;
    if (!trigMsgList.take(&curMsg) && !touchMsgList.take(&curMsg)) {
      if (!mouseMsgList.take(&curMsg)) {
        VMsg k;
        if (keybdMsgList.take(&k)) keyboardMessage(k);
        return;
      }
      // A movement: the cursor follows, the pointer is the pixel above its
      // corner, already in screen coordinates.
      cursor->move(curMsg.x(), curMsg.y());
      // With the cursor frame's corner at (100, 50) the pointer is (100, 49). turn is cleared
      // below because this point must not be rotated again.
      curMsg.pos = VMsg::pack(cursor->frame.x1, cursor->frame.y1 - 1);
      inputServices().backLight(1);
      restartCountdowns();
      turn = false;
    }
    // Touch points arrive in panel orientation and are turned for portrait first, then for a
    // flipped screen. Messages that carry an area keep their position untouched.
    if (turn && !curMsg.hasArea()) {
      VPoint p = curMsg.point();
      if (glob_append_info.portrait() != 0) p = tranHorigToVertCoord(p);
      if ((scrFlags & kScrTurned) != 0) p = tran2FlipDisp(p);
      curMsg.pos = VMsg::pack(p.x, p.y);
    }
    VLwObj* lw = VLwObj::Instance();
    switch (curMsg.type) {
      case VMsg::kPress:
      case VMsg::kDblPress:
        lw->setLBDat(sysreg::kLbPressed, 1);
        lw->write2LwDat(sysreg::kLwTouchPoint, static_cast<int>(curMsg.pos));
        // A press that only wakes the panel stops here and reaches no window, though the pressed
        // bit and the touch point are already set.
        if (wakeOnly()) {
          restartCountdowns();
          break;
        }
        if (windowMoveArmed()) VMsg::touchMoveStep.store(1, std::memory_order_relaxed);
        DisposeMsg(curTree);
        restartCountdowns();
        break;
      case VMsg::kRelease:
        dealButtonUp();
        // Only a move that really took place ends here. A record that is merely armed survives the
        // release, so the next press can begin the drag, and the step stored below stays 1 for it.
        if (oldMovCtrMsg.kind == kDragWinMoving) {
          VUxWidget* c = oldMovCtrMsg.component;
          if (c != nullptr && oldMovCtrMsg.window != nullptr) {
            c->readyToRedraw();
            c->display();
            oldMovCtrMsg.window->updateInvalidRects(c);
          }
          oldMovCtrMsg = VDragMsg{};
        }
        oldTouchMovMsg = VDragMsg{};
        VMsg::touchMoveStep.store(windowMoveArmed() ? 1 : 0, std::memory_order_relaxed);
        lw->clrLBDat(sysreg::kLbPressed, 1);
        break;
      case VMsg::kMove: {
        lw->write2LwDat(sysreg::kLwTouchPoint, static_cast<int>(curMsg.pos));
        // Worked on as a copy, so window and component stay a matching pair even if dealTouchMov
        // changes the record.
        const VDragMsg drag = oldTouchMovMsg;
        if (drag.kind == kDragCmpFollows && drag.component != nullptr && drag.component->dealTouchMov() != 0) {
          if (drag.window != nullptr) drag.window->updateInvalidRects(drag.component);
          invalidateScreen();
        } else if (drag.kind == kDragWinZoom && drag.window != nullptr && drag.window->zoom() != 0) {
          invalidateScreen();
        }
        // The window the move record names follows the pen.
        if (windowMoveArmed() && oldMovCtrMsg.window != nullptr) {
          oldMovCtrMsg.window->onWndMovMsg();
          // Turns an armed record into a moving one at the first movement, which is what lets the
          // release above finish and clear it.
          oldMovCtrMsg.kind = kDragWinMoving;
          invalidateScreen();
        }
        break;
      }
      case VMsg::kHover:
        if (cursor->isShown()) {
          const int shape = CalMouseStatus(curTree);
          inputServices().updateMouseState(shape);
        }
        break;
      case VMsg::kWheelDown:
      case VMsg::kWheelUp:
        if (cursor->isShown()) DisposeWheel(curTree, curMsg.type == VMsg::kWheelDown ? -1 : 1);
        break;
      default: break;
    }
  }
}

void VUxHmiScr::LookupKeyMsgQueue() {
  while (keyMsgList.take(&curMsg)) {
    if (curMsg.type == VMsg::kRelease) {
      dealButtonUp();
      // A key release also drops the touch drag record and the key hold, but leaves a window move
      // as it is.
      oldTouchMovMsg = VDragMsg{};
      VMsg::keyHoldProg.invalidateKeyHold();
      continue;
    }
    // As with touch, a key that only wakes the panel is not passed to the windows but still
    // restarts the countdowns.
    if (!wakeOnly()) DisposeKeyMsg(curTree);
    restartCountdowns();
  }
}
