// The multi-state display: shows the state whose value (a table of N s32
// behind the multi-state part) equals the register value; hidden while no
// state matches. VCmpMultimodeDispEx (type 0x202) is the lamp placed on
// screens: the display control blocks follow the values (format above 24).
#pragma once
#include <cstdint>
#include <vector>

#include "components/VCmpMultimode.h"

class VCmpMultimodeDisp : public VCmpMultimode {
 public:
  explicit VCmpMultimodeDisp(int offset);
  ~VCmpMultimodeDisp() override;

  // The first state whose value equals the last major value; -1 for none.
  int getDispState() override { return getMapIdx(lastMajor); }
  int getMapIdx(int32_t value) const;
  void update() override { dispState(getDispState()); }
  // n >= 0: the state drawn and shown; n < 0: hidden, 0.
  int dispState(int n) override;
  int collectPrintData(VMemory& print, int flags) override;

  std::vector<int32_t> values;  // N
};

class VCmpMultimodeDispEx : public VCmpMultimodeDisp {
 public:
  static constexpr int32_t kType = 0x202;
  explicit VCmpMultimodeDispEx(int offset);
  ~VCmpMultimodeDispEx() override;
};
