// The screen object: the loading of the project's global data, the records
// the screen runtime keeps from it, and the composition of the screen with
// its copy to the frame buffer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/project/VGlobInfo.h"
#include "graphics/VGeometry.h"
#include "graphics/VMemory.h"
#include "screen/VUxWidget.h"

class VManageWindow;
class VUxHmiScr;

// The project's count block: a word the runtime skips, then the six words
// handed to the background objects.
struct VCountBlock {
  static constexpr size_t kSize = 28;
  enum Word : int { kPlcCtrl = 0, kEvents = 1, kAlarms = 2, kTrendsA = 3, kTrendsB = 4, kSixth = 5, kWords = 6 };
  uint32_t skipped;
  uint32_t counts[kWords];
};
extern VCountBlock glob_count_block;

// The task-bar record as stored; its owner reads its fields.
struct VTaskBarInfo {
  static constexpr size_t kSize = 44;
  unsigned char raw[kSize];
};
extern VTaskBarInfo taskbar_info;

// The macro table: one file offset per macro number, 0 = no macro.
extern int macro_tab_len;
extern uint32_t* macro_tab_offset;

// The screen object's calls into owners above it or beside it, set at
// start-up before readGlobalData runs (gui/GuiWiring.cpp). Null: the feature
// is absent and the step does nothing. (The serial panel link of a link
// record goes through appendGlobHooks().serialLinkHmis.)
struct VHmiScrHooks {
  // The font tables from str_lib_offset (VFont::initFontTab).
  void (*initFontTab)() = nullptr;
  // pMacroCode from macro_tab_offset: VMacroCodeSeg::initMacroCodeSeg for
  // each non-zero offset, an empty entry for 0.
  void (*initMacroCode)() = nullptr;
  // pIpMapTab from the station records, VIpMapTable::initial on each.
  void (*initIpMapTab)() = nullptr;
  // The own station's entry of the station map (VIpMapTable::updateLocalIpAddr).
  void (*updateLocalIpAddr)() = nullptr;
  // The clip table from pAudioMap.
  void (*initAudioMap)() = nullptr;
  // The system registers (VLwObj::init).
  void (*lwObjInit)() = nullptr;
  // Queues a macro request word, index in the high half
  // (VMacroCodeNum::sendMacroRequest); 1 queued or ignored, 0 dropped.
  int (*sendMacroRequest)(uint32_t request) = nullptr;

  // Drains the macro drawing ring onto drawObj, whose target doScrDraw has
  // set to the display; 1 when it drew something.
  int (*drawMacroRequests)() = nullptr;
  // The web mirror: its files (initWebServer) and its joinable thread
  // (TouchWebServer), started on the first pass that feeds it.
  void (*initWebServer)() = nullptr;
  void* (*touchWebServer)(void*) = nullptr;
  // The print queue (VPrintItem::sendPrintRequest): 1 when it took the
  // image over (detachPrintDat); a refusal or a null entry leaves the image
  // to the caller, which frees it. ctrl: the three control bytes.
  int (*sendPrintRequest)(const VRect& rect, VMemory* image, const uint8_t ctrl[3]) = nullptr;
  // The print window (VPrintMWin) for a window that is not open: opens
  // number in it, and on success sets its invalid count to 8, posts the
  // deferred message 1537 with function and raises status 15. closePrintWin
  // closes and minimises it.
  int (*printInPrintWin)(int number, int function) = nullptr;
  void (*closePrintWin)() = nullptr;

  // Start-up steps.
  void (*checkBlkStore)() = nullptr;   // probe and mount the storage media
  void (*initTextCursor)() = nullptr;  // the text entry cursor
  void (*initVideoCtrl)() = nullptr;   // the video control
  // Thread bodies of start-up step 12; a null body starts no thread. The
  // mouse and keyboard bodies get the device descriptor as their argument.
  void* (*touchThread)(void*) = nullptr;
  void* (*keyThread)(void*) = nullptr;
  void* (*mouseThread)(void*) = nullptr;
  void* (*keyboardThread)(void*) = nullptr;
  void* (*checkDevs)(void*) = nullptr;  // the storage watcher
  // The pinyin font files; 1 when they opened (the pinyin window opens then).
  int (*openHzkFile)() = nullptr;

