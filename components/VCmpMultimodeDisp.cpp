/*
 * Adds a table of register values to the multi-state base, one for each state, and hides the
 * component when asked for a state below 0. The constructor reads the table where the base
 * stopped, and getMapIdx finds the state that belongs to a value.
 */
#include "components/VCmpMultimodeDisp.h"

#include <cstdio>

VCmpMultimodeDisp::VCmpMultimodeDisp(int offset) : VCmpMultimode(offset) {
  VHmiFile::Cursor& c = recCursor();
  if (states > 0 && (pfile == nullptr || !vcmp::blockFits(pfile, static_cast<uint32_t>(c.pos()), 4ull * states))) {
    std::fprintf(stderr, "gui: component at 0x%x: %d state values lie outside the project file; it is not shown\n",
                 offset, states);
    // The base's texts stay in place; its destructor walks the vector and does not use states, so
    // they are still freed.
    states = 0;
    neverShown = true;
  }
  values.assign(static_cast<size_t>(states), 0);
  for (int32_t& v : values) v = static_cast<int32_t>(c.u32());
  lastMajor = values.empty() ? 0 : values[0];
  if (VCommParts* r = slotReg(vcmp::kSlotMajor)) r->addr.setDataTypeBytes(r->addr.getBytes());
  setDrawState(vcmp::kDrawInitial);
}

VCmpMultimodeDisp::~VCmpMultimodeDisp() = default;

int VCmpMultimodeDisp::getMapIdx(int32_t value) const {
  // The first match wins when a value occurs twice; a result of -1 handed to dispState hides the
  // component.
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == value) return static_cast<int>(i);
  return -1;
}

int VCmpMultimodeDisp::dispState(int n) {
  if (n < 0 || neverShown) {
    flags &= ~vcmp::kFlagShown;
    return 0;
  }
  const int r = VCmpMultimode::dispState(n);
  flags |= vcmp::kFlagShown;
  return r;
}

int VCmpMultimodeDisp::collectPrintData(VMemory& print, int flags) {
  const int n = getDispState();
  if (n < 0 || neverShown) return 0;
  return outputBmpVectTextPrintData(print, flags, getImageBuf(n), vect(n), text(n));
}

// The values must be read first, as the display control part follows them in the record.
VCmpMultimodeDispEx::VCmpMultimodeDispEx(int offset) : VCmpMultimodeDisp(offset) { initDispCmpInf(recCursor()); }

VCmpMultimodeDispEx::~VCmpMultimodeDispEx() = default;
