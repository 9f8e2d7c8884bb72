// The touch thread: samples of the touch device averaged per pass, fed to
// the touch states, their messages queued on touchMsgList; and, while the
// runtime status asks for it, the full-screen calibration that computes the
// matrix and stores the calibration record in the EEPROM and the SRAM.
#pragma once
#include "graphics/VGeometry.h"
#include "screen/VInputThreads.h"
#include "screen/VTouch.h"

// Status codes the thread raises.
inline constexpr int kTouchStatusSystem = 0;   // matrix unreadable
inline constexpr int kTouchStatusDevice = 20;  // no touch device

// The thread body (hooks().touchThread): start, then passes for ever. Ends
// at once when the device is missing (status 20).
void* touchThreadFunc(void*);

// Opens the touch device, up to 8 tries 20 ms apart; -1 when all fail.
int RepOpenTouchDev();

// One pass's sampling: up to n samples (a pen-up sample ends it at once);
// the event is that sample, else the mean of the pen-down samples read with
// the last stamp. 1 with e set; 0 (e untouched) when a read failed: after
// EINTR the read is tried again, other failures pause 20 ms and end the pass.
int readDataFromTouchDriver(int fd, VTsEvent* e, int n);

// One calibration touch: device command 14, then samples until a pen-up
// that follows a pen-down; the mean of the first n pen-down samples, and a
// short beep. False when a read failed (20 ms pause first).
bool getCalibratePoint(int fd, int n, VPoint& out);

// The first calibration screen: the display memory white, a cross at (20, 20).
void readyToCalibrateTouch();
// The calibration procedure; 1 when the record was stored, else 0.
int calibrateTouchPoint(int fd);
// The text the procedure showed last ("TP adjust success!", ...).
const char* touchCalibText();

// The thread's state between passes, and its steps as the thread runs them.
struct VTouchThread {
  int fd = -1;
  int samples = 1;  // to average in the next pass
  VInputWatch watch{"touch samples"};

  // Steps 1-3: the matrix from SRAM (status 0 when unreadable), the device
  // (status 20 when missing: false), the states reset, command 0x12.
  bool start();
  // One pass (steps 4-6), the calibration included while it is requested.
  // Samples found after the thread was held up are dropped instead; a press
  // already sent is released and the states start afresh.
  void pass();
  // That drop; false when a read failed.
  bool dropStale();
  // Matrix from SRAM 104; false (matrix untouched) when unreadable.
  static bool loadMatrix();
};

// True once after each calibration: the main loop repaints the whole screen.
// Every wait of this file goes through panelSleepMs.
bool takeTouchRepaintRequest();
