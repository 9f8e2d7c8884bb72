/*
 * Builds windows from records in the project file and keeps them scanned, placed and linked until
 * they close. open() checks the record, creates the components of the referenced windows and then
 * its own, and sets up drawing memory and communication groups; destroy() takes this apart again,
 * and the same object can then be reopened, as switchTo() does. scaning() syncs the groups before
 * it visits the components. The common window lends its components by moving their list nodes, so
 * they must go back before this window deletes its components or rebuilds its groups. The current
 * window, the drag messages and the screen's dirty rectangles are shared by all windows.
 */
#include "screen/VManageWindow.h"

#include <cstdint>
#include <cstring>

#include "core/base/VSystemInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinCommBuf.h"
#include "screen/VWinServices.h"

namespace {

VManageWindow* fileBrwsWin = nullptr;

int32_t formatVersion() { return glob_start_area.version_code; }

VRect shifted(const VRect& r, int dx, int dy) { return VRect::corners(r.x1 + dx, r.y1 + dy, r.x2 + dx, r.y2 + dy); }

// A list of count entries at pos lies in the file.
bool listFits(uint32_t pos, int count) {
  return pfile != nullptr && pfile->fitsRecords(pos, static_cast<uint64_t>(count), GlobalTypeOffset::kSize);
}

}  // namespace

// Decodes field by field at fixed offsets, so the host's alignment and byte order do not matter.
// The references are signed 16-bit values from offset 28, two bytes apart: the bytes FF FF load as
// -1, which open() takes as no reference.
VWinHeader VWinHeader::load(const unsigned char* b) {
  VWinHeader h;
  h.corners = VRect::corners(vbytes::loadI16Le(b), vbytes::loadI16Le(b + 2), vbytes::loadI16Le(b + 4),
                             vbytes::loadI16Le(b + 6));
  h.frameColor = vbytes::loadU32Le(b + 8);
  h.brush = VBrush(vbytes::loadU32Le(b + 12), vbytes::loadU32Le(b + 16), vbytes::loadU32Le(b + 20));
  h.frameByte = b[24];
  h.kindByte = b[25];
  h.number = vbytes::loadI16Le(b + 26);
  for (int i = 0; i < kRefs; ++i) h.refs[i] = vbytes::loadI16Le(b + 28 + 2 * i);
  h.count = vbytes::loadU16Le(b + kCountOffset);
  return h;
}

VManageWindow::VManageWindow(VManageWindow* parent) : VUxWidget(parent) {}

VManageWindow::~VManageWindow() {
  // Handles are cut loose first, so code holding one finds a null win_ instead of a window that is
  // being taken down. Each unlink shortens the list, which ends the loop.
  while (!handles.isEmpty()) {
    VWinHandle* h = static_cast<VWinHandleLink*>(handles.next)->owner;
    h->link_.unlink();
    h->win_ = nullptr;
  }
  if (fileBrwsWin == this) fileBrwsWin = nullptr;
  if (curOperWindow == this) curOperWindow = nullptr;
  UxHmiObj.addDirtyRect(VManageWindow::calcWinCutRect());
  destroy();
  // options can still be tested here because initData(), called by destroy(), leaves it alone.
  if ((options & kOptDropGrade) != 0) VLwObj::Instance()->writeLwDat(sysreg::kLwHighGrade, 0);
  while (!inputList.isEmpty()) inputList.next->unlink();
  sweep.clear();
  // Children outlive a deleted parent only as top-level orphans.
  while (!childList.isEmpty()) {
    VManageWindow* c = ofSibling(childList.next);
    c->sibNode.unlink();
    // With no parent, curListHead() turns to the services' tree instead of the list in this dying
    // window.
    c->parentWin = nullptr;
  }
  sibNode.unlink();
}

// --- record access -------------------------------------------------------------

uint32_t VManageWindow::GetWinDataOffset(int n) {
  if (pfile == nullptr || n < 0 || static_cast<uint32_t>(n) >= glob_append_info.winCount()) return 0;
  uint32_t off = 0;
  const uint64_t at = static_cast<uint64_t>(glob_seg_tab[kSegWindows]) + 4u * static_cast<uint64_t>(n);
  if (!pfile->readU32At(at, &off)) return 0;
  // Only a positive entry names a window.
  return off <= 0x7FFFFFFFu ? off : 0;
}

