/*
 * Opens, stacks, places and closes pop-up windows, resizes video windows by dragging, and answers
 * the window code's queries about the screen object. After the base open, a pop-up may be rehung
 * below a base window; insert then links it into the parent's child list, whose order is the
 * stacking, and into the screen's pop-up list. close ends by deleting the window, and the
 * destructor takes it off both lists. A resize runs from readyToZoom to zoom through
 * oldTouchMovMsg, which keeps the window and the pen's distance from the grabbed edges.
 */
#include "screen/VPopUpMWin.h"

#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VideoCtrl.h"
#include "screen/VFinishInput.h"
#include "screen/VMWinKinds.h"
#include "screen/VMsg.h"
#include "screen/VTaskBar.h"
#include "screen/VUxHmiScr.h"

namespace {

// Transparency for blend levels 0 to 3, so level 2 gives 50. The level indexes the table unchecked
// and must stay in that range.
constexpr int kBlend[4] = {0, 20, 50, 80};

VRect shifted(const VRect& r, int dx, int dy) { return VRect::corners(r.x1 + dx, r.y1 + dy, r.x2 + dx, r.y2 + dy); }

}  // namespace

VPopUpMWin::VPopUpMWin(VManageWindow* parent, const VRect& rect) : VManageWindow(parent), requested(rect) {}

VPopUpMWin::~VPopUpMWin() {
  // Listed or not: a pop-up whose insert failed has an icon too.
  VTaskClientMWin::removeIconOf(this);
  // Both nodes are members, so they must leave their lists before the window's memory goes.
  sibNode.unlink();
  remove();
}

int VPopUpMWin::open(int n) {
  // Set only around the base open, so that a replaceRect during it applies the requested
  // rectangle.
  opening_ = true;
  const int r = VManageWindow::open(n);
  opening_ = false;
  if (r == 0) return 0;
  // Recorded before parentWin may change below: close reads owner to spare the pop-ups of the
  // common window.
  owner = parentWin;
  if (VUxWidget* bar = findCtlBar(); bar != nullptr) {
    flags |= kHasCtlBar;
    if (taskbar::hasSideWindows()) VTaskClientMWin::Instance().newItem(this, bar);
  }
  VWinServices& s = winServices();
  if (parentWin != nullptr && parentWin == s.commonWindow()) {
    // Pop-ups of the common window hang in the base window and survive
    // screen switches.
    VManageWindow* base = nullptr;
    for (VListHead* l = s.curTree() != nullptr ? s.curTree()->next : nullptr; l != nullptr && l != s.curTree();
         l = l->next) {
      VManageWindow* w = ofSibling(l);
      if (w->commonWin == parentWin) {
        base = w;
        break;
      }
    }
    if (base == nullptr && VBaseMWin::Instance()->commonWin == parentWin) base = VBaseMWin::Instance();
    if (base != nullptr && base != this) {
      // Out of the common window's list into the base window's.
      sibNode.unlink();
      parentWin = base;
    }
    if (glob_append_info.popupOrder() != 0) flags |= kKeepFront;
  }
  // Must follow the choice of parent and the kKeepFront flag, since both decide the place in the
  // list.
  insert();
  // Posted, not run here: the drain finds the window by its number and drops the message if the
  // window or the component has gone by then.
  if (firstInput != nullptr && VLwObj::Instance()->readLBDat(sysreg::kLbStartEntry, 1) != 0)
    postProcMsg(&firstInput->inputNode, kMsgStartEntry, number(), 0);
  return 1;
}

// The child list runs from back to front: windows of the behind kind go to its head, kKeepFront
// ones to its tail, and others just before the first kKeepFront one. With children A, B and a kept
// K, a plain new window N gives A, B, N, K. Unlinking first lets a second call restack the window.
int VPopUpMWin::insert() {
  if (parentWin == nullptr) return 0;
  sibNode.unlink();
  VListHead& list = parentWin->childList;
  if ((header.kindByte & kKindBehind) != 0) {
    sibNode.insertAfter(&list);
  } else if ((flags & kKeepFront) != 0) {
    sibNode.insertBefore(&list);
  } else {
    VListHead* at = &list;
    for (VListHead* l = list.next; l != &list; l = l->next)
      if ((ofSibling(l)->flags & kKeepFront) != 0) {
        at = l;
        break;
      }
    sibNode.insertBefore(at);
  }
  popNode.unlink();
  popNode.insertBefore(&UxHmiObj.popUpList);
  return 1;
}

