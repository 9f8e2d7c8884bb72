// The system-register pass's own state: the values it compares the command
// and setting registers with, and the degree arithmetic of the backlight and
// contrast words.
#pragma once
#include <atomic>

// Last-seen values of the edge-triggered registers. They start afresh with
// the process while the segment keeps the registers, so the first pass after
// a restart applies every register that differs from these values again.
struct VLwObjPassState {
  int hideBits = 0;                 // LB9040..9043 as bits 0..3
  std::atomic<int> rampRunning{0};  // the ramp thread runs; it clears this
  int spelling = 0;                 // LB9100
  int offsetWin = 0;                // LW9100
  int offsetVal = 0;                // LW9101
  int backLight = -1;               // LW9140, -1 not seen yet
  int contrast = -1;                // LW9141, -1 not seen yet
  int volume = 0;                   // LW9464 limited to 0..100
  int browserMode = 0;              // LB9152
  int tvStandard = 0;               // LB9164
  int screenFlip = 0;               // LB9163
  int webOn = 0;                    // LB9910
  int gpio54 = 1;                   // LB9907
  int gpio85 = 1;                   // LB9908
  int webPicture = 0;               // LB9911
  bool firstPass = true;            // no pass has ended yet

  // Back to the start values (a runtime restart).
  void reset();
};

VLwObjPassState& lastSeen();

// Degree 0..32 of a stored value v between lo and hi, rounded to the nearest;
// 0 when lo = hi.
int degreeOf(int v, int lo, int hi);
// The value of degree d (limited to 0..32) between lo and hi, truncating.
int inverseDegree(int d, int lo, int hi);
