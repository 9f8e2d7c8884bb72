/*
 * Shows the low bit of the watched register as a lamp. Each isRefreshCmp() pass reads the value
 * and calls the member chosen by lampMode, with 1 when the bit changed and 0 when only the blink
 * period has elapsed. Apart from lampNorm(), the members are presets of blink(), which toggles
 * visibility, or alternate(), which swaps faces. Their return code decides whether an update or a
 * repaint is requested.
 */
#include "components/VCmpBitmodeDisp.h"

// The position is the mode number stored in the record, so the order must not change: mode 5
// selects lampOffGlitter1.
const VCmpBitmodeDisp::Member VCmpBitmodeDisp::kMembers[kModes] = {
    &VCmpBitmodeDisp::lampNorm,          &VCmpBitmodeDisp::lampOffGlitter0Anti, &VCmpBitmodeDisp::lampOffGlitter1Anti,
    &VCmpBitmodeDisp::lampOffSwitchAnti, &VCmpBitmodeDisp::lampOffGlitter0,     &VCmpBitmodeDisp::lampOffGlitter1,
    &VCmpBitmodeDisp::lampOffSwitch,     &VCmpBitmodeDisp::lampOnGlitter0,      &VCmpBitmodeDisp::lampOnGlitter1,
    &VCmpBitmodeDisp::lampOnSwitch,      &VCmpBitmodeDisp::lampOnGlitter0Anti,  &VCmpBitmodeDisp::lampOnGlitter1Anti,
    &VCmpBitmodeDisp::lampOnSwitchAnti,
};

int VCmpBitmodeDisp::modeIndex(uint32_t word) {
  // 0x00010003 gives 3; 0x0001FFFF gives -1 and so mode 0.
  const int m = static_cast<int16_t>(word & 0xFFFFu);
  return m >= 0 && m < kModes ? m : 0;
}

VCmpBitmodeDisp::VCmpBitmodeDisp(int offset) : VCmpBitmode(offset) {
  VHmiFile::Cursor& c = recCursor();
  const uint32_t mode = c.u32();
  const uint32_t ticks = c.u32();
  // Both words are read before the test, so a record cut short keeps mode 0 and period 1.
  if (c.ok()) {
    lampMode = modeIndex(mode);
    period = static_cast<int32_t>(ticks) < 1 ? 1 : static_cast<int32_t>(ticks);
    initDispCmpInf(c);
  }
  setDrawState(vcmp::kDrawInitial);
}

VCmpBitmodeDisp::~VCmpBitmodeDisp() = default;

int VCmpBitmodeDisp::isRefreshCmp() {
  int32_t value = 0;
  // Without a valid value the face, the blink phase and lastMajor stay as they were.
  if (!readMajorValue(&value)) return 1;
  const int32_t v = value & 1;
  const Member m = kMembers[lampMode >= 0 && lampMode < kModes ? lampMode : 0];
  int r = 0;
  // The initial state makes the first valid read count as a change even when the bit equals
  // lastMajor's starting value.
  if (drawState() == vcmp::kDrawInitial || v != lastMajor) {
    // Must precede the call, because the members read the new bit through bit().
    lastMajor = v;
    r = (this->*m)(1);
  } else if (updateLocaltime(period) != 0) {
    r = (this->*m)(0);
  } else {
    return 1;
  }
  if (r == static_cast<int>(vcmp::kDrawUpdate))
    setDrawState(vcmp::kDrawUpdate);
  else if (r == static_cast<int>(vcmp::kDrawRepaint))
    markRepaint();
  return 1;
}

int VCmpBitmodeDisp::collectPrintData(VMemory& dst, int mode) {
  // The face of the bit last read, with the parts asked for.
  const int s = lastMajor & 1;
  return outputBmpVectTextPrintData(dst, mode, getImageBuf(s), &vects[s], texts[s]);
}

int VCmpBitmodeDisp::blink(int changed, int face, int blinkOn) {
  if (changed != 0) {
    // A blink step may have left the lamp hidden; a change makes it visible again.
    flags |= vcmp::kFlagShown;
    dispState(face);
    return static_cast<int>(vcmp::kDrawUpdate);
  }
  // With the other bit value the lamp stays steady.
  if (bit() != blinkOn) return 0;
  // The face is still in the component's memory, so a repaint without redrawing is enough.
  flags ^= vcmp::kFlagShown;
  return static_cast<int>(vcmp::kDrawRepaint);
}

int VCmpBitmodeDisp::alternate(int changed, int start, int altOn) {
  if (changed != 0) {
    altFace = start;
  } else {
    // For start 0, blink steps give faces 1, 0, 1 while the bit is altOn.
    if (bit() != altOn) return 0;
    altFace ^= 1;
  }
  dispState(altFace);
  return static_cast<int>(vcmp::kDrawUpdate);
}

int VCmpBitmodeDisp::lampNorm(int changed) {
  if (changed == 0) return 0;
  dispState(bit());
  return static_cast<int>(vcmp::kDrawUpdate);
}

int VCmpBitmodeDisp::lampOffGlitter0Anti(int changed) { return blink(changed, 0, 1); }
int VCmpBitmodeDisp::lampOffGlitter1Anti(int changed) { return blink(changed, bit(), 1); }
int VCmpBitmodeDisp::lampOffSwitchAnti(int changed) { return alternate(changed, bit(), 1); }
int VCmpBitmodeDisp::lampOffGlitter0(int changed) { return blink(changed, 0, 0); }
// Bit 0 shows face 1 and blinks; bit 1 shows face 0 steadily.
int VCmpBitmodeDisp::lampOffGlitter1(int changed) { return blink(changed, 1 - bit(), 0); }
int VCmpBitmodeDisp::lampOffSwitch(int changed) { return alternate(changed, 1 - bit(), 0); }
int VCmpBitmodeDisp::lampOnGlitter0(int changed) { return blink(changed, 1 - bit(), 1); }
int VCmpBitmodeDisp::lampOnGlitter1(int changed) { return blink(changed, 1, 1); }
int VCmpBitmodeDisp::lampOnSwitch(int changed) { return alternate(changed, 1 - bit(), 1); }
int VCmpBitmodeDisp::lampOnGlitter0Anti(int changed) { return blink(changed, bit(), 0); }
int VCmpBitmodeDisp::lampOnGlitter1Anti(int changed) { return blink(changed, 1, 0); }
int VCmpBitmodeDisp::lampOnSwitchAnti(int changed) { return alternate(changed, bit(), 0); }
