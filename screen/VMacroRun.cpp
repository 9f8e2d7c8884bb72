// The macro queue, the control thread and the run thread.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <type_traits>

#include "core/base/VErrInfoTable.h"
#include "core/base/VExcpSigInf.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VThread.h"
#include "core/link/VIpMapTable.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VMacroCodeSeg.h"
#include "screen/VOperInf.h"
#include "screen/VUxHmiScr.h"

// Holds what exchanged() makes of the request being run, or -1 between runs. The control thread
// writes it; queueMacroRequest and macroRuntimeIdle read it from outside.
std::atomic<int32_t> VMacroCodeNum::currMacroTimer{-1};
std::atomic<int32_t> VMacroCodeNum::exeMacroThreadSign{VMacroCodeNum::kNotStarted};
std::atomic<int32_t> VMacroCodeNum::execptMacroCode{0};
VDataTranRing<uint32_t> macroList;

// word() turns the services into plain integers, after which the compiler can no longer notice a
// changed parameter; these checks catch it here.
static_assert(std::is_same_v<decltype(&VInComObj::LocalRead), macro_local_read_fn>);
static_assert(std::is_same_v<decltype(&VInComObj::LocalWrite), macro_local_write_fn>);
static_assert(std::is_same_v<decltype(&VDraw::ScrDrawLineFunc), macro_draw_line_fn>);
static_assert(std::is_same_v<decltype(&VDraw::ScrDrawRectFunc), macro_draw_rect_fn>);
static_assert(std::is_same_v<decltype(&VDraw::ScrDrawRndRectFunc), macro_draw_rnd_rect_fn>);
static_assert(std::is_same_v<decltype(&VDraw::ScrDrawPolygFunc), macro_draw_polyg_fn>);
static_assert(std::is_same_v<decltype(&VDraw::ScrDrawEclipsFunc), macro_draw_ellipse_fn>);
static_assert(std::is_same_v<decltype(&VDraw::ScrDrawArcFunc), macro_draw_arc_fn>);
static_assert(std::is_same_v<decltype(&VDraw::ScrDrawPieFunc), macro_draw_pie_fn>);
static_assert(std::is_same_v<decltype(&VDraw::LoadSysParam), macro_load_sys_param_fn>);
static_assert(sizeof(macro_oper_inf) == MACRO_ABI_SERVICE_WORDS * sizeof(uintptr_t));

