// Entry of the panel runtime: "gui <mode> <shmid> <semid>", as the supervisor
// starts it. main attaches the register segment, installs the runtime's
// wiring (gui/GuiWiring.h), then runs the start-up sequence and the main loop
// of the screen object.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "core/base/VExcpSigInf.h"
#include "core/base/VPLCErrInfo.h"
#include "core/regs/VLwObj.h"
#include "gui/GuiWiring.h"
#include "history/VUsbDev.h"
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

  // The mount points start empty ("/disk/" made), before the first probe.
  VUsbDev::staticInit();
  // Every owner in its hook tables, before any window opens or thread starts.
  installRuntimeWiring();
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
