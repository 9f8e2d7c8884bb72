// The start-up sequence of the screen object and the system windows it opens.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "board/PanelGpio.h"
#include "board/PanelPath.h"
#include "core/base/VSystemInfo.h"
#include "core/base/VThread.h"
#include "core/base/VTimer.h"
#include "core/dev/VGpio.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VModelTables.h"
#include "core/heap/VCache.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/heap/VTempHeap.h"
#include "core/link/VComBase.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "graphics/VTtf.h"
#include "screen/HmiFile.h"
#include "screen/VInfoMWin.h"
#include "screen/VMWinKinds.h"
#include "screen/VPopUpMWin.h"
#include "screen/VTaskBar.h"
#include "screen/VUxDispDev.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"

namespace {

constexpr int64_t kMinTempHeap = 131072;
constexpr int64_t kFrameSlack = 4096;

// GPIO register words whose pin-function bits start-up clears.
constexpr int kGpioFnWord54 = 0x60;
constexpr uint32_t kGpioFnBits54 = 3u << 12;
constexpr int kGpioFnWord85 = 0x68;
constexpr uint32_t kGpioFnBits85 = 3u << 10;

void call(void (*fn)()) {
  if (fn != nullptr) fn();
}

void setGpioFunctions() {
  hmidev::set_gpio_direction_out(4);
  board::GpioRegs regs;
  if (regs.open()) {
    regs.write(kGpioFnWord54, regs.read(kGpioFnWord54) & ~kGpioFnBits54);
    regs.write(kGpioFnWord85, regs.read(kGpioFnWord85) & ~kGpioFnBits85);
    regs.close();
  }
  hmidev::set_gpio_direction_out(54);
  hmidev::set_gpio_direction_out(85);
}

// An input device's thread with its descriptor; a device that does not open
// leaves that input absent.
void startDeviceThread(int slot, VThreadBody body, const char* device, int flags) {
  if (body == nullptr) return;
  const int fd = open(board::sysPath(device).c_str(), O_RDWR | O_CLOEXEC | flags);
  if (fd < 0) return;
  if (fd == 0 || VUxHmiScr::threadStarter(slot, body, reinterpret_cast<void*>(static_cast<intptr_t>(fd))) == 0)
    close(fd);
}

}  // namespace

VUxHmiScr::ThreadStarter VUxHmiScr::threadStarter = VUxHmiScr::startThread;

int VUxHmiScr::startThread(int slot, VThreadBody body, void* arg) {
  if (slot == kThreadBlockRead) return VComBase::startBlockComThread();
  if (slot == kThreadFontLoad) return StartTtfLoader() ? 1 : 0;
  if (slot < 0 || slot >= kThreadSlots || body == nullptr) return 0;
  return createThread(&threadGroup[slot], body, arg, 0);
}

int VUxHmiScr::tempHeapSize(int64_t frameBytes) {
  const int64_t want = std::max(std::max<int64_t>(frameBytes, 0) + kFrameSlack, kMinTempHeap);
  return static_cast<int>(std::min<int64_t>(want, INT32_MAX));
}

void VUxHmiScr::globalInit() {
  // The system registers: start values once the project is loaded, and
  // main-loop step 2, unless set already.
  if (hooks().lwObjInit == nullptr) hooks().lwObjInit = [] { VLwObj::Instance()->init(); };
  if (hooks().disposeLocalData == nullptr) hooks().disposeLocalData = [] { VLwObj::Instance()->disposeLocalData(); };
  const VHmiScrHooks& h = hooks();
  // 1. The hardware record, whose model code decides threads and GPIO below.
  loadHwInfo();
  // 2. Heap records, hash frames, small-block caches.
  VSysHeapRecord::init();
  VHashFrm::initHashArray();
  VCache::initCacheArr();
  // 3. Storage media.
  call(h.checkBlkStore);
  // 4, 5. The frame buffer, with the system information and pen templates
  // it gives; without it (status 20) the screen is zero-sized.
  UxDispDev.init();
  // 6. The temporary heap.
  if (!tempHeapObj.create(tempHeapSize(system_info.frameSize)))
    std::fputs("gui: no memory for the temporary heap\n", stderr);
  // 7. The project and its global data; without a file (status 0) the
  // globals stay empty.
  chooseProjectFile();
  readGlobalData();
  // 8. The display's pixel memory over the frame buffer.
  UxDispDev.initObjMem();
  // 9. Text cursor and video control.
  call(h.initTextCursor);
  call(h.initVideoCtrl);
  // 10. Fonts, loaded in the background.
  threadStarter(kThreadFontLoad, VTtfInfo::InitTtfs, nullptr);
  // 11.
  initMWin();
  // 12. The permanent threads; one that fails is not retried.
  threadStarter(kThreadBlockRead, VComBase::LoopBlockCom, nullptr);
  const uint8_t model = hwModel();
  if (TouchThreadFuncs[model] != nullptr) threadStarter(kThreadTouch, TouchThreadFuncs[model], nullptr);
  if (KeyThreadFuncs[model] != nullptr) threadStarter(kThreadKey, KeyThreadFuncs[model], nullptr);
  startDeviceThread(kThreadMouse, h.mouseThread, "/dev/mouse", 0);
  startDeviceThread(kThreadKeyboard, h.keyboardThread, "/dev/tty1", O_NOCTTY);
  threadStarter(kThreadTimer, Timer, nullptr);
  if (h.checkDevs != nullptr) threadStarter(kThreadStorageWatch, h.checkDevs, nullptr);
  // 13. The optional timing diagnostic.
  AppendGlobInfo::initIoCtl();
  // 14. But on late boards: GPIO 54 and 85 to their plain function, with 4,
  // 54 and 85 outputs.
  if (!isLateBoard(model)) setGpioFunctions();
}

