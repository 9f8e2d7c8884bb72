/*
 * Holds a component's register references and control blocks and turns their values into
 * decisions: shown, enabled, due for redraw, address moved. The record readers consume blocks from
 * one shared cursor, so they must run in record order, and each puts the registers it needs into
 * fixed slots. At run time checkRegOffset notes changed index values and raises flags, and
 * doOffsetReg applies the offsets and clears those flags. Register values come from the
 * communication buffers, and a failed read leaves the last known state in place, except when the
 * major register's PLC is found dead.
 */
#include "components/VCmpMessage.h"

#include <new>
#include <vector>

#include "components/VRefValue.h"
#include "core/base/VPLCErrInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VAuthUserInf.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"

namespace {

// Yields null when the heap is exhausted, which is why users of a slot test its pointers first.
VCommParts* newRef(const VRegAddr& a, int polled) { return new (std::nothrow) VCommParts(a, polled); }

// Item 0 of a reference's buffered value; false when not valid.
bool readItem0(VCommParts& r, int32_t* out) {
  vcmp::RefValue v(r.addr);
  // The output stays untouched on a failed read, so the caller must not use it then.
  if (r.readFromComBuf(v.data()) != vcmp::kAccDone) return false;
  *out = VRegBuf(&r.addr, v.data())[0];
  return true;
}

}  // namespace

// --- construction ---------------------------------------------------------------------

VCmpMessage::VCmpMessage() { slots[vcmp::kSlotMajor].reg = new (std::nothrow) VCommParts(); }

VCmpMessage::VCmpMessage(int offset) : VCmpBase(offset) {
  VRegAddr major{};
  // A record too short for its major address keeps an unpolled null register.
  const bool read = vcmp::readRegAddr(recCursor(), &major);
  slots[vcmp::kSlotMajor].reg = read ? newRef(major, 1) : new (std::nothrow) VCommParts();
}

VCmpMessage::~VCmpMessage() {
  for (VRegSlot& s : slots) {
    delete s.reg;
    delete s.index;
    // The slot holds plain pointers, so this assignment frees nothing; both objects must be
    // deleted before it.
    s = VRegSlot{};
  }
  delete visCtrl;
  delete enbCtrl;
  delete exCtrl;
}

// Takes ownership of reg in every case, even for a slot number out of range. A null reg empties
// the slot. reg must not be the pointer already stored there, because the old object is deleted
// first.
void VCmpMessage::setSlotReg(int j, VCommParts* reg) {
  if (j < 0 || j >= kSlots) {
    delete reg;
    return;
  }
  delete slots[j].reg;
  slots[j].reg = reg;
}

template <class F>
void VCmpMessage::forEachRef(F&& f) const {
  for (const VRegSlot& s : slots) {
    if (s.reg != nullptr) f(*s.reg);
    if (s.index != nullptr) f(*s.index);
  }
}

int VCmpMessage::ownerNumber() const { return parentWin != nullptr ? parentWin->number() : -1; }

// --- record readers ----------------------------------------------------------------------

int VCmpMessage::initVisCtrInf(VHmiFile::Cursor& c) {
  if (!vcmp::hasCtrlBlocks(hmiVersion())) return 0;
  VRegGradeCtrl* g = VRegGradeCtrl::createAt(c);
  // Without a block the former condition and its slot register stay in force.
  if (g == nullptr) return 0;
  delete visCtrl;
  visCtrl = g;
  if (g->testsRegister()) setSlotReg(vcmp::kSlotVisible, newRef(g->addr, 1));
  return 1;
}

int VCmpMessage::initEnbCtrInf(VHmiFile::Cursor& c) {
  if (!vcmp::hasCtrlBlocks(hmiVersion())) return 0;
  VRegGradeCtrl* g = VRegGradeCtrl::createAt(c);
  if (g == nullptr) return 0;
  delete enbCtrl;
  enbCtrl = g;
  if (g->testsRegister()) setSlotReg(vcmp::kSlotEnable, newRef(g->addr, 1));
  return 1;
}

int VCmpMessage::initExCtrInf(VHmiFile::Cursor& c) {
  if (!vcmp::hasCtrlBlocks(hmiVersion())) return 0;
  VCmpExCtrl* x = VCmpExCtrl::createAt(c);
  if (x == nullptr) return 0;
  delete exCtrl;
  exCtrl = x;
  // Passed as not polled, unlike the condition registers.
  if (x->has(vcmp::kExNotify)) setSlotReg(vcmp::kSlotNotify, newRef(x->notifyAddr, 0));
  return 1;
}

