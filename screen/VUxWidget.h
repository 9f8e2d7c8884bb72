// The common base of everything the runtime draws and routes input to:
// components, windows, the screen object and the display device. It owns the
// object's rectangle, its pixel memory, a flags word and a few counters; its
// virtual operations are what the window manager, input dispatch and the
// repaint loop call on any drawable.
#pragma once
#include <cstdint>

#include "core/heap/VHashFrm.h"
#include "core/heap/VUxGui.h"
#include "graphics/VBmpHead.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "graphics/VPen.h"

class VManageWindow;
class VUxWidget;
class VWinCommBuf;

// A widget's link in one of a window's lists (components, input order,
// children); it leads back to its widget.
struct VWidgetLink : VListHead {
  explicit VWidgetLink(VUxWidget* w) : owner(w) {}
  VUxWidget* const owner;
};

// Result of getBrowseInfo: the visible part's position within the content
// and the content's size (both at least 1, so scroll arithmetic never
// divides by zero), in pixels.
struct VBrowseInfo {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 1;
  int32_t height = 1;
};

// The browse bars of list components come from the component framework,
// which sits above this folder and registers its maker at start-up.
class VBrowseBarKit {
 public:
  virtual ~VBrowseBarKit() = default;
  // The bar for owner (VBrowseHBar / VBrowseVBar); null when out of memory.
  virtual VUxWidget* createBar(VUxWidget* owner, unsigned opt, bool vertical) = 0;
  // Arrow 0 is left / up, arrow 1 right / down (VBrowseLeft, VBrowseRight,
  // VBrowseUp, VBrowseDown); null when out of memory.
  virtual VUxWidget* createArrow(VUxWidget* bar, int which, bool vertical) = 0;
  // The part draws itself into the drawing target (component display slot).
  virtual void display(VUxWidget* part) = 0;
  // Inserts the part into a window's component list (VCmpBase::insert).
  virtual void insert(VListHead* list, VUxWidget* part) = 0;
};

class VUxWidget : public VUxGui {
 public:
  // Flag bits the base itself knows.
  static constexpr uint32_t kShown = 0x1;
  static constexpr uint32_t kBusy = 0x2;
  // A press accepted here is not offered to the objects behind.
  static constexpr uint32_t kKeepPress = 0x8000;
  // installH/VScrollBar option: the parts get kKeepPress.
  static constexpr unsigned kBarKeepPress = 0x20000;
  // Component flag bits that windows read and write.
  static constexpr uint32_t kAddrChanged = 0x20;   // an index register or indirect PLC id changed
  static constexpr uint32_t kChangedInBuf = 0x40;  // ...and the changed reference is read through the groups
  static constexpr uint32_t kCmpHidden = 0x80;     // hidden by condition (windows: never set by themselves)
  static constexpr uint32_t kRedrawMask = 0x300;
  static constexpr uint32_t kRedrawHeld = 0x100;
  static constexpr uint32_t kRedrawFull = 0x200;
  static constexpr uint32_t kRepaintOnly = 0x300;
  static constexpr uint32_t kCanFocus = 0x800;
  static constexpr uint32_t kHasFocus = 0x1000;

  // The window being opened or operated: the default parent of new widgets.
  // The window manager keeps it.
  static inline VManageWindow* curOperWindow = nullptr;

  // The registered browse-bar maker; null leaves list components without
  // bars (installation still returns 1).
  static void setBrowseBarKit(VBrowseBarKit* kit);
  static VBrowseBarKit* browseBarKit();

  explicit VUxWidget(VManageWindow* parent = curOperWindow);
  VUxWidget(const VUxWidget&) = delete;
  VUxWidget& operator=(const VUxWidget&) = delete;

  // Slots 0, 1. Pure, with a body: every concrete widget is of a derived class.
  virtual ~VUxWidget() = 0;
  // Slot 2: style solid, width 0, colour 0 (no frame).
  virtual VPen getFrame() const;
  // Slot 3: kBusy when busy, else 0.
  virtual int isLocking() const;
  // Slot 4: size the pixel memory to the frame and prepare for drawing.
  virtual void initObjMem() = 0;
  // Slots 5..10: key navigation; 0 = not handled.
  virtual int doUp();
  virtual int doDown();
  virtual int doNext();
  virtual int doPrev();
  virtual int doExe();
  virtual int doEsc();
  // Slots 11..14: press, release, drag, double press; 0 = not handled.
  virtual int dealButtonDown();
  virtual int dealButtonUp();
  virtual int dealTouchMov();
  virtual int dealDblClick();
  // Slots 15..19: scrolling the content.
  virtual int browseTo(int x, int y);
  virtual int browseBy(int dx, int dy);
  virtual VBrowseInfo getBrowseInfo() const;
  virtual int stepBrowsH(int n) const;
  virtual int stepBrowsV(int n) const;
  // Slot 20: mouse wheel by n notches.
  virtual int wheel(int n);
  // Slot 21: fills out with the sensitive rectangles, returns their number.
  virtual int hotRects(VRect* out) const;
  // Slot 22: the display language changed.
  virtual int swLibText();
  // Slot 23: draw into a print image.
  virtual int collectPrintData(VMemory& dst, int mode);
  // Slots 24..26: a window's PLC address offset.
  virtual int offsetPlcAddr(int offset);
  virtual int canOffsetReg() const;
  virtual int doOffsetReg();
  // Slot 27: per-cycle scan; nonzero when a redraw is due.
  virtual int scaning() = 0;
  // Slot 28: redraw the content into the own pixel memory.
  virtual void update() = 0;
  // Slot 29: compose the own pixel memory into target's.
  virtual void paint(VUxWidget* target) = 0;
  // Slot 30: the i-th rectangle that needs repainting; null after the last.
  virtual const VRect* getDirtyRect(int i) const = 0;

