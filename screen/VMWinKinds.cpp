/*
 * Opens, moves and closes the panel's singleton windows on top of VManageWindow. The base and
 * common windows are coupled: the common window's attachment is taken off before either one shifts
 * its PLC addresses or closes, and is put back after a shift. The pinyin and mouse windows compute
 * their frames themselves and load no record. Requests to show or hide the cursor pass through one
 * atomic that the main loop empties.
 */
#include "screen/VMWinKinds.h"

#include "core/base/VBytes.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"

std::atomic<uint32_t> plcCtlSign{0};

namespace {

// To the origin, keeping the size.
void toOrigin(VManageWindow& w) {
  w.frame = VRect(0, 0, w.frame.width(), w.frame.height());
  w.replaceRect();
}

void postStartEntry(VManageWindow& w) {
  if (w.firstInput != nullptr && VLwObj::Instance()->readLBDat(sysreg::kLbStartEntry, 1) != 0)
    postProcMsg(&w.firstInput->inputNode, VManageWindow::kMsgStartEntry, w.number(), 0);
}

// Every child not owned by the common window.
void closeOwnChildren(VManageWindow& w) {
  const VManageWindow* common = VComMWin::Instance();
  // The link is advanced before close(), which may take c out of the list being walked.
  for (VListHead* l = w.childList.next; l != &w.childList;) {
    VManageWindow* c = VManageWindow::ofSibling(l);
    l = l->next;
    if (c->owner != common) c->close();
  }
}

}  // namespace

// --- base window ---------------------------------------------------------------

VBaseMWin* VBaseMWin::Instance() {
  static VBaseMWin w;
  return &w;
}

int VBaseMWin::offsetPlcAddr(int offset) {
  // Kept in a local so that the same window can be attached again after the detach.
  VManageWindow* common = commonWin;
  if (common != nullptr) detachComWinInfo();
  const int r = VManageWindow::offsetPlcAddr(offset);
  if (common != nullptr) attachComWinInfo(common);
  return r;
}

int VBaseMWin::open(int n) {
  if (VManageWindow::open(n) == 0) return 0;
  toOrigin(*this);
  VComMWin* common = VComMWin::Instance();
  // The window's own key definitions win; the common window fills only the slots that are 0.
  if (!header.ownKeysOnly())
    for (int i = 0; i < kDefKeys; ++i)
      if (defKeyTab[i] == 0 && common->defKeyTab[i] != 0) defKeyTab[i] = common->defKeyTab[i];
  VLwObj::Instance()->setBaseWinNum(number());
  plcCtlSign.fetch_or(1u, std::memory_order_relaxed);
  postStartEntry(*this);
  // A number of 0 or more means the common window is already open. If it opens later,
  // VComMWin::open does the attaching, so either order works.
  if (common->number() >= 0) attachComWinInfo(common);
  return 1;
}

void VBaseMWin::close() {
  // Saved while the number still belongs to the window being closed.
  previousWin = number();
  closeOwnChildren(*this);
  detachComWinInfo();
  VManageWindow::close();
  VLwObj::Instance()->setLBDat(sysreg::kLbBaseClosed, 1);
}

// --- common window -------------------------------------------------------------

VComMWin* VComMWin::Instance() {
  static VComMWin w;
  return &w;
}

int VComMWin::offsetPlcAddr(int offset) {
  VBaseMWin* base = VBaseMWin::Instance();
  // Only an attachment found here is restored, so a shift never attaches a common window that was
  // detached before.
  const bool attached = base->commonWin == this;
  if (attached) base->detachComWinInfo();
  const int r = VManageWindow::offsetPlcAddr(offset);
  if (attached) base->attachComWinInfo(this);
  return r;
}

int VComMWin::open(int n) {
  if (VManageWindow::open(n) == 0) return 0;
  toOrigin(*this);
  VBaseMWin* base = VBaseMWin::Instance();
  base->attachComWinInfo(this);
  base->invalidCount = kInvalidMax;
  return 1;
}

void VComMWin::close() {
  VBaseMWin* base = VBaseMWin::Instance();
  // Sub-windows are closed while the common window is still attached to the base window.
  if (base->commonWin == this) {
    base->closeComSubWin();
    base->detachComWinInfo();
  }
  VManageWindow::close();
}

// --- quick window --------------------------------------------------------------

