// Touch samples and the touch state machine: pen-down and pen-up samples,
// mapped by the calibration matrix, become press, move, release and double
// press messages. The touch thread averages each pass's samples and feeds
// the result to the current state; the messages go to the touch ring.
#pragma once
#include <cstdint>

#include "core/dev/VTouchCalib.h"
#include "graphics/VGeometry.h"
#include "screen/VMsg.h"

// One sample as the touch device delivers it (8 bytes, little-endian).
struct VTsEvent {
  static constexpr int kBytes = 8;
  static constexpr uint16_t kPenDown = 1;
  static constexpr uint16_t kPenUp = 0;

  uint16_t pen = kPenUp;  // 1 pen down, 0 pen up, others ignored
  int16_t x = 0;          // raw
  int16_t y = 0;
  uint16_t stamp = 0;  // driver ticks

  static VTsEvent fromBytes(const uint8_t bytes[kBytes]);
};
static_assert(sizeof(VTsEvent) == 8);

// One pass's event from the samples read, in order: the first sample whose
// pen is not 1 as it is, else the mean raw position of the pen-down samples (of those
// actually read) with the last stamp. False when nothing was read.
bool averageTouchSamples(const VTsEvent* samples, int count, VTsEvent& out);

// The screen-point forms of the calibration functions.
int setCalibrationMatrix(const VPoint screen[3], const VPoint raw[3], VMatrix& m);
void calibrateCoord(VPoint& out, const VPoint& in, const VMatrix& m);

// A touch state. exe writes at most two messages to out, then an end record
// of type 0 (out holds at least 3), and returns the samples to average for
// the next pass, or 0 when nothing happened (the messages are not sent).
class VTouch {
 public:
  static constexpr int kMsgSlots = 8;  // the thread's message array

  virtual ~VTouch() = default;
  virtual int exe(const VTsEvent& e, VMsg* out) = 0;

  // Makes s current; returns the previous state.
  static VTouch* chgState(VTouch* s);
  // The start: Up current, every remembered point and stamp cleared.
  static void initStates();

  static VTouch* TouchState;
  static VMatrix matrix;

  // Last point, x in the low and y in the high 16 bits (screen coordinates).
  uint32_t lastPoint() const { return last_; }

 protected:
  static VPoint mapped(const VTsEvent& e);
  static void anchor(VTouch* s, VPoint p) { s->last_ = p.word(); }
  uint32_t last_ = 0;
};

class VTouchUp : public VTouch {
 public:
  static VTouchUp* Instance();
  int exe(const VTsEvent& e, VMsg* out) override;
  uint16_t lastStamp() const { return stamp_; }

 private:
  friend class VTouch;
  uint16_t stamp_ = 0;
  bool remembered_ = false;  // a first contact to pair a double press with
};

class VTouchDown : public VTouch {
 public:
  static VTouchDown* Instance();
  int exe(const VTsEvent& e, VMsg* out) override;
};

class VTouchMove : public VTouch {
 public:
  static VTouchMove* Instance();
  int exe(const VTsEvent& e, VMsg* out) override;
};
