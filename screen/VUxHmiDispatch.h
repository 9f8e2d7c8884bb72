// What input dispatch uses of other services (backlight, logout countdown,
// cursor shape, console keyboard entry, the pulse reset of the mode-set
// records), each with a default, and the window-move record.
#pragma once
#include <cstdint>

class VManageWindow;
class VUxWidget;

class VInputServices {
 public:
  virtual ~VInputServices() = default;
  // Switches the backlight: 1 when the state changed, else 0 (the default:
  // screen/VBackLight.h).
  virtual int backLight(int on);
  // Restarts the logout countdown of the signed-in user (the default: the
  // operator accounts' countdown).
  virtual void loadLogTm();
  // The cursor shape under the mouse (0 arrow, 1 hand, ..., 3 none).
  virtual void updateMouseState(int) {}
  // A console keyboard message of type 257..264 with its word 0.
  virtual void keyboardInput(int, uint32_t) {}
  // Deferred code 1283: write 0 to the register of the pulse record at
  // target and clear the record (the default: core's pulse slot).
  virtual void resetPulse(void* target);
  // The panel has a keypad thread (deferred code 1040 moves the focus).
  virtual bool hasKeypadThread();
};

// The registered set, or the defaults; null restores them.
VInputServices& inputServices();
void setInputServices(VInputServices* s);

// Drag record kinds.
inline constexpr int32_t kDragWinArmed = 0x107;
inline constexpr int32_t kDragWinMoving = 0x108;
inline constexpr int32_t kDragWinZoom = 0x109;
inline constexpr int32_t kDragCmpFollows = 0x10A;

// Arms the move of window w from the current message's point (the function
// key that starts a move): the touch thread reports moves with step 1 then.
void armWindowMove(VManageWindow* w, VUxWidget* component);

// Deferred message codes of the dispatch beside the window messages.
inline constexpr int kMsgPulseReset = 1283;
inline constexpr int kMsgPrintWin = 1537;

// The pulses of the panel's own registers post their reset (1283, with the
// tick of the pulse) to procMsgList; gui's start-up calls it.
void registerPulsePoster();