  // Main-loop steps whose owners sit above screen/ or beside it.
  void (*disposeLocalData)() = nullptr;     // step 2: system-register actions
  void (*bkCmpBlockComm)() = nullptr;       // step 3: background block reads
  void (*refreshHistory)() = nullptr;       // step 4: alarms, events, diagrams, PLC control
  void (*getWebPos)() = nullptr;            // step 7, while the web mirror is on
  void (*lookupTouchMsgQueue)() = nullptr;  // step 8
  void (*lookupKeyMsgQueue)() = nullptr;    // step 9
  void (*opConfirmPolling)() = nullptr;     // step 10: OpCnfmCtrl.polling
  void (*videoPlaying)() = nullptr;         // step 17, while a video control exists
  void (*checkBatteryState)() = nullptr;    // step 20
  // Tests: called with the step number (1..22) before each step of a pass.
  void (*traceStep)(int step) = nullptr;
};

// The load statistic of the main loop: the mean working time of a pass, in
// milliseconds, over the passes that together worked about one second.
struct VLoadStat {
  int budget = 1000;
  int cycles = 0;
  int sum = 0;
  // Adds one pass of passMs; the value to publish (0..100) when this pass
  // used up the budget (and the statics restart), else -1.
  int add(int passMs);
};

// One entry of the pressed-component table.
struct VPressEntry {
  static constexpr int32_t kHeld = 301;  // 301..303 count as pressed
  int32_t kind = 0;
  int32_t word1 = 0;
  int32_t word2 = 0;
  VManageWindow* window = nullptr;
  VUxWidget* component = nullptr;
  int32_t word5 = 0;
  bool pressed() const { return kind >= 301 && kind <= 303; }
};

// Per-model thread tables (256 entries, indexed by the model code): non-zero
// for the models that have a touch or a key thread. An entry runs the body
// registered in VUxHmiScr::hooks() (touchThread, keyThread).
using VThreadBody = void* (*)(void*);
extern const VThreadBody* const TouchThreadFuncs;
extern const VThreadBody* const KeyThreadFuncs;

// Which window tree is current (0, 1 or 2); the function keys switch it.
extern int curScreenWinType;

// The window tree as the screen object walks it; the screen keeps no
// knowledge of the windows' kinds.
class VScreenWindows {
 public:
  virtual ~VScreenWindows() = default;
  // Every window, parents before children, adds its changed areas
  // (VUxHmiScr::addDirtyRect).
  virtual void update(VUxHmiScr& scr) = 0;
  // Every window, in drawing order, paints into the screen's memory.
  virtual void paint(VUxHmiScr& scr) = 0;
  // Every window renders into a print image of the screen's size
  // (CollectWinPrintData); the number of windows that contributed.
  virtual int collectPrintData(VMemory& image, int function) = 0;
  // The top-level window of the current tree with that number, else an open
  // pop-up with it; null when none is open.
  virtual VUxWidget* findWindow(int number) = 0;
};

// Bit 1: touch calibration runs; nothing reaches the frame buffer then.
extern std::atomic<uint32_t> GlobHmiStatus;
inline constexpr uint32_t kHmiStatusCalibrating = 0x2;

// The screen object UxHmiObj: the composition memory of the whole screen,
// its dirty list and its copy to the display.
class VUxHmiScr : public VUxWidget {
 public:
  static constexpr int kDirtyMax = 32;
  // Screen flags.
  static constexpr uint32_t kScrTurned = 0x1;  // picture turned by 180 degrees
  static constexpr uint32_t kScrWebOn = 0x2;   // web mirror on