// Loads only the header and takes over its rectangle; no components are made. Returns the position
// just behind the header, where the component list starts, or 0 with the window unchanged.
uint32_t VManageWindow::readWinInfo(int n) {
  const uint32_t off = GetWinDataOffset(n);
  unsigned char b[VWinHeader::kSize];
  if (off == 0 || !pfile->readAt(off, b, sizeof b)) return 0;
  recordOffset = static_cast<int32_t>(off);
  header = VWinHeader::load(b);
  frame = header.corners;
  replaceRect();
  return off + static_cast<uint32_t>(VWinHeader::kSize);
}

// --- open ----------------------------------------------------------------------

void VManageWindow::readCmpList(uint32_t pos, int count) {
  if (count <= 0 || !listFits(pos, count)) return;
  const size_t bytes = static_cast<size_t>(count) * GlobalTypeOffset::kSize;
  static_assert(sizeof(GlobalTypeOffset) == GlobalTypeOffset::kSize);
  // Scratch from the temporary heap; a list larger than it takes the
  // runtime heap instead of being dropped.
  auto* raw = static_cast<unsigned char*>(tempHeapObj.allocate(static_cast<int>(bytes)));
  const bool scratch = raw != nullptr;
  if (!scratch) raw = static_cast<unsigned char*>(VMallocSysHeap(bytes));
  if (raw == nullptr) return;
  if (pfile->readAt(pos, raw, bytes)) {
    // Decoded in place: entry i is loaded whole before it is stored.
    auto* entries = reinterpret_cast<GlobalTypeOffset*>(raw);
    for (int i = 0; i < count; ++i) {
      const GlobalTypeOffset e = GlobalTypeOffset::load(raw + static_cast<size_t>(i) * GlobalTypeOffset::kSize);
      entries[i] = e;
    }
    // The entries live only until the buffer is freed below, so no pointer into them may be kept.
    readCmpData(entries, 0, count);
  }
  // The buffer has to go back to the heap it came from, and the runtime heap also wants the size.
  if (scratch)
    tempHeapObj.freeCell(raw);
  else
    VFreeSysHeap(raw, bytes);
}

