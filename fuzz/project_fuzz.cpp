// The project file as the loader meets it: the input is the whole file, held
// in a memory-backed VHmiFile of exactly its size, so that any read past the
// end is reported; every service is a counter and the SRAM is a stand-in file
// under a temporary panel root. An allocation that a damaged count asks for
// beyond what the file can hold trips the malloc limit of the run. The
// system windows are then opened on the file as start-up opens them, without
// a display (the task bar from its record, the status window with the
// file's status texts), and everything is released again.
#include <cstddef>
#include <cstdint>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "fuzz/ProjectFuzzRoot.h"
#include "screen/VInfoMWin.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"

namespace {

const VSystemInfo kDisplay{800, 480, 16, 768000};
// The screen the system windows are laid out on.
const VSystemInfo kWinDisplay{320, 240, 16, 320 * 240 * 2};
// Window memories follow their records' sizes, which the file does not
// bound: a file whose start, common or quick window holds more pixels than
// this skips the windows (the status window still opens).
constexpr int64_t kMaxWindowPixels = int64_t{1} << 20;

bool fits(int number) {
  VManageWindow probe;
  if (probe.readWinInfo(number) == 0) return true;
  const VRect& f = probe.frame;
  return f.isEmpty() || int64_t{f.width()} * f.height() <= kMaxWindowPixels;
}

bool windowsFit() {
  const AppendGlobInfo& g = glob_append_info;
  // The task-bar windows are bounded by the screen.
  return fits(g.startWin()) && fits(g.commonWin()) && fits(g.quickWin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzproject::setUpRoot("project_fuzz"), true);
  (void)ready;
  system_info = kDisplay;  // a portrait project swaps it
  pfile = VHmiFile::fromMemory(data, size);
  if (pfile == nullptr) return 0;
  VUxHmiScr::readGlobalData();
  fuzzproject::joinBackCmp();

  system_info = kWinDisplay;
  if (windowsFit())
    UxHmiObj.initMWin();
  else
    VInfoMWin::Instance()->open(-1);
  procMsgList.reset();
  lastMsgList.reset();
  UxHmiObj.releaseMWin();
  UxHmiObj.memory.freeMem();

  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  return 0;
}
