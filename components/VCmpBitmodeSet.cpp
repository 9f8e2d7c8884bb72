/*
 * Operates a register from a button press or a window message. Modes 0 to 2 set, reset or toggle
 * the bit through the write queue; mode 3 holds it at 1 while pressed; modes 4 to 15 write when a
 * window event arrives. In mode 3 press() only stores the press in a ring, the isRefreshCmp() pass
 * sends it through scanWrites(), and release() writes 0 or replaces an unsent press by a pulse.
 * lastWriteStatus, refreshStamp and the locked flag carry the progress between these calls.
 */
#include "components/VCmpBitmodeSet.h"

#include <algorithm>
#include <vector>

#include "components/VRegWrCtrl.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "screen/ModeSetCmpWinRecord.h"

namespace {

uint32_t nowTick() { return timer_info.load(std::memory_order_relaxed); }

}  // namespace

// --- VBitPressCtl ---------------------------------------------------------------------

bool VBitPressCtl::push(uint8_t v) {
  // One slot stays free to tell a full ring from an empty one, so it holds kRing - 1 presses; a
  // further one is refused.
  const int next = (wrIdx + 1) % kRing;
  if (next == rdIdx) return false;
  ring[wrIdx] = v;
  wrIdx = next;
  return true;
}

// Does not test for an empty ring; the caller has to, as scanWrites() does.
uint8_t VBitPressCtl::pop() {
  const uint8_t v = ring[rdIdx];
  rdIdx = (rdIdx + 1) % kRing;
  return v;
}

void VBitPressCtl::queueWrite(VCmpMessage& c, const VRegAddr& target, int32_t v) {
  const int data = v;
  VRegWrCtrl* req = c.getWrRegInf(target, &data, 1, vcmp::kCmdWrite);
  if (req != nullptr) VCmpMessage::AddWrRegItem(req);
}

void VBitPressCtl::directWrite(VCmpMessage& c, const VRegAddr& target, int32_t v) {
  c.lastWriteStatus = VCmpMessage::sendCommDat(target, &v, vcmp::kCmdWrite, vcmp::kSlotMain);
}

void VBitPressCtl::pollWrite(VCmpMessage& c, const VRegAddr& target) {
  c.lastWriteStatus = VCmpMessage::sendCommDat(target, nullptr, vcmp::kCmdPollWrite, vcmp::kSlotMain);
}

VModeSetReg VBitPressCtl::pulseReq(const VRegAddr& target) {
  VModeSetReg r;
  r.target = target;
  r.kind = VModeSetReg::kPulse;
  return r;
}

int VBitPressCtl::toggle(VCmpMessage& c, VCommParts* target) {
  if (target == nullptr) {
    c.lastWriteStatus = vcmp::kAccError;
    return 1;
  }
  std::vector<unsigned char> buf(static_cast<size_t>(std::max(target->addr.getBytes(), 4)), 0);
  c.lastWriteStatus = target->readFromComBuf(buf.data());
  // The new value depends on the current one, so nothing is written until the read is done. If it
  // ends as kAccReadPending, isRefreshCmp() comes back here on a later pass.
  if (c.lastWriteStatus != vcmp::kAccDone) return 1;
  // Only bit 0 flips and the other bits are written back as read: 6 becomes 7, 5 becomes 4.
  const int32_t v = VRegBuf(&target->addr, buf.data())[0] ^ 1;
  queueWrite(c, target->addr, v);
  c.recDetail((v & 1) != 0 ? "(ON)" : "(OFF)");
  return 1;
}

int VBitPressCtl::execComm(VCmpMessage& c, VCommParts* target, int value) {
  // Without a target (a record cut short) nothing is written anywhere.
  if (target == nullptr) return mode >= 0 && mode <= 3 ? 1 : 0;
  const VRegAddr& a = target->addr;
  switch (mode) {
    case 0: queueWrite(c, a, 1); return 1;
    case 1: queueWrite(c, a, 0); return 1;
    case 2: return toggle(c, target);
    // The only mode that uses value; the others derive theirs from the mode or the register.
    case 3: directWrite(c, a, value); return 1;
    default: return 0;
  }
}

