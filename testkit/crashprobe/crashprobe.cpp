// crashprobe <segv|fpe|abort> [thread]: installs the crash handlers as the
// runtime's main does and then faults for real, on the main thread or on a
// second one. crashprobe macro: a second thread recovers twice from a fault
// through point 1, as a macro run does, hands back to point 0, and then the
// main thread faults. crashprobe fb ROOT [PROJECT]: opens the frame-buffer
// stand-in of panel root ROOT as the runtime does, loads the project file
// PROJECT when given (its fonts draw the crash text), registers the crash
// painter, faults with SIGSEGV and prints the crash text the painter
// recorded. The handlers and the faults are built without sanitizers, which
// would catch the fault first.
#include <pthread.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/PanelPath.h"
#include "core/base/VExcpSigInf.h"
#include "core/base/VPLCErrInfo.h"
#include "core/project/VHmiFile.h"
#include "screen/VFontHooks.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiScr.h"

namespace {
// volatile keeps the optimiser from seeing the fault coming.
volatile int g_zero = 0;
volatile int g_seven = 7;  // 1 / x is folded into compares; 7 / x needs the divide
int* volatile g_null = nullptr;
const char* g_kind = "";

void fault() {
  if (std::strcmp(g_kind, "segv") == 0) {
    *g_null = 1;
  } else if (std::strcmp(g_kind, "fpe") == 0) {
    volatile int r = g_seven / g_zero;
    (void)r;
  } else if (std::strcmp(g_kind, "abort") == 0) {
    std::abort();
  }
}

void* threadBody(void*) {
  fault();
  return nullptr;
}

// Both faults must be caught: the mask saved with point 1 unblocks SIGSEGV
// again after the first jump.
void* macroBody(void*) {
  volatile int recovered = 0;  // lives across the jumps
  VExcpSigInf::RegExcepFuns(1);
  if (sigsetjmp(VExcpSigInf::Instance(1), 1) != 0) recovered = recovered + 1;
  if (recovered < 2) *g_null = 1;
  VExcpSigInf::RegExcepFuns(0);
  char line[] = "recovered ?\n";
  line[10] = static_cast<char>('0' + recovered);
  ssize_t r = write(STDERR_FILENO, line, sizeof line - 1);
  (void)r;
  return nullptr;
}

void printRecordedText() {
  char line[64] = "crash text: ";
  size_t n = std::strlen(line);
  for (const char16_t* t = VUxDispDev::crashText(); *t != 0 && n < sizeof line - 2; ++t)
    line[n++] = static_cast<char>(*t & 0x7F);
  line[n++] = '\n';
  ssize_t r = write(STDERR_FILENO, line, n);
  (void)r;
}
}  // namespace

int main(int argc, char** argv) {
  const bool fb = (argc == 3 || argc == 4) && std::strcmp(argv[1], "fb") == 0;
  if (fb) {
    board::setPanelRoot(argv[2]);
    if (UxDispDev.openDev() != 1) return 5;
    if (argc == 4) {
      registerFontHooks();
      pfile = VHmiFile::open(argv[3]);
      if (VUxHmiScr::readGlobalData() != 1) return 6;
    }
    UxDispDev.initObjMem();
    VUxDispDev::registerCrashPainter();
    argc = 2;
    argv[1] = const_cast<char*>("segv");
  }
  if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "thread") != 0) || argc > 3) {
    std::fputs("usage: crashprobe <segv|fpe|abort> [thread] | macro | fb ROOT [PROJECT]\n", stderr);
    return 2;
  }
  g_kind = argv[1];
  // Read after the jump back: a variable set once before it, not argc.
  const bool onThread = argc == 3;
  VExcpSigInf::RegExcepFuns(0);
  const int sig = sigsetjmp(VExcpSigInf::Instance(0), 0);
  if (sig != 0) {
    VPLCErrInfo::dispCrashError(sig);
    if (fb) printRecordedText();
    return 0;
  }
  if (std::strcmp(g_kind, "macro") == 0) {
    pthread_t t;
    if (pthread_create(&t, nullptr, macroBody, nullptr) != 0) return 3;
    pthread_join(t, nullptr);
    g_kind = "segv";
    fault();
    return 4;
  }
  if (onThread) {
    pthread_t t;
    if (pthread_create(&t, nullptr, threadBody, nullptr) != 0) return 3;
    pthread_join(t, nullptr);
    std::fputs("crashprobe: the thread came back\n", stderr);
    return 4;
  }
  fault();
  std::fputs("crashprobe: no fault\n", stderr);
  return 4;
}
