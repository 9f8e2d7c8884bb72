// The moving component (0x205): a multi-state picture whose top-left corner
// follows one or two register values, in pixels or mapped linearly onto a
// pixel range; the ranges come from the record or from a limit register.
//
// Part behind the multi-state part: u32 mode, the first range (s32 upper
// value, lower value, upper offset, lower offset); from format 25 the
// display control blocks, u32 options and the limit register's address;
// from format 26 the second range. The major register holds the state
// index, the first and (count 3) the second value.
#pragma once
#include <cstdint>

#include "components/VCmpMultimode.h"

class VCmpMove : public VCmpMultimode {
 public:
  static constexpr int32_t kType = 0x205;
  static constexpr int kSlotLimit = 8;
  static constexpr uint32_t kOptLimitReg = 0x1;
  // Modes 7 and above take the second range too.
  static constexpr uint32_t kFirstTwoRangeMode = 7;
  static constexpr bool hasLimitReg(int32_t version) { return version >= 25; }
  static constexpr bool hasSecondRange(int32_t version) { return version >= 26; }

  struct Range {
    int32_t upper = 0, lower = 0, upperOffset = 0, lowerOffset = 0;
    bool operator==(const Range&) const = default;
    // An upper value (and with offsets an upper offset) not above its lower
    // counterpart becomes that + 1.
    void repair(bool offsets);
  };

  explicit VCmpMove(int offset);
  ~VCmpMove() override;

  int isRefreshCmp() override;
  void update() override { dispState(getDispState()); }
  const VRect* getDirtyRect(int i) const override;
  int collectPrintData(VMemory& print, int flags) override;

  // 1 without a limit register; 0 when it does not read validly; 2 when it
  // changed a range, else 1.
  int getLimits();
  // The major register's items (data of its getBytes() bytes).
  void cmpCommBuff(unsigned char* data);
  // (v limited to the range - lower) x (upper offset - lower offset) /
  // (upper - lower), truncated toward zero: computed without overflow, the
  // low 32 bits of the quotient.
  static int32_t scaledOffset(int32_t v, const Range& r);
  // The top-left corner for the current values (16-bit wrap).
  VPoint newCorner() const;

  // Fields.
  uint32_t mode = 0;
  Range first, second;
  int32_t firstValue = -1, secondValue = -1;
  VPoint origin;
  VRect prevRect;
  uint32_t options = 0;
};
