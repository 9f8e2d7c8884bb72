// The probe component of the component tests and of render: a register
// component with the smallest class part, so that conditions, the forbid
// sign, index registers, press timing and the operation log can be watched
// apart from any component class. Its type code lies outside the
// factory's table.
//
// Class part, from R+24: u32 OFF colour, u32 ON colour, the 16-byte sound
// record (format 24 and above), the 16-byte control-block offsets (above
// format 24).
#pragma once
#include <cstdint>

#include "components/VCmpMessage.h"
#include "screen/VCmptFactory.h"

namespace testkit {

class ProbeCmpt : public VCmpMessage {
 public:
  static constexpr int32_t kType = 0x7F01;

  explicit ProbeCmpt(int offset);
  ~ProbeCmpt() override = default;

  // The factory's constructor and its row (installed prepared).
  static VUxWidget* make(const VCmptArgs& a);
  static void registerRow();

  // Fills the memory with the ON colour when bit 0 of the major value is
  // set, else with the OFF colour.
  void update() override;
  // Writes 1 to the major register (command 5, main slot), keeps the
  // write's status and logs "(probe)"; press result 1.
  int dealButtonDown() override;

  uint32_t offColour = 0;
  uint32_t onColour = 0;
  // What the record readers returned.
  int audioRead = 0;
  int ctrlRead = 0;
  // The record cursor's position after the class part.
  uint64_t partEnd = 0;
  // Counters for tests.
  int updates = 0;
  int presses = 0;
};

// Type code of the recording component double in render.
inline constexpr int32_t kRenderDoubleType = 0x7F02;

}  // namespace testkit
