/*
 * Computes the next value of a register from its current value and an operation, and carries out
 * what must follow the write. nextValue is the pure calculation; modifyModeSetData adds the
 * direction report for swings. For local registers, beginLocal claims the single pulse slot before
 * the read and endLocal, after the write, reports the direction or arranges the pulse's end.
 * Callbacks registered at run time link this to the timer and screen code, and both the owner lock
 * and the pulse slot outlive static destruction.
 */
#include "core/services/VModeSetReg.h"

#include <atomic>

#include "core/base/VBytes.h"
#include "core/base/VTimer.h"
#include "core/regs/VComObj.h"

namespace {
std::atomic<VModeSetReg::DirectionSink> directionSink{nullptr};
std::atomic<VModeSetReg::OwnerCheck> ownerCheck{nullptr};
std::atomic<VPulseSlot::Poster> pulsePoster{nullptr};

// The mode-set thread runs until the process ends: what it uses is never
// destroyed.
union OwnerMutexStore {
  VMutex mutex;
  constexpr OwnerMutexStore() : mutex() {}
  ~OwnerMutexStore() {}
};
// Constant initialisation makes the lock usable even from static initialisers that run earlier in
// other files.
constinit OwnerMutexStore ownerStore;
VMutex& ownerMutex = ownerStore.mutex;

union PulseSlotStore {
  VPulseSlot slot;
  PulseSlotStore() : slot() {}
  ~PulseSlotStore() {}
};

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
void VModeSetReg::setOwnerCheck(OwnerCheck check) { ownerCheck.store(check); }
VMutex& VModeSetReg::ownerLock() { return ownerMutex; }

void VModeSetReg::updateLoopDirection(int dir) const {
  if (kind != kSwing || owner == nullptr) return;
  VMutexLock hold(ownerMutex);
  const DirectionSink sink = directionSink.load();
  const OwnerCheck check = ownerCheck.load();
  // Check and sink run under one hold of the lock, so the owner cannot leave the queue between
  // them. With no check registered the sink is called unconditionally.
  if (sink && (!check || check(owner))) sink(owner, dir);
}

int VModeSetReg::modifyModeSetData(int v) const {
  // Must come before nextValue, which would turn a pulse into 1.
  if (kind == kPulse) return v;
  int dir = direction;
  const int r = nextValue(v, &dir);
  updateLoopDirection(dir);
  return r;
}

int VModeSetReg::nextValue(int v, int* dirOut) const {
  // In 64 bits, 2147483647 + 1 really exceeds the limit; in 32 bits it would overflow and the
  // comparison would fail.
  const int64_t up = int64_t{v} + step;
  const int64_t down = int64_t{v} - step;
  switch (kind) {
    case kSetValue:
    case kSetValue2: return step;
    // Flips bit 0 only: 6 becomes 7, and the higher bits are kept.
    case kToggle: return v ^ 1;
    // Reaching the limit is allowed: with limit 10 and step 3, 7 gives 10, but 9 gives 0 and the
    // excess is dropped.
    case kIncWrapZero: return up > limit ? 0 : to32(up);
    case kDecClamp: return down < limit ? limit : to32(down);
    case kSwing: {
      // With bounds 0 and 10 and step 4, counting up from 8 gives 10 and turns down; then come 6,
      // 2, and 0 with a turn up. Landing exactly on a bound does not turn yet, so the next call
      // returns that bound again.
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
      *dirOut = dir;
      return r;
    }
    case kIncWrapLower: return up > limit ? lowerBound : to32(up);
    case kDecWrapLimit: return down < lowerBound ? limit : to32(down);
    case kIncClamp: return up < limit ? to32(up) : limit;
    case kPulse: return 1;
    default: return v;
  }
}

bool VModeSetReg::beginLocal() const { return kind != kPulse || VPulseSlot::instance().claim(target); }

void VModeSetReg::endLocal(VComObj* obj, bool ok, int dir, int slot) const {
  if (kind == kSwing) {
    if (ok) updateLoopDirection(dir);
    return;
  }
  if (kind != kPulse) return;
  VPulseSlot& s = VPulseSlot::instance();
  // The slot was claimed before the read, so a failed write must free it or later pulses would be
  // refused.
  if (!ok) {
    s.clear();
    return;
  }
  const VPulseSlot::Poster post = pulsePoster.load();
  // Once posted, the slot stays taken until the deferred reset clears it.
  if (post && post(&s, timer_info.load(std::memory_order_relaxed)) == 1) return;
  // Nobody would reset it: the pulse ends at once rather than leaving the
  // target at 1 and the slot taken for good.
  unsigned char zero[4] = {};
  // The zero buffer has four bytes, so a target of another size is not written; the slot is freed
  // all the same.
  if (target.getBytes() > 0 && target.getBytes() <= 4) obj->sendCommDat(target, zero, VComObj::kCmdWrite, slot);
  s.clear();
}

VPulseSlot& VPulseSlot::instance() {
  static PulseSlotStore store;
  return store.slot;
}

bool VPulseSlot::claim(const VRegAddr& a) {
  VMutexLock hold(lock_);
  // A positive width is what marks the slot as taken, which is why clear only needs to store a
  // default address.
  if (addr_.reg_data_width > 0) return false;
  addr_ = a;
  return true;
}

bool VPulseSlot::held(VRegAddr* out) const {
  VMutexLock hold(lock_);
  if (addr_.reg_data_width <= 0) return false;
  if (out) *out = addr_;
  return true;
}

void VPulseSlot::clear() {
  VMutexLock hold(lock_);
  addr_ = VRegAddr{};
}

void VPulseSlot::setPoster(Poster fn) { pulsePoster.store(fn); }