void VUxHmiScr::initMWin() {
  // Pop-up kinds and the screen's queries, before any window opens.
  static VScrWinServices scrServices;
  setWinServices(&scrServices);
  // The dispatchers of main-loop steps 8 and 9, unless set already; the
  // saver's switching off reaches the remembered backlight state.
  VHmiScrHooks& h = hooks();
  if (h.lookupTouchMsgQueue == nullptr) h.lookupTouchMsgQueue = [] { UxHmiObj.LookupTouchMsgQueue(); };
  if (h.lookupKeyMsgQueue == nullptr) h.lookupKeyMsgQueue = [] { UxHmiObj.LookupKeyMsgQueue(); };
  if (appendGlobHooks().backLight == nullptr)
    appendGlobHooks().backLight = [](int on) { return inputServices().backLight(on); };

  // 1. The screen, tree 0, the composition memory.
  curScreenWinType = 0;
  setCurManageWinTree();
  initObjMem();

  // 2..4. The project's windows; without a project none opens.
  if (pfile != nullptr) {
    VComMWin::Instance()->open(glob_append_info.commonWin());
    VBaseMWin* base = VBaseMWin::Instance();
    base->close();
    // One line a refusal: a file refused already has said why.
    if (base->open(glob_append_info.startWin()) == 0 && hmiRefusalReason()[0] == 0)
      refuseHmiFile(nullptr, "no window can open", "start window %d cannot be opened; no window of the project shows",
                    glob_append_info.startWin());
    appendToTree(base);
    const uint8_t bar = taskbar::flags();
    if ((bar & taskbar::kOn) != 0) {
      if ((bar & taskbar::kQuick) != 0) {
        VFastMWin* quick = VFastMWin::Instance();
        quick->open(glob_append_info.quickWin());
        quick->minimize();
        appendToTree(quick);
      }
      VWorkMWin::Instance().open(-1);
      appendToTree(&VWorkMWin::Instance());
      if ((bar & taskbar::kShort) == 0) {
        if (VTaskLedMWin::Instance().open(-1) != 0) appendToTree(&VTaskLedMWin::Instance());
        VTaskClientMWin::Instance().open(-1);
        appendToTree(&VTaskClientMWin::Instance());
      }
    }
  }
  // 5.
  startWinNum = glob_append_info.startWin();
  // 6. Pinyin input only with its fonts.
  if (hooks().openHzkFile != nullptr && hooks().openHzkFile() == 1) {
    VSpellMWin::Instance()->open(-1);
    appendToTree(VSpellMWin::Instance());
  }
  // 7. The status window, which Failure handling needs even without a project.
  VInfoMWin* info = VInfoMWin::Instance();
  info->open(-1);
  appendToTree(info);
  VInfoMWin::bindStatusWindow();
  // A refused project file is a lasting condition: its reason stays shown.
  VInfoMWin::holdRefusal(hmiRefusalReason()[0] != 0);
  // 8. The print window, hidden and never opened here.
  VPrintMWin* print = VPrintMWin::Instance();
  print->flags &= ~kShown;
  appendToTree(print);
  // 9. The cursor, hidden until a mouse asks for it.
  VMouseMWin* mouse = VMouseMWin::Instance();
  mouse->flags &= ~kShown;
  mouse->open(-1);
  appendToTree(mouse);
  // 10. The whole screen on the first pass.
  dirtyCount = kDirtyMax;
}

void VUxHmiScr::releaseMWin() {
  VInfoMWin::Instance()->sibNode.unlink();
  VInfoMWin::destroyInstance();
  VMouseMWin::Instance()->close();
  VPrintMWin::Instance()->close();
  VSpellMWin::Instance()->close();
  VTaskClientMWin::Instance().reset();
  VTaskClientMWin::Instance().close();
  VTaskLedMWin::Instance().close();
  VWorkMWin::Instance().close();
  VFastMWin::Instance()->close();
  VBaseMWin::Instance()->close();
  VComMWin::Instance()->close();
  for (VManageWindow* w :
       {static_cast<VManageWindow*>(VMouseMWin::Instance()), static_cast<VManageWindow*>(VPrintMWin::Instance()),
        static_cast<VManageWindow*>(VSpellMWin::Instance()), static_cast<VManageWindow*>(&VTaskClientMWin::Instance()),
        static_cast<VManageWindow*>(&VTaskLedMWin::Instance()), static_cast<VManageWindow*>(&VWorkMWin::Instance()),
        static_cast<VManageWindow*>(VFastMWin::Instance()), static_cast<VManageWindow*>(VBaseMWin::Instance()),
        static_cast<VManageWindow*>(VComMWin::Instance())}) {
    w->sibNode.unlink();
    w->frame = VRect();
  }
  VBaseMWin::previousWin = -1;
  for (VListHead& t : winTrees) {
    while (!t.isEmpty()) t.next->unlink();
  }
  startWinNum = -1;
  dirtyCount = 0;
  setWinServices(nullptr);
}
