/*
 * Turns a fatal signal into a jump back to a recovery point, or into a crash screen and process
 * exit when the thread it hits does not own that point. RegExcepFuns binds one of the numbered
 * handlers, Instance records the calling thread as owner and hands out the jump buffer, and handle
 * compares the two when a signal arrives.
 */
#include "core/base/VExcpSigInf.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "core/base/VPLCErrInfo.h"

sigjmp_buf VExcpSigInf::sigs[kPoints];

namespace {
// Kernel thread id of each point's owner; 0 = not set up.
std::atomic<pid_t> g_owner[VExcpSigInf::kPoints];

void trace(int point, int sig) {
  // write(2) only: this runs in a signal handler.
  char buf[32] = "HandleExcp?:";
  buf[10] = static_cast<char>('0' + point);
  int n = 12;
  char digits[12];
  int d = 0;
  unsigned v = sig < 0 ? 0u : static_cast<unsigned>(sig);
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && d < 10);
  while (d > 0) buf[n++] = digits[--d];
  buf[n++] = '\n';
  ssize_t r = write(STDERR_FILENO, buf, static_cast<size_t>(n));
  (void)r;
}

}  // namespace

void VExcpSigInf::handle(int point, int sig) {
  trace(point, sig);
  // The sigsetjmp of this point returns a second time, with sig as its value. A point not set up
  // has owner 0, which no thread id equals.
  if (g_owner[point].load(std::memory_order_acquire) == gettid()) siglongjmp(sigs[point], sig);
  VPLCErrInfo::dispCrashError(sig);
  _exit(0);
}

sigjmp_buf& VExcpSigInf::Instance(int i) {
  if (i < 0 || i >= kPoints) i = kPoints - 1;
  g_owner[i].store(gettid(), std::memory_order_release);
  return sigs[i];
}

void VExcpSigInf::HandleExcp0(int sig) { handle(0, sig); }
void VExcpSigInf::HandleExcp1(int sig) { handle(1, sig); }
void VExcpSigInf::HandleExcp2(int sig) { handle(2, sig); }

void VExcpSigInf::RegExcepFuns(int i) {
  static void (*const handlers[kPoints])(int) = {HandleExcp0, HandleExcp1, HandleExcp2};
  if (i < 0 || i >= kPoints) return;
  struct sigaction sa {};
  sa.sa_handler = handlers[i];
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Signal dispositions belong to the whole process, so registering another i replaces the earlier
  // handler for these signals.
  for (int sig : {SIGABRT, SIGBUS, SIGFPE, SIGKILL, SIGSEGV}) sigaction(sig, &sa, nullptr);
}
