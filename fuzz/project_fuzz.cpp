// The project file as the loader meets it: the input is the whole file, held
// in a memory-backed VHmiFile of exactly its size, so that any read past the
// end is reported; every service is a counter and the SRAM is a stand-in file
// under a temporary panel root. An allocation that a damaged count asks for
// beyond what the file can hold trips the malloc limit of the run.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/PanelPath.h"
#include "core/VHmiFile.h"
#include "core/VHwInfo.h"
#include "core/VLwObj.h"
#include "core/VPanelSleep.h"
#include "core/VSystemInfo.h"
#include "core/VTempHeap.h"
#include "core/VThread.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr uint32_t kSramSize = 524288;
constexpr uint8_t kModel = 10;  // SRAM on the device itself, no clock redirection

const VSystemInfo kDisplay{800, 480, 16, 768000};
std::string rootDir;
unsigned long calls = 0;
void count() { ++calls; }
void countN(int) { ++calls; }
void* backcmp(void*) { return nullptr; }

bool makeSram(const std::string& root) {
  const std::string dev = root + "/dev";
  if (mkdir(dev.c_str(), 0755) != 0) return false;
  std::FILE* f = std::fopen((dev + "/sram-mmap").c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fseek(f, kSramSize - 1, SEEK_SET) == 0 && std::fputc(0, f) == 0;
  ok = ok && std::fseek(f, 32 + 6, SEEK_SET) == 0 && std::fputc(kModel, f) == kModel;
  return std::fclose(f) == 0 && ok;
}

void setUp() {
  char dir[] = "/tmp/project_fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || !makeSram(dir)) std::abort();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  system_info = kDisplay;  // a portrait project swaps it
  pfile = VHmiFile::fromMemory(data, size);
  if (pfile == nullptr) return 0;
  VUxHmiScr::readGlobalData();
  unsigned long& slot = threadGroup[kThreadBackCmp];
  if (slot != 0) {
    pthread_join(static_cast<pthread_t>(slot), nullptr);
    slot = 0;
  }
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
  return 0;
}
