/*
 * Feeds the operation log and finishes pending password checks. registerRecOper stores the
 * writer's functions and installs the hooks; init then creates the writer, and StoreRec2Csv hands
 * it the entries popped from operCsvList on the log thread. The writer pointer is shared between
 * the two, so init publishes it with release and the thread loads it with acquire. Registration
 * has to come first, because init does nothing while create is null.
 */
#include "components/VRecOper.h"

#include <time.h>

#include <cstdint>

#include "components/VCmpBase.h"
#include "components/VCmpCodes.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/services/VAuthUserInf.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"

namespace {

VOperLogWriter writerFns;

void recOperInit(unsigned int a, unsigned int b) { VRecOper::init(a, b); }

int openPasswordWin(VManageWindow* win, int n) { return win->creatSubWin(n, VRect()) != nullptr ? 1 : 0; }

// A passed password check: the password pop-up closes and, while the
// component's window is still a system or pop-up window, the refused touch
// is replayed on the component.
void finishPasswordCheck(const PswdOper& p) {
  VWinServices& s = winServices();
  if (VManageWindow* box = s.findPopMWin(glob_append_info.passwordWin()); box != nullptr)
    postLastMsg(box, VManageWindow::kMsgClose, 0, 0);
  // Pointer tests only: the window may have closed meanwhile.
  VManageWindow* w = p.window;
  if (p.cmpt == nullptr || w == nullptr || !(VUxHmiScr::IsSysWin(w) || s.isInPopUpList(w))) return;
  VManageWindow::MakeTrigMsg(w, VRect(p.x, p.y, 1, 1), p.cmpt);
}

void sleep1ms() {
  timespec ts{0, 1000000};
  nanosleep(&ts, nullptr);
}

}  // namespace

VRecOper* VRecOper::Instance() {
  static VRecOper* cell = new VRecOper;  // never freed
  return cell;
}

void VRecOper::init(unsigned int medium, unsigned int settingsOffset) {
  VRecOper* self = Instance();
  if (self->log_.load() != nullptr) return;
  // Read as signed, words from 0x80000000 up become negative, so the > 0 tests refuse them
  // together with 0.
  const int32_t m = static_cast<int32_t>(medium), off = static_cast<int32_t>(settingsOffset);
  if (!vcmp::hasOperLog(hmiVersion()) || m <= 0 || off <= 0 || writerFns.create == nullptr) return;
  self->log_.store(writerFns.create(off, m), std::memory_order_release);
}

void* VRecOper::StoreRec2Csv(void*) {
  VRecOper* self = Instance();
  for (;;) {
    VOperLogEntry e;
    if (operCsvList.pop(&e)) {
      void* log = self->log_.load(std::memory_order_acquire);
      if (log != nullptr && writerFns.append != nullptr && e.text != nullptr) {
        timeval t{static_cast<time_t>(e.sec), static_cast<suseconds_t>(e.usec)};
        writerFns.append(log, &t, e.text, static_cast<int>(e.len));
      }
      // A popped text belongs to this loop and is freed whether or not it was written; without a
      // writer, the texts would otherwise pile up on the heap.
      VFreeSysHeap2(e.text);
      continue;
    }
    // A stop ends the thread only once the lines queued before it are out.
    if (VAuthUserInf::logStopRequested() && operCsvList.empty()) return nullptr;
    sleep1ms();
  }
}

void VRecOper::resetForTest() {
  // The thread goes first: it may be inside append with the pointer it loaded, so destroying the
  // writer earlier would pull it away in use.
  VAuthUserInf::stopLogThreadForTest();
  VRecOper* self = Instance();
  void* log = self->log_.exchange(nullptr);
  if (log != nullptr && writerFns.destroy != nullptr) writerFns.destroy(log);
}

void registerRecOper(const VOperLogWriter& writer) {
  writerFns = writer;
  services().recOperInit = recOperInit;
  VAuthUserInf::setLogThread(VRecOper::StoreRec2Csv);
  PswdOper::setSubWinOpener(openPasswordWin);
  PswdOper::setFinisher(finishPasswordCheck);
}
