// The world of a target that loads whole project files: a temporary panel
// root holding a stand-in SRAM file, removed at exit, an empty sleep, the
// temporary heap, and every loader service a counter.
#pragma once
#include <pthread.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/PanelPath.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VThread.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VTempHeap.h"
#include "core/regs/VLwObj.h"
#include "fuzz/FuzzTempDir.h"
#include "screen/VServices.h"

namespace fuzzproject {

inline constexpr uint32_t kSramSize = 524288;
inline constexpr uint8_t kModel = 10;  // SRAM on the device itself, no clock redirection

inline std::string rootDir;
inline unsigned long calls = 0;
inline void count() { ++calls; }
inline void countN(int) { ++calls; }
inline void* backcmp(void*) { return nullptr; }

inline bool makeSram(const std::string& root) {
  const std::string dev = root + "/dev";
  if (mkdir(dev.c_str(), 0755) != 0) return false;
  std::FILE* f = std::fopen((dev + "/sram-mmap").c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fseek(f, kSramSize - 1, SEEK_SET) == 0 && std::fputc(0, f) == 0;
  ok = ok && std::fseek(f, 32 + 6, SEEK_SET) == 0 && std::fputc(kModel, f) == kModel;
  return std::fclose(f) == 0 && ok;
}

// Once per process; prefix names the temporary directory.
inline void setUpRoot(const char* prefix) {
  const std::string dir = fuzztmp::makeDir(prefix);
  if (!makeSram(dir)) std::abort();
  rootDir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(rootDir, ec);
  });
  board::setPanelRoot(dir);
  loadHwInfo();
  setPanelSleepHook([](uint32_t) {});
  tempHeapObj.create(131072);
  VServices& s = services();
  s.clrLogInit = s.clrLogFinish = s.checkBlkStore = s.initBkCmpComBuf = s.bkCmpBlockEnrol = s.readEventLogInfo = count;
  s.initPlcCtrlList = s.initEventList = s.initAlarmList = countN;
  s.initExStore = [](const VEvtExData&) { count(); };
  s.initBkGraphList = [](int, int) { count(); };
  s.netPrtInit = [](unsigned int) { count(); };
  s.recOperInit = [](unsigned int, unsigned int) { count(); };
  s.backcmpThreadFunc = backcmp;
  VLwObj::mode = 0;  // the link wait runs, into the empty sleep
}

// Waits for the thread the global data started, if any.
inline void joinBackCmp() {
  unsigned long& slot = threadGroup[kThreadBackCmp];
  if (slot != 0) {
    pthread_join(static_cast<pthread_t>(slot), nullptr);
    slot = 0;
  }
}

}  // namespace fuzzproject