VFastMWin* VFastMWin::Instance() {
  static VFastMWin w;
  return &w;
}

int VFastMWin::open(int n) {
  if (VManageWindow::open(n) == 0) return 0;
  if (findCtlBar() != nullptr) flags |= kHasCtlBar;
  const int barHeight = vbytes::loadI16Le(taskbar_info.raw + 6);
  // Last row above the bar. With height 480, a bar of 40 and a window 100 high, yb is 439 and the
  // window covers rows 340 to 439.
  const int yb = system_info.height - barHeight - 1;
  const int w = frame.width();
  const int h = frame.height();
  // Byte 2 of the task bar record picks the side: 0 puts the window at the left edge, other values
  // flush with the right edge.
  const int x = taskbar_info.raw[2] == 0 ? 0 : system_info.width - w;
  frame = VRect(x, yb - h + 1, w, h);
  replaceRect();
  return 1;
}

void VFastMWin::close() {
  closeOwnChildren(*this);
  VManageWindow::close();
}

void VFastMWin::move(int dx, int dy) {
  moving(dx, dy);
  moveSubWin(dx, dy);
}

// --- pinyin candidates ---------------------------------------------------------

VSpellMWin* VSpellMWin::Instance() {
  static VSpellMWin w;
  return &w;
}

int VSpellMWin::open(int) {
  const int h = AppendGlobInfo::loadInputHzkHt();
  // For h = 16 the window is 136 x 24; the items start at x = 4, 20 and so on to 116, which leaves
  // a margin of 4 on both sides.
  frame = VRect(10, 10, 8 * h + 8, h + 8);
  replaceRect();
  header.frameByte = 4;
  header.frameColor = 0xFFFF;
  header.brush = VBrush(kBrushSolid, 0xFFFF, 0x0001);
  header.count = kItems;
  CurOperMWin(this);
  // A second open replaces the items.
  while (!cmpList.isEmpty()) delete ofCmpNode(cmpList.next);
  for (int i = 0; i < kItems; ++i) {
    // The slot stays null when there is no maker or the maker returns null, so users of items must
    // check it.
    items[i] = nullptr;
    if (maker_ == nullptr) continue;
    VUxWidget* c = maker_(VRect(4 + i * h, 4, h, h));
    if (c == nullptr) continue;
    c->parentWin = this;
    c->initObjMem();
    c->readyToRedraw();
    c->insert(&cmpList);
    items[i] = c;
  }
  initObjMem();
  addWindowFrame();
  minimize();
  return 1;
}

// --- mouse cursor --------------------------------------------------------------

VMouseMWin* VMouseMWin::Instance() {
  static VMouseMWin w;
  return &w;
}

VMouseMWin::VMouseMWin() { flags &= ~kShown; }

int VMouseMWin::open(int) {
  frame = VRect(0, 0, kSize, kSize);
  replaceRect();
  initObjMem();
  return 1;
}

void VMouseMWin::move(int dx, int dy) {
  moving(dx, dy);
  // The top limit is 1 because the pointer is one pixel above the frame: y1 = 1 puts it on row 0.
  const VRect room = VRect::corners(0, 1, system_info.width - 1, system_info.height - 1);
  // A step that leaves the room is undone whole, not shortened: on an 800-pixel screen, x1 = 795
  // with dx = 10 stays at 795. The axes are checked apart, so the cursor can still slide along an
  // edge.
  if (frame.x1 < room.x1 || frame.x1 > room.x2) moving(-dx, 0);
  if (frame.y1 < room.y1 || frame.y1 > room.y2) moving(0, -dy);
}

// A newer request overwrites one still pending, so a show followed by a hide within one pass only
// hides.
void VMouseMWin::requestShow(bool show) { request_.store(show ? 1 : 2, std::memory_order_release); }

int VMouseMWin::applyShowRequest() {
  // Reading and clearing are one step, so a request stored just afterwards is kept for the next
  // pass.
  const int r = request_.exchange(0, std::memory_order_acq_rel);
  if (r == 0) return 0;
  if (r == 1)
    Instance()->maximize();
  else
    Instance()->minimize();
  return 1;
}

// --- print window --------------------------------------------------------------

VPrintMWin* VPrintMWin::Instance() {
  static VPrintMWin w;
  return &w;
}

VPrintMWin::VPrintMWin() { flags &= ~kShown; }
