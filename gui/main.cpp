// Entry of the panel runtime: "gui <mode> <shmid> <semid>", as the supervisor
// starts it. main attaches the register segment, registers the owners that
// live above the screen folder, then runs the start-up sequence and the main
// loop of the screen object.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "components/VCmptInstall.h"
#include "components/VOpConfirmCtrl.h"
#include "core/regs/VComObj.h"
#include "core/services/VDataTran.h"
#include "core/base/VExcpSigInf.h"
#include "core/dev/VBeeper.h"
#include "core/project/VGlobInfo.h"
#include "core/dev/VGpio.h"
#include "core/link/VIpMapTable.h"
#include "core/regs/VLwObj.h"
#include "core/base/VPLCErrInfo.h"
#include "core/link/VSerialObj.h"
#include "components/VRecOper.h"
#include "graphics/VPictureCache.h"
#include "history/VCsvLog.h"
#include "history/VSavFileInf.h"
#include "screen/VDeviceHooks.h"
#include "screen/VFontHooks.h"
#include "screen/VInputThreads.h"
#include "screen/VTouchThread.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWebMirror.h"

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

#if defined(__SANITIZE_THREAD__)
// The permanent threads stay joinable and nobody joins them: the main loop
// never returns. One that ends early (its device is missing) is no leak.
extern "C" const char* __tsan_default_suppressions() { return "thread:VUxHmiScr::globalInit\n"; }
#endif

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
  registerSaveFileJob();
  registerFontHooks();
  // The component classes' rows in the factory, before any window opens.
  registerComponentRows();
  // The operation log writes through the history folder's CSV writer.
  registerRecOper({createOperCsvLog, appendOperCsvLog, deleteOperCsvLog});
  VPictureCache::initPictureCaches();
  // The data-transfer buffers are reaped last, after the picture caches.
  initDataTran();
  // A link record asking for the serial link between panels opens the line
  // while the link table loads.
  appendGlobHooks().serialLinkHmis = [](const VComInfo&) { VSerialObj::Instance()->handleDev(); };
  VUxHmiScr::hooks().initIpMapTab = [] { VIpMapTable::initIpMapTab(); };
  VUxHmiScr::hooks().updateLocalIpAddr = VIpMapTable::updateLocalIpAddr;
  // Main-loop step 10: the operation components' confirmation polling.
  VUxHmiScr::hooks().opConfirmPolling = [] { OpCnfmCtrl.polling(); };
  // The input threads of start-up step 12 and the web mirror.
  VUxHmiScr::hooks().touchThread = touchThreadFunc;
  VUxHmiScr::hooks().keyThread = keyThreadFunc;
  VUxHmiScr::hooks().mouseThread = mouseThreadFunc;
  VUxHmiScr::hooks().keyboardThread = keyboardThreadFunc;
  VUxHmiScr::hooks().initWebServer = initWebServer;
  VUxHmiScr::hooks().touchWebServer = TouchWebServer;
  VUxHmiScr::hooks().getWebPos = getWebPosHook;
  // The system registers' effects on the screen and the components; the
  // settings start reaches the text alpha, the PLC masks and the operator
  // accounts.
  registerSysRegServices();
  // Pulses of the bit-mode components and mode-set timers end through 1283.
  registerPulsePoster();
  // The board devices: ramp, backlight and contrast registers, EEPROM, GPIO,
  // battery check.
  registerDeviceHooks();
  // The beeper pulses its pin through the GPIO driver.
  setBeepGpioHook(hmidev::write_gpio);
  // A missing frame buffer or project raises its status and the runtime goes
  // on without a screen or without project windows.
  UxHmiObj.globalInit();
  if (UxDispDev.isOpen()) VUxDispDev::registerCrashPainter();

  VExcpSigInf::RegExcepFuns(0);
  const int sig = sigsetjmp(VExcpSigInf::Instance(0), 0);
  if (sig != 0) {
    VPLCErrInfo::dispCrashError(sig);
    // The timer, link and input threads still run: returning would destroy
    // the statics under them. The screen is painted; flush and leave.
    std::fflush(nullptr);
    _exit(0);
  }
  UxHmiObj.running();
}
