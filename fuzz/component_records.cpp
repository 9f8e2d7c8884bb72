// A component record as the component classes meet it: the probe component
// (a register component with the shared record parts), a two-state
// component (bit lamp 0x201, bit set button 0x301, bit switch 0x303), a
// shape (0x101..0x106), a message board (0x30A), a legacy numeric or text
// display (0x203, 0x204), a date and time display (0x20B), a multi-state
// lamp (0x202, up to 65535 states), a scrolling lamp (0x20A, 0x209), a
// moving component (0x205: modes, ranges up to the full 32 bits, a limit
// register), a path animation (0x206, up to 65535 points), a window
// component (indirect 0x601, direct 0x602), a timer (0xFF01..0xFF03), a
// tick scale (straight 0x10A, curved 0x10B: angles up to the full 16 bits,
// divisions and tick lengths held), a type without a row (0x9999, the
// placeholder) or a static item (vector map 0x107, picture 0x108, static
// text 0x109), an entry (numeric 0x306, text 0x307, notepad 0x30B, the display-only text entry 0x204 from
// format 8), a value list (list input 0x30F, drop-down list 0x310, up to 65535 rows, any pop-up height) or a
// gauge (dial meter 0x207, bar graph 0x208 with its scale part: counts, lengths, digits, angles and ranges up to
// the full 32 bits) built from bytes the fuzzer chooses, on a fixed project. The input is
//
//   [0]    format version 23 + [0] % 4 (the legacy displays: 4 + [0] % 4);
//          the class ([0] / 4) % 38: the probe, 0x201, 0x301, 0x303,
//          0x101..0x106, 0x30A, 0x203, 0x204, 0x20B, 0x202, 0x20A, 0x209,
//          0x205, 0x206, 0x601, 0x602, 0xFF01..0xFF03, 0x10A, 0x10B, 0x9999,
//          0x107, 0x108, 0x109, 0x306 (the numeric entry: 23 and 26, key
//          panel 24, display-only twin 25), 0x307 (text entry), 0x30B (notepad),
//          0x30F, 0x310, 0x204 from 23 on (the display-only text entry),
//          0x207, 0x208
//   [1..]  the project's tail: the record starts at its first byte; its
//          head, major address, class part (modes, periods, id-list counts,
//          text ids, write register; a shape's pen, brush, angles, radius
//          and point count) and the control-block offsets (and so where its
//          blocks lie, in the tail or anywhere else in the file) come from
//          the input
//
// held in a memory-backed VHmiFile of exactly the project's size, so that a
// read past its end is reported. The window of the fixed part lists the
// record; opening it constructs the probe, then three scans run (each on a
// new tick), each followed by the window's redraw and composition. A
// message board (whose record also sizes the shared canvas, made afresh for
// each input) first gets a stroke in each of its three modes. The window of
// a scrolling lamp is then printed (picture, symbol and text parts).
// A window component's project has a second window (number 1) to show; the
// local words and bits 0..15 change before each scan (1, 0xFFFF, 1 and 1, 0,
// 1), the deferred messages run after it, and its sub-windows are the panel's
// pop-ups, closed before the window. The window of a static item is
// printed too.
// Timers run on each tick and at close; their transfers stay queued (the
// transfer thread gets no pass), mode-set changes run on their thread,
// waited for before the project is released.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "components/VBrowseBar.h"
#include "components/VCmpAnimate.h"
#include "components/VCmpBar.h"
#include "components/VCmpBitmodeDisp.h"
#include "components/VCmpBitmodeSet.h"
#include "components/VCmpBitmodeSwitch.h"
#include "components/VCmpDateTimeDisp.h"
#include "components/VCmpDigitDisp.h"
#include "components/VCmpDigitSet.h"
#include "components/VCmpGraphicShapes.h"
#include "components/VCmpMove.h"
#include "components/VCmpMsgBoard.h"
#include "components/VCmpMultimodeDisp.h"
#include "components/VCmpNormList.h"
#include "components/VCmpNotepad.h"
#include "components/VCmpPicture.h"
#include "components/VCmpPointer.h"
#include "components/VCmpScales.h"
#include "components/VCmpScrollLamp.h"
#include "components/VCmpStaticText.h"
#include "components/VCmpTextSet.h"
#include "components/VCmpTimer.h"
#include "components/VCmpWindow.h"
#include "core/base/VBuildConst.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VTempHeap.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VDataTran.h"
#include "core/services/VModeSetReg.h"
#include "fuzz/FuzzTempDir.h"
#include "graphics/VDraw.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VPopUpMWin.h"
#include "screen/VUxHmiScr.h"
#include "testkit/ProbeCmpt.h"
#include "testkit/ProjectBuilder.h"

