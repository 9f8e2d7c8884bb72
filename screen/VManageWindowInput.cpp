// How a window routes input to its components: presses and double presses
// hit-tested front to back, the wheel, the cursor shape from hot
// rectangles, and the key focus moved between components by the keypad.
#include "core/base/VMutex.h"
#include "core/dev/VBeeper.h"
#include "core/dev/VHwInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VMsgRings.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr int kResultDisabled = 2;
// Replaces a result of 0 from the hit tests, so that dealMsg can tell a touch that met nothing and
// offer it to readyToZoom.
constexpr int kResultNothing = 4;
constexpr int kResultZoom = 5;
constexpr int kHotRectsMax = 4;
// Models whose keypad has the navigation keys 100 (up), 101 (next) and 102
// (execute) without a default-key entry.
constexpr uint8_t kModelNavKeysA = 233;
constexpr uint8_t kModelNavKeysB = 234;
constexpr int kKeyUp = 100;
constexpr int kKeyNext = 101;
constexpr int kKeyExe = 102;

uint32_t packPair(int lo, int hi) { return VMsg::pack(lo, hi); }

// Front (last) to back; the link behind is taken before the visit.
template <typename F>
void forEachCmpFromFront(const VListHead& list, F&& visit) {
  // The visitor returns true to go on to the component behind and false to end the walk.
  for (VListHead* n = list.prev; n != &list;) {
    VListHead* behind = n->prev;
    if (!visit(VUxWidget::ofCmpNode(n))) return;
    n = behind;
  }
}

// The point of the current message in window coordinates.
VPoint msgPointIn(const VUxWidget& w) { return curMsg.point() - w.frame.topLeft(); }

bool inList(const VListHead& list, const VListHead* node) {
  for (const VListHead* n = list.next; n != &list; n = n->next)
    if (n == node) return true;
  return false;
}

// The next (forward) or previous component after from that can take the
// focus, wrapping over the list head; null when only from (or none) can.
// A from that is not in the list (none, or a common-window component gone
// home) starts at the head: another list's head is no component.
VUxWidget* nextFocusable(const VListHead& list, const VUxWidget* from, bool forward) {
  const VListHead* start = from != nullptr && inList(list, &from->cmpNode) ? &from->cmpNode : &list;
  // With a component as start, the walk passes over the list head and ends back at the start, so
  // from itself is not returned. With A, B, C where only A and C can take the focus, going forward
  // from C skips the head and gives A.
  for (const VListHead* n = forward ? start->next : start->prev; n != start; n = forward ? n->next : n->prev) {
    if (n == &list) continue;
    VUxWidget* c = const_cast<VUxWidget*>(VUxWidget::ofCmpNode(n));
    if ((c->flags & VUxWidget::kCanFocus) != 0) return c;
  }
  return nullptr;
}

}  // namespace

// Offers the press to the components from front to back until one takes it. The result word r is
// passed by reference to each taker, and disabled components that are hit add their bit to it.
int VManageWindow::dealButtonDown() {
  const VPoint p = msgPointIn(*this);
  const bool area = curMsg.hasArea();
  const VRect touch(p.x, p.y, curMsg.width(), curMsg.height());
  int r = 0;
  forEachCmpFromFront(cmpList, [&](VUxWidget* c) {
    if (!curMsg.isMatch2(c)) return true;
    // A point must lie in the frame and also in the component's local rectangle. With the window
    // at (100, 50), a press at (130, 70) is (30, 20) here, and (10, 10) in a component whose frame
    // starts at (20, 10). A touch with an area also hits by merely overlapping the frame.
    const bool hit = (c->frame.contains(p) && c->localRect.contains(p - c->frame.topLeft())) ||
                     (area && touch.intersects(c->frame));
    if (!hit) return true;
    if (c->isEnable(0) == 0) {
      // A bit of the result word: two disabled ones must not read as 4.
      if (c->isShown()) r |= kResultDisabled;
      // A disabled component does not stop the press; one behind it can still take it.
      return true;
    }
    if (!c->buttonDowningCmp(r)) return true;
    // LW9540..9547: the geometry of the component that took the press and
    // of its window, one 32-bit value per pair.
    VLwObj* lw = VLwObj::Instance();
    lw->write2LwDat(sysreg::kLwPressGeom, static_cast<int>(packPair(c->frame.x1, c->frame.y1)));
    lw->write2LwDat(sysreg::kLwPressGeom + 2, static_cast<int>(packPair(c->frame.width(), c->frame.height())));
    lw->write2LwDat(sysreg::kLwPressGeom + 4, static_cast<int>(packPair(frame.x1, frame.y1)));
    lw->write2LwDat(sysreg::kLwPressGeom + 6, static_cast<int>(packPair(frame.width(), frame.height())));
    updateInvalidRects(c);
    // A component with kKeepPress lets the press go on to those behind. If another one takes it
    // too, its geometry overwrites the registers, so they end up describing the last taker.
    return (c->flags & kKeepPress) == 0;
  });
  return r == 0 ? kResultNothing : r;
}

