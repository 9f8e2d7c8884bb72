// The bit switch with monitor (type 0x303): modes 0..3 of the bit set button
// aimed at its write register (slot 1); it always shows bit 0 of its major
// (monitor) register, never the press. No window events.
//
// Class part at D = C+20: the 16-byte write register, u16 operation mode,
// the 16-byte sound record (format 24 and above), the control-block offset
// record (above 24).
#pragma once
#include <cstdint>

#include "components/VCmpBitmodeSet.h"

class VCmpBitmodeSwitch : public VCmpBitmode {
 public:
  static constexpr int32_t kType = 0x303;
  static constexpr int kSlotWrite = 1;

  explicit VCmpBitmodeSwitch(int offset);
  ~VCmpBitmodeSwitch() override;

  int dealButtonDown() override;
  int dealButtonUp() override;
  int hotRects(VRect* out) const override { return loadHotRects(out); }
  int collectPrintData(VMemory& dst, int mode) override;
  // The face of bit 0 of the last monitor value.
  void update() override;
  // The press steps, then the monitor scan; always 1.
  int isRefreshCmp() override;

  int execComm(int value);
  int bitSwitchComm();

  VBitPressCtl ctl;
};
