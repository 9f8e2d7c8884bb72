/*
 * Runs a panel project inside the test process and lets a test or a script drive it. Opening goes
 * through setUp, which prepares the register memory, the manual timer and the runtime's hooks, and
 * then load, which reads the project and opens one top-level window. Input is posted to the
 * runtime's message rings and dispatched at once, while passes paint into the screen object's
 * memory, from which pictures and pixels are read. Nearly all of this state is global to the
 * process, so the destructor takes it down in a fixed order and the Board puts the earlier hooks
 * back. Scripts reach the same methods through runLine.
 */
#include "testkit/render/Render.h"

#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "board/PanelClock.h"
#include "board/PanelPath.h"
#include "components/VCmpBase.h"
#include "components/VCmpMsgBoard.h"
#include "components/VCmptInstall.h"
#include "components/VOpConfirmCtrl.h"
#include "components/VRecOper.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/dev/VBeeper.h"
#include "core/dev/VPwm.h"
#include "core/dev/VSysInfo.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VLwObjPass.h"
#include "core/regs/VSysRegHooks.h"
#include "core/services/VAuthUserInf.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "gui/GuiWiring.h"
#include "history/VAlarmObj.h"
#include "history/VCsvLog.h"
#include "history/VEventObj.h"
#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VBackLight.h"
#include "screen/VCmptFactory.h"
#include "screen/VKeyBoardCtl.h"
#include "screen/VMacroCodeSeg.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VMsgRings.h"
#include "screen/VPopUpMWin.h"
#include "screen/VServices.h"
#include "screen/VTaskBar.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/PngFile.h"
#include "testkit/ProbeCmpt.h"
#include "testkit/RecordingCmpt.h"
#include "testkit/ShmSegment.h"
#include "testkit/SramFixture.h"

namespace fs = std::filesystem;

namespace testkit {

namespace {

constexpr uint32_t kSramBytes = 524288;
constexpr const char* kBaseDirs[] = {"etc/init.d", "dev", "var", "disk/sd", "disk/usb1", "disk/usb2", "board"};

// The macros' drawing requests into the screen memory when no display takes
// them (the pass skips the screen-draw step then).
void drawMacroRequestsWithoutDisplay() {
  // Does nothing when no drain hook is installed or a display is open. Otherwise the global
  // drawing target points to the screen memory just while the requests are drained, and then goes
  // back to what the caller had.
  const auto drain = VUxHmiScr::hooks().drawMacroRequests;
  if (drain == nullptr || UxDispDev.isOpen()) return;
  VMemory* const target = drawObj.pMem;
  drawObj.pMem = &UxHmiObj.memory;
  drain();
  drawObj.pMem = target;
}

// Base 0 lets scripts write hexadecimal, so 0x10 is 16. The whole string must be used and the
// value must lie in lo..hi; on failure *out keeps its value. errno is cleared first because strtol
// sets it only on an error.
bool parseInt(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || end == s.c_str() || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "LW100" / "LB3": the area and the number.
bool parseReg(const std::string& reg, bool* bit, int* n) {
  if (reg.size() < 3 || reg[0] != 'L' || (reg[1] != 'W' && reg[1] != 'B')) return false;
  long v = 0;
  if (!parseInt(reg.substr(2), 0, INT_MAX, &v)) return false;
  // parseInt also takes signs, blanks and a 0x prefix, which a register name may not have: this
  // refuses "LW0x10" and "LW+5".
  for (size_t i = 2; i < reg.size(); ++i)
    if (reg[i] < '0' || reg[i] > '9') return false;
  *bit = reg[1] == 'B';
  *n = static_cast<int>(v);
  return true;
}

// Callers may pass a null err when they only want the result.
void fail(std::string* err, const std::string& what) {
  if (err != nullptr) *err = what;
}

// The print request VUxHmiScr::print queues, taken over while print() runs.
VMemory* printed = nullptr;

// Takes ownership of the image. If one print queues several, the earlier ones are deleted and the
// last stays in printed until printImage collects it.
int takePrint(const VRect&, VMemory* image, const uint8_t*) {
  delete printed;
  printed = image;
  return 1;
}

// Closes the child windows below w, deepest first; a pop-up deletes itself.
void deleteChildren(VManageWindow* w) {
  // The head is read afresh on each turn, since closing or deleting a child takes it out of this
  // list and a saved next pointer could be stale.
  while (!w->childList.isEmpty()) {
    VManageWindow* c = VManageWindow::ofSibling(w->childList.next);
    deleteChildren(c);
    // The type has to be found out before close(), because a pop-up no longer exists after it.
    const bool popUp = dynamic_cast<VPopUpMWin*>(c) != nullptr;
    c->close();
    if (!popUp) delete c;  // unlinks itself; a pop-up deleted itself
  }
}

// Every window of the tree, parents before children, in drawing order.
template <class F>
void forEachWindow(VListHead& list, F&& f) {
  // With A holding A1 and followed by B, the order is A, A1, B. The links of w are still used
  // after f returns, so f must not delete or unlink the window it is given.
  for (VListHead* l = list.next; l != &list; l = l->next) {
    VManageWindow* w = VManageWindow::ofSibling(l);
    f(w);
    forEachWindow(w->childList, f);
  }
}

// Front to back: the window that takes a press at p, null when none.
VManageWindow* frontWindowAt(VListHead& list, const VPoint& p) {
  for (VListHead* l = list.prev; l != &list; l = l->prev) {
    VManageWindow* w = VManageWindow::ofSibling(l);
    if (!w->isShown()) continue;
    if (VManageWindow* c = frontWindowAt(w->childList, p)) return c;
    if (w->calcWinCutRect().contains(p)) return w;
  }
  return nullptr;
}

}  // namespace

// The stand-ins of the board for one run.
struct Render::Board {
  ScopedSegment* segment = nullptr;
  void* mapped = nullptr;
  // The process-wide hook tables before the run's wiring, put back at its
  // end.
  VHmiScrHooks scrHooks = VUxHmiScr::hooks();
  // These members copy the tables when the Board is constructed, so setUp has to create it before
  // it installs the runtime's wiring; later, the copies would hold the run's own hooks.
  VSysRegHooks sysRegs = sysRegHooks();
  VServices servicesBefore = services();
  AppendGlobHooks settings = appendGlobHooks();
  VErrInfoHooks errInfo = VPLCErrInfo::hooks();
  BeepGpioWrite beep = beepGpioHook();
  uint32_t textAlpha = VTxtAlphaInf::flag;