int VPopUpMWin::remove() {
  if (popNode.isEmpty()) return 0;
  popNode.unlink();
  return 1;
}

// The requested corners are relative to the parent: with the parent's corner at (100, 50), a
// request from (10, 20) to (110, 80) becomes (110, 70) to (210, 130).
void VPopUpMWin::replaceRect() {
  if (opening_ && !requested.isEmpty() && parentWin != nullptr)
    frame = shifted(requested, parentWin->frame.x1, parentWin->frame.y1);
  VManageWindow::replaceRect();
}

// A confined window is cut by its parent's own cut rectangle, so confinement carries on up through
// the parents; others are cut by the screen alone.
VRect VPopUpMWin::calcWinCutRect() const {
  if ((header.kindByte & kKindConfined) != 0 && parentWin != nullptr) return parentWin->calcWinCutRect() & frame;
  return frame & VRect(0, 0, system_info.width, system_info.height);
}

int VPopUpMWin::transparence() const {
  if ((flags & kTransparent) != 0) return 100;
  return kBlend[header.blendLevel()];
}

void VPopUpMWin::move(int dx, int dy) {
  moving(dx, dy);
  moveSubWin(dx, dy);
}

void VPopUpMWin::close() {
  for (VListHead* l = childList.next; l != &childList;) {
    VManageWindow* c = ofSibling(l);
    // Advances before the close, because a pop-up child deletes itself and its node with it.
    l = l->next;
    if (c->owner != nullptr && c->owner == winServices().commonWindow()) continue;
    c->close();
  }
  appendSelfRect();
  destroy();
  // Reads the member options, so it has to come before the delete.
  if ((options & kOptDropGrade) != 0) VLwObj::Instance()->writeLwDat(sysreg::kLwHighGrade, 0);
  delete this;
}

VManageWindow* VScrWinServices::commonWindow() {
  VComMWin* c = VComMWin::Instance();
  return c->number() >= 0 ? c : nullptr;
}
bool VScrWinServices::isPopUpOpen(int n) { return UxHmiObj.FindPopMWin(n) != nullptr; }
bool VScrWinServices::isInPopUpList(const VManageWindow* w) { return VUxHmiScr::IsPopWin(w); }
VManageWindow* VScrWinServices::findPopMWin(int n) { return UxHmiObj.FindPopMWin(n); }
VManageWindow* VScrWinServices::inputWindow() {
  return oldInputMsg.code == VInputMsg::kActive ? oldInputMsg.window : nullptr;
}
// The leading :: picks the free function; without it the method would call itself without end.
void VScrWinServices::finishInput() { ::finishInput(); }
void VScrWinServices::resetNumInputVal() { VLwObj::Instance()->resetNumInputVal(); }
VListHead* VScrWinServices::curTree() { return UxHmiObj.curTree; }
void VScrWinServices::forgetWindow(const VManageWindow* w) { UxHmiObj.forgetPresses(w); }
// Or-ed in, so a later result of 0 does not wipe an earlier request.
void VScrWinServices::orPendingResult(int r) { UxHmiObj.touchBeepReq |= static_cast<uint32_t>(r); }
void VScrWinServices::addButtDownMsg(VUxWidget* c, VManageWindow* w) { UxHmiObj.addButtDownMsg(c, w); }
bool VScrWinServices::isSysWin(int n) { return VUxHmiScr::IsSysWin(n); }
bool VScrWinServices::hasTouchThread() { return TouchThreadFuncs[hwModel()] != nullptr; }
bool VScrWinServices::hasVideo() { return videoCtl != nullptr; }
VManageWindow* VScrWinServices::createSubWindow(VManageWindow* parent, const VRect& rect, bool video) {
  // Null when the heap refuses.
  if (video) return new VVideoMWin(parent, rect);
  return new VPopUpMWin(parent, rect);
}

