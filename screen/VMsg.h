// Input messages as the windows read them, the key repeat, and the two
// deferred message lists through which window operations that must wait
// (raise, close, switch, minimise, start of entry) are posted, and their
// drain, which the main loop runs once a pass.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/base/VMutex.h"
#include "graphics/VGeometry.h"
#include "screen/VRing.h"

class VManageWindow;
class VUxWidget;

// One input message. An in-memory record: natural layout, the packing of
// word 0 (x low, y high) kept.
struct VMsg {
  enum Type : int32_t {
    kPress = 1,
    kRelease = 2,
    kMove = 3,
    kDblPress = 4,
    kHover = 5,
    kWheelDown = 6,
    kWheelUp = 7,
  };

  uint32_t pos = 0;  // x in bits 0-15, y in 16-31 (signed); key code in bits 8-15
  int32_t type = 0;
  int32_t window = -1;                // -1: any window
  uint32_t size = 0;                  // width in bits 0-15, height in 16-31; 0 for a point
  const VUxWidget* target = nullptr;  // null: any component

  static uint32_t pack(int x, int y) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(x))) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
  }
  int x() const { return static_cast<int16_t>(pos & 0xFFFF); }
  int y() const { return static_cast<int16_t>(pos >> 16); }
  VPoint point() const { return VPoint(x(), y()); }
  int key1() const { return static_cast<int>((pos >> 8) & 0xFF); }
  int width() const { return static_cast<int16_t>(size & 0xFFFF); }
  int height() const { return static_cast<int16_t>(size >> 16); }
  bool hasArea() const { return width() > 0 && height() > 0; }

  bool isMatch2(int number) const { return window == -1 || window == number; }
  bool isMatch2(const VUxWidget* c) const { return target == nullptr || target == c; }
  // From the point to the point plus the size.
  VRect rect() const { return VRect::corners(x(), y(), x() + width(), y() + height()); }

  // Key repeat while a key is held: kind 0 none, 1 keypad keys, 2 focus
  // stepping; the waits and repeats per stage are in gui ticks. The keypad
  // thread and the main loop both use it: each operation holds its mutex.
  class VKeyHold {
   public:
    // A new kind starts at stage 3 with the tick of now; the same kind
    // again changes nothing.
    void validateKeyHold(int kind);
    void invalidateKeyHold();
    // 1 when a repeat is due now (and counted), else 0.
    int isKeepDoing();

    int kind() const { return kind_; }
    int stage() const { return stage_; }

   private:
    VMutex lock_;
    int kind_ = 0;
    int stage_ = 0;
    int left_ = 0;
    uint32_t last_ = 0;
  };
  static VKeyHold keyHoldProg;
  // The pixel step of the touch thread's move messages: 0 unless a dragged
  // component set it; cleared on release.
  static std::atomic<int32_t> touchMoveStep;
};

// The message being dispatched; components and hit tests read it.
extern VMsg curMsg;

// A drag record, from the press that starts a drag to the release: kind
// (0x107 window move armed, 0x108 window moving, 0x109 window zoomed, 0x10A
// a component follows the pen), the previous point (packed as VMsg::pos), a
// spare word, the window and the component.
struct VDragMsg {
  int32_t kind = 0;
  uint32_t point = 0;
  uint32_t aux = 0;
  VManageWindow* window = nullptr;
  VUxWidget* component = nullptr;
};
extern VDragMsg oldTouchMovMsg;
extern VDragMsg oldMovCtrMsg;

// The data entry in progress: code 401 while one is active (0 none), the
// keypad placement flag, the first-key flag, the window and the component.
// One entry exists at a time; main thread only.
struct VInputMsg {
  static constexpr uint32_t kActive = 401;
  uint32_t code = 0;
  uint32_t placement = 0;
  uint32_t firstKey = 0;
  VManageWindow* window = nullptr;
  VUxWidget* component = nullptr;
};
extern VInputMsg oldInputMsg;

// One deferred message: its target (a window, a list node or a register
// address, by code), the code and two arguments.
struct VProcMsg {
  void* target = nullptr;
  int32_t code = 0;
  int32_t a = 0;
  int32_t b = 0;
};

// A ring of deferred messages: one reader (the main loop); writers that may
// be on other threads hold the writer mutex from the full check to the
// index update.
template <int N>
using VProcMsgList = VRing<VProcMsg, N, true>;

extern VProcMsgList<16> procMsgList;
extern VProcMsgList<32> lastMsgList;

// Queue a deferred message: 1, or 0 when the list is full and the message
// was dropped.
int postProcMsg(void* target, int code, int a, int b);
int postLastMsg(void* target, int code, int a, int b);

// Runs one deferred message: 257 raises a window still in the trees, 259
// closes it (a busy window waits in lastMsgList), 260 switches it to window
// a (likewise), 262 minimises it; 1040 starts entry on the component at the
// input node target of the open window a (focus, press and release); 1283
// resets the pulse record at target once the tick differs from a (else
// waits); 1537 prints the window target with function a once status 15 is
// clear (else waits); other codes are dropped. A window gone from the trees
// is not touched. 1 when the message waits.
int processMsg(const VProcMsg& m);
// The pass's drain: procMsgList until empty, then the messages lastMsgList
// held when it began, each once.
void disposeProcMsg();
