// What windows use of parts beside them: input dispatch, data entry, the
// mode-set records, the screen object's trees and the window kinds.
// Every operation has a harmless default; the owners register their
// implementation at start-up (before any thread starts), tests a recording
// one.
#pragma once
#include "graphics/VGeometry.h"

class VManageWindow;
class VUxWidget;
struct VListHead;

class VWinServices {
 public:
  virtual ~VWinServices() = default;

  // Input dispatch, run by a window's scan after every component.
  virtual void lookupTouchMsgQueue() {}
  virtual void lookupKeyMsgQueue() {}

  // Data entry: the window the entry in progress belongs to (null when
  // none); ending it; resetting the numeric entry value.
  virtual VManageWindow* inputWindow() { return nullptr; }
  virtual void finishInput() {}
  virtual void resetNumInputVal() {}

  // The window-event table of the mode-setting components (the defaults
  // are ModeSetCmpWinRecord's): a window message (258 opened, 259 close,
  // 261 maximised, 262 minimise), and forgetting a window.
  virtual void dealMsgFromWin(VManageWindow* w, int msg);
  virtual void removeItemFromRec(VManageWindow* w);

  // The screen object: its current tree of top-level windows (null when
  // none), its common window, whether a pop-up with that number is open or
  // that window is in the pop-up list, and forgetting a window in the
  // pressed-component table and the drag records.
  virtual VListHead* curTree() { return nullptr; }
  virtual VManageWindow* commonWindow() { return nullptr; }
  virtual bool isPopUpOpen(int) { return false; }
  virtual bool isInPopUpList(const VManageWindow*) { return false; }
  virtual void forgetWindow(const VManageWindow*) {}

  // Window kinds for a sub-window of parent: a pop-up, or a video window
  // (kind bits 6-7 == 2). The default is a plain child window; null when
  // out of memory.
  virtual VManageWindow* createSubWindow(VManageWindow* parent, const VRect& rect, bool video);

  // The screen object as components use it after a press: the pending
  // result word their press results are ORed into, the pressed component
  // remembered for the matching release, and the window tests of the
  // confirmation (an open pop-up with that number, a top-level or the common
  // window, the open pop-up of that number or null).
  virtual void orPendingResult(int) {}
  virtual void addButtDownMsg(VUxWidget*, VManageWindow*) {}
  virtual bool isSysWin(int) { return false; }
  virtual VManageWindow* findPopMWin(int) { return nullptr; }
  // IsPopWin(n) is isPopUpOpen(n), IsPopWin(window) isInPopUpList(window).

  // Factory variants: whether the model has a touch thread, whether a video
  // control exists.
  virtual bool hasTouchThread() { return false; }
  virtual bool hasVideo() { return false; }
};

// The registered set, or the defaults.
VWinServices& winServices();
// Null restores the defaults.
void setWinServices(VWinServices* s);
