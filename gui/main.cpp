// Entry of the panel runtime: "gui <mode> <shmid> <semid>", as the supervisor
// starts it. Until the start-up sequence and the main loop exist, main opens
// the display, loads the project's global data and runs a minimal loop that
// keeps the tick going for the supervisor's watchdog.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "core/VComObj.h"
#include "core/VExcpSigInf.h"
#include "core/VGlobInfo.h"
#include "core/VHwInfo.h"
#include "core/VIpMapTable.h"
#include "core/VLwObj.h"
#include "core/VPLCErrInfo.h"
#include "core/VSerialObj.h"
#include "core/VThread.h"
#include "core/VTimer.h"
#include "components/VCmptInstall.h"
#include "components/VRecOper.h"
#include "graphics/VPictureCache.h"
#include "history/VCsvLog.h"
#include "history/VSavFileInf.h"
#include "screen/VFontHooks.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"

namespace {
bool isDecimal(const char* s) {
  if (s == nullptr) return false;
  if (*s == '-') ++s;
  if (*s == 0) return false;
  int digits = 0;
  for (; *s != 0; ++s, ++digits) {
    if (*s < '0' || *s > '9' || digits >= 10) return false;
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !isDecimal(argv[1]) || !isDecimal(argv[2]) || !isDecimal(argv[3])) {
    std::fputs("usage: gui <mode> <shmid> <semid>\n", stderr);
    return 1;
  }
  // Without the segment the runtime cannot go on; the reason is printed.
  const int parsed = VLwObj::Instance()->parseCmdInfo(argv);
  if (parsed == -1) std::fputs("usage: gui <mode> <shmid> <semid>\n", stderr);
  if (parsed != 1) return 1;

  initComObjs();
  loadHwInfo();
  registerSaveFileJob();
  registerFontHooks();
  // The component classes' rows in the factory, before any window opens.
  registerComponentRows();
  // The operation log writes through the history folder's CSV writer.
  registerRecOper({createOperCsvLog, appendOperCsvLog, deleteOperCsvLog});
  VPictureCache::initPictureCaches();
  // A link record asking for the serial link between panels opens the line
  // while the link table loads.
  appendGlobHooks().serialLinkHmis = [](const VComInfo&) { VSerialObj::Instance()->handleDev(); };
  VUxHmiScr::hooks().initIpMapTab = [] { VIpMapTable::initIpMapTab(); };
  VUxHmiScr::hooks().updateLocalIpAddr = VIpMapTable::updateLocalIpAddr;
  // The display before the project, as the start-up sequence has it; a missing
  // frame buffer raises status 20 and the runtime goes on without a screen.
  UxDispDev.init();
  loadProject();
  UxDispDev.initObjMem();
  UxHmiObj.initObjMem();
  if (UxDispDev.isOpen()) VUxDispDev::registerCrashPainter();
  createThread(&threadGroup[kThreadTimer], Timer, nullptr, 0);

  VExcpSigInf::RegExcepFuns(0);
  const int sig = sigsetjmp(VExcpSigInf::Instance(0), 0);
  if (sig != 0) {
    VPLCErrInfo::dispCrashError(sig);
    return 0;
  }
  for (;;) {
    BfTimer();
    usleep(10000);
  }
}