  static VHmiScrHooks& hooks();

  // Loads the global data of pfile, in the project's order. The file is
  // outside input: every count and offset is bounded by the file size before
  // anything is allocated or read; a table that does not fit is left empty
  // and loading goes on, with one console line naming the first damage.
  // 1 when everything loaded; 0 when something was damaged or there is no
  // file (nothing is done then).
  static int readGlobalData();

  // Frees what readGlobalData allocated and empties every global it filled,
  // the threads it started excepted (tests, fuzzing).
  static void releaseGlobalData();

  // The print function components read while they render for printing.
  static int curPrintFunc;

  VUxHmiScr() : VUxWidget(nullptr), curTree(&winTrees[0]) {}
  ~VUxHmiScr() override = default;

  // The composition memory: the screen's size (system_info, portrait
  // already applied) at its depth.
  void initObjMem() override;
  // Scan of the current tree.
  int scaning() override;
  // Windows add their dirty areas; a non-empty list is cleared and
  // repainted in the composition memory.
  void update() override;
  // Copies to target (the display) for the panel's orientation; nothing
  // while touch calibration runs.
  void paint(VUxWidget* target) override;
  const VRect* getDirtyRect(int i) const override;

  void setWindows(VScreenWindows* w) { windows_ = w; }
  VScreenWindows* windows() const { return windows_; }

  // Adds r (clipped to the screen) to the dirty list; a list that reaches
  // kDirtyMax stays there, meaning the whole screen, until the next copy.
  void addDirtyRect(const VRect& r);
  void invalidateAll() { dirtyCount = kDirtyMax; }

  // Draws the queued macro requests straight onto the display; 1 when
  // something was drawn.
  int doScrDraw();
  // The three copy paths; each leaves the dirty count 0, except a turned
  // path without scratch memory, which copies nothing and keeps the list.
  void copyToSys(VUxWidget* target);
  void flipToSys(VUxWidget* target);
  void copyToVertSys(VUxWidget* target);
  // update and the copy at once, outside the main loop's order.
  void invalidateScreen();
  // Prints window number (-1: the whole screen) with the print function word.
  void print(int function, int number);

  // Window queries over the registered trees (winServices()): the current
  // tree's top-level windows, the common window and the pop-up list.
  // In the trees: listed as a pop-up, top-level in the current tree, or the
  // common window.
  static bool isWinNodeInTree(const VManageWindow* w);
  // Whether window n may be opened: it has a table entry and no open pop-up,
  // top-level window or common window has that number.
  static bool CanAddWindow(int n);
  // The security grade of window n from the file; 0 without window n.
  static int getSafeGradeWithWinIdx(int n);
  // Brings w to the front of its siblings, then its parent, up to the
  // top-level window (excluded); keep-in-front and stays-behind siblings
  // keep their places.
  static void ArrangeWinLists(VManageWindow* w);

  // Open pop-ups, in opening order (VPopUpMWin links itself).
  VListHead popUpList;
  static bool IsPopWin(const VManageWindow* w);
  VManageWindow* FindPopMWin(int n);

  // ---- Start-up and the main loop.
  // The start-up sequence; called once by main.
  void globalInit();
  // Creates and opens the system windows (globalInit's step 11).
  void initMWin();
  // One pass of the main loop without its sleep (steps 1..21).
  void runOnePass();
  // The main loop: runOnePass and 10 ms of sleep, for ever.
  [[noreturn]] void running();
  // The temporary heap's size for a screen of frameBytes.
  static int tempHeapSize(int64_t frameBytes);
  // Closes the system windows initMWin opened and empties the trees (tests,
  // fuzzing).
  void releaseMWin();
  // Start-up starts its threads through this: slot is the threadGroup slot
  // (kThreadBlockRead through VComBase's start function, kThreadFontLoad
  // detached through the font loader's); 1 when the thread runs. Tests
  // replace it to record the starts.
  using ThreadStarter = int (*)(int slot, VThreadBody body, void* arg);
  static ThreadStarter threadStarter;
  static int startThread(int slot, VThreadBody body, void* arg);

