// A window: a rectangle of the screen with its own pixel memory, built from
// a window record of the project file (header, component list, trailer). It
// creates its components through the factory, binds their registers into
// communication groups, and scans, redraws, composes and routes input for
// them. The window kinds build on this class.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/base/VBytes.h"
#include "core/heap/VAutoSweep.h"
#include "core/heap/VHashFrm.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "graphics/VPen.h"
#include "screen/VUxWidget.h"

class VWinCommBuf;

// One entry of a window's component list, as stored.
struct GlobalTypeOffset {
  static constexpr size_t kSize = 8;
  int32_t type = 0;
  int32_t offset = 0;  // absolute file offset of the component's record

  static GlobalTypeOffset load(const unsigned char* b) { return {vbytes::loadI32Le(b), vbytes::loadI32Le(b + 4)}; }
};

// The 36-byte window record header, decoded.
struct VWinHeader {
  static constexpr size_t kSize = 36;
  static constexpr size_t kCountOffset = 34;
  static constexpr int kRefs = 3;

  VRect corners;  // screen coordinates, inclusive
  VColor frameColor;
  VBrush brush{0, 0, 0};  // style 0: no background
  uint8_t frameByte = 0;  // bits 0-4 frame width, bit 5 own keys only, bits 6-7 pop-up blend level
  uint8_t kindByte = 0;
  int16_t number = -1;
  int16_t refs[kRefs] = {-1, -1, -1};
  // As read: the own list's count; after open the total with the references.
  int32_t count = 0;

  static VWinHeader load(const unsigned char* b);

  int frameWidth() const { return frameByte & 0x1F; }
  bool ownKeysOnly() const { return (frameByte & 0x20) != 0; }
  int blendLevel() const { return frameByte >> 6; }
};

// The last LW9100..LW9101 taken over: the window that gets a PLC address
// offset and the offset.
struct VPlcAddrOffset {
  int16_t window = 0;
  int16_t offset = 0;
};

class VWinHandle;

// A handle's link in its window's handle list.
struct VWinHandleLink : VListHead {
  explicit VWinHandleLink(VWinHandle* h) : owner(h) {}
  VWinHandle* const owner;
};

class VManageWindow : public VUxWidget {
 public:
  // Window flag bits (beside kShown, kBusy and kCmpHidden of VUxWidget).
  static constexpr uint32_t kTransparent = 0x4;  // own pixels never show
  static constexpr uint32_t kBlinking = 0x8;
  static constexpr uint32_t kHasCtlBar = 0x10000;
  static constexpr uint32_t kKeepFront = 0x20000;
  // Kind byte bits.
  static constexpr uint8_t kKindFollows = 0x1;
  static constexpr uint8_t kKindModal = 0x2;
  static constexpr uint8_t kKindConfined = 0x4;
  static constexpr uint8_t kKindBehind = 0x8;
  static constexpr uint8_t kKindVideo = 0x80;  // bits 6-7 == 2
  static constexpr uint8_t kKindTypeMask = 0xC0;
  // Trailer option bit 0: closing drops the security grade (LW9043 := 0).
  static constexpr uint16_t kOptDropGrade = 0x1;
  // Window messages of the deferred lists and the mode-set records.
  enum WinMsg : int {
    kMsgRaise = 257,
    kMsgOpened = 258,
    kMsgClose = 259,
    kMsgSwitch = 260,
    kMsgMaximized = 261,
    kMsgMinimize = 262,
    kMsgStartEntry = 1040,
  };
  static constexpr int kInvalidMax = 8;  // count 8: the whole window
  static constexpr int kDefKeys = 256;
  static constexpr uint32_t kDefKeyOwn = 0x80;  // key taken by a component's own key
  static constexpr int kLocalServer = 256;      // comm-server id of the panel's own registers
  static constexpr int kCounterSlots = 257;

  explicit VManageWindow(VManageWindow* parent = nullptr);
  ~VManageWindow() override;

  // VUxWidget slots.
  VPen getFrame() const override;
  int isLocking() const override;
  void initObjMem() override;
  int doUp() override;
  int doDown() override;
  int doNext() override;
  int doPrev() override;
  int doExe() override;
  int doEsc() override;
  int dealButtonDown() override;
  int dealButtonUp() override { return 0; }
  int dealTouchMov() override { return 0; }
  int dealDblClick() override;
  int swLibText() override;
  int collectPrintData(VMemory& dst, int mode) override;
  int offsetPlcAddr(int offset) override;
  int scaning() override;
  void update() override;
  void paint(VUxWidget* target) override;
  const VRect* getDirtyRect(int i) const override;

  // Slots 31..43.
  virtual VManageWindow* objOperWin() { return this; }
  virtual int open(int number);
  virtual VRect calcWinCutRect() const;
  virtual int switchTo(int number);
  virtual void close();
  virtual int minimize();
  virtual int maximize();
  virtual void move(int dx, int dy);
  virtual int onWndMovMsg();
  virtual int readyToZoom() { return 0; }
  virtual int zoom() { return 0; }
  virtual void replaceRect();
  virtual int transparence() const { return 0; }

  // Record access. The record offset of window n, 0 when n is at or beyond
  // the window count or the table has no window n (or the table does not
  // fit in the file).
  static uint32_t GetWinDataOffset(int n);
  // Reads n's header into this window; the file position after it, 0 when
  // there is no window n or its header does not fit.
  uint32_t readWinInfo(int n);
  static int GetWinIdxWithWinNum(int n) { return n; }

