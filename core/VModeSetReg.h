// One step change of a register: write a constant, toggle, count within
// limits, wrap or swing between two bounds. The operation part travels to a
// communication server unchanged, so its wire form is fixed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/VRegAddr.h"
#include "core/VRwOperation.h"

struct VModeSetReg {
  // Wire form: the 16-byte target, then the operation (rw_operation: kind,
  // step, limit, lower bound and direction as little-endian s32).
  static constexpr size_t kOperationBytes = rw_operation::kBytes;
  static constexpr size_t kWireBytes = sizeof(VRegAddr) + kOperationBytes;
  static_assert(kWireBytes == 36);

  enum Kind : int32_t {
    kSetValue = 0,
    kToggle = 1,
    kIncWrapZero = 2,
    kDecClamp = 3,
    kSwing = 4,
    kIncWrapLower = 5,
    kDecWrapLimit = 6,
    kSetValue2 = 7,
    kIncClamp = 8,
    kPulse = 256,
  };

  VRegAddr target{};
  int32_t kind = 0;
  int32_t step = 0;        // kinds 0 and 7: the value written
  int32_t limit = 0;       // upper bound; kind 3: the lower bound
  int32_t lowerBound = 0;  // kinds 4, 5, 6
  int32_t direction = 0;   // kind 4: 1 counting up, else down
  void* owner = nullptr;   // the timer component that asked (never on the wire)

  void toWire(void* out) const;
  // Reads kWireBytes bytes; the owner is null.
  static VModeSetReg fromWire(const void* in);

  // The new value for the current value v. Kind 4 hands the resulting
  // direction to the direction sink. Kinds outside 0..8 (the pulse included,
  // which its queue performs) leave v unchanged.
  int modifyModeSetData(int v) const;
  // Kind 4: the direction a communication server answered goes to the
  // direction sink; other kinds ignore it.
  void updateLoopDirection(int dir) const;

  // Kind 4 keeps its direction in the owning timer component, which the timer
  // code reaches through this sink (it checks that the owner still lives).
  using DirectionSink = void (*)(void* owner, int direction);
  static void setDirectionSink(DirectionSink sink);
};
