/*
 * Reads two colours and its sound and control-block parts from the record, fills its memory with
 * one of the colours on update, and sends 1 to its register when pressed, counting both calls for
 * tests.
 */
#include "testkit/ProbeCmpt.h"

#include <new>

#include "components/VCmpCodes.h"

namespace testkit {

ProbeCmpt::ProbeCmpt(int offset) : VCmpMessage(offset) {
  // The reads share one cursor, so their order is the record's layout.
  VHmiFile::Cursor& c = recCursor();
  offColour = c.u32();
  onColour = c.u32();
  audioRead = initAudioInf(c);
  ctrlRead = initCtrlCmpInf(c);
  partEnd = c.pos();
  setDrawState(vcmp::kDrawInitial);
}

VUxWidget* ProbeCmpt::make(const VCmptArgs& a) { return new ProbeCmpt(a.offset); }

void ProbeCmpt::registerRow() {
  VCmptFactory::Row row;
  row.type = kType;
  row.make = make;
  row.install = VCmptInstall::Prepared;
  VCmptFactory::registerRow(row);
}

void ProbeCmpt::update() {
  ++updates;
  if (memory.data() == nullptr) return;
  readyToRedraw();
  const uint32_t colour = (lastMajor & 1) != 0 ? onColour : offColour;
  for (int y = 0; y < frame.height(); ++y) memory.setMemPixel(0, y, colour, frame.width());
}

int ProbeCmpt::dealButtonDown() {
  ++presses;
  const int32_t one = 1;
  lastWriteStatus = sendCommDat(theReg(), &one, vcmp::kCmdWrite, vcmp::kSlotMain);
  recDetail("(probe)");
  recOper();
  return vcmp::kPressDone;
}

}  // namespace testkit