  // Building.
  void addCmpt(VUxWidget* c);
  // The factory: creates the components of entries[first, last) in order
  // and installs each one by its registration.
  void readCmpData(const GlobalTypeOffset* entries, int first, int last);
  void initWinComBuf();
  void addWindowFrame();
  void initAllCmps();
  int nAllCpms() const;
  void initData();
  // The shared body of close and the destructor.
  void destroy();

  // Dirty areas: the cut rectangle onto the screen's dirty list.
  void appendSelfRect() const;

  // Sub-windows.
  VManageWindow* creatSubWin(int number, const VRect& rect);
  void closeSubWin();
  void closeComSubWin();

  // Common window (base window only).
  void attachComWinInfo(VManageWindow* common);
  void detachComWinInfo();
  bool isCommWindow() const;

  // Moving and showing.
  void moving(int dx, int dy);
  void moveSubWin(int dx, int dy);
  VUxWidget* findCtlBar() const;
  void mov2Center();

  // Drawing and input.
  void updateInvalidRects(const VUxWidget* c);
  void appendInvalidRect(const VRect& r);
  int calPaintRects(VRect* rects, int n, int max) const;
  int cutChildRects(VRect* rects, int n, int max) const;
  int cutBrotherRects(VRect* rects, int n, int max) const;
  int dealWheel(int step);
  int getMouseStatus();
  int isCovered() const;
  VManageWindow* coverSubWin() const;
  void shiftCmpFocus(VListHead* node);
  int inputNext(const VUxWidget* input) const;
  // Input dispatch. A simulated touch of rect (window coordinates; no
  // window: screen coordinates) on component (null: any): press and release
  // into the trigger ring, 1 when both were queued.
  static int MakeTrigMsg(const VManageWindow* window, const VRect& rect, const VUxWidget* component);
  // The current press (curMsg) on this window: 1 when taken.
  int dealMsg();
  // The current key to the components that match it; the result code.
  int exeKeyCmpFunc();
  // The current key through the default-key table; 1 when it acted.
  int exeDefKeyFunc();
  int initEnterInput();
  void setDefKeyFuncTab(int v);

  // Tree walks: siblings in the list the window hangs in, the first child.
  VManageWindow* nextMWin() const;
  VManageWindow* prevMWin() const;
  VManageWindow* childMWin() const;
  // The parent's child list, or the screen's current tree for top-level
  // windows (null when the screen keeps none).
  VListHead* curListHead() const;
  static VManageWindow* ofSibling(VListHead* l) {
    return static_cast<VManageWindow*>(static_cast<VWidgetLink*>(l)->owner);
  }
  static const VManageWindow* ofSibling(const VListHead* l) {
    return static_cast<const VManageWindow*>(static_cast<const VWidgetLink*>(l)->owner);
  }

  // Registers: sync every group; withdraw (statistics out, own-station
  // block reads cancelled) and enrol (statistics in) over all groups.
  void blockComm();
  void blockWithdraw();
  void blockEnrol();
  // Withdraws, then frees the groups (last first); group count 0.
  void freeComBuf();

  // Process-wide values (main thread only).
  static VManageWindow* CurOperMWin(VManageWindow* w);
  static VManageWindow* FileBrwsMWin(VManageWindow* w, int set);
  static inline VPlcAddrOffset PlcAddrOffset{};

  int number() const { return header.number; }

  // Fields, in the order the system keeps them.
  VWidgetLink sibNode{this};  // in the parent's child list or the current tree
  VListHead cmpList;          // drawing order: the last is in front
  VListHead childList;        // child windows in drawing order
  VListHead inputList;        // entry components in entry order
  VWinHeader header;
  uint16_t options = 0;
  int32_t countedCmps = 0;  // wider than a 16-bit count: four lists of up to 65535 each
  uint32_t groupCount = 0;
  VWinCommBuf* groups = nullptr;
  int32_t invalidCount = kInvalidMax;
  VRect invalidRects[kInvalidMax];
  VUxWidget* keyFocus = nullptr;
  uint32_t defKeyTab[kDefKeys] = {};
  VManageWindow* commonWin = nullptr;
  VUxWidget* firstInput = nullptr;
  int32_t appliedOffset = 0;
  VAutoSweep sweep;
  VManageWindow* owner = nullptr;  // pop-ups: the window whose component opened it
  // The own list's count as read, kept apart from the header count, which
  // open raises by the references' counts: the trailer follows the own list.
  int32_t ownCount = 0;
  // The handles that refer to this window; its destructor clears them.
  VListHead handles;

 private:
  // A list of count entries at file position pos, handed to readCmpData.
  void readCmpList(uint32_t pos, int count);
};

// A reference to a window that the window's destructor clears, so that a
// holder outliving the window (a pop-up closed by its own close key) reads
// null instead of freed memory. Main thread only.
class VWinHandle {
 public:
  VWinHandle() = default;
  ~VWinHandle() { reset(); }
  VWinHandle(const VWinHandle&) = delete;
  VWinHandle& operator=(const VWinHandle&) = delete;

  // Refers to w from now on (null: to none).
  void reset(VManageWindow* w = nullptr) {
    link_.unlink();
    win_ = w;
    if (w != nullptr) link_.insertBefore(&w->handles);
  }
  VManageWindow* get() const { return win_; }

 private:
  friend class VManageWindow;
  VWinHandleLink link_{this};
  VManageWindow* win_ = nullptr;
};
