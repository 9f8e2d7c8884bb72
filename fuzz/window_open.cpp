// Window records as the window manager meets them: the input is the whole
// project file, held in a memory-backed VHmiFile of exactly its size. Every
// window of its table is opened with the recording component double standing
// for every component type, scanned, redrawn, pressed, stepped by the keypad,
// composed onto a small screen memory and closed.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/PanelPath.h"
#include "core/VGlobInfo.h"
#include "core/VHmiFile.h"
#include "core/VHwInfo.h"
#include "core/VLwObj.h"
#include "core/VPanelSleep.h"
#include "core/VSystemInfo.h"
#include "core/VTempHeap.h"
#include "core/VThread.h"
#include "screen/VCmptFactory.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"
#include "testkit/RecordingCmpt.h"

namespace {

constexpr uint32_t kSramSize = 524288;
constexpr uint8_t kModel = 10;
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

std::string rootDir;
void count() {}
void countN(int) {}
void* backcmp(void*) { return nullptr; }

bool makeSram(const std::string& root) {
  const std::string dev = root + "/dev";
  if (mkdir(dev.c_str(), 0755) != 0) return false;
  std::FILE* f = std::fopen((dev + "/sram-mmap").c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fseek(f, kSramSize - 1, SEEK_SET) == 0 && std::fputc(0, f) == 0;
  ok = ok && std::fseek(f, 32 + 6, SEEK_SET) == 0 && std::fputc(kModel, f) == kModel;
  return std::fclose(f) == 0 && ok;
}

void setUp() {
  char dir[] = "/tmp/window_open-XXXXXX";
  if (mkdtemp(dir) == nullptr || !makeSram(dir)) std::abort();
  rootDir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  board::setPanelRoot(dir);
  loadHwInfo();
  setPanelSleepHook([](uint32_t) {});
  tempHeapObj.create(131072);
  VServices& s = services();
  s.clrLogInit = s.clrLogFinish = s.checkBlkStore = s.initBkCmpComBuf = s.bkCmpBlockEnrol = s.readEventLogInfo = count;
  s.initPlcCtrlList = s.initEventList = s.initAlarmList = countN;
  s.initExStore = [](const VEvtExData&) { count(); };
  s.initBkGraphList = [](int, int) { count(); };
  s.netPrtInit = [](unsigned int) { count(); };
  s.recOperInit = [](unsigned int, unsigned int) { count(); };
  s.backcmpThreadFunc = backcmp;
  VLwObj::mode = 0;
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
  unsigned long& slot = threadGroup[kThreadBackCmp];
  if (slot != 0) {
    pthread_join(static_cast<pthread_t>(slot), nullptr);
    slot = 0;
  }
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
