/*
 * Computes the next value of a register step change, converts the request to and from its wire
 * bytes, and reports the swing direction. The sink is one process-wide atomic pointer, loaded once
 * per use so that the null test and the call see the same function.
 */
#include "core/VModeSetReg.h"

#include <atomic>

#include "core/VBytes.h"

namespace {
std::atomic<VModeSetReg::DirectionSink> directionSink{nullptr};

// Results are computed without overflow and kept to 32 bits as stored.
int32_t to32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
}  // namespace

void VModeSetReg::toWire(void* out) const {
  auto* b = vbytes::ub(out);
  target.store(b);
  rw_operation op;
  op.function = kind;
  op.step = step;
  op.limit = limit;
  op.low_limit = lowerBound;
  op.state = direction;
  op.store(b + sizeof(VRegAddr));
}

VModeSetReg VModeSetReg::fromWire(const void* in) {
  const auto* b = vbytes::ub(in);
  VModeSetReg r;
  r.target = VRegAddr::load(b);
  const rw_operation op = rw_operation::load(b + sizeof(VRegAddr));
  r.kind = op.function;
  r.step = op.step;
  r.limit = op.limit;
  r.lowerBound = op.low_limit;
  r.direction = op.state;
  return r;
}

void VModeSetReg::setDirectionSink(DirectionSink sink) { directionSink.store(sink); }

void VModeSetReg::updateLoopDirection(int dir) const {
  if (kind != kSwing) return;
  if (DirectionSink sink = directionSink.load()) sink(owner, dir);
}

int VModeSetReg::modifyModeSetData(int v) const {
  // Widened to 64 bits so the bound tests see the true sum: 2147483647 + 1 is above the limit
  // rather than wrapping negative.
  const int64_t up = int64_t{v} + step;
  const int64_t down = int64_t{v} - step;
  switch (kind) {
    case kSetValue:
    case kSetValue2:
      return step;
    case kToggle:
      // Flips bit 0 alone: 4 becomes 5, and 5 becomes 4.
      return v ^ 1;
    case kIncWrapZero:
      return up > limit ? 0 : to32(up);
    case kDecClamp:
      return down < limit ? limit : to32(down);
    case kSwing: {
      // The turn comes only when a step would pass the bound. With limit 10 and step 3 counting
      // up, 7 gives 10 and still up; the next call gives 10 again and turns down, then 7 follows.
      // This method leaves direction itself unchanged, so the sink has to carry it over.
      int dir = direction == 1 ? 1 : 0;
      int32_t r;
      if (dir == 1) {
        if (up > limit) {
          r = limit;
          dir = 0;
        } else {
          r = to32(up);
        }
      } else if (down < lowerBound) {
        r = lowerBound;
        dir = 1;
      } else {
        r = to32(down);
      }
      if (DirectionSink sink = directionSink.load()) sink(owner, dir);
      return r;
    }
    case kIncWrapLower:
      return up > limit ? lowerBound : to32(up);
    case kDecWrapLimit:
      return down < lowerBound ? limit : to32(down);
    case kIncClamp:
      return up < limit ? to32(up) : limit;
    default:
      return v;
  }
}