int VManageWindow::open(int n) {
  const uint32_t off = GetWinDataOffset(n);
  unsigned char b[VWinHeader::kSize];
  if (off == 0 || !pfile->readAt(off, b, sizeof b)) return 0;
  const VWinHeader h = VWinHeader::load(b);
  const uint32_t ownPos = off + static_cast<uint32_t>(VWinHeader::kSize);
  // Up to here no member has changed, so a damaged record returns 0 and leaves the window as it
  // was.
  if (!listFits(ownPos, h.count)) return 0;

  recordOffset = static_cast<int32_t>(off);
  header = h;
  ownCount = h.count;
  frame = h.corners;
  localRect = VRect(0, 0, frame.width(), frame.height());

  // While the window is built, its own arena is the current one. The earlier arena is remembered
  // and put back near the end, so an open() inside another does not disturb the outer one; a new
  // early return in between would have to restore it too.
  VAutoSweep* const prevArena = VAutoSweep::pCurAutoSweep;
  VAutoSweep::pCurAutoSweep = &sweep;

  // The own list goes last, behind the references. Slots of skipped references keep count 0, which
  // readCmpList() ignores.
  struct List {
    uint32_t pos;
    int count;
  } lists[VWinHeader::kRefs + 1] = {};
  for (int i = 0; i < VWinHeader::kRefs; ++i) {
    const int r = h.refs[i];
    if (r == -1) continue;
    const uint32_t ro = GetWinDataOffset(r);
    unsigned char cb[2];
    if (ro == 0 || !pfile->readAt(static_cast<uint64_t>(ro) + VWinHeader::kCountOffset, cb, 2)) continue;
    const int cnt = vbytes::loadU16Le(cb);
    const uint32_t pos = ro + static_cast<uint32_t>(VWinHeader::kSize);
    // A reference whose list does not fit is skipped like a missing one.
    if (!listFits(pos, cnt)) continue;
    lists[i] = {pos, cnt};
    // header.count becomes the total while ownCount keeps the own part: 10 own components and
    // references with 4 and 6 give 20 and 10. The trailer position below depends on ownCount.
    header.count += cnt;
  }
  lists[VWinHeader::kRefs] = {ownPos, ownCount};

  CurOperMWin(this);
  // While this flag is set, isLocking() reports the window and minimize() posts its message again
  // instead of acting.
  flags |= kBusy;
  if (header.count != 0) {
    for (const List& l : lists) readCmpList(l.pos, l.count);
  }

  // The trailer follows the own list, whatever the references added.
  flags &= ~kTransparent;
  options = 0;
  const uint64_t trailer = static_cast<uint64_t>(ownPos) + static_cast<uint64_t>(ownCount) * GlobalTypeOffset::kSize;
  const int32_t version = formatVersion();
  unsigned char t[4] = {};
  // Format versions up to 5 have neither value, 6 to 25 only the transparency byte, and from 26 on
  // the options word follows at trailer + 2. A failed read leaves both off.
  if (version > 5 && pfile->readAt(trailer, t, 1) && t[0] != 0) flags |= kTransparent;
  if (version > 25 && pfile->readAt(trailer + 2, t + 2, 2)) options = vbytes::loadU16Le(t + 2);

  replaceRect();
  // An offset waiting for this window is applied before the groups are built, so that they are
  // built from components already shifted.
  if (PlcAddrOffset.window == header.number && PlcAddrOffset.offset > 0) {
    appliedOffset = PlcAddrOffset.offset;
    for (VListHead* l = cmpList.next; l != &cmpList; l = l->next) ofCmpNode(l)->offsetPlcAddr(appliedOffset);
  }
  // The order matters: the memory must exist before addWindowFrame() draws into it, and the groups
  // before blockEnrol() logs them in. The components are counted while the list holds none from
  // the common window.
  initAllCmps();
  initObjMem();
  initWinComBuf();
  blockEnrol();
  winServices().dealMsgFromWin(this, kMsgOpened);
  addWindowFrame();
  VAutoSweep::pCurAutoSweep = prevArena;
  flags &= ~kBusy;
  UxHmiObj.addDirtyRect(calcWinCutRect());
  return 1;
}

void VManageWindow::addCmpt(VUxWidget* c) {
  if (c == nullptr) return;
  c->initObjMem();
  // The frame is saved because the drawing steps work on an adjusted one; the component enters the
  // list with its original frame and a local rectangle starting at 0, 0.
  const VRect saved = c->frame;
  c->adjustLocalRect();
  c->readyToRedraw();
  c->display();
  c->frame = saved;
  c->localRect = VRect(0, 0, saved.width(), saved.height());
  c->insert(&cmpList);
}

void VManageWindow::initWinComBuf() {
  // Groups of an earlier build are never left behind unreferenced.
  if (groups != nullptr) freeComBuf();
  unsigned int n = 0;
  groups = VWinCommBuf::BuildComBufs(&cmpList, &n);
  // If no groups come back the count is 0 too, so the loops over groups do nothing.
  groupCount = groups != nullptr ? n : 0;
}

void VManageWindow::addWindowFrame() {
  if (memory.data() == nullptr) return;
  VPen pen;
  pen.style = kPenSolid;
  pen.width = 1;
  pen.color = header.frameColor;
  // Points the shared drawObj at this window's memory and leaves it there. The pen is 1 wide; the
  // thickness of the frame goes to drawFrame() separately.
  drawObj.pen = pen;
  drawObj.pMem = &memory;
  drawObj.drawFrame(memory.width(), memory.height(), getFrame().width);
}

void VManageWindow::initObjMem() {
  // Memory is made once and kept until initData() frees it; an empty frame gets none.
  if (memory.data() != nullptr || frame.isEmpty()) return;
  memory.init(frame.width(), frame.height(), system_info.bitsPerPixel);
}

void VManageWindow::initAllCmps() {
  int32_t n = 0;
  for (VListHead* l = cmpList.next; l != &cmpList; l = l->next) ++n;
  countedCmps = n;
}