int VBitPressCtl::press(VCmpMessage& c, VCommParts* target) {
  if (mode != 3) {
    // While an earlier request of this component is still queued, the press waits in the ring and
    // scanWrites() executes it later.
    if (VCmpMessage::IncludeWrRegItem(&c) != 0) {
      push(1);
      return vcmp::kPressDone;
    }
    // Modes 4 to 15 end up here as refused when a target exists, since they act on window messages
    // instead.
    return execComm(c, target, 1) == 0 ? vcmp::kPressRefused : vcmp::kPressDone;
  }
  const int s = c.lastWriteStatus;
  const bool idle = s == vcmp::kAccError || s == vcmp::kAccDone || s == vcmp::kAccTransportFailure;
  // A press is accepted only when the last access has ended and no other press is waiting.
  if (idle && ringEmpty()) {
    // scanWrites() holds the press back while the tick still equals this stamp, which gives
    // release() the chance to turn a short tap into a pulse.
    c.refreshStamp = nowTick();
    push(1);
    // Tells release() that a 1 was requested and has to be followed by a 0.
    c.flags |= vcmp::kFlagLocked;
  }
  return vcmp::kPressDone;
}

void VBitPressCtl::giveKeyFocus(VCmpMessage& c) {
  // Models whose keypad moves the focus between components.
  const uint8_t m = hwModel();
  if (m == 233 || m == 234) c.flags |= vcmp::kFlagCanFocus;
}

void VBitPressCtl::afterPress(VCmpMessage& c) {
  c.playAudio();
  c.exeMacro();
  c.recOper();
}

void VBitPressCtl::release(VCmpMessage& c, VCommParts* target) {
  if (mode != 3) return;
  if (target == nullptr) {
    // With no register to write, the waiting press is dropped so that it cannot be executed later.
    clearRing();
    c.flags &= ~vcmp::kFlagLocked;
    return;
  }
  const VRegAddr& a = target->addr;
  // A press still in the ring means its 1 has not been sent. Writing just 0 would lose the tap.
  if (!ringEmpty()) {
    // A tap shorter than one tick: one pulse.
    const VModeSetReg r = pulseReq(a);
    c.lastWriteStatus = VCmpMessage::readChangeWriteCommDat(&r, vcmp::kCmdRmw, vcmp::kSlotMain);
    pulse = true;
    // Otherwise scanWrites() would send the 1 after the pulse and leave the bit set.
    clearRing();
  } else if ((c.flags & vcmp::kFlagLocked) != 0) {
    // The ring is empty but the lock is on, so the 1 has already been taken out for writing and
    // only the 0 is missing.
    directWrite(c, a, 0);
    pulse = false;
    c.refreshStamp = 0;
  }
  c.flags &= ~vcmp::kFlagLocked;
}

void VBitPressCtl::scanWrites(VCmpMessage& c, VCommParts* target) {
  const VRegAddr& a = target != nullptr ? target->addr : VRegAddr::NullObj();
  if (c.lastWriteStatus == vcmp::kAccWritePending) {
    // The poll has to match the command that was started: a plain write or the read-change-write
    // of a pulse.
    if (!pulse) {
      pollWrite(c, a);
    } else {
      const VModeSetReg r = pulseReq(a);
      c.lastWriteStatus = VCmpMessage::readChangeWriteCommDat(&r, vcmp::kCmdPollRmw, vcmp::kSlotMain);
    }
    const int s = c.lastWriteStatus;
    // Any final status, good or bad, ends the access, and the next pass can take a new press.
    if (s == vcmp::kAccError || s == vcmp::kAccDone || s == vcmp::kAccTransportFailure) {
      c.refreshStamp = 0;
      pulse = false;
    }
    return;
  }
  // A press waits while a queued request exists or the tick has not moved on since press().
  if (ringEmpty() || VCmpMessage::IncludeWrRegItem(&c) != 0 || nowTick() == c.refreshStamp) return;
  const uint8_t v = pop();
  pulse = false;
  execComm(c, target, v);
  c.refreshStamp = 0;
}

// --- VCmpBitmodeSet --------------------------------------------------------------------

