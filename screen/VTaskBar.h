// The task bar along the bottom of the screen: the button window, the LED
// window and the icon window between them, built from the task-bar record
// rather than from window records. The three are process-wide singletons.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/VGeometry.h"
#include "screen/VManageWindow.h"

// Values the LEDs show, written by the main loop.
extern int sysCpuRate;  // load of the main loop
extern int touchState;  // last touch state (bits 0..2)

// The task-bar record's fields (taskbar_info).
namespace taskbar {
constexpr uint8_t kOn = 0x01;
constexpr uint8_t kTouchLed = 0x02;
constexpr uint8_t kCpuLed = 0x04;
constexpr uint8_t kAlarmLed = 0x08;
constexpr uint8_t kQuick = 0x10;
constexpr uint8_t kShort = 0x80;  // one button, no LED or icon window
constexpr int kFunctionType = 0x305;

uint8_t flags();
int side();    // 0: buttons at the left end
int width();   // button window
int height();  // bar, and the side of each LED
uint32_t barColor();
uint32_t touchColor(int bit);  // touch state bit 2, 1 or 0
uint32_t touchOutline();
uint32_t cpuColor();
uint32_t alarmColor();
int32_t buttonOffset(int i);
// The bar exists; the LED and icon windows go with it unless it is short.
bool exists();
bool hasSideWindows();
}  // namespace taskbar

// Constructors of the bar's own components; a null entry gives the
// placeholder (VCmpDummy). The icon keeps target and draws ctlBar's image.
struct VTaskBarMakers {
  VUxWidget* (*touchLed)() = nullptr;
  VUxWidget* (*cpuLed)() = nullptr;
  VUxWidget* (*alarmLed)() = nullptr;
  VUxWidget* (*icon)(VManageWindow* owner, const VRect& rect, VManageWindow* target, VUxWidget* ctlBar) = nullptr;
};
void setTaskBarMakers(const VTaskBarMakers& m);

// The button window: one or two function keys at one end of the bar.
class VWorkMWin : public VManageWindow {
 public:
  static VWorkMWin& Instance();
  int open(int number) override;
  int onWndMovMsg() override { return 0; }

 private:
  VWorkMWin() : VManageWindow(nullptr) {}
};

// The LED window: touch, CPU-load and alarm LEDs at the end opposite the
// buttons. open returns 0 when it holds no LED.
class VTaskLedMWin : public VManageWindow {
 public:
  static VTaskLedMWin& Instance();
  int open(int number) override;
  int onWndMovMsg() override { return 0; }

 private:
  VTaskLedMWin() : VManageWindow(nullptr) {}
};

// The icon window: one icon per open pop-up with a control bar, in the
// order the pop-ups opened. Opened after the other two.
class VTaskClientMWin : public VManageWindow {
 public:
  static VTaskClientMWin& Instance();
  ~VTaskClientMWin() override;
  int open(int number) override;
  int onWndMovMsg() override { return 0; }

  int newItem(VManageWindow* popup, VUxWidget* ctlBar);
  // 1 when popup had an icon (now deleted), else 0.
  int rmvItem(VManageWindow* popup);
  void updateIcons();
  void adjustWinCtrRect();
  // For a pop-up's destructor: removes its icon, if any, while the icon
  // window exists (also during process exit).
  static int removeIconOf(VManageWindow* popup);
  // Icons and the window's contents gone (tests, restart).
  void reset();

  int icons() const { return static_cast<int>(items_.size()); }
  VUxWidget* icon(int i) const { return i >= 0 && i < icons() ? items_[static_cast<size_t>(i)].icon : nullptr; }
  VManageWindow* popupOf(int i) const { return i >= 0 && i < icons() ? items_[static_cast<size_t>(i)].popup : nullptr; }

 private:
  VTaskClientMWin();
  void redrawAll();

  struct Item {
    VUxWidget* icon;
    VManageWindow* popup;
  };
  std::vector<Item> items_;
  static VTaskClientMWin* live_;
};