// Works like dealButtonDown, but tests the point against the frame only, ignores a touch area and
// writes no geometry registers.
int VManageWindow::dealDblClick() {
  const VPoint p = msgPointIn(*this);
  int r = 0;
  forEachCmpFromFront(cmpList, [&](VUxWidget* c) {
    if (!c->frame.contains(p)) return true;
    if (c->isEnable(0) == 0) {
      if (c->isShown()) r |= kResultDisabled;
      return true;
    }
    if (!c->dblClickingCmp(r)) return true;
    updateInvalidRects(c);
    return (c->flags & kKeepPress) == 0;
  });
  return r == 0 ? kResultNothing : r;
}

int VManageWindow::dealWheel(int step) {
  if (!isShown() || !calcWinCutRect().contains(curMsg.point())) return 0;
  // With a modal child open the wheel step counts as used up, though no component receives it.
  if (isCovered() != 0) return 1;
  const VPoint p = msgPointIn(*this);
  bool taken = false;
  forEachCmpFromFront(cmpList, [&](VUxWidget* c) {
    if (c->frame.contains(p) && c->wheel(step) != 0) {
      updateInvalidRects(c);
      taken = true;
    }
    // The walk does not stop at a taker: each component under the pointer gets the step. The
    // window's own wheel is tried only when none of them used it.
    return true;
  });
  if (taken) return 1;
  if (wheel(step) != 0) UxHmiObj.addDirtyRect(calcWinCutRect());
  return 1;
}

// Returns 3 when the pointer is not on the visible window, 1 over a hot rectangle and 0 elsewhere
// on it, which includes a window blocked by a modal child.
int VManageWindow::getMouseStatus() {
  if (!isShown() || !calcWinCutRect().contains(curMsg.point())) return 3;
  if (isCovered() != 0) return 0;
  const VPoint p = msgPointIn(*this);
  bool hot = false;
  forEachCmpFromFront(cmpList, [&](VUxWidget* c) {
    VRect rs[kHotRectsMax];
    const int n = c->hotRects(rs);
    for (int i = 0; i < n && i < kHotRectsMax; ++i)
      if (rs[i].contains(p)) hot = true;
    return !hot;
  });
  if (hot) return 1;
  VRect own[kHotRectsMax];
  const int n = hotRects(own);
  for (int i = 0; i < n && i < kHotRectsMax; ++i)
    if (own[i].contains(curMsg.point())) return 1;
  return 0;
}

// Finds the first modal window among the direct children. The shown bit is not tested, so a modal
// child still blocks input while its blinking has it hidden.
VManageWindow* VManageWindow::coverSubWin() const {
  for (const VListHead* l = childList.next; l != &childList; l = l->next) {
    const VManageWindow* w = ofSibling(l);
    if ((w->header.kindByte & kKindModal) != 0) return const_cast<VManageWindow*>(w);
  }
  return nullptr;
}

int VManageWindow::isCovered() const { return coverSubWin() != nullptr ? 1 : 0; }

int VManageWindow::doUp() { return keyFocus != nullptr ? keyFocus->doUp() : 0; }

int VManageWindow::doDown() { return keyFocus != nullptr ? keyFocus->doDown() : 0; }

int VManageWindow::doExe() {
  if (keyFocus == nullptr) return 0;
  // A component without an execute action of its own is pressed instead. The press result is
  // dropped, and the key counts as used either way.
  if (keyFocus->doExe() == 0) {
    int r = 0;
    keyFocus->buttonDowningCmp(r);
  }
  updateInvalidRects(keyFocus);
  return 1;
}

