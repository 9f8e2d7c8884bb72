// The service table handed to every macro run (twelve words, the order of
// struct macro_oper_inf). Register access and the drawing services run with
// thread cancellation held off, so a cancelled run never leaves the segment
// semaphore or a heap lock held.
#pragma once
#include "macro/macro_abi.h"

class VOperInf {
 public:
  // Built on first use, process-wide.
  static const macro_oper_inf& Instance();
};
