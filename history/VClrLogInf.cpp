/*
 * Wipes history as a request word demands. init reads the word, deletes files at once and empties
 * the range table; RW areas to be kept are then reported through add2; finish zeroes the words
 * between them, resets the request and frees the record. add2 ignores calls until init has set the
 * flags, so the order matters. Separately, startClrDisk runs ClrDisk on its own thread, which
 * deletes files by medium and does not use the record.
 */
#include "history/VClrLogInf.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "board/PanelPath.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VThread.h"
#include "core/dev/VSysInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "history/VTmpString.h"
#include "history/VUsbDev.h"
#include "history/VUsbMem.h"
#include "screen/VServices.h"

namespace {

VClrLogInf* record = nullptr;

// Deletes on every medium, in medium order.
void onEachMedium(const char* sub, const char* pattern) {
  for (const char* mount : VUsbDev::kMountPoints) VClrLogInf::delFiles(mount, sub, pattern);
}

void* clrDiskThread(void* mask) {
  VClrLogInf::ClrDisk(mask);
  return nullptr;
}

}  // namespace

VClrLogInf* VClrLogInf::Instance() {
  if (record == nullptr) {
    void* p = VMallocSysHeap2(sizeof(VClrLogInf));
    if (p != nullptr) record = new (p) VClrLogInf();
  }
  return record;
}

VClrLogInf* VClrLogInf::Current() { return record; }

void VClrLogInf::delFiles(const char* mount, const char* sub, const char* pattern) {
  VUsbMem m(mount);
  if (m.ent(sub) == 0) return;
  m.delAllFiles(pattern);
}

void VClrLogInf::clrErw() {
  if (isClrErw()) onEachMedium("/exmem/", ".erp");
}

void VClrLogInf::clrFrw() {
  if (isClrFrw()) ::unlink(board::sysPath("frw0.frp").c_str());
}

void VClrLogInf::clrEvt() {
  if (!isClrEvt()) return;
  onEachMedium("/historystore/", ".evt");
  onEachMedium("/event/", ".csv");
}

void VClrLogInf::clrSamp() {
  if (!isClrSamp()) return;
  onEachMedium("/historystore/", ".trd");
  onEachMedium("/trend/", ".csv");
}

void VClrLogInf::init() {
  flags = static_cast<uint32_t>(VLwObj::Instance()->readLwDat(sysreg::kLwHistClearReq)) & 0xFFFF;
  count = 0;
  clrErw();
  clrFrw();
  clrEvt();
  clrSamp();
  if (isClrRw())
    for (auto& r : ranges) r[0] = r[1] = 0;
  if (flags != 0) ::sync();
}

// Two ranges overlap when their common span is shorter than both lengths together. {10, 5} and
// {12, 10} span 12, less than 15, and overlap; {10, 5} and {15, 5} span 10, equal to the sum, and
// just touch. The 64-bit sums keep the ends from overflowing.
bool VClrLogInf::isCross(const int* a, const int* b) {
  const int64_t lo = a[0] < b[0] ? a[0] : b[0];
  const int64_t endA = int64_t{a[0]} + a[1], endB = int64_t{b[0]} + b[1];
  const int64_t hi = endA > endB ? endA : endB;
  return hi - lo < int64_t{a[1]} + b[1];
}

void VClrLogInf::merge(const int* a, int* b) {
  const int64_t lo = a[0] < b[0] ? a[0] : b[0];
  const int64_t endA = int64_t{a[0]} + a[1], endB = int64_t{b[0]} + b[1];
  const int64_t hi = endA > endB ? endA : endB;
  b[0] = static_cast<int>(lo);
  b[1] = static_cast<int>(hi - lo > INT32_MAX ? INT32_MAX : hi - lo);
}