// --- video windows -------------------------------------------------------------

VVideoMWin::Hooks VVideoMWin::hooks_;

// Goes on after the first change, since every component has to hear the mode; without a hook the
// answer is 0.
int VVideoMWin::updateVideoWin(int mode) {
  int changed = 0;
  if (hooks_.updateVideoCmp == nullptr) return 0;
  for (VListHead* l = cmpList.next; l != &cmpList; l = l->next)
    if (hooks_.updateVideoCmp(ofCmpNode(l), mode) != 0) changed = 1;
  return changed;
}

int VVideoMWin::minimize() {
  if (VManageWindow::minimize() != 1) return 2;
  updateVideoWin(2);
  return 1;
}

int VVideoMWin::maximize() {
  const int r = VManageWindow::maximize();
  updateVideoWin(0);
  return r;
}

void VVideoMWin::move(int dx, int dy) {
  moving(dx, dy);
  moveSubWin(dx, dy);
  updateVideoWin(1);
}

int VVideoMWin::readyToZoom() {
  const VPoint p = curMsg.point();
  const int ex = frame.x2 - p.x;
  const int ey = frame.y2 - p.y;
  int edges = 0;
  if (ex >= 0 && ex < kEdge) edges |= kRight;
  if (ey >= 0 && ey < kEdge) edges |= kBottom;
  if (edges == 0) return 0;
  zoomEdges = edges;
  oldTouchMovMsg.kind = kZoomCode;
  oldTouchMovMsg.point = curMsg.pos;
  // Keeps the pen's distance from each grabbed edge, bottom in the high half and right in the low
  // half, so the edge does not jump to the pen. With x2 at 300 and a press at 295 the low half is
  // 5, and a later move to 340 puts x2 at 345.
  oldTouchMovMsg.aux = ((edges & kBottom) != 0 ? static_cast<uint32_t>(static_cast<uint16_t>(ey)) << 16 : 0u) |
                       ((edges & kRight) != 0 ? static_cast<uint32_t>(static_cast<uint16_t>(ex)) : 0u);
  oldTouchMovMsg.window = this;
  oldTouchMovMsg.component = nullptr;
  return 1;
}

int VVideoMWin::zoom() {
  // The drag record is shared with other kinds of drag, so both the kind and the window must
  // match.
  if (oldTouchMovMsg.kind != kZoomCode || oldTouchMovMsg.window != this) return 0;
  const VPoint p = curMsg.point();
  const int ex = static_cast<int16_t>(oldTouchMovMsg.aux & 0xFFFF);
  const int ey = static_cast<int16_t>(oldTouchMovMsg.aux >> 16);
  const int x2 = (zoomEdges & kRight) != 0 ? p.x + ex : frame.x2;
  const int y2 = (zoomEdges & kBottom) != 0 ? p.y + ey : frame.y2;
  const VRect old = frame;
  const VRect now = VRect::corners(old.x1, old.y1, x2, y2);
  // The top left corner stays fixed; a drag past it would leave an empty frame and is ignored.
  if (now.isEmpty() || now == old) return 0;
  frame = now;
  // The base placement of the zoomed frame, not this window's requested one.
  VManageWindow::replaceRect();  // NOLINT(bugprone-parent-virtual-call)
  if (hooks_.zoomCmpRect != nullptr)
    for (VListHead* l = cmpList.next; l != &cmpList; l = l->next) hooks_.zoomCmpRect(ofCmpNode(l), old, now);
  memory.freeMem();
  initObjMem();
  addWindowFrame();
  invalidCount = kInvalidMax;
  // Covers the old and new frames together, so the area given up by shrinking is redrawn too.
  UxHmiObj.addDirtyRect(old | now);
  updateVideoWin(1);
  return 1;
}

// out needs room for two rectangles; the strips overlap in the bottom right corner, where both
// edges can be grabbed.
int VVideoMWin::hotRects(VRect* out) const {
  if (!isShown()) return 0;
  out[0] = VRect::corners(frame.x2 - kEdge, frame.y1, frame.x2, frame.y2);
  out[1] = VRect::corners(frame.x1, frame.y2 - kEdge, frame.x2, frame.y2);
  return 2;
}
