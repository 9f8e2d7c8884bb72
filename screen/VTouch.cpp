/*
 * Turns pen samples into press, move, release and double-press messages with three state objects:
 * up, down and move. The current state's exe maps the sample to screen coordinates, compares it
 * with the remembered point, writes its messages with an end record and picks the next state. A
 * first contact alone reports nothing; the press follows with the second sample or with the lift.
 * initStates has to run before the first sample, since TouchState starts as null.
 */
#include "screen/VTouch.h"

#include <cstdlib>

#include "core/base/VBytes.h"

namespace {

constexpr uint32_t kDblPressTicks = 50;  // first contacts closer in time pair up
constexpr int kDblPressNear = 15;
constexpr int kBounce = 32;  // a second sample this far off re-anchors
constexpr int kSamplesAfterMove = 2;

VMsg message(int type, uint32_t pos) {
  VMsg m;
  m.type = type;
  m.pos = pos;
  return m;
}

// Writes the messages and the end record; returns result.
int emit(VMsg* out, int result, const VMsg* msgs = nullptr, int n = 0) {
  // out needs room for n + 1 records; the largest case here is two messages and the end record.
  for (int i = 0; i < n; ++i) out[i] = msgs[i];
  out[n] = VMsg();
  return result;
}

int dx(uint32_t a, VPoint b) { return std::abs(b.x - VPoint::fromWord(a).x); }
int dy(uint32_t a, VPoint b) { return std::abs(b.y - VPoint::fromWord(a).y); }

}  // namespace

VTsEvent VTsEvent::fromBytes(const uint8_t bytes[kBytes]) {
  VTsEvent e;
  e.pen = vbytes::loadU16Le(bytes);
  e.x = vbytes::loadI16Le(bytes + 2);
  e.y = vbytes::loadI16Le(bytes + 4);
  e.stamp = vbytes::loadU16Le(bytes + 6);
  return e;
}

bool averageTouchSamples(const VTsEvent* samples, int count, VTsEvent& out) {
  if (samples == nullptr || count <= 0) return false;
  int64_t sx = 0;
  int64_t sy = 0;
  for (int i = 0; i < count; ++i) {
    // A sample that is not pen-down is passed on as it is and the sums are dropped, so a lift is
    // not averaged away.
    if (samples[i].pen != VTsEvent::kPenDown) {
      out = samples[i];
      return true;
    }
    sx += samples[i].x;
    sy += samples[i].y;
  }
  out.pen = VTsEvent::kPenDown;
  // The division cuts toward zero: 10 and 13 give 11, -3 and -4 give -3.
  out.x = static_cast<int16_t>(sx / count);
  out.y = static_cast<int16_t>(sy / count);
  out.stamp = samples[count - 1].stamp;
  return true;
}

int setCalibrationMatrix(const VPoint screen[3], const VPoint raw[3], VMatrix& m) {
  VCalibPoint s[3];
  VCalibPoint r[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = VCalibPoint(screen[i].x, screen[i].y);
    r[i] = VCalibPoint(raw[i].x, raw[i].y);
  }
  return setCalibrationMatrix(s, r, m);
}

void calibrateCoord(VPoint& out, const VPoint& in, const VMatrix& m) {
  VCalibPoint p;
  calibrateCoord(p, VCalibPoint(in.x, in.y), m);
  out = VPoint(p.x, p.y);
}

VTouch* VTouch::TouchState = nullptr;
VMatrix VTouch::matrix;

VTouch* VTouch::chgState(VTouch* s) {
  VTouch* old = TouchState;
  TouchState = s;
  return old;
}

void VTouch::initStates() {
  VTouchUp* up = VTouchUp::Instance();
  up->last_ = 0;
  up->stamp_ = 0;
  // Without this, the first contact after a restart could pair with one from before it.
  up->remembered_ = false;
  VTouchDown::Instance()->last_ = 0;
  VTouchMove::Instance()->last_ = 0;
  TouchState = up;
}

