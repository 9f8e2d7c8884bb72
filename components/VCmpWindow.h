// Window components: another window of the project shown as a sub-window
// inside the component's rectangle. The direct window (0x602) shows one
// fixed window while bit 0 of its control register is 1; the indirect
// window (0x601) shows the window whose number its register holds. Both may
// bind the sub-window's top-left point to a register pair (x, then y, in
// screen coordinates) that follows drags and moves the window when the PLC
// writes it. Main thread only.
//
// Record behind the message-component part (head, main register): the
// direct window's i16 window number and 2 spare bytes, the display-control
// block (above format 24), then above format 25 the u32 flags (bit 0: the
// position register is used) and the 16-byte position register.
#pragma once
#include <cstdint>

#include "components/VCmpMessage.h"
#include "graphics/VGeometry.h"
#include "screen/VManageWindow.h"

// The part both kinds share: the sub-window, the flags and the position.
class VCmpWindow : public VCmpMessage {
 public:
  static constexpr uint32_t kPosReg = 0x1;  // flags bit 0: the position register is used

  ~VCmpWindow() override = default;
  VCmpWindow(const VCmpWindow&) = delete;
  VCmpWindow& operator=(const VCmpWindow&) = delete;

  int swLibText() override { return 0; }

  // The sub-window while shown; null when none or when it closed itself.
  VManageWindow* subWindow() const { return subWin.get(); }
  // Shown and opened by the window manager.
  bool subWindowOpen() const;

  VWinHandle subWin;
  uint32_t winFlags = 0;
  VPoint lastPos;  // the sub-window's last known top-left point

 protected:
  explicit VCmpWindow(int offset) : VCmpMessage(offset) {}
  // The flags and the position register (above format 25), the cursor
  // behind the display-control block.
  void readWinTail(VHmiFile::Cursor& c);
  // Step 1: a visibility change minimises or restores the sub-window.
  void followVisibility();
  // The owning window's sub-window of number n at this rectangle; when one
  // opens it is remembered (minimised at once while this is hidden).
  void showWindow(int n);
  // The close message to the sub-window when it is open; forgotten.
  void closeWindow();
  // Step 4: the sub-window's position written to or taken from the
  // position register.
  void followPosition();
};

class VCmpDirectWindow : public VCmpWindow {
 public:
  static constexpr int32_t kType = 0x602;

  explicit VCmpDirectWindow(int offset);
  int isRefreshCmp() override;

  int16_t winNumber = 0;
};

class VCmpIndirectWindow : public VCmpWindow {
 public:
  static constexpr int32_t kType = 0x601;
  // A value whose low half is this names window 0 (0 itself names none).
  static constexpr uint32_t kWindowZero = 0xFFFF;

  explicit VCmpIndirectWindow(int offset);
  int isRefreshCmp() override;
};