  // ---- Window trees. Top-level windows hang in the current tree in
  // drawing order (the first furthest back).
  void setCurManageWinTree();
  VListHead* currentTree() { return curTree; }
  // Appends w's node at the end of the current tree.
  void appendToTree(VManageWindow* w);
  // The walks of the own trees as update, paint, print and window lookup
  // use them while no other VScreenWindows is set.
  VScreenWindows& treeWindows();
  // Walks of the current tree (parents before children unless noted).
  int Scan(VListHead* list);
  void CopyCmpToWin(VListHead* list);
  void CopyWinToSrc(VListHead* list);
  int SwWinLibTxt(VListHead* list);
  int CollectWinPrintData(VListHead* list, VMemory& image);
  // From the front window back, children before their parent.
  // Input dispatch (main loop step 8 and 9, and every window's scan after
  // each component): the touch, trigger and mouse rings, then one console
  // keyboard message; the key ring.
  void LookupTouchMsgQueue();
  void LookupKeyMsgQueue();
  // The current press, front to back, children first; 1 when taken.
  int DisposeMsg(VListHead* list);
  // The current key likewise; 1 when taken.
  int DisposeKeyMsg(VListHead* list);
  int DisposeWheel(VListHead* list, int step);
  int CalMouseStatus(VListHead* list);
  void ClrPressTime(VListHead* list);
  int InitEnterInput(VListHead* list);
  int initEnterInput();
  int swLibText() override;

  // Window queries of the current tree.
  VManageWindow* FindSysMWin(int n);
  static bool IsPopWin(int n);
  static bool IsSysWin(int n);
  static bool IsSysWin(const VManageWindow* w);

  // ---- Presses.
  static constexpr int kPressMax = 32;
  // 1 when recorded; 0 when all entries are in use.
  int addButtDownMsg(VUxWidget* component, VManageWindow* window);
  // 1 when the component was pressed and is released now.
  int doObjButtonUp(VUxWidget* component);
  int dealButtonUp() override;
  // Drops every entry of window w (a window that closes).
  void forgetPresses(const VManageWindow* w);

  // The load statistic (main-loop step 16).
  VLoadStat loadStat;

  VListHead* curTree = nullptr;
  VListHead winTrees[3];
  VPressEntry pressTable[kPressMax];
  // -1 until the system windows exist, then the start window; every close
  // of the base window overwrites it with the closed window's number.
  int32_t startWinNum = -1;
  // Result bits of repeated presses, consumed once per pass (step 19).
  uint32_t touchBeepReq = 0;

  int32_t dirtyCount = 0;
  VRect dirtyRects[kDirtyMax];
  uint32_t scrFlags = 0;
  // The outside HTTP server was started; a web thread that failed to start
  // is retried without starting the server again.
  bool webServerStarted = false;

 private:
  void greyRect(const VRect& r);
  void feedWebMirror();
  // The turned paths; vertical selects copyToVertSys's transform.
  void copyTurned(VUxWidget* target, bool vertical);
  void queuePrint(VMemory* image, int function);

  VScreenWindows* windows_ = nullptr;
};

extern VUxHmiScr UxHmiObj;

// Start-up: the temporary heap (the larger of one frame plus 4 KiB and
// 128 KiB), the project file and its global data. 1 when the project loaded
// whole; 0 when it is damaged or missing (status 0 is raised for a missing
// file), and the runtime goes on with what loaded.
int loadProject();

// Start-up: the pinyin font, the 16-dot HZK file of the working directory,
// opened and kept open for the candidate fields and the text drawing
// (VHzk::openHzk16); 1 when it opened. The runtime's openHzkFile hook.
int openHzkFile();
