// Pop-up windows: opened by a component of another window, stacked in the
// parent's child list by their kind and flags, listed in the screen's pop-up
// list, and deleted by their own close.
#pragma once
#include "core/heap/VHashFrm.h"
#include "graphics/VGeometry.h"
#include "screen/VManageWindow.h"
#include "screen/VWinServices.h"

class VPopUpMWin;

// A pop-up's link in the screen's pop-up list.
struct VPopLink : VListHead {
  explicit VPopLink(VPopUpMWin* w) : owner(w) {}
  VPopUpMWin* const owner;
};

class VPopUpMWin : public VManageWindow {
 public:
  // rect: the requested rectangle relative to the parent; an empty one
  // keeps the record's corners.
  VPopUpMWin(VManageWindow* parent, const VRect& rect);
  ~VPopUpMWin() override;

  int open(int number) override;
  VRect calcWinCutRect() const override;
  // Closes the children not owned by the common window, then deletes this
  // window: nothing may touch it after the call.
  void close() override;
  void move(int dx, int dy) override;
  void replaceRect() override;
  int transparence() const override;

  // Into the parent's child list by kind and flags, then the pop-up list;
  // 0 without parent.
  int insert();
  // Out of the pop-up list; 1 when it was listed.
  int remove();

  VPopLink popNode{this};
  VRect requested;

 private:
  // The requested rectangle places the window only while it opens; later
  // moves keep their frame.
  bool opening_ = false;
};

// A pop-up with video components whose size is dragged at the right and
// bottom edges. Its components hear of moves, resizes and hiding through
// the hooks the components' folder registers.
class VVideoMWin : public VPopUpMWin {
 public:
  static constexpr int kEdge = 8;  // grab width of the right and bottom edges
  static constexpr int kZoomCode = 265;
  static constexpr int kRight = 0x1, kBottom = 0x2;
  // A component's updateVideoCmp(mode) (0 shown, 1 moved or resized, 2
  // hidden) and zoomCmpRect(old, now).
  struct Hooks {
    int (*updateVideoCmp)(VUxWidget* c, int mode) = nullptr;
    int (*zoomCmpRect)(VUxWidget* c, const VRect& old, const VRect& now) = nullptr;
  };
  static void setHooks(const Hooks& h) { hooks_ = h; }
  static const Hooks& hooks() { return hooks_; }

  VVideoMWin(VManageWindow* parent, const VRect& rect) : VPopUpMWin(parent, rect) {}

  int minimize() override;
  int maximize() override;
  void move(int dx, int dy) override;
  // At a press (curMsg) within kEdge of the right or bottom edge: arms the
  // resize in oldTouchMovMsg and answers 1.
  int readyToZoom() override;
  // Each move while armed: the grabbed edges follow curMsg; 1 when the
  // frame changed.
  int zoom() override;
  int hotRects(VRect* out) const override;

  // Every component's updateVideoCmp(mode); 1 when any reported a change.
  int updateVideoWin(int mode);

  int zoomEdges = 0;  // the edges armed by readyToZoom

 private:
  static Hooks hooks_;
};

// The window services of the screen object UxHmiObj: its current tree,
// pop-up list queries, the pressed table and pending result, and the
// sub-window kinds. Start-up registers it.
class VScrWinServices : public VWinServices {
 public:
  // UxHmiObj's dispatchers.
  void lookupTouchMsgQueue() override;
  void lookupKeyMsgQueue() override;
  // The entry of oldInputMsg while one is active; ending it; the numeric
  // entry's limits cleared.
  VManageWindow* inputWindow() override;
  void finishInput() override;
  void resetNumInputVal() override;
  VListHead* curTree() override;
  // Drops the window's entries of the pressed table.
  void forgetWindow(const VManageWindow* w) override;
  // Into UxHmiObj's touch-beep request.
  void orPendingResult(int r) override;
  void addButtDownMsg(VUxWidget* c, VManageWindow* w) override;
  bool isSysWin(int n) override;
  // The model's entry of TouchThreadFuncs.
  bool hasTouchThread() override;
  // Whether start-up made a video control.
  bool hasVideo() override;
  // VComMWin while it holds a window.
  VManageWindow* commonWindow() override;
  bool isPopUpOpen(int n) override;
  bool isInPopUpList(const VManageWindow* w) override;
  VManageWindow* findPopMWin(int n) override;
  VManageWindow* createSubWindow(VManageWindow* parent, const VRect& rect, bool video) override;
};