// Before the components have been counted, the header's count stands in. detachComWinInfo() relies
// on this number to know how many components to give back.
int VManageWindow::nAllCpms() const { return countedCmps > 0 ? countedCmps : header.count; }

void VManageWindow::replaceRect() { localRect = VRect(0, 0, frame.width(), frame.height()); }

VRect VManageWindow::calcWinCutRect() const { return frame & VRect(0, 0, system_info.width, system_info.height); }

void VManageWindow::appendSelfRect() const { UxHmiObj.addDirtyRect(calcWinCutRect()); }

VPen VManageWindow::getFrame() const {
  VPen pen;
  pen.style = kPenSolid;
  pen.width = static_cast<uint16_t>(header.frameWidth());
  pen.color = header.frameColor;
  return pen;
}

// --- groups --------------------------------------------------------------------

void VManageWindow::blockComm() {
  for (uint32_t i = 0; i < groupCount; ++i) groups[i].syncComBuf(number());
}

void VManageWindow::blockWithdraw() {
  for (uint32_t i = 0; i < groupCount; ++i) groups[i].logout(number());
}

void VManageWindow::blockEnrol() {
  for (uint32_t i = 0; i < groupCount; ++i) groups[i].login();
}

void VManageWindow::freeComBuf() {
  // The groups log out under the window's number, so this has to run before initData() sets the
  // number to -1.
  blockWithdraw();
  VWinCommBuf::FreeComBuf(groups, groupCount);
  groups = nullptr;
  groupCount = 0;
}

// --- close ---------------------------------------------------------------------

void VManageWindow::destroy() {
  flags |= kBusy;
  VWinServices& s = winServices();
  VManageWindow* const entry = s.inputWindow();
  // Covers input typed into this window and input in another window that works on behalf of this
  // one. It is ended first, while the components still exist.
  if (entry != nullptr && (entry == this || entry->objOperWin() == this)) {
    s.finishInput();
    s.resetNumInputVal();
  }
  s.forgetWindow(this);
  // A remembered drag must not keep a pointer to a window that is closing.
  if (oldMovCtrMsg.window == this) oldMovCtrMsg = VDragMsg{};
  if (oldTouchMovMsg.window == this) oldTouchMovMsg = VDragMsg{};
  s.dealMsgFromWin(this, kMsgClose);
  s.removeItemFromRec(this);
  // The common window's components go home first: they are not ours to
  // delete, and they stay bound to its groups.
  if (commonWin != nullptr) detachComWinInfo();
  while (!cmpList.isEmpty()) delete ofCmpNode(cmpList.next);  // each unlinks itself
  freeComBuf();
  initData();
}

// Puts the members back to a closed state but leaves frame and options alone; close() and the
// destructor still test options afterwards. With number -1, GetWinDataOffset() finds no record and
// isCommWindow() says no.
void VManageWindow::initData() {
  invalidCount = 0;
  keyFocus = nullptr;
  std::memset(defKeyTab, 0, sizeof defKeyTab);
  commonWin = nullptr;
  firstInput = nullptr;
  appliedOffset = 0;
  header.frameByte = 0;
  header.kindByte = 0;
  header.number = -1;
  for (int16_t& r : header.refs) r = -1;
  header.count = 0;
  ownCount = 0;
  countedCmps = 0;
  memory.freeMem();
  flags &= ~kBusy;
  invalidCount = kInvalidMax;
}

void VManageWindow::close() {
  // Reports the area now covered, so that what lies beneath gets repainted.
  appendSelfRect();
  destroy();
  if ((options & kOptDropGrade) != 0) VLwObj::Instance()->writeLwDat(sysreg::kLwHighGrade, 0);
  while (!inputList.isEmpty()) inputList.next->unlink();
}

int VManageWindow::switchTo(int n) {
  VWinServices& s = winServices();
  if (VListHead* tree = s.curTree(); tree != nullptr) {
    // A window already in the current tree is refused, this one included, and so is the common
    // window: a number may be on screen only once.
    for (VListHead* l = tree->next; l != tree; l = l->next)
      if (ofSibling(l)->number() == n) return 0;
  }
  const VManageWindow* common = commonWin != nullptr ? commonWin : s.commonWindow();
  if (common != nullptr && common->number() == n) return 0;
  // A number without a window keeps the screen as it is.
  if (GetWinDataOffset(n) == 0) return 0;
  close();
  return open(n) != 0 ? 1 : 0;
}

