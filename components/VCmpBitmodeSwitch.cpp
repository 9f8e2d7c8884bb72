/*
 * Takes a write register and an operation mode from the record and passes presses, releases and
 * waiting writes to the shared press controller, with slot 1 as their target. Drawing and printing
 * stay apart from this and pick the face from lastMajor. The scan deals with the writes before it
 * runs the base scan.
 */
#include "components/VCmpBitmodeSwitch.h"

#include <new>

VCmpBitmodeSwitch::VCmpBitmodeSwitch(int offset) : VCmpBitmode(offset) {
  VHmiFile::Cursor& c = recCursor();
  // Taken before the skip, because the write register is built from its file position and not from
  // bytes read here.
  const uint64_t writeAt = c.pos();
  c.skip(sizeof(VRegAddr));
  ctl.mode = c.u16();
  // Polled only for the toggle. A record cut short leaves no write register.
  if (c.ok() && writeAt <= INT32_MAX) {
    setSlotReg(kSlotWrite,
               new (std::nothrow) VCommParts(static_cast<int>(writeAt), ctl.mode == 2 ? VCommParts::kUseComBuf : 0));
  }
  initAudioInf(c);
  initCtrlCmpInf(c);
  setDrawState(vcmp::kDrawInitial);
  VBitPressCtl::giveKeyFocus(*this);
}

VCmpBitmodeSwitch::~VCmpBitmodeSwitch() = default;

int VCmpBitmodeSwitch::execComm(int value) {
  if (ctl.mode > 3) return 0;
  return ctl.execComm(*this, slotReg(kSlotWrite), value);
}

int VCmpBitmodeSwitch::bitSwitchComm() { return ctl.toggle(*this, slotReg(kSlotWrite)); }

int VCmpBitmodeSwitch::dealButtonDown() {
  const int r = ctl.press(*this, slotReg(kSlotWrite));
  VBitPressCtl::afterPress(*this);
  return r;
}

int VCmpBitmodeSwitch::dealButtonUp() {
  ctl.release(*this, slotReg(kSlotWrite));
  return 0;
}

int VCmpBitmodeSwitch::isRefreshCmp() {
  // The toggle leaves its read status in lastWriteStatus, so a pending read here means the
  // target's value was not available yet and the action is tried again.
  if (lastWriteStatus == vcmp::kAccReadPending)
    execComm(1);
  else
    ctl.scanWrites(*this, slotReg(kSlotWrite));
  VCmpMessage::isRefreshCmp();
  return 1;
}

void VCmpBitmodeSwitch::update() { dispState(lastMajor & 1); }

int VCmpBitmodeSwitch::collectPrintData(VMemory& dst, int mode) {
  // The parts asked for, not masked by the print parts mask.
  const int s = lastMajor & 1;
  return outputBmpVectTextPrintData(dst, mode, getImageBuf(s), &vects[s], texts[s]);
}