namespace {

using B = testkit::ProjectBuilder;

constexpr uint32_t kSramSize = 524288;
constexpr uint8_t kModel = 150;
const VSystemInfo kDisplay{64, 48, 16, 64 * 48 * 2};
constexpr int32_t kFirstVersion = 23;
constexpr int kVersions = 4;
// A type code without a row: the factory's placeholder.
constexpr int32_t kNoRowType = 0x9999;
constexpr int32_t kTypes[] = {testkit::ProbeCmpt::kType,
                              VCmpBitmodeDisp::kType,
                              VCmpBitmodeSet::kType,
                              VCmpBitmodeSwitch::kType,
                              VCmpPolyLine::kType,
                              VCmpArc::kType,
                              VCmpRect::kType,
                              VCmpPolyg::kType,
                              VCmpPie::kType,
                              VCmpElips::kType,
                              VCmpMsgBoard::kType,
                              VCmpDigitDisp::kType,
                              VCmpTextDisp::kType,
                              VCmpDateTimeDisp::kType,
                              VCmpMultimodeDispEx::kType,
                              VCmpBitScrollLamp::kType,
                              VCmpWordScrollLamp::kType,
                              VCmpMove::kType,
                              VCmpAnimate::kType,
                              VCmpIndirectWindow::kType,
                              VCmpDirectWindow::kType,
                              VCmpDataTranTimer::kType,
                              VCmpMacroCodeTimer::kType,
                              VCmpModeSetTimer::kType,
                              VCmpLinearScale::kType,
                              VCmpCurveScale::kType,
                              kNoRowType,
                              VCmpVectmap::kType,
                              VCmpPicture::kType,
                              VCmpStaticText::kType,
                              VCmpDigitSet::kType,
                              VCmpTextSet::kType,
                              VCmpNotepad::kType,
                              VCmpNormList::kListType,
                              VCmpNormList::kDropType,
                              VCmpTextDispEx::kType,
                              VCmpPointer::kType,
                              VCmpBar::kType};
constexpr int kClasses = 38;
constexpr int kBoardClass = 10;
bool isWindowClass(int cls) {
  return kTypes[cls] == VCmpIndirectWindow::kType || kTypes[cls] == VCmpDirectWindow::kType;
}
// The legacy displays exist up to format 7 only; the class of the
// display-only text entry takes 0x204 from 23 on.
constexpr int32_t kFirstLegacyVersion = 4;
constexpr int kTextDispExClass = 35;
int32_t versionOf(int cls, int k) {
  const int32_t t = kTypes[cls];
  const bool legacy = (t == VCmpDigitDisp::kType || t == VCmpTextDisp::kType) && cls != kTextDispExClass;
  return (legacy ? kFirstLegacyVersion : kFirstVersion) + k;
}
// A probe whose rectangle holds more pixels than this gets no memory: the
// allocation would pass the run's limit, and a refused one only leaves the
// component without memory.
constexpr int64_t kMaxPixels = int64_t{1} << 20;
constexpr uint32_t kInfo = build_const::kShmInfoSize;
constexpr shm::Layout kLayout = shm::layoutFor(kInfo);

class FuzzProbe : public testkit::ProbeCmpt {
 public:
  explicit FuzzProbe(int offset) : ProbeCmpt(offset) {}
  void initObjMem() override {
    if (!frame.isEmpty() && int64_t{frame.width()} * frame.height() > kMaxPixels) return;
    ProbeCmpt::initObjMem();
  }
  static VUxWidget* make(const VCmptArgs& a) { return new FuzzProbe(a.offset); }
};

// A component class with the same bound on its memory.
template <class T>
class Fuzzed : public T {
 public:
  explicit Fuzzed(int offset) : T(offset) {}
  void initObjMem() override {
    if (!this->frame.isEmpty() && int64_t{this->frame.width()} * this->frame.height() > kMaxPixels) return;
    T::initObjMem();
  }
  static VUxWidget* make(const VCmptArgs& a) { return new Fuzzed(a.offset); }
};

// The tick scales with their counts and lengths held so that a run ends in
// time: every line is walked in full, on the image or not (N x tick length,
// N x the rectangle's extent).
class FuzzLinearScale : public Fuzzed<VCmpLinearScale> {
 public:
  explicit FuzzLinearScale(int offset) : Fuzzed(offset) { divisions %= 256; }
  static VUxWidget* make(const VCmptArgs& a) { return new FuzzLinearScale(a.offset); }
};
class FuzzCurveScale : public Fuzzed<VCmpCurveScale> {
 public:
  explicit FuzzCurveScale(int offset) : Fuzzed(offset) {
    divisions %= 256;
    tickLength %= 1024;
  }
  static VUxWidget* make(const VCmptArgs& a) { return new FuzzCurveScale(a.offset); }
};

// Data entry (0x306 records): the numeric entry at versions 23 and 26, its
// key-panel variant at 24, the display-only twin (its record is the same)
// at 25.
// 0x204: the legacy text display up to format 7, the display-only text
// entry from 8 (classes 12 and 33 share the row).
VUxWidget* makeTextDisp(const VCmptArgs& a) {
  if (hmiVersion() < 8) return new Fuzzed<VCmpTextDisp>(a.offset);
  return new Fuzzed<VCmpTextDispEx>(a.offset);
}

VUxWidget* makeEntry(const VCmptArgs& a) {
  switch (hmiVersion()) {
    case 24: return new Fuzzed<VCmpZelDigitSet>(a.offset);
    case 25: return new Fuzzed<VCmpDigitDispEx>(a.offset);
    default: return new Fuzzed<VCmpDigitSet>(a.offset);
  }
}

// The fixed part of a version: one window at the screen's size whose only
// entry is the component of type at the tail (the end of the fixed part),
// and for a window component a second window, 20 x 10 with a frame.
B::Bytes fixedPart(int32_t version, int32_t type) {
  const bool sub = type == VCmpIndirectWindow::kType || type == VCmpDirectWindow::kType;
  auto build = [version, type, sub](int32_t at) {
    B b(version);
    b.settings().setStartWindow(0);
    B::Window w;
    w.right = static_cast<int16_t>(kDisplay.width - 1);
    w.bottom = static_cast<int16_t>(kDisplay.height - 1);
    B::WinEntry e;
    e.type = type;
    e.offset = at;
    w.entries.push_back(e);
    b.addWindow(w);
    if (sub) {
      B::Window s;
      s.left = 4;
      s.top = 4;
      s.right = 23;
      s.bottom = 13;
      s.frameByte = 1;
      b.addWindow(s);
    }
    return b.build().bytes();
  };
  const B::Bytes probe = build(0);
  B::Bytes fixed = build(static_cast<int32_t>(probe.size()));
  if (fixed.size() != probe.size()) std::abort();
  return fixed;
}

std::string rootDir;

void setUp() {
  const std::string dir = fuzztmp::makeDir("component_records");
  rootDir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  const std::string dev = rootDir + "/dev";
  std::FILE* f = mkdir(dev.c_str(), 0755) == 0 ? std::fopen((dev + "/sram-mmap").c_str(), "wb") : nullptr;
  if (f == nullptr) std::abort();
  bool ok = std::fseek(f, kSramSize - 1, SEEK_SET) == 0 && std::fputc(0, f) == 0;
  ok = ok && std::fseek(f, 32 + 6, SEEK_SET) == 0 && std::fputc(kModel, f) == kModel;
  if (std::fclose(f) != 0 || !ok) std::abort();
  board::setPanelRoot(dir);
  loadHwInfo();
  setPanelSleepHook([](uint32_t) {});
  tempHeapObj.create(131072);
  // Local registers: a segment in memory, all zero. It outlives the
  // exit handlers (the heaps mirror their figures into it), so it is
  // never freed.
  static uint8_t* const seg = new uint8_t[kLayout.total]();
  shm::writeHeader(seg, kInfo);
  VLwObj::Instance()->mapShareMem(seg, static_cast<uint32_t>(kLayout.total));
  VLwObj::mode = 16;
  initComObjs();
  timerSetManual(true);
  VDraw::initPenTemplate();
  VCmptFactory::clearRows();
  const VCmptCtor makers[kClasses] = {FuzzProbe::make,
                                      Fuzzed<VCmpBitmodeDisp>::make,
                                      Fuzzed<VCmpBitmodeSet>::make,
                                      Fuzzed<VCmpBitmodeSwitch>::make,
                                      Fuzzed<VCmpPolyLine>::make,
                                      Fuzzed<VCmpArc>::make,
                                      Fuzzed<VCmpRect>::make,
                                      Fuzzed<VCmpPolyg>::make,
                                      Fuzzed<VCmpPie>::make,
                                      Fuzzed<VCmpElips>::make,
                                      Fuzzed<VCmpMsgBoard>::make,
                                      Fuzzed<VCmpDigitDisp>::make,
                                      makeTextDisp,
                                      Fuzzed<VCmpDateTimeDisp>::make,
                                      Fuzzed<VCmpMultimodeDispEx>::make,
                                      Fuzzed<VCmpBitScrollLamp>::make,
                                      Fuzzed<VCmpWordScrollLamp>::make,
                                      Fuzzed<VCmpMove>::make,
                                      Fuzzed<VCmpAnimate>::make,
                                      Fuzzed<VCmpIndirectWindow>::make,
                                      Fuzzed<VCmpDirectWindow>::make,
                                      Fuzzed<VCmpDataTranTimer>::make,
                                      Fuzzed<VCmpMacroCodeTimer>::make,
                                      Fuzzed<VCmpModeSetTimer>::make,
                                      FuzzLinearScale::make,
                                      FuzzCurveScale::make,
                                      nullptr,  // no row: the placeholder
                                      Fuzzed<VCmpVectmap>::make,
                                      Fuzzed<VCmpPicture>::make,
                                      Fuzzed<VCmpStaticText>::make,
                                      makeEntry,
                                      Fuzzed<VCmpTextSet>::make,
                                      Fuzzed<VCmpNotepad>::make,
                                      nullptr,  // the value lists: their own rows below
                                      nullptr,
                                      makeTextDisp,
                                      Fuzzed<VCmpPointer>::make,
                                      Fuzzed<VCmpBar>::make};
  for (int i = 0; i < kClasses; ++i) {
    VCmptFactory::Row row;
    row.type = kTypes[i];
    row.make = makers[i];
    // Shapes are listed as the factory's table has them (drawn by paint
    // only); the board is prepared, as the table has it. The code without
    // a constructor gets no row: the placeholder.
    row.install = i < 4 ? VCmptInstall::Prepared : VCmptFactory::tableInstall(kTypes[i]);
    if (kTypes[i] == VCmpBar::kType) row.ops.scalePart = VCmpBar::scalePartOf;  // the bar's scale beside it
    VCmptFactory::registerRow(row);  // refused without a maker: the code stays unknown
  }
  // The value lists (list input, drop-down list) with their browse bars.
  registerListRows();
  registerBrowseBars();
  // The timers' threads: transfers wait for passes that never come (a full
  // queue drops), the mode-set thread naps when idle.
  VCmpTimer::registerServices();
  datatran_test::setManualPasses(true);
  VModeSetReg::setIdleStepForTest([] { usleep(1000); });
}

// Bounded: the mode-set thread has performed every queued change.
void waitModeSetIdle() {
  for (int i = 0; i < 5000 && !VModeSetReg::queueIdleForTest(); ++i) usleep(1000);
}

bool isValueList(int32_t type) { return type == VCmpNormList::kListType || type == VCmpNormList::kDropType; }
bool isScrollLamp(int32_t type) { return type == VCmpBitScrollLamp::kType || type == VCmpWordScrollLamp::kType; }
bool isStaticItem(int32_t type) { return type >= VCmpVectmap::kType && type <= VCmpStaticText::kType; }

// A board's canvas, a scrolling lamp's text bitmap, a sub-window or a vector
// map's image take sizes from the record that no memory bound of theirs
// reaches: a larger one is refused as the panel's heap would.
bool refuseLargeMemory(size_t n) { return n > static_cast<size_t>(kMaxPixels) * 2; }

// A press, two moves and a release at points of the board's window in each
// mode, with the pen widths 1, 4 and 8.
void strokes(VManageWindow& w) {
  static const VPoint kPoints[] = {{5, 5}, {40, 30}, {-3, 70}, {70, 2}};
  VLwObj* lw = VLwObj::Instance();
  for (int mode = 0; mode < 3; ++mode) {
    lw->writeLwDat(sysreg::kLwMsgBoardMode, mode);
    lw->writeLwDat(sysreg::kLwPenWidth, mode == 0 ? 1 : mode * 4);
    for (VListHead* l = w.cmpList.next; l != &w.cmpList; l = l->next) {
      VUxWidget* c = VUxWidget::ofCmpNode(l);
      for (int i = 0; i < 4; ++i) {
        curMsg.pos = VMsg::pack(kPoints[i].x, kPoints[i].y);
        if (i == 0)
          c->dealButtonDown();
        else if (i < 3)
          c->dealTouchMov();
        else
          c->dealButtonUp();
      }
    }
  }
  VMsg::touchMoveStep.store(0);
  curMsg = VMsg{};
}

// Local words and bits 0..15 := word, bit.
void setLocals(int word, int bit) {
  VLwObj* lw = VLwObj::Instance();
  for (int i = 0; i < 16; ++i) {
    lw->writeLwDat(i, word);
    lw->writeLBDat(i, bit, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  static const std::array<B::Bytes, kVersions* kClasses> fixed = [] {
    std::array<B::Bytes, kVersions * kClasses> a;
    for (int k = 0; k < kClasses; ++k)
      for (int i = 0; i < kVersions; ++i) a[k * kVersions + i] = fixedPart(versionOf(k, i), kTypes[k]);
    return a;
  }();
  if (size < 1) return 0;
  const int cls = (data[0] / kVersions) % kClasses;
  std::vector<uint8_t> file = fixed[cls * kVersions + data[0] % kVersions];
  file.insert(file.end(), data + 1, data + size);

  system_info = kDisplay;
  pfile = VHmiFile::fromMemory(file.data(), file.size());
  if (pfile == nullptr) return 0;
  VUxHmiScr::readGlobalData();
  system_info = kDisplay;
  UxHmiObj.initObjMem();
  static VScrWinServices popUps;
  const bool subs = isWindowClass(cls);
  VHeapTest::setRefuseHook(refuseLargeMemory);
  if (subs) setWinServices(&popUps);
  {
    VManageWindow w;
    if (w.open(0) == 1) {
      if (cls == kBoardClass || isValueList(kTypes[cls])) strokes(w);
      static const int kWords[3] = {1, 0xFFFF, 1};
      for (int i = 0; i < 3; ++i) {
        if (subs) setLocals(kWords[i], i == 1 ? 0 : 1);
        timerTickOnce();
        VCmpTimer::triggerTimerCmp();
        w.scaning();
        if (subs) disposeProcMsg();
        w.update();
        UxHmiObj.invalidateAll();
        w.paint(&UxHmiObj);
      }
      if (isScrollLamp(kTypes[cls]) || isStaticItem(kTypes[cls])) {
        VMemory print(kDisplay.width, kDisplay.height, kDisplay.bitsPerPixel);
        print.clrMemory();
        w.collectPrintData(print, 0x19);
      }
      w.closeSubWin();
      w.close();
    }
  }
  waitModeSetIdle();
  if (subs) {
    setLocals(0, 0);
    setWinServices(nullptr);
    UxHmiObj.popUpList.selfLink();
  }
  procMsgList.reset();
  lastMsgList.reset();
  VHeapTest::setRefuseHook(nullptr);
  msgBdInfo.resetForTest();
  UxHmiObj.dirtyCount = 0;
  UxHmiObj.memory.freeMem();
  drawObj.pMem = nullptr;
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  return 0;
}