void VClrLogInf::add2(int start, int words) {
  if (!isClrRw() || words <= 0) return;
  int range[2] = {start, words};
  // The entries the new range absorbs leave their places, so the used
  // entries stay packed and count only grows by a range of its own.
  int kept = 0;
  // One pass is enough because stored entries do not overlap one another, so what range gains by a
  // merge cannot reach an entry already kept. With {0, 10} and {20, 10} stored, adding {5, 20}
  // grows to {0, 25}, then {0, 30}, and one entry remains.
  for (int i = 0; i < count; ++i) {
    if (ranges[i][1] <= 0) continue;
    if (isCross(ranges[i], range)) {
      merge(ranges[i], range);
      continue;
    }
    ranges[kept][0] = ranges[i][0];
    ranges[kept][1] = ranges[i][1];
    ++kept;
  }
  count = kept;
  if (count >= kMaxRanges) {
    std::printf("history clear: more than %d ranges, %d..%d not kept\n", kMaxRanges, start, start + words - 1);
    return;
  }
  // Entries stay sorted by start, which the single sweep in clrRw relies on. The shift below runs
  // from the end so that no entry is overwritten before it is copied.
  int at = count;
  for (int i = 0; i < count; ++i)
    if (ranges[i][0] > range[0]) {
      at = i;
      break;
    }
  for (int i = count; i > at; --i) {
    ranges[i][0] = ranges[i - 1][0];
    ranges[i][1] = ranges[i - 1][1];
  }
  ranges[at][0] = range[0];
  ranges[at][1] = range[1];
  ++count;
  OutputTmpString("buf[0]=%d, buf[1]=%d;_nSegs=%d", start, words, count);
}

void VClrLogInf::clrRw() {
  if (!isClrRw()) return;
  VRwObj* rw = VRwObj::Instance();
  // b is the first word not yet dealt with. Ranges {100, 50} and {200, 10} clear 0..99 and
  // 150..199, and the tail starts at 210.
  int64_t b = 0;
  for (int i = 0; i < count && i < kMaxRanges; ++i) {
    if (ranges[i][1] <= 0) continue;
    if (ranges[i][0] > b) rw->clrRw(static_cast<int>(b), static_cast<int>(ranges[i][0] - b));
    const int64_t end = int64_t{ranges[i][0]} + ranges[i][1];
    if (end > b) b = end;
  }
  const uint32_t sram = VSysInfo::sysSramSize();
  // The last 1024 bytes of SRAM stay out of the clearing, and two bytes make a word: 4096 bytes
  // give 1536 words.
  const int64_t words = sram > 1024 ? (int64_t{sram} - 1024) / 2 : 0;
  if (words > b) rw->clrRw(static_cast<int>(b), static_cast<int>(words - b));
}

void VClrLogInf::finish() {
  clrRw();
  VLwObj::Instance()->writeLwDat(sysreg::kLwHistClearReq, 0);
  // The record was built by placement new in system heap memory, so its destructor is called by
  // hand before the release. An object other than the shared record is not freed here.
  if (record == this) {
    record = nullptr;
    this->~VClrLogInf();
    VFreeSysHeap2(this);
  }
}

int VClrLogInf::ClrDisk(void* mask) {
  // The pointer itself carries the bits: 5 selects mount points 0 and 2.
  const uintptr_t bits = reinterpret_cast<uintptr_t>(mask);
  for (int i = 0; i < VUsbDev::kMedia; ++i) {
    if ((bits & (uintptr_t{1} << i)) == 0) continue;
    const char* mount = VUsbDev::kMountPoints[i];
    delFiles(mount, "/historystore/", ".evt");
    delFiles(mount, "/historystore/", ".trd");
    delFiles(mount, "/trend/", ".csv");
    delFiles(mount, "/event/", ".csv");
    delFiles(mount, "/log/", ".csv");
    delFiles(mount, "/scr/", ".bmp");
  }
  // Raised even when no file was deleted, so the status marks the end of the run, not its success.
  VPLCErrInfo::trigErrorInfo(kDoneStatus);
  return 0;
}

int startClrDisk(int bits) {
  // Bits above the third are dropped: 12 starts the thread with 4, and 8 starts none.
  if ((bits & 7) == 0) return 0;
  return createThread(&threadGroup[kThreadClrDisk], clrDiskThread,
                      reinterpret_cast<void*>(static_cast<uintptr_t>(bits & 7)), 1);
}

void registerHistoryClear() {
  services().clrLogInit = [] {
    if (VClrLogInf* c = VClrLogInf::Instance()) c->init();
  };
  services().clrLogFinish = [] {
    // A record that init never made (the heap refused it) still clears LW9904.
    if (VClrLogInf* c = VClrLogInf::Current())
      c->finish();
    else
      VLwObj::Instance()->writeLwDat(sysreg::kLwHistClearReq, 0);
  };
  sysRegHooks().startHistoryClear = [](int bits) { startClrDisk(bits); };
}
