/*
 * Runs the one text or number entry the runtime can have at a time, from its record to its pixels.
 * The constructor binds the trigger and creates the edit memory; subclasses add the tail with
 * readEntryTail. tryStartInput ends another active entry, brings up the keypad and only then puts
 * this component into oldInputMsg, the global that isInputNow checks; tryEndInput and endOwnInput
 * finish the entry and close the keypad. Subclasses draw their text into what getInnerMem returns,
 * and paint lays that over the picture, with the cursor on top while the entry is active.
 */
#include "components/VCmpInput.h"

#include <algorithm>
#include <new>

#include "components/VRefValue.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VUtils.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VWinServices.h"

namespace {

bool lbSet(int n) { return (VLwObj::Instance()->readLBDat(n, 1) & 1) != 0; }

// Cursor marks are not drawn on these board models.
bool hidesCursor() {
  const int m = hwModel();
  return m == 232 || (m >= 52 && m <= 55);
}

}  // namespace

bool VKeyWinInf::read(VHmiFile::Cursor& c) {
  unsigned char b[kSize];
  if (!c.read(b, sizeof b)) return false;
  auto word = [&b](int i) {
    return uint32_t{b[4 * i]} | uint32_t{b[4 * i + 1]} << 8 | uint32_t{b[4 * i + 2]} << 16 |
           uint32_t{b[4 * i + 3]} << 24;
  };
  flags = word(0);
  winNo = static_cast<int32_t>(word(1));
  horz = static_cast<int32_t>(word(2));
  vert = static_cast<int32_t>(word(3));
  return true;
}

VRect placeKeyWin(const VRect& s, const VRect& w, int32_t horz, int32_t vert) {
  const int width = w.width();
  const int height = w.height();
  int x1 = w.x1;
  int y1 = w.y1;
  // The corners are inclusive. On a screen 800 wide (x2 = 799) a window 300 wide is centred at 399
  // - 150 = 249 and sits flush at the end at 799 - 300 + 1 = 500. Any other code keeps the
  // window's own coordinate, separately for each axis.
  switch (horz) {
    case 0: x1 = s.x1; break;
    case 1: x1 = (s.x1 + s.x2) / 2 - width / 2; break;
    case 2: x1 = s.x2 - width + 1; break;
    default: break;
  }
  switch (vert) {
    case 0: y1 = s.y1; break;
    case 1: y1 = (s.y1 + s.y2) / 2 - height / 2; break;
    case 2: y1 = s.y2 - height + 1; break;
    default: break;
  }
  return VRect(x1, y1, width, height);
}

// --- construction ---------------------------------------------------------------------

VCmpInput::VCmpInput() { flags |= vcmp::kFlagShown | vcmp::kFlagCanFocus; }

VCmpInput::VCmpInput(int offset) : VCmpBitmode(offset) {
  VHmiFile::Cursor& c = recCursor();
  // The address's place is kept because VCommParts is built from a file offset, not from the
  // cursor. Its bytes are skipped in every format, so the edit rectangle is found at the same
  // place whether or not a trigger is bound.
  const uint64_t trigAt = c.pos();
  c.skip(sizeof(VRegAddr));
  if (c.ok() && !vcmp::hasCtrlBlocks(hmiVersion()) && trigAt <= INT32_MAX)
    setSlotReg(kSlotTrigger, new (std::nothrow) VCommParts(static_cast<int>(trigAt), VCommParts::kUseComBuf));
  const int16_t x1 = c.i16();
  const int16_t y1 = c.i16();
  const int16_t x2 = c.i16();
  const int16_t y2 = c.i16();
  if (c.ok()) editRect = VRect::corners(x1, y1, x2, y2);
  createEditMem();
  setDrawState(vcmp::kDrawInitial);
  flags |= vcmp::kFlagShown | vcmp::kFlagCanFocus;
}

VCmpInput::~VCmpInput() {
  // oldInputMsg, cursor_info and OpCnfmCtrl can each hold a pointer to this component, so all
  // three must let go of it here.
  endOwnInput();
  // The cursor edits this component's buffer in place: it must not outlive it.
  if (cursor_info.isBoundTo(this)) cursor_info.resetCursorInfo();
  if (OpCnfmCtrl.cmp == this) OpCnfmCtrl.forget(this);
}