int VCmpMessage::initRegOffsInf(VHmiFile::Cursor& c) {
  if (!vcmp::hasCtrlBlocks(hmiVersion())) return 0;
  VRegOffset* r = VRegOffset::createAt(c);
  if (r == nullptr) return 0;
  // A derived class can move index registers to other slots by overriding tuneIdxRegMask; the mask
  // it returns decides which address, if any, each slot gets.
  const uint32_t mask = tuneIdxRegMask(r->mask);
  for (int j = 0; j < kSlots; ++j) {
    const int k = r->addrIndexOfSlot(mask, j);
    if (k < 0) continue;
    delete slots[j].index;
    slots[j].index = newRef(r->addrs[k], 1);
  }
  delete r;
  return 1;
}

int VCmpMessage::initCtrlCmpInf(VHmiFile::Cursor& c) {
  if (!vcmp::hasCtrlBlocks(hmiVersion())) return 0;
  // The results are collected before they are combined. Calling the readers inside the && chain
  // would skip the later ones after a first 0 and leave their blocks unread at the cursor.
  const int vis = initVisCtrInf(c);
  const int enb = initEnbCtrInf(c);
  const int ex = initExCtrInf(c);
  const int idx = initRegOffsInf(c);
  return vis && enb && ex && idx ? 1 : 0;
}

int VCmpMessage::initDispCmpInf(VHmiFile::Cursor& c) {
  if (!vcmp::hasCtrlBlocks(hmiVersion())) return 0;
  const int vis = initVisCtrInf(c);
  const int idx = initRegOffsInf(c);
  return vis && idx ? 1 : 0;
}

int VCmpMessage::initAudioInf(VHmiFile::Cursor& c) { return audio.read(c, hmiVersion()); }

// --- conditions and parameters ---------------------------------------------------------

int VCmpMessage::isShow() const {
  // A component without a visibility condition counts as shown.
  if (visCtrl == nullptr) return 1;
  return visCtrl->isValid(slots[vcmp::kSlotVisible].reg, ownerNumber());
}

// A failed grade or user-right condition may arm the password request, but the call still answers
// 0. A non-zero scanOnly suppresses the request, so a mere query has no such side effect. The
// dereference of enbCtrl holds because c can be 0 only when enbCtrl exists. The visibility
// condition must also pass.
int VCmpMessage::isEnable(int scanOnly) const {
  int c = 1;
  if (enbCtrl != nullptr) c = enbCtrl->isValid(slots[vcmp::kSlotEnable].reg, ownerNumber());
  if (scanOnly == 0 && c == 0 && (enbCtrl->flags & (vcmp::kCondGrade | vcmp::kCondUserRight)) != 0 &&
      isAutoPopPswd() != 0 && (flags & vcmp::kFlagShown) != 0 && (flags & vcmp::kFlagHidden) == 0)
    autoPopPswd();
  return c != 0 && isShow() != 0 ? 1 : 0;
}

int VCmpMessage::isAutoPopPswd() const { return exCtrl != nullptr && exCtrl->has(vcmp::kExPasswordWin) ? 1 : 0; }

int VCmpMessage::isUnchgGrd() const { return exCtrl != nullptr && exCtrl->has(vcmp::kExKeepGrade) ? 1 : 0; }

void VCmpMessage::autoPopPswd() const {
  // The password request gets a point relative to the window: a message at (300, 200) in a window
  // at (100, 50) becomes (200, 150).
  const VPoint at = parentWin != nullptr ? curMsg.point() - parentWin->frame.topLeft() : curMsg.point();
  const uint32_t condFlags = enbCtrl != nullptr ? enbCtrl->flags : 0;
  const uint32_t grade = enbCtrl != nullptr ? enbCtrl->grade : 0;
  const uint32_t right = enbCtrl != nullptr ? enbCtrl->right : 0;
  PswdOper::Instance()->init(this, parentWin, at.x, at.y, condFlags, grade, right, isUnchgGrd());
}

int VCmpMessage::hasForbidSign() const { return exCtrl != nullptr && exCtrl->has(vcmp::kExForbidSign) ? 1 : 0; }

int VCmpMessage::minPressTime() const { return exCtrl != nullptr ? exCtrl->minPressTime : 0; }

int VCmpMessage::maxConfirmTime() const {
  return exCtrl != nullptr && exCtrl->has(vcmp::kExConfirm) ? exCtrl->confirmTime : 0;
}

int VCmpMessage::minOpTmVal() const { return exCtrl != nullptr ? exCtrl->minOpTmVal() : 0; }