// --- sub-windows ---------------------------------------------------------------

VManageWindow* VManageWindow::creatSubWin(int n, const VRect& rect) {
  const uint32_t off = GetWinDataOffset(n);
  if (off == 0) return nullptr;
  VWinServices& s = winServices();
  if (s.isPopUpOpen(n)) return nullptr;
  if (VListHead* tree = s.curTree(); tree != nullptr) {
    for (VListHead* l = tree->next; l != tree; l = l->next)
      if (ofSibling(l)->number() == n) return nullptr;
  }
  const VManageWindow* common = s.commonWindow();
  if (common != nullptr && common->number() == n) return nullptr;

  // The header is read ahead of open() because the kind of window decides which object
  // createSubWindow() is asked for.
  unsigned char b[VWinHeader::kSize];
  if (!pfile->readAt(off, b, sizeof b)) return nullptr;
  const bool video = (VWinHeader::load(b).kindByte & kKindTypeMask) == kKindVideo;
  VManageWindow* w = s.createSubWindow(this, rect, video);
  if (w == nullptr) return nullptr;
  if (video) w->flags |= kKeepFront;
  // Goes to the end of the child list, unless createSubWindow() has already linked it somewhere.
  if (w->sibNode.isEmpty()) w->sibNode.insertBefore(&childList);
  if (w->open(n) == 0) {
    // A damaged record: nothing half-open stays behind.
    delete w;
    return nullptr;
  }
  postProcMsg(w, kMsgRaise, 0, 0);
  return w;
}

void VManageWindow::closeSubWin() {
  for (VListHead* l = childList.next; l != &childList;) {
    VManageWindow* c = ofSibling(l);
    // Steps on before close() is called, since closing may take c out of the list.
    l = l->next;
    // Sub-windows owned by the common window stay open here; closeComSubWin() handles those.
    if (commonWin != nullptr && c->owner == commonWin) continue;
    c->close();
  }
}

void VManageWindow::closeComSubWin() {
  if (commonWin == nullptr) return;
  for (VListHead* l = childList.next; l != &childList;) {
    VManageWindow* c = ofSibling(l);
    l = l->next;
    if (c->owner == commonWin) c->close();
  }
}

// --- common window -------------------------------------------------------------

void VManageWindow::attachComWinInfo(VManageWindow* common) {
  if (common == nullptr || common == this || commonWin != nullptr) return;
  VListHead& from = common->cmpList;
  // Both branches keep the common window's own order. With A, B in the common window and X, Y
  // here, a nonzero setting gives X, Y, A, B. Zero walks from the back and inserts at the front:
  // first B, then A before it, giving A, B, X, Y.
  if (glob_append_info.commonWinOrder() != 0) {
    while (!from.isEmpty()) {
      VListHead* l = from.next;
      l->unlink();
      l->insertBefore(&cmpList);
    }
  } else {
    while (!from.isEmpty()) {
      VListHead* l = from.prev;
      l->unlink();
      l->insertAfter(&cmpList);
    }
  }
  commonWin = common;
}

void VManageWindow::detachComWinInfo() {
  if (commonWin == nullptr) return;
  // Nodes carry no mark of their origin, so the borrowed ones are known only by their number and
  // by the end they were put at. With A, B at the back and n = 2, B is taken first and then A,
  // each put at the head of the old list, which restores A, B. This needs the order setting to be
  // the same as at the attach.
  const int n = commonWin->nAllCpms();
  VListHead& to = commonWin->cmpList;
  const bool inFront = glob_append_info.commonWinOrder() != 0;
  for (int i = 0; i < n; ++i) {
    VListHead* l = inFront ? cmpList.prev : cmpList.next;
    if (l == &cmpList) break;
    l->unlink();
    if (inFront)
      l->insertAfter(&to);
    else
      l->insertBefore(&to);
  }
  commonWin = nullptr;
}

// The test for 0 or more keeps a closed window, whose number is -1, from matching a project
// without a common window.
bool VManageWindow::isCommWindow() const { return header.number >= 0 && header.number == glob_append_info.commonWin(); }