int VManageWindow::doEsc() {
  if (keyFocus == nullptr) return 0;
  // The focused component may use the key itself; only when it returns 0 does the window drop the
  // focus.
  if (keyFocus->doEsc() != 0) return 1;
  VUxWidget* old = keyFocus;
  keyFocus = nullptr;
  old->flags &= ~kHasFocus;
  updateInvalidRects(old);
  return 1;
}

int VManageWindow::doNext() {
  VMsg::keyHoldProg.validateKeyHold(2);
  if (keyFocus != nullptr && keyFocus->doNext() != 0) {
    updateInvalidRects(keyFocus);
    return 1;
  }
  // Reached when the focused component did not move within itself. With no focus yet, the search
  // starts at the list head, so doNext gives the rearmost focusable component and doPrev the
  // frontmost.
  VUxWidget* to = nextFocusable(cmpList, keyFocus, true);
  if (to == nullptr) return 0;
  shiftCmpFocus(&to->cmpNode);
  return 1;
}

int VManageWindow::doPrev() {
  VMsg::keyHoldProg.validateKeyHold(2);
  if (keyFocus != nullptr && keyFocus->doPrev() != 0) {
    updateInvalidRects(keyFocus);
    return 1;
  }
  VUxWidget* to = nextFocusable(cmpList, keyFocus, false);
  if (to == nullptr) return 0;
  shiftCmpFocus(&to->cmpNode);
  return 1;
}

// The node must be the cmpNode of a component, not a list head, as it is converted unchecked. Both
// the old and the new holder are redrawn, since the focus flag changes on each.
void VManageWindow::shiftCmpFocus(VListHead* node) {
  if (node == nullptr) return;
  VUxWidget* to = VUxWidget::ofCmpNode(node);
  if (to == keyFocus) return;
  VUxWidget* old = keyFocus;
  keyFocus = to;
  if (old != nullptr) {
    old->flags &= ~kHasFocus;
    updateInvalidRects(old);
  }
  to->flags |= kHasFocus;
  updateInvalidRects(to);
}

// The low byte is the key (1 to 255), the next byte the function (0 to 6); a negative v turns into
// a large unsigned value and is refused. For 0x0341, key 65 gets function 3 in defKeyTab[64],
// which exeDefKeyFunc runs as doExe.
void VManageWindow::setDefKeyFuncTab(int v) {
  const auto u = static_cast<uint32_t>(v);
  const uint32_t key = u & 0xFF;
  if (key == 0 || u >= 0x700) return;
  uint32_t& entry = defKeyTab[key - 1];
  // The first entry for a key wins. Function 0 is stored as kDefKeyOwn, which is not zero, so a
  // later default cannot claim the key.
  if (entry != 0) return;
  const uint32_t func = (u >> 8) & 0xFF;
  entry = func == 0 ? kDefKeyOwn : func;
}

int VManageWindow::inputNext(const VUxWidget* input) const {
  // Only a member of this window's input order is walked: another list's
  // head is no component.
  if (input == nullptr || !inList(inputList, &input->inputNode)) return 0;
  // The upper 16 bits of the sequence number are the group: 0x00020005 belongs to group 2. The
  // search wraps round, so the last entry of a group leads back to its first; a group of one
  // yields 0.
  const uint32_t group = input->seqNo() >> 16;
  const VListHead* start = &input->inputNode;
  for (const VListHead* n = start->next; n != start; n = n->next) {
    if (n == &inputList) continue;
    const VUxWidget* c = VUxWidget::ofCmpNode(n);
    if ((c->seqNo() >> 16) == group) return postLastMsg(const_cast<VListHead*>(n), kMsgStartEntry, number(), 0);
  }
  return 0;
}

int VManageWindow::initEnterInput() {
  if (firstInput == nullptr) return 0;
  postProcMsg(&firstInput->inputNode, kMsgStartEntry, number(), 0);
  return 1;
}

// --- dispatch ----------------------------------------------------------------------