namespace {

constexpr int kStepMs = 10;
constexpr int kIdleMs = 1;
constexpr int kStartLimit = 64;
constexpr int kRunStepsPerUnit = 8;

// The service as the plug-in calls it: cancellation off for the call, the
// caller's state back afterwards (a cancel that came meanwhile acts then,
// outside any lock).
template <auto F>
struct CancelOff;
// Each service gets its own static call() with the same signature. The result is held in r while
// the old state is put back, so a service has to return a value; a void one would not compile.
template <class R, class... A, R (*F)(A...)>
struct CancelOff<F> {
  static R call(A... a) {
    int old = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    const R r = F(a...);
    int ignored;
    pthread_setcancelstate(old, &ignored);
    return r;
  }
};

template <auto F>
uintptr_t word() {
  return reinterpret_cast<uintptr_t>(&CancelOff<F>::call);
}

// The run thread's end, set by its clean-up handler whether it returned or
// was cancelled; the control thread releases the buffers only after it.
std::atomic<bool> g_runEnded{true};
bool g_ctlStarted = false;  // main loop only

// Test counters. Never destroyed: the control thread outlives every static
// object.
struct Stats {
  std::mutex m;
  std::condition_variable cv;
  int requestsDone = 0;
  macro_test::RunSteps lastSteps;
};
Stats& stats() {
  static Stats* const s = new Stats;
  return *s;
}

// Lives on the run thread's stack; endRun gets its address, so the library is closed on a normal
// end and on a cancel alike.
struct RunHandle {
  void* lib = nullptr;
};

// dlclose comes before the store: once g_runEnded is true, the control thread goes on to detach
// the buffers, and the library's unload code must be through by then.
void endRun(void* arg) {
  auto* h = static_cast<RunHandle*>(arg);
  if (h->lib != nullptr) dlclose(h->lib);
  h->lib = nullptr;
  g_runEnded.store(true, std::memory_order_release);
}

// Release here pairs with acquire in runState(): a control thread that sees kFinished also sees
// what the plug-in wrote to the buffers before.
void setRunState(int32_t s) { VMacroCodeNum::exeMacroThreadSign.store(s, std::memory_order_release); }
int32_t runState() { return VMacroCodeNum::exeMacroThreadSign.load(std::memory_order_acquire); }

// A downloaded plug-in runs with the runtime's rights: only a regular file
// that neither group nor others may write.
bool pluginAcceptable(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  // Mode 0755 passes, 0775 fails on the group's write bit, and a directory fails whatever its
  // mode.
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Waits in 10 ms steps for the run state to pass 2, or a limit.
macro_test::RunSteps waitRun() {
  const int lw = VLwObj::Instance()->readLwDat(sysreg::kLwMacroTimeLimit);
  // A register value of 5 gives 40 steps, about 400 ms; 0 or a negative value counts as 1 and
  // gives 8 steps.
  const int runLimit = std::max(1, lw) * kRunStepsPerUnit;
  macro_test::RunSteps n;
  for (;;) {
    const int32_t s = runState();
    if (s > 2) break;
    if (s == VMacroCodeNum::kRunning) {
      if (n.run >= runLimit) break;
      ++n.run;
    } else {
      // Loading has its own limit of about 640 ms, so a slow dlopen does not use up the run time.
      // It also ends the wait when no thread could be created.
      if (n.start >= kStartLimit) break;
      ++n.start;
    }
    panelSleepMs(kStepMs);
  }
  return n;
}

void setMacroRunning(bool on) { VLwObj::Instance()->writeLBDat(sysreg::kLbMacroRun, on ? 1 : 0, 1); }

void fail(int code, int32_t fileNo) {
  // The file number is stored first, so it is in place when the error is raised.
  VMacroCodeNum::execptMacroCode.store(fileNo, std::memory_order_release);
  VPLCErrInfo::trigErrorInfo(code);
}

void runEntry(VMacroCodeSeg& seg) {
  // Every way out below has to clear this bit, and once the attach has worked it has to detach the
  // buffers too.
  setMacroRunning(true);
  if (!seg.attachMacroBuf()) {
    setMacroRunning(false);
    return;
  }
  if (!seg.readDataFromInputInterface()) {
    seg.detachMacroBuf();
    setMacroRunning(false);
    return;
  }
  setRunState(VMacroCodeNum::kNotStarted);
  // Cleared before the thread exists. Cleared later, it could overwrite the end of a very short
  // run, and the wait for g_runEnded would never finish.
  g_runEnded.store(false, std::memory_order_release);
  unsigned long& tid = threadGroup[kThreadMacro];
  // Joinable, so that a cancel never meets a thread that has gone.
  const bool started = createThread(&tid, exeMacroThreadFunc,
                                    reinterpret_cast<void*>(static_cast<intptr_t>(seg.fileNo)), 0) == 1;
  if (!started) g_runEnded.store(true, std::memory_order_release);
  const macro_test::RunSteps steps = waitRun();
  // Read again after the wait, so a macro that finished just after the last step still gets its
  // outputs written. After a failure or a timeout they stay unwritten.
  const int32_t s = runState();
  if (s == VMacroCodeNum::kFinished) {
    seg.writeDataToOutputInterface();
  } else if (s >= VMacroCodeNum::kFailed) {
    fail(errinfo::kMacroCodeError, seg.fileNo);
  } else {
    // A cancel that arrives while the plug-in is still being loaded stays pending until the run
    // thread enables cancellation.
    if (started) pthread_cancel(tid);
    fail(errinfo::kMacroCodeTimeout, seg.fileNo);
  }
  VExcpSigInf::RegExcepFuns(0);
  while (!g_runEnded.load(std::memory_order_acquire)) panelSleepMs(kIdleMs);
  if (started) pthread_join(tid, nullptr);
  seg.detachMacroBuf();
  setMacroRunning(false);
  std::lock_guard<std::mutex> lk(stats().m);
  stats().lastSteps = steps;
}

void requestDone() {
  {
    std::lock_guard<std::mutex> lk(stats().m);
    ++stats().requestsDone;
  }
  stats().cv.notify_all();
}

}  // namespace

// Returns 0 only when the ring takes no more. A number outside the macro table and a request found
// running or queued are dropped, yet count as accepted.
int queueMacroRequest(uint32_t request) {
  const int idx = VMacroCodeNum::index(request);
  if (idx >= macro_tab_len) return 1;
  if (VMacroCodeNum::currMacroTimer.load(std::memory_order_acquire) == VMacroCodeNum::exchanged(request)) return 1;
  if (macroList.anyQueued([&](uint32_t r) { return r == request; })) return 1;
  if (!macroList.push(request)) return 0;
  // If the thread cannot be created, the flag stays false and the request stays queued; the next
  // successful push tries again.
  if (!g_ctlStarted) g_ctlStarted = createThread(nullptr, ctlMacroThreadFunc, nullptr, 1) == 1;
  return 1;
}

const macro_oper_inf& VOperInf::Instance() {
  // Filled by position, so the order must follow the fields of macro_oper_inf; the size check
  // above would not notice two swapped services.
  static const macro_oper_inf table = {
      MACRO_ABI_TAG,
      MACRO_ABI_VERSION,
      word<&VInComObj::LocalRead>(),
      word<&VInComObj::LocalWrite>(),
      word<&VDraw::ScrDrawLineFunc>(),
      word<&VDraw::ScrDrawRectFunc>(),
      word<&VDraw::ScrDrawRndRectFunc>(),
      word<&VDraw::ScrDrawPolygFunc>(),
      word<&VDraw::ScrDrawEclipsFunc>(),
      word<&VDraw::ScrDrawArcFunc>(),
      word<&VDraw::ScrDrawPieFunc>(),
      word<&VDraw::LoadSysParam>(),
  };
  return table;
}

void* ctlMacroThreadFunc(void*) {
  for (;;) {
    uint32_t request = 0;
    if (!macroList.peek(&request)) {
      // Reached only when the queue is empty, so a running macro holds this call up until runEntry
      // returns.
      VIpMapTable::DetectConnect(VIpMapTable::kSlotMacro);
      panelSleepMs(kIdleMs);
      continue;
    }
    // Running before it leaves the queue, so it is never seen as neither.
    VMacroCodeNum::currMacroTimer.store(VMacroCodeNum::exchanged(request), std::memory_order_release);
    macroList.pop();
    const int idx = VMacroCodeNum::index(request);
    // A request for an empty slot runs nothing but still counts as done.
    if (pMacroCode != nullptr && idx < macro_tab_len && pMacroCode[idx].fileNo != VMacroCodeSeg::kEmptyFile)
      runEntry(pMacroCode[idx]);
    // Must come before requestDone() takes the stats lock: waitIdle() tests for idle under that
    // lock, so it either sees -1 or is already waiting when the notification comes.
    VMacroCodeNum::currMacroTimer.store(-1, std::memory_order_release);
    requestDone();
  }
  return nullptr;
}

void* exeMacroThreadFunc(void* arg) {
  const auto fileNo = static_cast<unsigned>(reinterpret_cast<intptr_t>(arg));
  // Held off until the plug-in's own code runs: the loader takes locks. A
  // plug-in that spins has no cancellation point, so the type is asynchronous;
  // the services hold cancellation off while they run.
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  // NOLINTNEXTLINE(concurrency-thread-canceltype-asynchronous)
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  RunHandle h;
  pthread_cleanup_push(endRun, &h);
  char path[32];
  // Macro 7 gives ./macro_7.so; a ten-digit number needs 22 bytes with the terminator. Because of
  // the slash, dlopen takes the name as a path and does not search the library directories.
  std::snprintf(path, sizeof path, "./macro_%u.so", fileNo);
  void* lib = pluginAcceptable(path) ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  h.lib = lib;
  macro_main_fn entry = nullptr;
  if (lib != nullptr) {
    // Clears an older error, so the dlerror() after dlsym speaks only of this lookup.
    dlerror();
    void* sym = dlsym(lib, "macro_main");
    if (dlerror() == nullptr && sym != nullptr) entry = reinterpret_cast<macro_main_fn>(sym);
  }
  if (entry == nullptr) {
    setRunState(VMacroCodeNum::kFailed);
  } else {
    unsigned char* const* b = VMacroCodeSeg::macro_interface;
    const macro_oper_inf& o = VOperInf::Instance();
    setRunState(VMacroCodeNum::kRunning);
    VExcpSigInf::RegExcepFuns(1);
    // Returns 0 on the direct call; a siglongjmp to this buffer comes back with another value and
    // takes the else branch. The argument 1 has the signal mask restored as well.
    if (sigsetjmp(VExcpSigInf::Instance(1), 1) == 0) {
      pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
      auto u = [](unsigned char* p) { return reinterpret_cast<uintptr_t>(p); };
      entry(u(b[0]), u(b[1]), u(b[2]), u(b[3]), u(b[4]), u(b[5]), u(b[6]), u(b[7]), o.tag, o.version, o.local_read,
            o.local_write, o.draw_line, o.draw_rect, o.draw_rnd_rect, o.draw_polyg, o.draw_ellipse, o.draw_arc,
            o.draw_pie, o.load_sys_param);
      pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
      setRunState(VMacroCodeNum::kFinished);
    } else {
      pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
      setRunState(VMacroCodeNum::kFailed);
    }
  }
  // The 1 runs endRun on the normal path too, so both ends go through the same clean-up.
  pthread_cleanup_pop(1);
  return nullptr;
}

int VMacroCodeNum::sendMacroRequest(uint32_t request) {
  const VHmiScrHooks& h = VUxHmiScr::hooks();
  if (h.sendMacroRequest == nullptr) return 0;
  return h.sendMacroRequest(request);
}

bool macroRuntimeIdle() {
  // The queue is read first. The other way round, a request could leave the queue between the two
  // reads and the runtime would look idle while it starts.
  return macroList.size() == 0 && VMacroCodeNum::currMacroTimer.load(std::memory_order_acquire) == -1;
}

namespace macro_test {

RunSteps lastRunSteps() {
  std::lock_guard<std::mutex> lk(stats().m);
  return stats().lastSteps;
}

int requestsDone() {
  std::lock_guard<std::mutex> lk(stats().m);
  return stats().requestsDone;
}

// n is the total since the program started, not a number of further requests: with 3 done, waiting
// for two more takes n = 5.
bool waitRequestsDone(int n, int timeoutMs) {
  std::unique_lock<std::mutex> lk(stats().m);
  return stats().cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return stats().requestsDone >= n; });
}

bool waitIdle(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lk(stats().m);
  while (!macroRuntimeIdle()) {
    if (stats().cv.wait_until(lk, end) == std::cv_status::timeout) return macroRuntimeIdle();
  }
  return true;
}

}  // namespace macro_test
