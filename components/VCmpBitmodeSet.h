// The bit set button (type 0x301) and the press machinery it shares with the
// bit switch: modes 0 set, 1 reset, 2 toggle (queued writes), 3 momentary
// (direct writes polled by the component), 4..15 a write on a window event.
// The button acts on its major register and shows its ON face while pressed.
//
// Class part at D = C+20: u16 unused, u16 operation mode, the 16-byte sound
// record (format 24 and above), the control-block offset record (above 24).
#pragma once
#include <cstdint>

#include "components/VCmpBitmode.h"

class VMemory;

// The operation mode and the ring of waiting presses of a bit button, and
// the mode's writes to the button's target slot. Main thread only.
class VBitPressCtl {
 public:
  static constexpr int kRing = 4;  // at most 3 waiting presses

  bool ringEmpty() const { return wrIdx == rdIdx; }
  // False (dropped) when full.
  bool push(uint8_t v);
  uint8_t pop();
  void clearRing() { wrIdx = rdIdx = 0; }

  // Queued write of v to the target (command 5, the owner's notification).
  static void queueWrite(VCmpMessage& c, const VRegAddr& target, int32_t v);
  // Direct write of v (command 5, slot 0) and its poll (command 7); the
  // status becomes the last write status.
  static void directWrite(VCmpMessage& c, const VRegAddr& target, int32_t v);
  static void pollWrite(VCmpMessage& c, const VRegAddr& target);

  // The toggle: the target's buffered value, inverted, queued; the read
  // status becomes the last write status. Always 1.
  int toggle(VCmpMessage& c, VCommParts* target);
  // The mode's write; 1, or 0 when the mode has no press action.
  int execComm(VCmpMessage& c, VCommParts* target, int value);
  // Steps 1 and 2 of a press; the press result.
  int press(VCmpMessage& c, VCommParts* target);
  // The key-focus flag on the models whose keypad moves the focus.
  static void giveKeyFocus(VCmpMessage& c);
  // Sound, macro and log of a press.
  static void afterPress(VCmpMessage& c);
  // A release (mode 3 only).
  void release(VCmpMessage& c, VCommParts* target);
  // Steps 2 and 3 of the scan (status 3, or a stored press).
  void scanWrites(VCmpMessage& c, VCommParts* target);

  // The pulse request of a tap shorter than one tick.
  static VModeSetReg pulseReq(const VRegAddr& target);

  // Fields.
  int32_t mode = 0;
  uint8_t ring[kRing] = {};
  int32_t wrIdx = 0;
  int32_t rdIdx = 0;
  // The request in flight is a pulse (polled with command 10). Kept apart
  // from the reference tick, which is 0 during the first tick.
  bool pulse = false;
};

class VCmpBitmodeSet : public VCmpBitmode {
 public:
  static constexpr int32_t kType = 0x301;

  explicit VCmpBitmodeSet(int offset);
  ~VCmpBitmodeSet() override;

  int dealButtonDown() override;
  int dealButtonUp() override;
  int hotRects(VRect* out) const override { return loadHotRects(out); }
  int swLibText() override;
  int collectPrintData(VMemory& dst, int mode) override;
  // The OFF face.
  void display() override;
  // The per-pass step; always 1.
  int isRefreshCmp() override;
  // Slot 1 of the mask names slot 0 (the button has no slot 1).
  unsigned tuneIdxRegMask(unsigned mask) override;

  int execComm(int value);
  int bitSwitchComm();
  // The toggle in mode 2, else nothing; 1 when it toggled.
  int execCheckComm();
  // The window-event action (modes 4..15): even modes queue 1, odd modes 0,
  // then the macro. 1 when it wrote.
  int disposeWinMsg();

  // The window event of a mode (0 none).
  static int eventOfMode(int mode);
  // Registers the kind-1 action of the window-event table.
  static void registerWinAction();

  VBitPressCtl ctl;
};