VPoint VTouch::mapped(const VTsEvent& e) {
  VPoint p;
  calibrateCoord(p, VPoint(e.x, e.y), matrix);
  return p;
}

VTouchUp* VTouchUp::Instance() {
  static VTouchUp s;
  return &s;
}

VTouchDown* VTouchDown::Instance() {
  static VTouchDown s;
  return &s;
}

VTouchMove* VTouchMove::Instance() {
  static VTouchMove s;
  return &s;
}

int VTouchUp::exe(const VTsEvent& e, VMsg* out) {
  if (e.pen != VTsEvent::kPenDown) return emit(out, 0);
  const VPoint p = mapped(e);
  // Widened before the subtraction: a stamp that wrapped since the last
  // contact gives a huge difference, never a double press.
  const uint32_t elapsed = uint32_t{e.stamp} - uint32_t{stamp_};
  // remembered_ is needed because a zero point and stamp could also be a real contact. Time runs
  // from first contact to first contact: 49 ticks still pair, 50 do not. A stamp going from 65530
  // to 4 gives 4294901770.
  if (remembered_ && elapsed < kDblPressTicks && dx(last_, p) <= kDblPressNear && dy(last_, p) <= kDblPressNear) {
    anchor(VTouchMove::Instance(), p);
    // Forgotten, so a third tap cannot pair with this one.
    last_ = 0;
    stamp_ = 0;
    remembered_ = false;
    // The down state is skipped, so the second tap sends no press of its own; its release comes
    // from the move state.
    chgState(VTouchMove::Instance());
    const VMsg m = message(VMsg::kDblPress, p.word());
    return emit(out, 1, &m, 1);
  }
  anchor(VTouchDown::Instance(), p);
  stamp_ = e.stamp;
  last_ = p.word();
  remembered_ = true;
  chgState(VTouchDown::Instance());
  return emit(out, 1);
}

int VTouchDown::exe(const VTsEvent& e, VMsg* out) {
  if (e.pen == VTsEvent::kPenDown) {
    const VPoint p = mapped(e);
    // After a contact at (100,100), a sample at (110,100) reports the press at the first point and
    // moves are then measured from the second. A sample at (140,100) is too far off: it becomes
    // the new first point and nothing is reported.
    if (dx(last_, p) < kBounce && dy(last_, p) < kBounce) {
      const VMsg m = message(VMsg::kPress, last_);
      anchor(VTouchMove::Instance(), p);
      chgState(VTouchMove::Instance());
      return emit(out, 1, &m, 1);
    }
    last_ = p.word();
    return emit(out, 1);
  }
  if (e.pen != VTsEvent::kPenUp) return emit(out, 0);
  // A tap that ended before a second sample: press and release at once.
  const VMsg m[2] = {message(VMsg::kPress, last_), message(VMsg::kRelease, last_)};
  chgState(VTouchUp::Instance());
  return emit(out, 1, m, 2);
}

int VTouchMove::exe(const VTsEvent& e, VMsg* out) {
  if (e.pen == VTsEvent::kPenDown) {
    const int step = VMsg::touchMoveStep.load(std::memory_order_relaxed);
    const VPoint p = mapped(e);
    // One axis reaching the step is enough, and a step below 1 turns moves off. last_ stays put
    // for smaller shifts, so a slow drag adds up: with step 5, two shifts of 3 in the same
    // direction give one move.
    if (step < 1 || (dx(last_, p) < step && dy(last_, p) < step)) return emit(out, 0);
    last_ = p.word();
    const VMsg m = message(VMsg::kMove, last_);
    return emit(out, kSamplesAfterMove, &m, 1);
  }
  if (e.pen != VTsEvent::kPenUp) return emit(out, 0);
  // The release carries the last stored position, not the coordinates of the pen-up sample.
  const VMsg m = message(VMsg::kRelease, last_);
  chgState(VTouchUp::Instance());
  return emit(out, 1, &m, 1);
}
