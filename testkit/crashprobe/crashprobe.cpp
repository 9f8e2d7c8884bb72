// crashprobe <segv|fpe|abort> [thread]: installs the crash handlers as the
// runtime's main does and then faults for real, on the main thread or on a
// second one. crashprobe macro: a second thread recovers twice from a fault
// through point 1, as a macro run does, hands back to point 0, and then the
// main thread faults. crashprobe fb ROOT [PROJECT]: opens the frame-buffer
// stand-in of panel root ROOT as the runtime does, loads the project file
// PROJECT when given (its fonts draw the crash text), registers the crash
// painter, faults with SIGSEGV and prints the crash text the painter
// recorded. crashprobe macrorun DIR after|during: in DIR (the macro test
// plug-ins) runs macro_2, which faults, through the macro runtime, then
// faults on the main thread after that run, or while macro_3 runs. The
// handlers and the faults are built without sanitizers, which would catch the
// fault first.
#include <pthread.h>
#include <unistd.h>

#include <vector>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/PanelPath.h"
#include "core/base/VErrInfoTable.h"
#include "core/base/VExcpSigInf.h"
#include "core/base/VPLCErrInfo.h"
#include "core/project/VHmiFile.h"
#include "screen/VFontHooks.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VMacroCodeSeg.h"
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

void say(const char* line) {
  ssize_t r = write(STDERR_FILENO, line, std::strlen(line));
  (void)r;
}

// A macro table of two entries without registers: macro_2 and macro_3.
std::vector<unsigned char> g_image;
uint32_t g_offsets[2];
void loadMacroTable() {
  g_image.assign(16, 0);
  for (int i = 0; i < 2; ++i) {
    g_offsets[i] = static_cast<uint32_t>(g_image.size());
    const unsigned char file = static_cast<unsigned char>(2 + i);
    const unsigned char entry[36] = {file};
    g_image.insert(g_image.end(), entry, entry + sizeof entry);
  }
  pfile = VHmiFile::fromMemory(g_image.data(), g_image.size());
  macro_tab_offset = g_offsets;
  macro_tab_len = 2;
  initMacroCode();
  VUxHmiScr::hooks().sendMacroRequest = queueMacroRequest;
}

// Runs macro_2 to its fault, then faults on this thread after the run or
// while macro_3 runs.
int macroRun(const char* when) {
  loadMacroTable();
  if (VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(0)) != 1 || !macro_test::waitRequestsDone(1, 10000))
    return 7;
  char line[64];
  std::snprintf(line, sizeof line, "macro_2: status 6 %s, %04d\n",
                VPLCErrInfo::isErrorSet(errinfo::kMacroCodeError) ? "set" : "clear",
                static_cast<int>(VMacroCodeNum::execptMacroCode.load()));
  say(line);
  if (std::strcmp(when, "during") == 0) {
    if (VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(1)) != 1) return 7;
    int i = 0;
    while (VMacroCodeNum::exeMacroThreadSign.load() != VMacroCodeNum::kRunning && ++i < 10000) usleep(1000);
    if (i == 10000) return 8;
  }
  *g_null = 1;
  return 4;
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
  const bool macroRunMode = argc == 4 && std::strcmp(argv[1], "macrorun") == 0;
  if (macroRunMode && chdir(argv[2]) != 0) return 2;
  if (!macroRunMode && (argc < 2 || (argc == 3 && std::strcmp(argv[2], "thread") != 0) || argc > 3)) {
    std::fputs("usage: crashprobe <segv|fpe|abort> [thread] | macro | macrorun DIR after|during | fb ROOT [PROJECT]\n",
               stderr);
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
  if (macroRunMode) return macroRun(argv[3]);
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
