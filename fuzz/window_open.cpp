// Window records as the window manager meets them: the input is the whole
// project file, held in a memory-backed VHmiFile of exactly its size. Every
// window of its table is opened with the recording component double standing
// for every component type, scanned, redrawn, pressed, stepped by the keypad,
// composed onto a small screen memory and closed.
#include <cstddef>
#include <cstdint>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "fuzz/ProjectFuzzRoot.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "testkit/RecordingCmpt.h"

namespace {

const VSystemInfo kDisplay{64, 48, 16, 64 * 48 * 2};
// Windows are opened up to this number, and one whose frame holds more
// pixels than this is skipped: its memory would pass the run's allocation
// limit, and a refused allocation only leaves the window without memory.
constexpr uint32_t kMaxWindows = 64;
constexpr int64_t kMaxWindowPixels = int64_t{1} << 20;
// Type codes the double stands for: plain rows, variant rows and every
// group mode; other codes give the placeholder.
constexpr int32_t kTypes[] = {0x101, 0x201, 0x203, 0x20F, 0x301, 0x306, 0x30C, 0x30D, 0x310};

// The double with no memory beyond the same bound: its record's rectangle
// comes from the input too.
class FuzzCmpt : public testkit::RecordingCmpt {
 public:
  explicit FuzzCmpt(const VCmptArgs& a) : RecordingCmpt(a) {}
  void initObjMem() override {
    if (!frame.isEmpty() && int64_t{frame.width()} * frame.height() > kMaxWindowPixels) return;
    RecordingCmpt::initObjMem();
  }
  static VUxWidget* make(const VCmptArgs& a) { return new FuzzCmpt(a); }
};

void setUp() {
  fuzzproject::setUpRoot("window_open");
  VCmptFactory::clearRows();
  for (int32_t t : kTypes) {
    testkit::RecordingCmpt::registerFor({t});
    VCmptFactory::Row row = *VCmptFactory::findRow(t);
    row.make = FuzzCmpt::make;
    VCmptFactory::registerRow(row);
  }
}

// One press in the middle of the window, a double press, a wheel step, the
// cursor shape and a round of focus keys.
void exercise(VManageWindow& w) {
  curMsg = VMsg{};
  curMsg.type = VMsg::kPress;
  curMsg.pos = VMsg::pack((w.frame.x1 + w.frame.x2) / 2, (w.frame.y1 + w.frame.y2) / 2);
  w.dealButtonDown();
  w.dealDblClick();
  w.dealWheel(1);
  w.getMouseStatus();
  w.doNext();
  w.doPrev();
  w.doExe();
  w.doEsc();
  w.initEnterInput();
  procMsgList.reset();
  lastMsgList.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  system_info = kDisplay;
  pfile = VHmiFile::fromMemory(data, size);
  if (pfile == nullptr) return 0;
  VUxHmiScr::readGlobalData();
  fuzzproject::joinBackCmp();
  system_info = kDisplay;  // a portrait project swapped it
  UxHmiObj.initObjMem();

  const uint32_t windows = glob_append_info.winCount();
  for (uint32_t n = 0; n < windows && n < kMaxWindows; ++n) {
    VManageWindow probe;
    if (probe.readWinInfo(static_cast<int>(n)) == 0) continue;
    const VRect& f = probe.frame;
    if (!f.isEmpty() && int64_t{f.width()} * f.height() > kMaxWindowPixels) continue;

    VManageWindow w;
    if (w.open(static_cast<int>(n)) == 0) continue;
    w.scaning();
    w.update();
    UxHmiObj.invalidateAll();
    w.paint(&UxHmiObj);
    exercise(w);
    w.scaning();
    w.update();
    w.paint(&UxHmiObj);
    w.close();
  }

  UxHmiObj.dirtyCount = 0;
  UxHmiObj.memory.freeMem();
  testkit::RecordingCmpt::resetLog();
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  return 0;
}
