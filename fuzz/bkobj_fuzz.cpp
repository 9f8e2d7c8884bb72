// Background objects from a project file's bytes: the alarm list and its
// items at fuzzed offsets, the shared buffer set built over them, then a few
// main-loop passes with fuzzed register values (local bits and words, and
// PLC words through a fake link). Every call ends (ASan); the current alarm
// list always holds exactly curAlarmItems alarms, each of them listed,
// active and with a shown text.
//
// Input:
//   [0]      bits 0..3 the mode: 2 event records (bkobj_fuzz_events.cpp, when
//            linked in), anything else this mode; bits 4..5 the format
//            version, 23 + that
//   [1..4]   u32 offset of the alarm list in the file
//   [5..12]  register values: LB0..63 (bit i of the 8 bytes), LW0..3 (the
//            8 bytes as words), the PLC words (the first 4 bytes)
//   [13]     bits 0..1: passes - 1; each pass after the first inverts the
//            values of the pass before
//   [14..]   the project file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/VBuildConst.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VBeeper.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "history/VAlarmObj.h"
#include "history/VBackCmpBase.h"
#include "screen/VUxHmiDispatch.h"

// The event records' mode, when its source is linked in.
__attribute__((weak)) int bkobjFuzzEvents(const uint8_t* data, size_t size);

namespace {

constexpr size_t kHead = 14;

// Every PLC address reads valid with the value's bytes repeated.
class FakeLink : public VComObj {
 public:
  int recvCommDat(const VRegAddr&, void*, int, int) override { return kError; }
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int) override {
    auto* o = static_cast<unsigned char*>(out);
    for (int i = 0; i < n; ++i) {
      *o++ = static_cast<unsigned char>(1 + (i % 3 == 2 ? 1 : 0));
      for (int k = 0; k < addrs[i].getBytes(); ++k) *o++ = static_cast<unsigned char>(value >> (8 * (k % 4)));
    }
    return 1;
  }
  int sendCommDat(const VRegAddr&, const void*, int, int) override { return kError; }
  int readChangeWriteCommDat(const VModeSetReg&, int, int) override { return kError; }
  uint32_t value = 0;
};

class NoBacklight : public VInputServices {
 public:
  int backLight(int) override { return 0; }
};

FakeLink fakeLink;
NoBacklight noBacklight;
std::vector<uint8_t> segment;

void world() {
  static bool done = false;
  if (done) return;
  done = true;
  segment.assign(build_const::kShmSize, 0);
  shm::writeHeader(segment.data(), build_const::kShmInfoSize);
  if (VLwObj::Instance()->mapShareMem(segment.data(), static_cast<uint32_t>(segment.size())) != 1) std::abort();
  local_ip_info = VLocalIPInfo{};
  setPanelSleepHook([](uint32_t) {});
  setBeepGpioHook(nullptr);
  setInputServices(&noBacklight);
  VComObj::setTestLinkObj(&fakeLink);
}

void setValues(const uint8_t v[8]) {
  VLwObj* lw = VLwObj::Instance();
  for (int i = 0; i < 64; ++i) lw->writeLBDat(i, v[i / 8] >> (i % 8) & 1, 1);
  for (int i = 0; i < 4; ++i) lw->writeLwDat(i, vbytes::loadI16Le(v + 2 * i));
  fakeLink.value = vbytes::loadU32Le(v);
}

void checkList() {
  int n = 0;
  VListHead* head = &VAlarmObj::curAlarmList.nodes;
  for (VListHead* l = head->next; l != head; l = l->next, ++n) {
    const VAlarmObj* a = VAlarmObj::ofNode(l);
    if (a == nullptr || a->listed != 1 || a->active != 1 || !a->hasShownText()) std::abort();
    if (n > VAlarmObj::alarm_amount) std::abort();
  }
  if (n != VAlarmObj::curAlarmItems) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 1 && (data[0] & 0x0F) == 2) return bkobjFuzzEvents != nullptr ? bkobjFuzzEvents(data, size) : 0;
  if (size < kHead) return 0;
  world();
  glob_start_area.version_code = 23 + (data[0] >> 4 & 3);
  pfile = VHmiFile::fromMemory(data + kHead, size - kHead);
  if (pfile == nullptr) return 0;
  const uint32_t listAt = vbytes::loadU32Le(data + 1);
  VAlarmObj::initAlarmList(listAt > INT32_MAX ? -1 : static_cast<int>(listAt));
  VBackCmpBase::initBkCmpComBuf();
  VBackCmpBase::bkCmpBlockEnrol();
  uint8_t v[8];
  std::memcpy(v, data + 5, sizeof v);
  VMemory mem(32, 16, 16);
  drawObj.pMem = &mem;
  const int passes = (data[13] & 3) + 1;
  for (int p = 0; p < passes; ++p) {
    setValues(v);
    VBackCmpBase::bkCmpBlockComm();
    VAlarmObj::refreshAlarmList();
    checkList();
    VLwObj::Instance()->writeLBDat(sysreg::kLbAlarmListOpt, p & 1, 1);
    for (int i = 0; i < VAlarmObj::alarm_amount; ++i) {
      VAlarmObj::pAlarmLogList[i].belong2(0, 100);
      VRect r(0, 0, 32, 16);
      VAlarmObj::pAlarmLogList[i].dispFormatInfo(r);
    }
    for (uint8_t& b : v) b = static_cast<uint8_t>(~b);
  }
  drawObj.pMem = nullptr;
  VBackCmpBase::bkCmpBlockWithdraw();
  VAlarmObj::freeAlarmList();
  VBackCmpBase::freeBkCmpComBuf();
  resetLoopBeepForTest();
  delete pfile;
  pfile = nullptr;
  return 0;
}