  ~Board() {
    VUxHmiScr::hooks() = scrHooks;
    setSysRegHooks(sysRegs);
    services() = servicesBefore;
    appendGlobHooks() = settings;
    VPLCErrInfo::setHooks(errInfo);
    setBeepGpioHook(beep);
    VTxtAlphaInf::flag = textAlpha;
    lastSeen().reset();
    UxHmiObj.scrFlags = 0;
    // The register object lets go of the memory before shmdt takes the addresses away, and the
    // segment itself is deleted after the detach.
    VLwObj::Instance()->unmapForTest();
    VLwObj::GlobLwStatus.store(0);
    VLwObj::MemWdInf e;
    // Pops the queued entries until none is left, so that a later run does not find them; the
    // values are of no interest, hence the empty body.
    while (VLwObj::Instance()->popMemWdInf(&e)) {
    }
    if (mapped != nullptr) shmdt(mapped);
    delete segment;
  }
};

// The screen object's parts that windows use, in render's simpler form: the
// screen object's current tree holding the one top-level window, its child
// windows as the pop-ups (made, placed and closed as gui's), the pending press
// result; presses go to the screen's pressed table, as in gui.
class Render::Services : public VWinServices, public VScreenWindows {
 public:
  // VWinServices.
  void lookupTouchMsgQueue() override { UxHmiObj.LookupTouchMsgQueue(); }
  void lookupKeyMsgQueue() override { UxHmiObj.LookupKeyMsgQueue(); }
  VManageWindow* createSubWindow(VManageWindow* parent, const VRect& rect, bool video) override {
    return gui.createSubWindow(parent, rect, video);
  }
  VListHead* curTree() override { return &tree; }
  bool isPopUpOpen(int n) override { return findPopMWin(n) != nullptr; }
  bool isInPopUpList(const VManageWindow* w) override {
    // The walk cannot be stopped early, so a hit is kept while the remaining windows are still
    // visited.
    bool found = false;
    forEachPopUp([&](VManageWindow* c) { found = found || c == w; });
    return found;
  }
  bool isSysWin(int n) override {
    // Looks at the top-level windows only, not at their children. A negative number matches
    // nothing.
    for (VListHead* l = tree.next; l != &tree; l = l->next)
      if (n >= 0 && VManageWindow::ofSibling(l)->number() == n) return true;
    return false;
  }
  VManageWindow* findPopMWin(int n) override {
    // If two pop-ups carry the same number, the first in drawing order is returned.
    VManageWindow* found = nullptr;
    forEachPopUp([&](VManageWindow* c) {
      if (found == nullptr && n >= 0 && c->number() == n) found = c;
    });
    return found;
  }
  // Collects the result bits of one press; press() clears them before it dispatches and returns
  // them afterwards.
  void orPendingResult(int r) override { pending |= r; }
  void addButtDownMsg(VUxWidget* c, VManageWindow* w) override { UxHmiObj.addButtDownMsg(c, w); }
  void forgetWindow(const VManageWindow* w) override { UxHmiObj.forgetPresses(w); }

