/*
 * Moves a multi-state picture by turning values from its major register into an offset from the
 * position it had when loaded. The constructor takes mode and ranges from the record. On a refresh
 * pass isRefreshCmp lets getLimits renew the ranges, then cmpCommBuff takes the state and values,
 * and newCorner computes where the frame goes. The old frame is kept in prevRect so that
 * getDirtyRect can report both the vacated and the new area.
 */
#include "components/VCmpMove.h"

#include <new>
#include <vector>

#include "components/VRefValue.h"
#include "core/project/VHmiTables.h"

namespace {

int32_t low32(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

// At INT32_MAX there is no room for lower + 1, so such a range stays degenerate and scaledOffset
// widens it in 64 bits instead.
void VCmpMove::Range::repair(bool offsets) {
  if (upper <= lower && lower < INT32_MAX) upper = lower + 1;
  if (offsets && upperOffset <= lowerOffset && lowerOffset < INT32_MAX) upperOffset = lowerOffset + 1;
}

VCmpMove::VCmpMove(int offset) : VCmpMultimode(offset) {
  VHmiFile::Cursor& c = recCursor();
  const auto range = [&c](Range& r) {
    r.upper = static_cast<int32_t>(c.u32());
    r.lower = static_cast<int32_t>(c.u32());
    r.upperOffset = static_cast<int32_t>(c.u32());
    r.lowerOffset = static_cast<int32_t>(c.u32());
  };
  const uint32_t m = c.u32();
  Range r1;
  range(r1);
  if (c.ok()) {
    mode = m;
    first = r1;
    if (hasLimitReg(hmiVersion())) {
      initDispCmpInf(c);
      const uint32_t opt = c.u32();
      VRegAddr limit{};
      if (vcmp::readRegAddr(c, &limit)) {
        // The options count only once the address behind them has been read too, so a cut-off part
        // does not switch the limit register on.
        options = opt;
        if ((options & kOptLimitReg) != 0) setSlotReg(kSlotLimit, new (std::nothrow) VCommParts(limit, 1));
      }
    }
    Range r2;
    if (hasSecondRange(hmiVersion())) range(r2);
    if (c.ok()) second = r2;
  }
  // Before format 26 the second range is {0, 0, 0, 0}: upper 1 after the
  // repair, so the second coordinate stays at the origin.
  first.repair(false);
  second.repair(false);
  // Offsets are added to this starting corner and not to the current frame, which isRefreshCmp
  // replaces; otherwise the movement would add up from pass to pass.
  origin = frame.topLeft();
  prevRect = frame;
  setDrawState(vcmp::kDrawInitial);
}

VCmpMove::~VCmpMove() = default;

// With values 0 to 100 and offsets 0 to 200, v = 25 gives 25 * 200 / 100 = 50. With an upper
// offset of -200 the magnitude is the same and the sign is put back at the end, giving -50.
int32_t VCmpMove::scaledOffset(int32_t v, const Range& r) {
  const int64_t lo = r.lower;
  const int64_t hi = int64_t{r.upper} > lo ? int64_t{r.upper} : lo + 1;
  const int64_t c = v < lo ? lo : v > hi ? hi : v;
  // |c - lo| and |span| stay below 2^32, so their product fits 64 bits.
  const uint64_t n = static_cast<uint64_t>(c - lo);
  const int64_t span = int64_t{r.upperOffset} - r.lowerOffset;
  const uint64_t mag = static_cast<uint64_t>(span < 0 ? -span : span);
  const uint32_t q = static_cast<uint32_t>(n * mag / static_cast<uint64_t>(hi - lo));
  return low32(span < 0 ? 0u - q : q);
}

int VCmpMove::getLimits() {
  VCommParts* r = slotReg(kSlotLimit);
  if (r == nullptr) return 1;
  vcmp::RefValue v(r->addr);
  if (r->readFromComBuf(v.data()) != vcmp::kAccDone) return 0;
  // Modes below 7 use four items, the others eight; a 16-byte register in mode 7 thus gives items
  // of 2 bytes.
  const int items = mode >= kFirstTwoRangeMode ? 8 : 4;
  const int size = r->addr.getBytes() / items;
  // A register too short for its items reads as unreadable.
  if (size < 1) return 0;
  const VRegBuf b(&r->addr, v.data(), size);
  Range got[2] = {first, second};
  for (int k = 0; k < items / 4; ++k) {
    // The register lists lower before upper, the reverse of the record's order.
    got[k].lower = b[4 * k];
    got[k].upper = b[4 * k + 1];
    got[k].lowerOffset = b[4 * k + 2];
    got[k].upperOffset = b[4 * k + 3];
  }
  if (got[0] == first && got[1] == second) return 1;
  first = got[0];
  second = got[1];
  first.repair(true);
  second.repair(true);
  markRepaint();
  return 2;
}

void VCmpMove::cmpCommBuff(unsigned char* data) {
  VCommParts* r = slotReg(vcmp::kSlotMajor);
  if (r == nullptr || data == nullptr) return;
  const VRegBuf b(&r->addr, data);
  if (b[1] != firstValue) {
    firstValue = b[1];
    markRepaint();
  }
  if (r->addr.reg_data_width == 3 && b[2] != secondValue) {
    secondValue = b[2];
    markRepaint();
  }
  // Limited before the comparison, so an index of N or more does not
  // redraw on every pass.
  int32_t s = b[0];
  // The unsigned comparison also catches negative indexes: with 4 states both 7 and -1 become 3.
  if (static_cast<uint32_t>(s) >= static_cast<uint32_t>(states)) s = states - 1;
  if (s != lastMajor || drawState() == vcmp::kDrawInitial) {
    lastMajor = s;
    setDrawState(vcmp::kDrawUpdate);
  }
}

// For values 0 to 100, offsets 10 to 210 and a value of 25, rising gives 10 + 50 = 60 and falling
// 210 - 50 = 160. An unknown mode returns (0, 0), not the starting corner.
VPoint VCmpMove::newCorner() const {
  const auto rising = [](int32_t v, const Range& r) {
    return low32(static_cast<uint32_t>(r.lowerOffset) + static_cast<uint32_t>(scaledOffset(v, r)));
  };
  const auto falling = [](int32_t v, const Range& r) {
    return low32(static_cast<uint32_t>(r.upperOffset) - static_cast<uint32_t>(scaledOffset(v, r)));
  };
  int32_t dx = 0, dy = 0;
  switch (mode) {
    case 0: dx = firstValue; break;
    case 1: dy = firstValue; break;
    case 2: dx = firstValue, dy = secondValue; break;
    case 3: dx = rising(firstValue, first); break;
    case 4: dy = rising(firstValue, first); break;
    case 5: dx = falling(firstValue, first); break;
    case 6: dy = falling(firstValue, first); break;
    case 7: dx = rising(firstValue, first), dy = rising(secondValue, second); break;
    case 8: dx = rising(firstValue, first), dy = falling(secondValue, second); break;
    case 9: dx = falling(firstValue, first), dy = rising(secondValue, second); break;
    case 10: dx = falling(firstValue, first), dy = falling(secondValue, second); break;
    default: return VPoint(0, 0);
  }
  // 16-bit coordinates: the sums wrap.
  const auto wrap = [](int16_t o, int32_t d) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(o) + static_cast<uint32_t>(d)));
  };
  return VPoint(wrap(origin.x, dx), wrap(origin.y, dy));
}

int VCmpMove::isRefreshCmp() {
  const int limits = getLimits();
  if (VCommParts* r = slotReg(vcmp::kSlotMajor)) {
    vcmp::RefValue v(r->addr);
    if (readMajorAddressData(v.data()) != 0) cmpCommBuff(v.data());
  }
  // With an unreadable limit register the frame stays put, although the values read above are
  // kept.
  if (drawState() == vcmp::kDrawNone || limits == 0) return 1;
  prevRect = frame;
  const VPoint p = newCorner();
  const int w = frame.width(), h = frame.height();
  frame = VRect(p.x, p.y, w, h);
  localRect = VRect(0, 0, w, h);
  return 1;
}

const VRect* VCmpMove::getDirtyRect(int i) const {
  if (i <= 0) return &frame;
  if (i == 1 && prevRect.topLeft() != frame.topLeft()) return &prevRect;
  return nullptr;
}

int VCmpMove::collectPrintData(VMemory& print, int flags) {
  const int n = getDispState();
  if (n < 0 || neverShown) return 0;
  return outputBmpVectTextPrintData(print, flags, getImageBuf(n), vect(n), text(n));
}