  // 1 (and the stamp renewed) when at least n gui ticks passed since the
  // last time it let a refresh through, counted modulo 2^32; n = 0 always.
  int updateLocaltime(int n);
  // The own pixel memory becomes drawObj's target.
  void setToCurMem();
  // Clears the own pixel memory to the transparency key, then setToCurMem.
  void readyToRedraw();
  void setTrigExe(VUxWidget* w) { trigTarget = w; }
  // The trigger target's dealButtonDown result, or 0 without a target.
  int trigExe();
  // 1 when some dirty rectangle overlaps r.
  int isInDirtyRts(const VRect& r) const;

  // Component operations. The component framework overrides them; the
  // defaults are those of a component without registers or entry.
  //
  // Appends the component at the tail of a window's component list (in
  // front of the others); a component already in a list moves.
  void insert(VListHead* list);
  // Moves the frame to own coordinates before the first drawing: the frame
  // becomes the local rectangle, which becomes (0, 0)-(width-1, height-1).
  virtual void adjustLocalRect();
  // Component slot 34: draws the static appearance into drawObj's target.
  virtual void display() {}
  // Component slot 32: marks the references read through the window's
  // groups, writes their comm-server ids to ids and returns how many.
  virtual int getCommServerID(unsigned int* ids);
  // Component slot 33: binds the marked references into the groups.
  virtual void setWinComBufIndex(VWinCommBuf* groups, int n);
  // Component slot 36: 1 when key (a key code) is the component's own.
  virtual int isKeyMatch(int) { return 0; }
  // Component slot 37: 1 for a window control-bar key.
  virtual int isWinCtlBar() const { return 0; }
  // Component slot 39: 1 when the component may act.
  virtual int isEnable(int mode) const;
  // Component slot 40: 1 when it shows (printing asks it).
  virtual int isShow() const { return 1; }
  // Press and double-press handling: true when taken, its result bits ORed
  // into result. The defaults run dealButtonDown (then trigExe) and
  // dealDblClick (a double press nobody takes counts as a press).
  virtual bool buttonDowningCmp(int& result);
  virtual bool dblClickingCmp(int& result);
  // Entry components link themselves into a window's input order, sorted
  // by seqNo; others stay out (the default).
  virtual void insertSeqNd(VListHead* list);
  // Entry sequence number: high 16 bits the input group, low 16 the place.
  virtual uint32_t seqNo() const { return 0; }
  // The widget of a component-list or input-order link.
  static VUxWidget* ofCmpNode(VListHead* l) { return static_cast<VWidgetLink*>(l)->owner; }
  static const VUxWidget* ofCmpNode(const VListHead* l) { return static_cast<const VWidgetLink*>(l)->owner; }
  static VUxWidget* ofInputNode(VListHead* l) { return static_cast<VWidgetLink*>(l)->owner; }
  // Shown and not hidden by condition.
  bool isShown() const { return (flags & kShown) != 0 && (flags & kCmpHidden) == 0; }

  // Bar, first arrow, second arrow, each drawn, inserted into list and
  // hidden; kKeepPress too when opt has kBarKeepPress. Always 1.
  int installHScrollBar(VListHead* list, unsigned opt);
  int installVScrollBar(VListHead* list, unsigned opt);

  // The BMP heads of this widget's image at depth bpp (0 or above the
  // screen depth: the screen depth). fh and ih come as constructed; palette
  // receives up to 256 entries. Returns the number of palette entries.
  int loadBmpInf(VBmpFileHead& fh, VBmpInfoHead& ih, uint32_t* palette, int bpp) const;
  // Writes the part r of the image (own coordinates) into path. A file that
  // already holds this widget's BMP at that depth is patched in the rows of
  // r only; any other path is written whole with heads. 0 when the file can
  // be neither opened nor created.
  int save2Bmp(const char* path, const VRect& r, int bpp) const;
  // The image as grey-indexed GIF; the writer's result.
  int save2Gif(const char* path) const;
  // The image (16-bit screens) as JPEG of quality 50; the writer's result.
  int save2Jpg(const char* path) const;

  // Fields, in the order the system keeps them.
  int32_t recordOffset = 0;  // project-file offset of the object's record; 0 none
  uint32_t flags = kShown;
  int32_t counter = 0;  // windows count their blinking down in it
  VRect frame;          // in the parent's coordinates (windows: the screen's)
  VManageWindow* parentWin = nullptr;
  VMemory memory;              // created by initObjMem
  VRect localRect;             // own coordinates; list components leave room for bars
  uint32_t refreshStamp = 0;   // gui tick of the last refresh let through
  int32_t holdCount = 0;       // ticks a press is held
  int32_t idleCount = 0xFFFF;  // ticks since the last accepted press; lets the first through
  VUxWidget* trigTarget = nullptr;
  // Links in a window's component list and input order; both unlink on
  // destruction, so deleting a listed component is safe.
  VWidgetLink cmpNode{this};
  VWidgetLink inputNode{this};

 protected:
  // Links inputNode into list before the first entry with a higher seqNo
  // (entry components call it from insertSeqNd).
  void linkInputSorted(VListHead* list);

 private:
  int installBrowseBar(VListHead* list, unsigned opt, bool vertical);
};

// Grey level of an RGB565 pixel, the one formula of every screenshot writer.
constexpr unsigned char rgb565ToGrey(uint32_t c) {
  return static_cast<unsigned char>((((c >> 8) & 0xF8) + ((c >> 3) & 0xFC) + (c & 0x1F) * 8) / 3);
}