int VCmpBitmodeSet::eventOfMode(int mode) {
  // The modes come in pairs sharing an event; disposeWinMsg() uses the parity to choose the value.
  switch (mode) {
    case 4:
    case 5: return ModeSetCmpWinRecord::kMsgOpened;
    case 6:
    case 7: return ModeSetCmpWinRecord::kMsgClose;
    case 8:
    case 9: return ModeSetCmpWinRecord::kMsgMaximized;
    case 10:
    case 11: return ModeSetCmpWinRecord::kMsgMinimize;
    case 12:
    case 13: return ModeSetCmpWinRecord::kMsgBacklightOff;
    case 14:
    case 15: return ModeSetCmpWinRecord::kMsgEntryOk;
    default: return 0;
  }
}

void VCmpBitmodeSet::registerWinAction() {
  ModeSetCmpWinRecord::setAction(ModeSetCmpWinRecord::kKindBitSet, [](void* cmp, int) -> int {
    return static_cast<VCmpBitmodeSet*>(cmp)->disposeWinMsg();
  });
}

VCmpBitmodeSet::VCmpBitmodeSet(int offset) : VCmpBitmode(offset) {
  VHmiFile::Cursor& c = recCursor();
  // Skips one word so that the next read yields the mode.
  c.u16();
  ctl.mode = c.u16();
  initAudioInf(c);
  initCtrlCmpInf(c);
  // Written, never read, unless the toggle needs its value.
  if (ctl.mode != 2 && slots[vcmp::kSlotMajor].reg != nullptr)
    slots[vcmp::kSlotMajor].reg->comBufFlag &= ~VCommParts::kUseComBuf;
  const int ev = eventOfMode(ctl.mode);
  if (ev != 0) {
    // The handler casts its pointer back to VCmpBitmodeSet, so only such objects may be listed
    // under kKindBitSet.
    registerWinAction();
    ModeSetCmpWinRecord::appendItemToRec(parentWin, this, ModeSetCmpWinRecord::kKindBitSet, ev);
  }
  markRepaint();
  VBitPressCtl::giveKeyFocus(*this);
}

// The window record list holds this object's address and must drop it before the object is gone.
VCmpBitmodeSet::~VCmpBitmodeSet() { ModeSetCmpWinRecord::removeCmpFromRec(this); }

int VCmpBitmodeSet::execComm(int value) { return ctl.execComm(*this, slotReg(vcmp::kSlotMajor), value); }

int VCmpBitmodeSet::bitSwitchComm() { return ctl.toggle(*this, slotReg(vcmp::kSlotMajor)); }

int VCmpBitmodeSet::execCheckComm() { return ctl.mode == 2 ? bitSwitchComm() : 0; }

int VCmpBitmodeSet::dealButtonDown() {
  const int r = ctl.press(*this, slotReg(vcmp::kSlotMajor));
  // The ON face follows the key, not the register, and appears even if the press was refused.
  dispState(1);
  VBitPressCtl::afterPress(*this);
  return r;
}

int VCmpBitmodeSet::dealButtonUp() {
  ctl.release(*this, slotReg(vcmp::kSlotMajor));
  dispState(0);
  return 1;
}

int VCmpBitmodeSet::isRefreshCmp() {
  // A toggle waiting for its read is continued first; the ring is not served in that pass.
  if (lastWriteStatus == vcmp::kAccReadPending) {
    execCheckComm();
    return 1;
  }
  ctl.scanWrites(*this, slotReg(vcmp::kSlotMajor));
  return 1;
}

int VCmpBitmodeSet::disposeWinMsg() {
  if (ctl.mode < 4 || ctl.mode > 15) return 0;
  // Even modes write 1 and odd modes 0: mode 4 sets on opening, mode 5 resets.
  VBitPressCtl::queueWrite(*this, theReg(), ctl.mode % 2 == 0 ? 1 : 0);
  exeMacro();
  return 1;
}

void VCmpBitmodeSet::display() { dispState(0); }

int VCmpBitmodeSet::swLibText() {
  display();
  return 1;
}

int VCmpBitmodeSet::collectPrintData(VMemory& dst, int mode) {
  // The OFF face; the parts asked for, not masked by the print parts mask.
  return outputBmpVectTextPrintData(dst, mode, getImageBuf(0), &vects[0], texts[0]);
}

unsigned VCmpBitmodeSet::tuneIdxRegMask(unsigned mask) {
  // Bit 1 is folded into bit 0 and the rest is kept: 0x6 becomes 0x5, 0x3 becomes 0x1.
  if ((mask & 0x2u) == 0) return mask;
  return (mask & ~0x2u) | 0x1u;
}