  // VScreenWindows.
  void update(VUxHmiScr&) override {
    forEachWindow(tree, [](VManageWindow* w) { w->update(); });
  }
  void paint(VUxHmiScr& scr) override {
    forEachWindow(tree, [&scr](VManageWindow* w) { w->paint(&scr); });
  }
  int collectPrintData(VMemory& image, int function) override {
    int n = 0;
    // Counts the windows that had something to print. Their own return values are not added up, so
    // a window answering 5 still counts as one.
    forEachWindow(tree, [&](VManageWindow* w) { n += w->collectPrintData(image, function) != 0 ? 1 : 0; });
    return n;
  }
  VUxWidget* findWindow(int number) override {
    // Unlike findPopMWin this also finds a top-level window, and the first match in drawing order
    // wins.
    VUxWidget* found = nullptr;
    forEachWindow(tree, [&](VManageWindow* w) {
      if (found == nullptr && w->number() == number) found = w;
    });
    return found;
  }

  // The screen object's current tree, which the pass scans.
  VListHead& tree = *UxHmiObj.currentTree();
  int pending = 0;

 private:
  VScrWinServices gui;
  // Every child window below the top-level ones.
  template <class F>
  void forEachPopUp(F&& f) {
    // Begins at the child lists, so the top-level windows themselves are never handed to f.
    for (VListHead* l = tree.next; l != &tree; l = l->next) forEachWindow(VManageWindow::ofSibling(l)->childList, f);
  }
};

Render::Render() = default;

Render::~Render() {
  // opened_ is set once the register memory is mapped. An opening that failed earlier has already
  // dropped its Board in setUp; one that failed in load comes through the full teardown below.
  if (!opened_) return;
  // The log thread writes what is queued before the writer goes.
  VRecOper::resetForTest();
  operCsvList.clearForTest();
  VAuthUserInf::setLogThread(nullptr);
  PswdOper::setSubWinOpener(nullptr);
  PswdOper::Instance()->resetForTest();
  OpCnfmCtrl.init();
  VAuthUserInf::Instance()->resetForTest();
  if (window_) {
    // The sub-windows (pop-ups) the run opened.
    deleteChildren(window_.get());
    window_->close();
    // The tree belongs to the global screen object and outlives this window, so the node must
    // leave it before the window is freed; otherwise the list would keep a dangling link.
    window_->sibNode.unlink();
    window_.reset();
  }
  // The globals hold plain pointers to services_, which is destroyed after this body ends. They
  // are cleared once the windows, which may still call the services while closing, are gone.
  setWinServices(nullptr);
  UxHmiObj.setWindows(nullptr);
  UxHmiObj.dirtyCount = 0;
  UxHmiObj.memory.freeMem();
  // The drawing target may still be the screen memory freed just above, so it must not be left
  // pointing there.
  drawObj.pMem = nullptr;
  VManageWindow::curOperWindow = nullptr;
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  VCmptFactory::clearRows();
  // The message-board canvas belongs to the project of this run.
  msgBdInfo.resetForTest();
  VMsg::touchMoveStep.store(0);
  ModeSetCmpWinRecord::clear();
  resetBackLightForTest();
  hmidev::resetBatteryCheckForTest();
  VUxHmiScr::curPrintFunc = 0;
  resetServices();
  timerSetManual(false);
  timerResetForTest();
  curMsg = VMsg{};
  resetMsgRings();
  procMsgList.reset();
  lastMsgList.reset();
  // Comes late on purpose: the closing and resetting above still runs with the run's hooks and
  // register memory in place. Dropping the Board restores the earlier hooks and detaches the
  // memory.
  board_.reset();
  VPLCErrInfo::resetAll();
  system_info = VSystemInfo{};
  VLwObj::mode = 0;
}

bool Render::open(const std::string& project, const RenderOptions& opt, std::string* err) {
  if (!setUp(opt, err)) return false;
  pfile = VHmiFile::open(project.c_str());
  if (pfile == nullptr) {
    fail(err, "cannot open " + project);
    return false;
  }
  return load(opt, err);
}

bool Render::openImage(const void* data, size_t n, const RenderOptions& opt, std::string* err) {
  if (!setUp(opt, err)) return false;
  pfile = VHmiFile::fromMemory(data, n);
  if (pfile == nullptr) {
    fail(err, "no memory for the project");
    return false;
  }
  return load(opt, err);
}

bool Render::setUp(const RenderOptions& opt, std::string* err) {
  // An object serves one opening. opened_ is not cleared again, so a second attempt is refused
  // even if load failed the first time.
  if (opened_) {
    fail(err, "already open");
    return false;
  }
  if (opt.width <= 0 || opt.height <= 0 || opt.width > 4096 || opt.height > 4096 || (opt.bits != 8 && opt.bits != 16)) {
    fail(err, "bad screen size or depth");
    return false;
  }
  // Nothing left from an earlier run reaches this one.
  resetMsgRings();
  procMsgList.reset();
  lastMsgList.reset();
  // An empty root keeps the panel root that is already set and creates no directories.
  if (!opt.root.empty()) {
    std::error_code ec;
    for (const char* d : kBaseDirs) fs::create_directories(fs::path(opt.root) / d, ec);
    if (ec) {
      fail(err, "cannot create the panel root " + opt.root + ": " + ec.message());
      return false;
    }
    board::setPanelRoot(opt.root);
  }
  if (!createSram(kSramBytes, opt.model)) {
    fail(err, "cannot create the SRAM stand-in under " + board::panelRoot());
    return false;
  }
  board_ = std::make_unique<Board>();
  board_->segment = new ScopedSegment(false);
  if (!board_->segment->ok()) {
    fail(err, "no register segment: " + board_->segment->error());
    board_.reset();
    return false;
  }
  void* p = shmat(board_->segment->shmid(), nullptr, 0);
  // shmat reports failure as the pointer value -1, not as null.
  if (p == reinterpret_cast<void*>(-1)) {
    fail(err, "cannot attach the register segment");
    board_.reset();
    return false;
  }
  board_->mapped = p;
  VLwObj* lw = VLwObj::Instance();
  lw->useSemaphore(board_->segment->semid());
  // The size is asked of the segment itself, so the register object's view matches what is really
  // mapped.
  lw->mapShareMem(p, static_cast<uint32_t>(segmentSize(board_->segment->shmid())));
  VLwObj::mode = 16;
  // From here on the destructor undoes the run, so the callers and load can return on a failure
  // without cleaning up the wiring themselves.
  opened_ = true;

  // Under manual timing the timer advances through tick() instead of real time, which makes runs
  // repeatable.
  timerSetManual(true);
  timerResetForTest();
  // The runtime's wiring, as gui installs it: the passes drain the rings (a
  // touch a passed password check replays acts in the pass that queued it),
  // run the system registers with their screen effects and the confirmation
  // polling as gui's do. Two slots are taken out again.
  VCmptFactory::clearRows();
  installRuntimeWiring();
  // No serial line opens: its descriptor and link would outlive the run.
  appendGlobHooks().serialLinkHmis = nullptr;
  // The project's stations stay out of the station table, so no pass
  // connects to the addresses a project names; a test that wants a station
  // builds the table itself.
  VUxHmiScr::hooks().initIpMapTab = nullptr;
  // The test components are added after clearRows() and the runtime's wiring; registered before
  // them, their rows would be wiped.
  ProbeCmpt::registerRow();
  RecordingCmpt::registerAs(kRenderDoubleType, VCmptInstall::Prepared);
  // The system-register pass starts afresh.
  lastSeen().reset();
  VSysInfo::getFixSystemInfo(opt.width, opt.height, opt.bits);
  // What the display device prepares at start-up: the stamps of wide pens.
  VDraw::initPenTemplate();
  // Sized to the frame plus 4096 bytes, but never below 131072: a frameSize of 153600 gives
  // 157696, while one of 100000 gives 131072.
  if (!tempHeapObj.create(static_cast<int>(std::max<uint32_t>(system_info.frameSize + 4096, 131072))))
    fail(err, "no temporary heap");
  return true;
}

bool Render::load(const RenderOptions& opt, std::string* err) {
  // A damaged project does not stop the opening. The finding is kept and reported at the end,
  // after the window has been opened.
  const bool whole = VUxHmiScr::readGlobalData() == 1;
  UxHmiObj.initObjMem();
  // Start-up step 9: the text cursor's bitmap and its blink step.
  if (const auto cursor = VUxHmiScr::hooks().initTextCursor) cursor();
  // The services must be in place before a window is opened, because windows reach the tree, the
  // pop-ups and the press results through them. The object binds to the screen's current tree when
  // it is constructed.
  services_ = std::make_unique<Services>();
  setWinServices(services_.get());
  UxHmiObj.setWindows(services_.get());

  // A negative option means the project's own start window; 0 is taken as a real window number.
  const int number = opt.window >= 0 ? opt.window : glob_append_info.startWin();
  window_ = std::make_unique<VManageWindow>();
  // Inserting before the list head appends at the tail. The window is linked before open() runs,
  // so the failure branch has to unlink it again before freeing it.
  window_->sibNode.insertBefore(&services_->tree);
  if (window_->open(number) != 1) {
    fail(err, "cannot open window " + std::to_string(number));
    window_->sibNode.unlink();
    window_.reset();
    return false;
  }
  // Marks the whole screen as changed, so the first pass paints all of it.
  UxHmiObj.invalidateAll();
  // Damage yields true together with a message in err, so a caller that cares has to look at both.
  if (!whole) fail(err, "the project loaded with damage");
  return true;
}

bool Render::set(const std::string& reg, int32_t value, std::string* err) {
  bool bit = false;
  int n = 0;
  if (!parseReg(reg, &bit, &n)) {
    fail(err, "unknown register " + reg);
    return false;
  }
  // A bit register takes any nonzero value as 1, so setting LB3 to 7 stores 1; a word register
  // gets the value as it is.
  VLwObj* lw = VLwObj::Instance();
  if (bit)
    lw->writeLBDat(n, value != 0 ? 1 : 0, 1);
  else
    lw->writeLwDat(n, value);
  return true;
}

bool Render::read(const std::string& reg, int32_t* value, std::string* err) const {
  bool bit = false;
  int n = 0;
  if (!parseReg(reg, &bit, &n)) {
    fail(err, "unknown register " + reg);
    return false;
  }
  // For a bit register only the lowest bit of the answer counts. *value is written only when the
  // name was valid.
  VLwObj* lw = VLwObj::Instance();
  *value = bit ? (lw->readLBDat(n, 1) & 1) : lw->readLwDat(n);
  return true;
}

bool Render::dump(const std::string& reg, std::string* line, std::string* err) const {
  int32_t v = 0;
  if (!read(reg, &v, err)) return false;
  *line = reg + "=" + std::to_string(v);
  return true;
}

// Advances the manual timer only. No screen pass runs here, so a script follows it with a pass to
// see the effect on the picture.
void Render::tick(int n) {
  for (int i = 0; i < n; ++i) timerTickOnce();
}

void Render::pass(int n) {
  if (!services_) return;
  // Without a display the pass leaves the windows painted in the screen
  // memory and empties the dirty list.
  for (int i = 0; i < n; ++i) {
    UxHmiObj.runOnePass();
    // Follows each pass, not just the last, so that one pass's macro drawing is in the picture
    // before the next pass starts.
    drawMacroRequestsWithoutDisplay();
  }
}

bool Render::idle(int timeoutMs, std::string* err) {
  // Measured in real time, not in timer ticks, since the wait sleeps between checks. The first
  // check is never late, so even a time-out of 0 looks once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (bool first = true;; first = false) {
    // Idle counts only when seen before the time ran out: a check delayed
    // past it (a loaded machine) may find a run that the runtime cancelled.
    const bool late = !first && std::chrono::steady_clock::now() >= until;
    drawMacroRequestsWithoutDisplay();
    if (!late && macroRuntimeIdle()) {
      // Drains again because a macro may have queued drawing between the drain above and the idle
      // check; without it those requests would be missing from the next picture.
      drawMacroRequestsWithoutDisplay();
      return true;
    }
    if (late) {
      fail(err, "macro runtime not idle after " + std::to_string(timeoutMs) + " ms");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int Render::press(int x, int y) {
  if (!services_) return 0;
  // Results can arrive on two ways, through orPendingResult during the dispatch and in touchState.
  // Both are cleared first and combined afterwards, so the answer covers this press alone.
  services_->pending = 0;
  lastPress_ = VPoint(x, y);
  // Through the touch ring and its dispatch, as the touch thread's presses.
  VMsg m;
  m.type = VMsg::kPress;
  m.pos = VMsg::pack(x, y);
  touchState = 0;
  touchMsgList.post(m);
  UxHmiObj.LookupTouchMsgQueue();
  services_->pending |= touchState;
  return services_->pending;
}

void Render::release() {
  if (!services_) return;
  // The screen's release: the components that took the press, and every
  // hold counter cleared (a press waiting for its minimum time ends).
  VMsg m;
  m.type = VMsg::kRelease;
  // The release is sent at the last press or reported move, so the caller need not repeat the
  // point.
  m.pos = VMsg::pack(lastPress_.x, lastPress_.y);
  touchMsgList.post(m);
  UxHmiObj.LookupTouchMsgQueue();
}

bool Render::move(int x, int y) {
  if (!services_) return false;
  // The touch thread's rule (VTouchMove): the step of the component that
  // took the press, measured from the last reported point.
  const int step = VMsg::touchMoveStep.load(std::memory_order_relaxed);
  // Reaching the step on one axis is enough. With step 10 and the last point at (100,100), a move
  // to (105,109) is dropped and one to (110,100) is sent. A dropped move leaves the last point
  // unchanged, so small moves add up; a step below 1 sends no moves.
  if (step < 1 || (std::abs(x - lastPress_.x) < step && std::abs(y - lastPress_.y) < step)) return false;
  lastPress_ = VPoint(x, y);
  VMsg m;
  m.type = VMsg::kMove;
  m.pos = VMsg::pack(x, y);
  touchMsgList.post(m);
  UxHmiObj.LookupTouchMsgQueue();
  return true;
}

bool Render::switchWindow(int n, std::string* err) {
  if (!window_) {
    fail(err, "no window open");
    return false;
  }
  // The child windows are closed even when n is already shown, so switching to the current window
  // is a way to close its pop-ups. They stay closed if the switch then fails.
  deleteChildren(window_.get());
  if (window_->number() == n) return true;
  if (window_->switchTo(n) != 1) {
    fail(err, "cannot open window " + std::to_string(n));
    return false;
  }
  UxHmiObj.invalidateAll();
  return true;
}

int Render::key(int code) {
  if (!services_) return 0;
  VMsg m;
  m.type = VMsg::kPress;
  // The key code travels in bits 8 to 15 of the position word: code 13 becomes 0x0D00. Higher bits
  // of the argument are cut off.
  m.pos = static_cast<uint32_t>(code & 0xFF) << 8;
  touchState = 0;
  keyMsgList.post(m);
  UxHmiObj.LookupKeyMsgQueue();
  // Taken before the release is dispatched, so the caller gets the result of the press alone.
  const int r = touchState;
  m.type = VMsg::kRelease;
  keyMsgList.post(m);
  UxHmiObj.LookupKeyMsgQueue();
  return r;
}

// --- console keyboard (data entry) -----------------------------------------------------
namespace {

void postKeybd(int32_t type, uint32_t code) {
  VMsg m;
  m.type = type;
  m.pos = code;
  // Console keys have a ring of their own but are dispatched through the touch lookup, not through
  // the key lookup that key() uses.
  keybdMsgList.post(m);
  UxHmiObj.LookupTouchMsgQueue();
}

}  // namespace

void Render::kbd(const std::string& text) {
  // Sends one message per byte. The unsigned type keeps bytes from 0x80 up as 128 to 255; a signed
  // char would be extended to a huge code.
  for (unsigned char c : text) postKeybd(VKeyBoardCtl::kChar, c);
}

bool Render::kbdKey(const std::string& name) {
  constexpr int32_t kSelectMsg = 263;
  // The six cursor keys share one message type and differ only in the code, 0 to 5. Names must
  // match exactly, including case, and an unknown one posts nothing.
  static const struct {
    const char* name;
    int32_t type;
    uint32_t code;
  } keys[] = {{"Enter", VKeyBoardCtl::kEnter, 0},
              {"Esc", VKeyBoardCtl::kEsc, 0},
              {"Backspace", VKeyBoardCtl::kBackspace, 0},
              {"Delete", VKeyBoardCtl::kDelete, 0},
              {"Up", VKeyBoardCtl::kCursor, 0},
              {"Down", VKeyBoardCtl::kCursor, 1},
              {"Left", VKeyBoardCtl::kCursor, 2},
              {"Right", VKeyBoardCtl::kCursor, 3},
              {"Home", VKeyBoardCtl::kCursor, 4},
              {"End", VKeyBoardCtl::kCursor, 5},
              // The selection message: open at the cursor, close.
              {"Select", kSelectMsg, 0},
              {"Unselect", kSelectMsg, 1}};
  for (const auto& k : keys)
    if (name == k.name) {
      postKeybd(k.type, k.code);
      return true;
    }
  return false;
}
// --- end console keyboard

bool Render::png(const std::string& path, std::string* err) const { return writePng(path, UxHmiObj.memory, err); }

bool Render::png(const std::string& path, int x, int y, int w, int h, std::string* err) const {
  const VMemory& screen = UxHmiObj.memory;
  const int x1 = std::max(x, 0), y1 = std::max(y, 0);
  // Adding in 64 bits keeps x + w from overflowing before it is clipped. On a screen 320 wide, x =
  // -10 with w = 50 gives x1 = 0 and x2 = 40, so the picture is 40 wide instead of padded.
  const int x2 = static_cast<int>(std::min<int64_t>(int64_t{x} + w, screen.width()));
  const int y2 = static_cast<int>(std::min<int64_t>(int64_t{y} + h, screen.height()));
  if (w <= 0 || h <= 0 || x2 <= x1 || y2 <= y1) {
    fail(err, "the rectangle lies outside the screen");
    return false;
  }
  // Has the depth of the screen, so that the copy below moves pixels without a change of format.
  VMemory part(x2 - x1, y2 - y1, screen.depth());
  if (part.data() == nullptr) {
    fail(err, "no memory for the picture");
    return false;
  }
  bitBlt(screen, part, VPoint(x1, y1), VPoint(0, 0), part.width(), part.height(), kRopCopy);
  return writePng(path, part, err);
}

std::unique_ptr<VMemory> Render::printImage(int number, int function, std::string* err) {
  if (!services_) {
    fail(err, "no project open");
    return nullptr;
  }
  VHmiScrHooks& h = VUxHmiScr::hooks();
  const auto saved = h.sendPrintRequest;
  // While print() runs, the page goes to takePrint instead of the usual receiver. The earlier hook
  // is put back right afterwards, so other printing is not affected.
  h.sendPrintRequest = takePrint;
  // A window's background print leaves the drawing target on the page.
  VMemory* const target = drawObj.pMem;
  UxHmiObj.print(function, number);
  drawObj.pMem = target;
  h.sendPrintRequest = saved;
  std::unique_ptr<VMemory> image(printed);
  // The image now belongs to the unique_ptr. Clearing the global keeps the next takePrint from
  // deleting it a second time.
  printed = nullptr;
  if (!image)
    fail(err, number == -1 ? std::string("no print image") : "window " + std::to_string(number) + " is not open");
  return image;
}

bool Render::print(int number, const std::string& path, int function, std::string* err) {
  const std::unique_ptr<VMemory> image = printImage(number, function, err);
  // A missing image ends here with the message printImage has set; writePng is then not called.
  return image && writePng(path, *image, err);
}

bool Render::event(int number, int code, std::string* err) {
  VManageWindow* w = nullptr;
  if (number != -1) {
    // The downcast holds because findWindow returns nothing but managed windows of the tree.
    // Number -1 skips the search and passes the event on with a null window.
    w = services_ ? static_cast<VManageWindow*>(services_->findWindow(number)) : nullptr;
    if (w == nullptr) {
      fail(err, "window " + std::to_string(number) + " is not open");
      return false;
    }
  }
  winServices().dealMsgFromWin(w, code);
  return true;
}

int Render::pendingResult() const { return services_ ? services_->pending : 0; }

uint32_t Render::pixel(int x, int y) const { return UxHmiObj.memory.getMemPixel(x, y); }

bool Render::runLine(const std::string& text, std::ostream& out, std::string* err) {
  // Everything from the first # is dropped, in typed text as well: "kbd a#b" types only a.
  std::string line = text.substr(0, text.find('#'));
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  // Blank and comment lines succeed even before a project is open. A command is recognised by its
  // name together with its number of words, so a wrong number of arguments ends at "cannot run"
  // below.
  if (w.empty()) return true;
  if (!opened_) {
    fail(err, "no project open");
    return false;
  }
  const std::string& cmd = w[0];
  long a = 0, b = 0;
  if (cmd == "set" && w.size() == 3) {
    if (!parseInt(w[2], INT32_MIN, INT32_MAX, &a)) {
      fail(err, "bad value " + w[2]);
      return false;
    }
    return set(w[1], static_cast<int32_t>(a), err);
  }
  if ((cmd == "tick" || cmd == "pass") && w.size() <= 2) {
    a = 1;
    if (w.size() == 2 && !parseInt(w[1], 0, 1000000, &a)) {
      fail(err, "bad count " + w[1]);
      return false;
    }
    if (cmd == "tick")
      tick(static_cast<int>(a));
    else
      pass(static_cast<int>(a));
    return true;
  }
  if (cmd == "press" && w.size() == 3) {
    if (!parseInt(w[1], INT16_MIN, INT16_MAX, &a) || !parseInt(w[2], INT16_MIN, INT16_MAX, &b)) {
      fail(err, "bad point");
      return false;
    }
    press(static_cast<int>(a), static_cast<int>(b));
    return true;
  }
  if (cmd == "release" && w.size() == 1) {
    release();
    return true;
  }
  if (cmd == "move" && w.size() == 3) {
    if (!parseInt(w[1], INT16_MIN, INT16_MAX, &a) || !parseInt(w[2], INT16_MIN, INT16_MAX, &b)) {
      fail(err, "bad point");
      return false;
    }
    // The line succeeds even when the move was too short to be reported.
    move(static_cast<int>(a), static_cast<int>(b));
    return true;
  }
  if (cmd == "switch" && w.size() == 2) {
    if (!parseInt(w[1], 0, INT16_MAX, &a)) {
      fail(err, "bad window number " + w[1]);
      return false;
    }
    return switchWindow(static_cast<int>(a), err);
  }
  if (cmd == "key" && w.size() == 2) {
    if (!parseInt(w[1], 0, 255, &a)) {
      fail(err, "bad key code " + w[1]);
      return false;
    }
    key(static_cast<int>(a));
    return true;
  }
  if (cmd == "kbd" && w.size() >= 2) {
    // Works on the raw line instead of the split words, so blanks inside the text survive and only
    // those around it are cut. At least two words are present, so a non-blank character is sure to
    // be found after the command.
    const size_t at = line.find_first_not_of(" \t", line.find("kbd") + 3);
    std::string t = line.substr(at);
    t.erase(t.find_last_not_of(" \t\r\n") + 1);
    kbd(t);
    return true;
  }
  if (cmd == "kbdkey" && w.size() == 2) {
    if (kbdKey(w[1])) return true;
    fail(err, "unknown keyboard key " + w[1]);
    return false;
  }
  if (cmd == "png" && w.size() == 2) return png(w[1], err);
  if (cmd == "png" && w.size() == 6) {
    long r[4] = {};
    for (int i = 0; i < 4; ++i)
      if (!parseInt(w[2 + i], INT16_MIN, INT16_MAX, &r[i])) {
        fail(err, "bad rectangle");
        return false;
      }
    return png(w[1], static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3]),
               err);
  }
  if (cmd == "print" && (w.size() == 3 || w.size() == 4)) {
    // The default stands unless a fourth word replaces it. Window -1 is let through, as printImage
    // and event treat it apart from real window numbers.
    b = kDefaultPrintFunction;
    if (!parseInt(w[1], -1, INT32_MAX, &a) || (w.size() == 4 && !parseInt(w[3], 0, INT32_MAX, &b))) {
      fail(err, "bad window or print function");
      return false;
    }
    return print(static_cast<int>(a), w[2], static_cast<int>(b), err);
  }
  if (cmd == "event" && w.size() == 3) {
    if (!parseInt(w[1], -1, INT32_MAX, &a) || !parseInt(w[2], 0, INT32_MAX, &b)) {
      fail(err, "bad window or event code");
      return false;
    }
    return event(static_cast<int>(a), static_cast<int>(b), err);
  }
  if (cmd == "dump" && w.size() >= 2) {
    // Stops at the first register that cannot be read; the lines before it have already been
    // written.
    for (size_t i = 1; i < w.size(); ++i) {
      std::string l;
      if (!dump(w[i], &l, err)) return false;
      out << l << "\n";
    }
    return true;
  }
  // The current alarm list, newest first: table index, trigger count, group.
  if (cmd == "alarms" && w.size() == 1) {
    out << "alarms " << VAlarmObj::curAlarmItems << "\n";
    VListHead* head = &VAlarmObj::curAlarmList.nodes;
    for (VListHead* n = head->next; n != head; n = n->next) {
      const VAlarmObj* a = VAlarmObj::ofNode(n);
      if (a == nullptr) continue;
      // The index is the distance of the entry from the start of the alarm table, so it names the
      // table slot and not the place in this list.
      out << "  " << (a - VAlarmObj::pAlarmLogList) << " count " << a->triggerCount << " group " << a->group() << "\n";
    }
    return true;
  }
  if (cmd == "events" && w.size() == 1) {
    eventRing(out);
    return true;
  }
  if (cmd == "clock" && w.size() == 2) {
    if (!parseInt(w[1], 1, INT32_MAX, &a)) {
      fail(err, "bad clock seconds");
      return false;
    }
    board::freezePanelTime(static_cast<time_t>(a));
    return true;
  }
  if (cmd == "idle" && w.size() <= 2) {
    a = kDefaultIdleMs;
    if (w.size() == 2 && !parseInt(w[1], 1, 3600000, &a)) {
      fail(err, "bad time-out " + w[1]);
      return false;
    }
    return idle(static_cast<int>(a), err);
  }
  fail(err, "cannot run \"" + line + "\"");
  return false;
}

namespace {

std::string utcTime(const VEvtTime& t) {
  // An all-zero time stands for one not set and is shown as a dash. UTC keeps the output
  // independent of the machine's time zone.
  if (t.sec == 0 && t.usec == 0) return "-";
  const time_t s = t.sec;
  std::tm tm{};
  gmtime_r(&s, &tm);
  char b[96];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%06d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(t.usec));
  return b;
}

}  // namespace

void Render::eventRing(std::ostream& out) const {
  const int n = VEventObj::curRecEvts;
  const int cap = VEventObj::EvtRecItms();
  out << "events " << n << "\n";
  for (int k = 0; k < n; ++k) {
    // Walks n slots that end at next_evt_idx, oldest first. With 10 slots, next_evt_idx 1 and n =
    // 4, this gives 8, 9, 0, 1. The second modulo is needed because % keeps the sign: -2 % 10 is
    // -2, and adding 10 makes it 8.
    const int i = ((VEventObj::next_evt_idx - n + 1 + k) % cap + cap) % cap;
    VEventRecord r;
    // A record that cannot be copied is left out, so fewer lines than the count in the heading may
    // follow.
    if (!VEventObj::copyRecord(i, &r)) continue;
    char b[64];
    // The event index is shown as a signed 16-bit number, so a stored 0xFFFF appears as -1.
    std::snprintf(b, sizeof b, "[%d] event %d flags 0x%02x seq %u", i, static_cast<int16_t>(r.eventIdx), r.flags,
                  static_cast<unsigned>(r.seqNum));
    out << b << " start " << utcTime(r.start) << " ack " << utcTime(r.ack) << " end " << utcTime(r.end) << "\n";
  }
}

bool Render::runScript(const std::string& path, std::ostream& out, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    fail(err, "cannot read " + path);
    return false;
  }
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    // Counts blank and comment lines too, so the number in the message matches the line in an
    // editor.
    ++n;
    std::string e;
    if (!runLine(line, out, &e)) {
      // The script ends at its first failing line; what the earlier lines did to the panel and to
      // the output stays.
      fail(err, path + ":" + std::to_string(n) + ": " + e);
      return false;
    }
  }
  return true;
}

}  // namespace testkit
