// Block-read items of the link objects. Only the lock of the flash recipe
// file lives here so far; the item list and its poller join it with the links.
#pragma once
#include "core/VMutex.h"

class VComBase {
 public:
  // Serialises every access to "frw0.frp". Never destroyed, so a thread still
  // writing at exit never meets a dead mutex.
  static VMutex& FMutex;
};
