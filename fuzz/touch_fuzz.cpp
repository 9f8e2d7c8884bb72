// Touch calibration and the touch state machine on arbitrary values: no
// division by zero, no overflow (UBSan), a computed matrix maps its own raw
// points onto their screen points, and every pass ends its message list.
//
// Input: 28 bytes of a matrix for the state machine; 24 bytes of three
// screen and three raw points (s16 x, y each) for setCalibrationMatrix;
// 8 bytes of two corner touches and 4 bytes of w, h (s16) for the edge
// points; then passes: a control byte (bits 0-1: samples 1..4, bits 2-7:
// move step - 8) followed by that many 8-byte samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/dev/VTouchCalib.h"
#include "screen/VMsg.h"
#include "screen/VTouch.h"

namespace {

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool take(void* out, size_t k) {
    if (n_ - at_ < k) return false;
    std::memcpy(out, d_ + at_, k);
    at_ += k;
    return true;
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

VCalibPoint point(const uint8_t* b) { return VCalibPoint(vbytes::loadI16Le(b), vbytes::loadI16Le(b + 2)); }

void checkMatrix(Input& in) {
  uint8_t b[24];
  if (!in.take(b, sizeof b)) return;
  VCalibPoint screen[3], raw[3];
  for (int i = 0; i < 3; ++i) {
    screen[i] = point(b + 4 * i);
    raw[i] = point(b + 12 + 4 * i);
  }
  const VMatrix before{1, 2, 3, 4, 5, 6, 7};
  VMatrix m = before;
  if (setCalibrationMatrix(screen, raw, m) == 1) {
    for (int i = 0; i < 3; ++i) {
      VCalibPoint p, q;
      calibrateCoord(p, raw[i], m);
      if (getDisplayPoint(q, raw[i], m) != 0 || !(p == q) || !(p == screen[i])) std::abort();
    }
  } else if (!(m == before)) {
    VMatrix want = before;
    want.divider = 0;
    if (!(m == want)) std::abort();
  }
}

void checkEdges(Input& in) {
  uint8_t b[12];
  if (!in.take(b, sizeof b)) return;
  VCalibPoint e1, e2;
  calibEdgePoints(point(b), point(b + 4), vbytes::loadI16Le(b + 8), vbytes::loadI16Le(b + 10), e1, e2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  VTouch::initStates();
  uint8_t mb[VTpInfo::kMatrixSize] = {};
  in.take(mb, sizeof mb);
  VTouch::matrix = VTpInfo::loadMatrix(mb);
  checkMatrix(in);
  checkEdges(in);

  uint8_t ctrl = 0;
  while (in.take(&ctrl, 1)) {
    VTsEvent samples[4];
    const int n = 1 + (ctrl & 3);
    int got = 0;
    for (uint8_t raw[VTsEvent::kBytes]; got < n && in.take(raw, sizeof raw); ++got) {
      samples[got] = VTsEvent::fromBytes(raw);
    }
    VTsEvent e;
    if (!averageTouchSamples(samples, got, e)) break;
    VMsg::touchMoveStep.store((ctrl >> 2) - 8);
    VMsg out[VTouch::kMsgSlots];
    VTouch* const from = VTouch::TouchState;
    const int r = from->exe(e, out);
    int count = 0;
    while (count < 3 && out[count].type != 0) {
      if (out[count].type < VMsg::kPress || out[count].type > VMsg::kDblPress) std::abort();
      ++count;
    }
    if (count > 2 || r < 0 || r > 2 || (r == 0 && count != 0)) std::abort();
    VTouch* s = VTouch::TouchState;
    if (s != VTouchUp::Instance() && s != VTouchDown::Instance() && s != VTouchMove::Instance()) std::abort();
  }
  VMsg::touchMoveStep.store(0);
  return 0;
}