// --- scan and offset -----------------------------------------------------------

int VManageWindow::scaning() {
  if (commonWin != nullptr) {
    // The borrowed components are still bound to the common window's groups, so those are synced
    // here as well, before any component is scanned.
    for (uint32_t i = 0; i < commonWin->groupCount; ++i) commonWin->groups[i].syncComBuf(commonWin->number());
  }
  blockComm();
  VWinServices& s = winServices();
  bool changed = false;
  bool canAll = true;
  bool rebuild = false;
  for (VListHead* l = cmpList.next; l != &cmpList; l = l->next) {
    VUxWidget* c = ofCmpNode(l);
    if (c->scaning() != 0) updateInvalidRects(c);
    // Input is looked up after every component, so a long list does not hold touches and keys back
    // until the pass is over.
    s.lookupTouchMsgQueue();
    s.lookupKeyMsgQueue();
    if ((c->flags & kAddrChanged) != 0) {
      changed = true;
      if (c->canOffsetReg() == 0) canAll = false;
      if ((c->flags & kChangedInBuf) != 0) {
        c->flags = (c->flags & ~kRedrawMask) | kRedrawHeld;
        rebuild = true;
      }
    }
  }
  // One component that cannot take its new offset holds back the change for all of them in this
  // pass.
  if (!changed || !canAll) return 1;
  // Kept aside because detachComWinInfo() clears commonWin, and the window has to be attached
  // again after the rebuild.
  VManageWindow* const common = commonWin;
  if (rebuild) {
    // The common components leave first, because initWinComBuf() builds groups from whatever is in
    // cmpList.
    if (common != nullptr) detachComWinInfo();
    freeComBuf();
  }
  for (VListHead* l = cmpList.next; l != &cmpList; l = l->next) ofCmpNode(l)->doOffsetReg();
  if (rebuild) {
    initWinComBuf();
    blockEnrol();
    if (common != nullptr) attachComWinInfo(common);
  }
  return 1;
}

int VManageWindow::offsetPlcAddr(int n) {
  if (n == appliedOffset) return 0;
  // The common window's components stay bound to its own groups.
  VManageWindow* const common = commonWin;
  if (common != nullptr) detachComWinInfo();
  // The old groups log out before any address changes; new ones are then built from the shifted
  // components. An unchanged offset has returned above and costs no rebuild.
  freeComBuf();
  for (VListHead* l = cmpList.next; l != &cmpList; l = l->next) ofCmpNode(l)->offsetPlcAddr(n);
  initWinComBuf();
  blockEnrol();
  if (common != nullptr) attachComWinInfo(common);
  appliedOffset = n;
  return 1;
}

// --- moving and showing --------------------------------------------------------

void VManageWindow::move(int, int) {}

void VManageWindow::moving(int dx, int dy) {
  // Reported before and after the shift, so both the uncovered and the newly covered area are
  // redrawn.
  appendSelfRect();
  frame = shifted(frame, dx, dy);
  replaceRect();
  appendSelfRect();
}

// Only children with the follow bit go along. move() is empty at this level, so a child shifts
// only if its class overrides it.
void VManageWindow::moveSubWin(int dx, int dy) {
  for (VListHead* l = childList.next; l != &childList; l = l->next) {
    VManageWindow* c = ofSibling(l);
    if ((c->header.kindByte & kKindFollows) != 0) c->move(dx, dy);
  }
}

int VManageWindow::onWndMovMsg() {
  if (!isShown()) return 0;
  const VPoint now = curMsg.point();
  // A confined pop-up ignores points outside the visible part of its parent. The remembered point
  // stays as it was, so the next accepted step covers the whole distance since the last one.
  if ((header.kindByte & kKindConfined) != 0 && winServices().isInPopUpList(this) && parentWin != nullptr &&
      !parentWin->calcWinCutRect().contains(now))
    return 0;
  // The packed position has x in the low and y in the high 16 bits, both signed: 0x000A0014 is x
  // 20, y 10. If the pointer is now at 25, 8, the window moves by 5, -2.
  const VPoint prev(static_cast<int16_t>(oldMovCtrMsg.point & 0xFFFF), static_cast<int16_t>(oldMovCtrMsg.point >> 16));
  move(now.x - prev.x, now.y - prev.y);
  // The next step moves from here.
  oldMovCtrMsg.point = curMsg.pos;
  return 1;
}