int VManageWindow::MakeTrigMsg(const VManageWindow* window, const VRect& rect, const VUxWidget* component) {
  const VPoint origin = window != nullptr ? window->frame.topLeft() : VPoint(0, 0);
  VMsg m;
  m.pos = VMsg::pack(rect.x1 + origin.x, rect.y1 + origin.y);
  m.window = window != nullptr ? window->number() : -1;
  m.size = VMsg::pack(rect.width(), rect.height());
  m.target = component;
  // Both halves under one hold: another writer cannot come between them.
  VMutexLock hold(trigMsgList.writerMutex());
  m.type = VMsg::kPress;
  // Without a queued press no release is sent, so no release arrives alone.
  if (trigMsgList.postHeld(m) == 0) return 0;
  m.type = VMsg::kRelease;
  return trigMsgList.postHeld(m);
}

int VManageWindow::dealMsg() {
  if (!isShown()) return 0;
  const VRect cut = calcWinCutRect();
  // A finger area that overlaps the visible part counts even when its centre point lies outside.
  if (!cut.contains(curMsg.point()) && !(curMsg.hasArea() && cut.intersects(curMsg.rect()))) return 0;
  if (!curMsg.isMatch2(number())) return 0;
  int code;
  if (oldMovCtrMsg.kind == kDragWinArmed) {
    code = onWndMovMsg() != 0 ? 1 : 2;
    oldMovCtrMsg.kind = kDragWinMoving;
  } else if (VManageWindow* modal = coverSubWin(); modal != nullptr) {
    // A press beside a modal child makes that child blink off and on once (see update) and reaches
    // no component of this window.
    modal->counter = 2;
    modal->flags |= kBlinking;
    code = 0;
  } else {
    // Raising is only posted here, so the press is dispatched before the message is handled.
    postProcMsg(this, kMsgRaise, 0, 0);
    code = curMsg.type == VMsg::kPress ? dealButtonDown() : curMsg.type == VMsg::kDblPress ? dealDblClick() : 0;
    if (code == kResultNothing && readyToZoom() != 0)
      code = kResultZoom;
    else
      UxHmiObj.invalidateScreen();
  }
  const uint32_t u = static_cast<uint32_t>(code);
  // The beep gets only the lowest set bit of the code: 5 gives 1, 3 gives 1, 4 stays 4 and 0 stays
  // 0. touchState keeps the full code.
  gpio_beep(static_cast<int>(u & (~u + 1)), VLwObj::Instance()->readLwDat(sysreg::kLwBeepLength));
  touchState = code;
  return 1;
}

// Unlike a press, a key goes to every enabled component that matches it, from back to front. If
// several take it and can hold the focus, the last one keeps it. A result of 0 is returned as it
// is, not turned into kResultNothing.
int VManageWindow::exeKeyCmpFunc() {
  const int key = curMsg.key1();
  int r = 0;
  for (VListHead* l = cmpList.next; l != &cmpList;) {
    VListHead* next = l->next;
    VUxWidget* c = VUxWidget::ofCmpNode(l);
    if (c->isKeyMatch(key) != 0 && c->isEnable(0) != 0) {
      if (c->buttonDowningCmp(r) && (c->flags & kCanFocus) != 0) shiftCmpFocus(&c->cmpNode);
      updateInvalidRects(c);
    }
    l = next;
  }
  UxHmiObj.invalidateScreen();
  return r;
}

int VManageWindow::exeDefKeyFunc() {
  const int key = curMsg.key1();
  int r = 0;
  // Key k is stored at index k - 1, as setDefKeyFuncTab writes it; key 0 has no entry.
  const uint32_t entry = key > 0 ? defKeyTab[key - 1] : 0;
  if (entry >= 1 && entry <= 6) {
    switch (entry) {
      case 1: r = doPrev(); break;
      case 2: r = doNext(); break;
      case 3: r = doExe(); break;
      case 4: r = doEsc(); break;
      case 5: r = doUp(); break;
      default: r = doDown(); break;
    }
  } else {
    // Entries outside 1 to 6, kDefKeyOwn among them, also come here, so on these two models the
    // navigation keys work without a table function.
    const uint8_t model = hwModel();
    if (model != kModelNavKeysA && model != kModelNavKeysB) return 0;
    if (key == kKeyUp) {
      r = doUp();
      // When the focused component has no use for the up key, it moves the focus back instead.
      if (r == 0) r = doPrev();
    } else if (key == kKeyNext) {
      r = doNext();
    } else if (key == kKeyExe) {
      r = doExe();
    } else {
      return 0;
    }
  }
  if (r == 0) return 0;
  UxHmiObj.invalidateScreen();
  return 1;
}
