// The single windows: the base window that shows the current screen, the
// common window whose components every screen shows, the quick window
// above the task bar, the mouse cursor and the hidden print window. Each is
// one static object reached through Instance().
#pragma once
#include <atomic>
#include <cstdint>

#include "screen/VManageWindow.h"

// Bit 0: the base window changed; the PLC control table reports its number
// in its next pass and clears the bit.
extern std::atomic<uint32_t> plcCtlSign;

class VBaseMWin : public VManageWindow {
 public:
  static VBaseMWin* Instance();

  int offsetPlcAddr(int offset) override;
  // Shown at the origin whatever corners the record holds; LW9050 and
  // plcCtlSign bit 0 say which window it is.
  int open(int number) override;
  // Children not owned by the common window close with it.
  void close() override;
  int minimize() override { return 2; }
  int maximize() override { return 0; }

  // The number of the base window closed last, -1 before the first close.
  static inline int previousWin = -1;
};

class VComMWin : public VManageWindow {
 public:
  static VComMWin* Instance();

  void initObjMem() override {}  // drawn through the base window
  int offsetPlcAddr(int offset) override;
  VManageWindow* objOperWin() override { return VBaseMWin::Instance(); }
  int open(int number) override;
  void close() override;
  int minimize() override { return 2; }
  int maximize() override { return 0; }
};

class VFastMWin : public VManageWindow {
 public:
  static VFastMWin* Instance();

  // Placed above the task bar at the bar's side, keeping its size.
  int open(int number) override;
  void close() override;
  void move(int dx, int dy) override;
};

// The pinyin candidate window: eight square items in a row, hidden until
// pinyin input starts.
class VSpellMWin : public VManageWindow {
 public:
  static constexpr int kItems = 8;
  // The candidate item's maker (registered by the folder that owns it);
  // without one the window has no items.
  using ItemMaker = VUxWidget* (*)(const VRect& frame);
  static void setItemMaker(ItemMaker make) { maker_ = make; }

  static VSpellMWin* Instance();

  // The number is ignored: (10, 10), width 8h + 8, height h + 8 for the
  // input font height h; it becomes the operating window.
  int open(int number) override;
  void move(int dx, int dy) override { moving(dx, dy); }

  VUxWidget* items[kItems] = {};

 private:
  static inline ItemMaker maker_ = nullptr;
};

class VMouseMWin : public VManageWindow {
 public:
  static constexpr int kSize = 24;
  static VMouseMWin* Instance();

  VMouseMWin();
  // 24 x 24 at the origin; no record.
  int open(int number) override;
  // The pointer (the pixel above the top-left corner) stays on the screen.
  void move(int dx, int dy) override;
  int transparence() const override { return 1; }

  // Any thread: ask for the cursor to be shown (a mouse is present) or
  // hidden. The main loop carries the last request out in its next pass.
  static void requestShow(bool show);
  // Main loop: maximise or minimise for a pending request; 1 when one was
  // pending.
  static int applyShowRequest();

  int32_t drawnShape = 3;  // none

 private:
  // 0 none, 1 show, 2 hide.
  static inline std::atomic<int> request_{0};
};

class VPrintMWin : public VManageWindow {
 public:
  static VPrintMWin* Instance();
  VPrintMWin();
};