int VManageWindow::minimize() {
  // A busy window cannot be hidden yet, so the request is posted to it again. The result 2 means
  // nothing was hidden, either for this reason or because the window was not shown.
  if ((flags & kBusy) != 0) {
    postLastMsg(this, kMsgMinimize, 0, 0);
    return 2;
  }
  if (!isShown()) return 2;
  flags &= ~kShown;
  winServices().dealMsgFromWin(this, kMsgMinimize);
  appendSelfRect();
  for (VListHead* l = childList.next; l != &childList; l = l->next) {
    VManageWindow* c = ofSibling(l);
    if ((c->header.kindByte & kKindFollows) != 0) c->minimize();
  }
  return 1;
}

// The reverse of minimize(), without the busy test; returns 0 if the window was already shown.
// Here too only children with the follow bit go along.
int VManageWindow::maximize() {
  if (isShown()) return 0;
  flags |= kShown;
  winServices().dealMsgFromWin(this, kMsgMaximized);
  appendSelfRect();
  for (VListHead* l = childList.next; l != &childList; l = l->next) {
    VManageWindow* c = ofSibling(l);
    if ((c->header.kindByte & kKindFollows) != 0) c->maximize();
  }
  return 1;
}

// Goes down through all levels of sub-windows: one busy component in a grandchild is enough to
// make the whole branch count as locked.
int VManageWindow::isLocking() const {
  if ((flags & kBusy) != 0) return 1;
  for (const VListHead* l = cmpList.next; l != &cmpList; l = l->next)
    if ((ofCmpNode(l)->flags & kBusy) != 0) return 1;
  for (const VListHead* l = childList.next; l != &childList; l = l->next)
    if (ofSibling(l)->isLocking() != 0) return 1;
  return 0;
}

VUxWidget* VManageWindow::findCtlBar() const {
  for (const VListHead* l = cmpList.next; l != &cmpList; l = l->next) {
    const VUxWidget* c = ofCmpNode(l);
    if (c->isWinCtlBar() != 0) return const_cast<VUxWidget*>(c);
  }
  return nullptr;
}

void VManageWindow::mov2Center() {
  // With x1 = 50, a width of 100 and a screen 800 wide, the centre is at 100 and the shift is 300,
  // which puts x1 at 350.
  const int cx = frame.x1 + frame.width() / 2;
  const int cy = frame.y1 + frame.height() / 2;
  move(system_info.width / 2 - cx, system_info.height / 2 - cy);
}

// --- tree walks and statics ----------------------------------------------------

VListHead* VManageWindow::curListHead() const {
  return parentWin != nullptr ? &parentWin->childList : winServices().curTree();
}

VManageWindow* VManageWindow::nextMWin() const {
  const VListHead* h = curListHead();
  // The list is a ring, so reaching its head means there is no further window. A window in no list
  // has no neighbours either, and the current tree may be null.
  if (h == nullptr || sibNode.isEmpty() || sibNode.next == h) return nullptr;
  return ofSibling(sibNode.next);
}

VManageWindow* VManageWindow::prevMWin() const {
  const VListHead* h = curListHead();
  if (h == nullptr || sibNode.isEmpty() || sibNode.prev == h) return nullptr;
  return ofSibling(sibNode.prev);
}

VManageWindow* VManageWindow::childMWin() const { return childList.isEmpty() ? nullptr : ofSibling(childList.next); }

VManageWindow* VManageWindow::CurOperMWin(VManageWindow* w) {
  // Null only asks for the current window and cannot clear it; the destructor therefore resets
  // curOperWindow directly.
  if (w != nullptr) curOperWindow = w;
  return curOperWindow;
}

VManageWindow* VManageWindow::FileBrwsMWin(VManageWindow* w, int set) {
  // Here a separate argument decides whether to store, so passing null with set nonzero does clear
  // the entry.
  if (set != 0) fileBrwsWin = w;
  return fileBrwsWin;
}
