// Recovery points for fatal signals. Point 0 is set by main before the main
// loop, point 1 by each macro run; point 2 is unused. A handler jumps back only
// on the thread that set its point up, since no other stack can be resumed;
// on any other thread it paints the crash screen and ends the process.
#pragma once
#include <csetjmp>

class VExcpSigInf {
 public:
  static constexpr int kPoints = 3;

  // Installs handler i for SIGABRT, SIGBUS, SIGFPE, SIGKILL (refused by the
  // system, ignored) and SIGSEGV, process-wide.
  static void RegExcepFuns(int i);
  // Buffer i for sigsetjmp; the calling thread becomes the point's owner, so
  // call it only as the argument of that sigsetjmp. Out-of-range i gives point 2.
  static sigjmp_buf& Instance(int i);

  static void HandleExcp0(int sig);
  static void HandleExcp1(int sig);
  static void HandleExcp2(int sig);

 private:
  [[noreturn]] static void handle(int point, int sig);
  static sigjmp_buf sigs[kPoints];
};