int VCmpMessage::loadHotRects(VRect* out) const {
  if (out == nullptr || (flags & vcmp::kFlagShown) == 0 || (flags & vcmp::kFlagHidden) != 0 || isEnable(1) == 0)
    return 0;
  out[0] = frame;
  return 1;
}

// --- register values --------------------------------------------------------------------------

const VRegAddr& VCmpMessage::theReg() const {
  // An empty slot gives the shared null address, so callers need no pointer test. The reference
  // otherwise lasts only until the slot's register is replaced.
  const VCommParts* r = slots[vcmp::kSlotMajor].reg;
  return r != nullptr ? r->addr : VRegAddr::NullObj();
}

int VCmpMessage::readMajorAddressData(void* dst) {
  VCommParts* r = slots[vcmp::kSlotMajor].reg;
  if (r == nullptr || dst == nullptr) return 0;
  if (r->readFromComBuf(dst) == vcmp::kAccDone) return 1;
  // The draw state test makes the reset happen once: go2Init sets the initial state, so further
  // failed reads skip this branch.
  if ((VLwObj::Instance()->readLBDat(sysreg::kLbDeadPlcInit, 1) & 1) != 0 && drawState() != vcmp::kDrawInitial &&
      VPLCErrInfo::CheckComNak(&r->addr) != 0) {
    go2Init();
    if (parentWin != nullptr) parentWin->updateInvalidRects(this);
  }
  return 0;
}

int VCmpMessage::isRefreshCmp() {
  VCommParts* r = slots[vcmp::kSlotMajor].reg;
  if (r == nullptr) return 1;
  vcmp::RefValue v(r->addr);
  if (readMajorAddressData(v.data()) == 0) return 1;
  const int32_t now = VRegBuf(&r->addr, v.data())[0];
  // The initial state forces a redraw even if the first value equals lastMajor, for example 0
  // after go2Init. Only item 0 is compared, so a change in a later item of the register goes
  // unnoticed here.
  if (drawState() == vcmp::kDrawInitial || now != lastMajor) {
    setDrawState(vcmp::kDrawUpdate);
    lastMajor = now;
  }
  return 1;
}

void VCmpMessage::go2Init() {
  setDrawState(vcmp::kDrawInitial);
  lastMajor = 0;
  readyToRedraw();
  txtAlpha.colour = 0;
}

// --- offsets and buffers ------------------------------------------------------------------------

int VCmpMessage::checkRegOffset() {
  for (int j = 0; j < kSlots; ++j) {
    VCommParts* idx = slots[j].index;
    int32_t v = 0;
    // An unreadable index keeps the last offset. The new value is stored at once, so each change
    // is flagged a single time.
    if (idx == nullptr || !readItem0(*idx, &v) || v == indexValues[j]) continue;
    indexValues[j] = v;
    flags |= vcmp::kFlagAddrChanged;
    if (slots[j].reg != nullptr && slots[j].reg->useComBuf()) flags |= vcmp::kFlagChangedInBuf;
  }
  forEachRef([this](VCommParts& r) {
    if (r.checkPlcId() == 0) return;
    flags |= vcmp::kFlagAddrChanged;
    if (r.useComBuf()) flags |= vcmp::kFlagChangedInBuf;
  });
  return 1;
}

int VCmpMessage::doOffsetReg() {
  // From the saved base: an index offset replaces a window offset.
  for (int j = 0; j < kSlots; ++j)
    if (slots[j].reg != nullptr) slots[j].reg->offsetPlcAddr(indexValues[j]);
  flags &= ~(vcmp::kFlagAddrChanged | vcmp::kFlagChangedInBuf);
  return 1;
}

// Shifts the slot registers but not their index registers.
int VCmpMessage::offsetPlcAddr(int n) {
  for (VRegSlot& s : slots)
    if (s.reg != nullptr) s.reg->offsetPlcAddr(n);
  lastWriteStatus = vcmp::kAccDone;
  return 1;
}

int VCmpMessage::getCommServerID(unsigned int* ids) {
  if (ids == nullptr) return 0;
  int n = 0;
  forEachRef([&](VCommParts& r) {
    // Once the limit is reached, the remaining references are passed over and get no ids.
    if (r.useComBuf() && n < VWinCommBuf::kMaxIdsPerCmp) n += r.markForBinding(ids + n);
  });
  return n;
}

void VCmpMessage::setWinComBufIndex(VWinCommBuf* groups, int n) {
  forEachRef([&](VCommParts& r) { r.setWinComBufIndex(groups, n); });
}