void VCmpInput::createEditMem() {
  editMem.freeMem();
  if (editRect.isEmpty()) return;
  const int depth = system_info.bitsPerPixel > 0 ? system_info.bitsPerPixel : 16;
  editMem.init(editRect.width(), editRect.height(), depth);
  if (editMem.data() != nullptr) editMem.clrMemory();
}

int VCmpInput::readEntryTail(VHmiFile::Cursor& c) {
  if (hmiVersion() < 26) return 0;
  const uint32_t blockAt = c.u32();
  const int bound = initWriteReg(c);
  const uint32_t seq = c.u32();
  if (!c.ok()) return 0;
  (void)bound;
  seqNumber = seq;
  if (blockAt != 0 && pfile != nullptr) {
    // The block is read through its own cursor, so c stays at the end of the tail, and into a
    // local, so a block that does not fit leaves keyWinInf as it was.
    VHmiFile::Cursor b = pfile->cursor(blockAt);
    VKeyWinInf k;
    if (k.read(b)) keyWinInf = k;
  }
  return 1;
}

int VCmpInput::initWriteReg(VHmiFile::Cursor& c) {
  const uint64_t at = c.pos();
  // The skip is tested first so that the cursor passes the address even when the option is off;
  // otherwise readEntryTail would take its order number from the address bytes.
  if (!c.skip(sizeof(VRegAddr)) || !c.ok() || at > INT32_MAX || !hasWriteReg()) return 0;
  VCommParts* r = new (std::nothrow) VCommParts(static_cast<int>(at), 0);
  if (r == nullptr) return 0;
  setSlotReg(kSlotWrite, r);
  writeRegBound_ = true;
  return 1;
}

// --- options ------------------------------------------------------------------------------

bool VCmpInput::isRevsBytes() const { return isRevsTxt() || lbSet(sysreg::kLbTextByteSwap); }

bool VCmpInput::isRevsWords() const {
  if (!isRevsTxt()) return false;
  const VCommParts* r = slotReg(vcmp::kSlotMajor);
  return r != nullptr && r->addr.reg_type == 4;
}

// --- the entry ----------------------------------------------------------------------------

bool VCmpInput::isInputNow() const { return oldInputMsg.code == VInputMsg::kActive && oldInputMsg.component == this; }

int VCmpInput::isTrigInputActive() {
  if (lbSet(sysreg::kLbKeepFocus) && oldInputMsg.code == VInputMsg::kActive && oldInputMsg.component != this) return 0;
  if (vcmp::hasCtrlBlocks(hmiVersion())) return isEnable(0) != 0 ? 1 : 0;
  const VCommParts* t = slotReg(kSlotTrigger);
  if (t == nullptr) return 0;
  // The register's whole value: a damaged record can give it any size.
  vcmp::RefValue value(t->addr);
  if (t->syncReadComBuf(value.data(), parentWin != nullptr ? parentWin->number() : -1) == 0) return 0;
  return (value.data()[0] & 1) != 0 ? 1 : 0;
}

VManageWindow* VCmpInput::keyWin() const {
  if (!isKeyBdValid() || keyWinInf.winNo < 0) return nullptr;
  return winServices().findPopMWin(keyWinInf.winNo);
}

void VCmpInput::closeKeyWin() {
  if (VManageWindow* k = keyWin(); k != nullptr) postLastMsg(k, kMsgCloseWin, 0, 0);
}

int VCmpInput::tryStartInput() {
  if (isInputNow()) return 0;
  if (oldInputMsg.code == VInputMsg::kActive && oldInputMsg.component != nullptr) {
    // Both pointers are taken before finishInput because the old keypad is dealt with after it.
    // When the old and the new entry name the same keypad number, the pop-up is not closed and can
    // serve the new one.
    VUxWidget* other = oldInputMsg.component;
    auto* prev = dynamic_cast<VCmpInput*>(other);
    other->flags = vcmp::withDrawState(other->flags, vcmp::kDrawUpdate);
    finishInput();
    if (prev != nullptr && prev->keyWinInf.winNo != keyWinInf.winNo) prev->closeKeyWin();
  }
  // Only -1, no keypad configured, publishes the centre; a keypad that fails to open (0) does not
  // stop the entry. The window's origin is added: x1 = 20 and width 100 in a window at 300 give
  // 370.
  if (openKeyWin() == -1) {
    const VPoint o = parentWin != nullptr ? parentWin->frame.topLeft() : VPoint(0, 0);
    VLwObj::Instance()->setInputLocalBit(frame.x1 + frame.width() / 2 + o.x, frame.y1 + frame.height() / 2 + o.y);
  }
  oldInputMsg = VInputMsg{VInputMsg::kActive, 0, 0, parentWin, this};
  return 1;
}

int VCmpInput::openKeyWin() {
  if (!isKeyBdValid()) return 0;
  if (!keyWinInf.valid() || keyWinInf.winNo < 0) return -1;
  if (parentWin == nullptr) return 0;
  // The pop-up's stored corners are needed before it exists, to place it, so its header is read
  // straight from the file. Offset 0 is taken as no such window.
  const uint32_t off = VManageWindow::GetWinDataOffset(keyWinInf.winNo);
  unsigned char b[VWinHeader::kSize];
  if (off == 0 || pfile == nullptr || !pfile->readAt(off, b, sizeof b)) return 0;
  const VRect screen(0, 0, system_info.width, system_info.height);
  const VRect placed = placeKeyWin(screen, VWinHeader::load(b).corners, keyWinInf.horz, keyWinInf.vert);
  return parentWin->creatSubWin(keyWinInf.winNo, placed) != nullptr ? 1 : 0;
}

void VCmpInput::endOwnInput() {
  if (!isInputNow()) return;
  finishInput();
  closeKeyWin();
}

int VCmpInput::tryEndInput() {
  if (isTrigInputActive() != 0) return 0;
  finishInput();
  closeKeyWin();
  setDrawState(vcmp::kDrawInitial);
  return 1;
}

const VRegAddr& VCmpInput::getWriteReg() const {
  if (hasWriteReg() && writeRegBound_ && slotReg(kSlotWrite) != nullptr) return slotReg(kSlotWrite)->addr;
  return theReg();
}

void VCmpInput::insertSeqNd(VListHead* list) {
  if (list == nullptr || !isSeqValid()) return;
  linkInputSorted(list);
}

// --- slots -----------------------------------------------------------------------------------

int VCmpInput::dealButtonUp() {
  if (!isInputNow()) dealButtonDown();
  dispState(0);
  return 1;
}

void VCmpInput::clearEditMem() {
  if (editMem.data() != nullptr) editMem.clrMemory();
}

VRect VCmpInput::editArea() const {
  return VRect(frame.x1 + editRect.x1, frame.y1 + editRect.y1, editRect.width(), editRect.height());
}

void VCmpInput::display() {
  clearEditMem();
  dispState(0);
}

int VCmpInput::dispState(int state) {
  // A non-zero colour is part of what makes paint and collectPrintData use the text-alpha memory,
  // so the value must come through the base call unchanged.
  const uint32_t keep = txtAlpha.colour;
  const int r = VCmpBitmode::dispState(state);
  txtAlpha.colour = keep;
  return r;
}

void VCmpInput::go2Init() {
  setDrawState(vcmp::kDrawInitial);
  lastMajor = 0;
  clearEditMem();
  // Colour 0 switches off the text-alpha picture, which clearing editMem does not touch.
  txtAlpha.colour = 0;
}

VOpConfirmCtrl VCmpInput::getOpCnfmInf() {
  VOpConfirmCtrl c = VCmpBitmode::getOpCnfmInf();
  c.mode |= VOpConfirmCtrl::kModeInput;
  return c;
}

void VCmpInput::inverseDispMemEx(VMemory& m) {
  if (!editRect.isEmpty()) m.inverseRect(editRect);
}

VMemory* VCmpInput::getInnerMem(const VFont& font, const VRect& rect) {
  // Decided anew at each call: paint and collectPrintData later read ttfEdit to know which memory
  // holds the text.
  ttfEdit = false;
  if (doTtfAlpha(font, rect) != 0) {
    ttfEdit = true;
    return txtAlpha.mem;
  }
  clearEditMem();
  return &editMem;
}

void VCmpInput::markFocus(VMemory& marked) {
  // Both rectangles are relative to the component. The second inversion falls on the edit
  // rectangle again, so with the inverseDispMemEx above that area gets its own look back while the
  // rest stays inverted.
  marked.inverseRect(VRect(0, 0, frame.width(), frame.height()));
  inverseDispMemEx(marked);
}

void VCmpInput::paint(VUxWidget* target) {
  if (!paintsInto(target)) return;
  VMemory& dst = target->memory;
  const VRect clip = dst.tranToRect(target->getFrame().width) & frame;
  VMemory marked;
  const VMemory* src = markedPicture(marked);
  const VRect edit = editArea();
  const bool cursorHere = isInputNow() && cursor_info.isBoundTo(this) && !hidesCursor();
  for (int n = 0; const VRect* d = target->getDirtyRect(n); ++n) {
    const VRect area = *d & clip;
    if (area.isEmpty()) continue;
    doAlphaPaint(*src, dst, area, frame, 0);
    // In the blink phase the picture is painted but neither text nor cursor, which makes the entry
    // flash.
    if ((flags & kFlagBlinkPhase) != 0 || editRect.isEmpty()) continue;
    const VRect e = area & edit;
    if (e.isEmpty()) continue;
    // The edit memory starts at the edit rectangle's corner: with edit.x1 = 105 and a dirty part
    // from 120, copying starts at column 15.
    const VPoint from = e.topLeft() - edit.topLeft();
    if (ttfEdit && txtAlpha.colour != 0 && txtAlpha.mem != nullptr)
      bitBltPen(*txtAlpha.mem, dst, from, e.topLeft(), e.width(), e.height(), kRopPenMask, txtAlpha.mem,
                txtAlpha.colour);
    else if (editMem.data() != nullptr)
      bitBlt(editMem, dst, from, e.topLeft(), e.width(), e.height(), kRopTransparent);
    if (cursorHere) {
      // The cursor is bound in window coordinates; part is the picture of e.
      VMemory part(e.width(), e.height(), dst.depth());
      // The pixels just painted are fetched, the cursor is put into them and they go back, so this
      // must follow the text. Without memory for the copy only the cursor is missing.
      if (part.data() != nullptr) {
        bitBlt(dst, part, e.topLeft(), VPoint(0, 0), e.width(), e.height(), kRopCopy);
        cursor_info.copyCursorBufTo(part, e);
        bitBlt(part, dst, VPoint(0, 0), e.topLeft(), e.width(), e.height(), kRopCopy);
      }
    }
  }
}

int VCmpInput::collectPrintData(VMemory& print, int mode) {
  const int first = outputBmpVectTextPrintData(print, mode, getImageBuf(0), &vects[0], texts[0]);
  if ((mode & 0x1) == 0 || editMem.data() == nullptr || editRect.isEmpty()) return first;
  const VRect r(frame.x1 + editRect.x1, frame.y1 + editRect.y1, editRect.width(), editRect.height());
  int added = mem2PrintData(print, mode, editMem, r, 0);
  if (ttfEdit && txtAlpha.mem != nullptr && txtAlpha.colour != 0) {
    // bitBltPen writes into print directly, so the print origin is added here, whereas
    // mem2PrintData gets r without it.
    const VPoint o = printOrigin();
    bitBltPen(*txtAlpha.mem, print, VPoint(0, 0), VPoint(r.x1 + o.x, r.y1 + o.y), r.width(), r.height(), kRopPenMask,
              txtAlpha.mem, txtAlpha.colour);
    added = 1;
  }
  return added != 0 ? 1 : first;
}

// --- confirmation hooks --------------------------------------------------------------------

int inputConfirmEnter(VUxWidget* c) {
  auto* e = dynamic_cast<VCmpInput*>(c);
  return e != nullptr ? e->dealEnter() : 0;
}

int inputConfirmEsc(VUxWidget* c) {
  auto* e = dynamic_cast<VCmpInput*>(c);
  if (e == nullptr) return 0;
  // dealEsc has no result, so 1 reports that an entry took the key; inputConfirmEnter instead
  // passes on what dealEnter returns.
  e->dealEsc();
  return 1;
}
