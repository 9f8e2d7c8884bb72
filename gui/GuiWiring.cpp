#include "gui/GuiWiring.h"

#include "components/VCmptInstall.h"
#include "components/VOpConfirmCtrl.h"
#include "components/VRecOper.h"
#include "core/base/VPLCErrInfo.h"
#include "core/dev/VBeeper.h"
#include "core/dev/VGpio.h"
#include "core/link/VIpMapTable.h"
#include "core/link/VSerialObj.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/services/VDataTran.h"
#include "graphics/VAudio.h"
#include "graphics/VPictureCache.h"
#include "graphics/VideoCtrl.h"
#include "history/VBackCmpReg.h"
#include "history/VClrLogInf.h"
#include "history/VCsvLog.h"
#include "history/VSavFileInf.h"
#include "history/VUsbDev.h"
#include "screen/VCursorInfo.h"
#include "screen/VDeviceHooks.h"
#include "screen/VFontHooks.h"
#include "screen/VInputThreads.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VMacroCodeSeg.h"
#include "screen/VMacroGraph.h"
#include "screen/VPopUpMWin.h"
#include "screen/VServices.h"
#include "screen/VSpellInfo.h"
#include "screen/VTouchThread.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWebMirror.h"

void installRuntimeWiring() {
  initComObjs();
  registerSaveFileJob();
  // Alarms, events and their shared register reads.
  registerBackgroundObjects();
  registerFontHooks();
  // The text entry cursor: its bitmap and blink at start-up, LW9170, the end of an entry.
  registerTextCursorHooks();
  // The component classes' rows in the factory, before any window opens.
  registerComponentRows();
  // The operation log writes through the history folder's CSV writer.
  registerRecOper({createOperCsvLog, appendOperCsvLog, deleteOperCsvLog});
  VPictureCache::initPictureCaches();
  // The data-transfer buffers are reaped last, after the picture caches.
  initDataTran();
  // A link record asking for the serial link between panels opens the line
  // while the link table loads.
  appendGlobHooks().serialLinkHmis = [](const VComInfo&) { VSerialObj::Instance()->handleDev(); };
  VHmiScrHooks& h = VUxHmiScr::hooks();
  h.initIpMapTab = [] { VIpMapTable::initIpMapTab(); };
  h.updateLocalIpAddr = VIpMapTable::updateLocalIpAddr;
  // The system registers: start values after the load, main-loop step 2.
  h.lwObjInit = [] { VLwObj::Instance()->init(); };
  h.disposeLocalData = [] { VLwObj::Instance()->disposeLocalData(); };
  // Main-loop steps 8 and 9: the input rings' dispatch; the saver's switching
  // off reaches the remembered backlight state.
  h.lookupTouchMsgQueue = [] { UxHmiObj.LookupTouchMsgQueue(); };
  h.lookupKeyMsgQueue = [] { UxHmiObj.LookupKeyMsgQueue(); };
  appendGlobHooks().backLight = [](int on) { return inputServices().backLight(on); };
  // Main-loop step 10: the operation components' confirmation polling.
  h.opConfirmPolling = [] { OpCnfmCtrl.polling(); };
  // The input threads of start-up step 12 and the web mirror.
  h.touchThread = touchThreadFunc;
  h.keyThread = keyThreadFunc;
  h.mouseThread = mouseThreadFunc;
  h.keyboardThread = keyboardThreadFunc;
  h.initWebServer = initWebServer;
  h.touchWebServer = TouchWebServer;
  h.getWebPos = getWebPosHook;
  // Start-up step 6: the pinyin window opens when the 16-dot HZK file does.
  h.openHzkFile = openHzkFile;
  // The screen-draw step paints the macros' drawing requests.
  h.drawMacroRequests = drawMacroRequests;
  // The system registers' effects on the screen and the components; the
  // settings start reaches the text alpha, the PLC masks and the operator
  // accounts.
  registerSysRegServices();
  // Pulses of the bit-mode components and mode-set timers end through 1283.
  registerPulsePoster();
  // The board devices: ramp, backlight and contrast registers, EEPROM, GPIO,
  // battery check.
  registerDeviceHooks();
  // The beeper pulses its pin through the GPIO driver.
  setBeepGpioHook(hmidev::write_gpio);
  // Pinyin input: LW9150 pages the candidates each pass, LB9100 switches
  // the spelling, the end of an entry drops it.
  VSysRegHooks& r = sysRegHooks();
  r.showPinyinCandidates = [](int first) { hzkSpellInfo.updateSpellHzkCode(first); };
  r.setSpellingMode = [](bool on) {
    if (on) {
      hzkSpellInfo.flags |= VSpellInfo::kPinyinOn;
      hzkSpellInfo.startSpellMode();
    } else {
      hzkSpellInfo.flags &= ~VSpellInfo::kPinyinOn;
      hzkSpellInfo.endSpellMode();
    }
  };
  r.endSpellMode = [] { hzkSpellInfo.endSpellMode(); };
  // Sound: a loaded project's clip table, and LW9464 to the mixer.
  h.initAudioMap = VAudio::initAudioMap;
  r.setMixerVolume = [](int v) { return VAudio::turnVol(v) != 0; };
  // The entry is gone for pinyin: no candidate press reaches it.
  r.clearSpellPermit = [] {
    hzkSpellInfo.flags &= ~VSpellInfo::kEntryRunning;
    hzkSpellInfo.bindEntry(nullptr);
  };
  // Video input: start-up step 9 makes the control, pass step 17 applies its
  // changes, LB9164 reaches the decoder.
  h.initVideoCtrl = VideoCtrl::init;
  h.videoPlaying = [] {
    if (videoCtl != nullptr) videoCtl->playing();
  };
  r.setTvStandard = [](int standard) { setVideoTeleMode(standard); };
  // Macros: the table as the project loads, the queue, and the failed
  // macro's number after status codes 6 and 11.
  h.initMacroCode = initMacroCode;
  h.sendMacroRequest = queueMacroRequest;
  VErrInfoHooks e = VPLCErrInfo::hooks();
  e.macroCodeNum = [] { return static_cast<int>(VMacroCodeNum::execptMacroCode.load(std::memory_order_acquire)); };
  VPLCErrInfo::setHooks(e);
  // Storage media: the start-up probe, the watcher thread and the cursor
  // shape; history clearing at start (LW9904) and by LB9156..9158.
  registerMediaWatcher();
  registerHistoryClear();
}

void clearRuntimeWiring() {
  VUxHmiScr::hooks() = VHmiScrHooks{};
  resetSysRegHooks();
  resetServices();
  appendGlobHooks() = AppendGlobHooks{};
  VPLCErrInfo::setHooks(VErrInfoHooks{});
  VVideoMWin::setHooks(VVideoMWin::Hooks{});
  setInputServices(nullptr);
  setBeepGpioHook(nullptr);
}

// ---- the slots of each table

namespace {

// Every member is one function pointer, so a table's size counts its slots.
// A slot added to a table stops the build here until it is listed below.
constexpr size_t kSlot = sizeof(void (*)());
static_assert(sizeof(VHmiScrHooks) == 32 * kSlot, "list the new VHmiScrHooks slot below");
static_assert(sizeof(VSysRegHooks) == 30 * kSlot, "list the new VSysRegHooks slot below");
static_assert(sizeof(VServices) == 24 * kSlot, "list the new VServices slot below");
static_assert(sizeof(AppendGlobHooks) == 9 * kSlot, "list the new AppendGlobHooks slot below");
static_assert(sizeof(VErrInfoHooks) == 4 * kSlot, "list the new VErrInfoHooks slot below");
static_assert(sizeof(VVideoMWin::Hooks) == 2 * kSlot, "list the new VVideoMWin::Hooks slot below");

template <class F>
void eachSlot(const VHmiScrHooks& t, F&& f) {
  f("initFontTab", t.initFontTab);
  f("initMacroCode", t.initMacroCode);
  f("initIpMapTab", t.initIpMapTab);
  f("updateLocalIpAddr", t.updateLocalIpAddr);
  f("initAudioMap", t.initAudioMap);
  f("lwObjInit", t.lwObjInit);
  f("sendMacroRequest", t.sendMacroRequest);
  f("drawMacroRequests", t.drawMacroRequests);
  f("initWebServer", t.initWebServer);
  f("touchWebServer", t.touchWebServer);
  f("sendPrintRequest", t.sendPrintRequest);
  f("printInPrintWin", t.printInPrintWin);
  f("closePrintWin", t.closePrintWin);
  f("checkBlkStore", t.checkBlkStore);
  f("initTextCursor", t.initTextCursor);
  f("initVideoCtrl", t.initVideoCtrl);
  f("touchThread", t.touchThread);
  f("keyThread", t.keyThread);
  f("mouseThread", t.mouseThread);
  f("keyboardThread", t.keyboardThread);
  f("checkDevs", t.checkDevs);
  f("openHzkFile", t.openHzkFile);
  f("disposeLocalData", t.disposeLocalData);
  f("bkCmpBlockComm", t.bkCmpBlockComm);
  f("refreshHistory", t.refreshHistory);
  f("getWebPos", t.getWebPos);
  f("lookupTouchMsgQueue", t.lookupTouchMsgQueue);
  f("lookupKeyMsgQueue", t.lookupKeyMsgQueue);
  f("opConfirmPolling", t.opConfirmPolling);
  f("videoPlaying", t.videoPlaying);
  f("checkBatteryState", t.checkBatteryState);
  f("traceStep", t.traceStep);
}

template <class F>
void eachSlot(const VSysRegHooks& t, F&& f) {
  f("hideWindows", t.hideWindows);
  f("startRamp", t.startRamp);
  f("writeBacklightReg", t.writeBacklightReg);
  f("writeContrastReg", t.writeContrastReg);
  f("eepromWrite", t.eepromWrite);
  f("gpioRead", t.gpioRead);
  f("gpioWrite", t.gpioWrite);
  f("setMixerVolume", t.setMixerVolume);
  f("setTvStandard", t.setTvStandard);
  f("showPinyinCandidates", t.showPinyinCandidates);
  f("setSpellingMode", t.setSpellingMode);
  f("endSpellMode", t.endSpellMode);
  f("clearSpellPermit", t.clearSpellPermit);
  f("setCursorPage", t.setCursorPage);
  f("cancelTextCursor", t.cancelTextCursor);
  f("restartBaseWinEntry", t.restartBaseWinEntry);
  f("restartScreenEntry", t.restartScreenEntry);
  f("takeRecipeSign", t.takeRecipeSign);
  f("setPlcAddrOffset", t.setPlcAddrOffset);
  f("fileBrowserOpen", t.fileBrowserOpen);
  f("closeFileBrowser", t.closeFileBrowser);
  f("reopenFileBrowser", t.reopenFileBrowser);
  f("startHistoryClear", t.startHistoryClear);
  f("startProjectCopy", t.startProjectCopy);
  f("projectCopyState", t.projectCopyState);
  f("forgetProjectCopy", t.forgetProjectCopy);
  f("switchLanguage", t.switchLanguage);
  f("flipScreen", t.flipScreen);
  f("setTextAlpha", t.setTextAlpha);
  f("webMirror", t.webMirror);
}

template <class F>
void eachSlot(const VServices& t, F&& f) {
  f("clrLogInit", t.clrLogInit);
  f("clrLogFinish", t.clrLogFinish);
  f("checkBlkStore", t.checkBlkStore);
  f("initPlcCtrlList", t.initPlcCtrlList);
  f("initEventList", t.initEventList);
  f("initExStore", t.initExStore);
  f("initAlarmList", t.initAlarmList);
  f("initBkGraphList", t.initBkGraphList);
  f("initBkCmpComBuf", t.initBkCmpComBuf);
  f("bkCmpBlockEnrol", t.bkCmpBlockEnrol);
  f("readEventLogInfo", t.readEventLogInfo);
  f("backcmpThreadFunc", t.backcmpThreadFunc);
  f("netPrtInit", t.netPrtInit);
  f("recOperInit", t.recOperInit);
  f("bkCmpBlockComm", t.bkCmpBlockComm);
  f("refreshAlarmList", t.refreshAlarmList);
  f("refreshEventRecord", t.refreshEventRecord);
  f("refreshHolder", t.refreshHolder);
  f("refreshPlcCtrl", t.refreshPlcCtrl);
  f("saveAsFile", t.saveAsFile);
  f("curAlarmItems", t.curAlarmItems);
  f("alarmAmount", t.alarmAmount);
  f("ClrRecInf", t.ClrRecInf);
  f("GetEvtCsv", t.GetEvtCsv);
}

template <class F>
void eachSlot(const AppendGlobHooks& t, F&& f) {
  f("clearPlcMask", t.clearPlcMask);
  f("loadPlcMask", t.loadPlcMask);
  f("clearUserFile", t.clearUserFile);
  f("loadAccounts", t.loadAccounts);
  f("backLight", t.backLight);
  f("curBaseWin", t.curBaseWin);
  f("switchBaseWin", t.switchBaseWin);
  f("setTxtAlpha", t.setTxtAlpha);
  f("serialLinkHmis", t.serialLinkHmis);
}

template <class F>
void eachSlot(const VErrInfoHooks& t, F&& f) {
  f("stationConnectFailed", t.stationConnectFailed);
  f("stationCommErrOverflow", t.stationCommErrOverflow);
  f("getInfTxt", t.getInfTxt);
  f("macroCodeNum", t.macroCodeNum);
}

template <class F>
void eachSlot(const VVideoMWin::Hooks& t, F&& f) {
  f("updateVideoCmp", t.updateVideoCmp);
  f("zoomCmpRect", t.zoomCmpRect);
}

// The beeper's one slot, as a table of its own.
struct BeepHooks {
  BeepGpioWrite gpioWrite;
};

template <class F>
void eachSlot(const BeepHooks& t, F&& f) {
  f("gpioWrite", t.gpioWrite);
}

template <class T>
void collect(std::vector<WiringSlot>& out, const char* table, const T& t) {
  const auto* base = reinterpret_cast<const unsigned char*>(&t);
  eachSlot(t, [&](const char* name, const auto& member) {
    const auto* at = reinterpret_cast<const unsigned char*>(&member);
    out.push_back({table, name, static_cast<size_t>(at - base), member != nullptr});
  });
}

}  // namespace

std::vector<WiringSlot> wiringSlots() {
  std::vector<WiringSlot> out;
  collect(out, "VHmiScrHooks", VUxHmiScr::hooks());
  collect(out, "VSysRegHooks", sysRegHooks());
  collect(out, "VServices", services());
  collect(out, "AppendGlobHooks", appendGlobHooks());
  collect(out, "VErrInfoHooks", VPLCErrInfo::hooks());
  collect(out, "VVideoMWin::Hooks", VVideoMWin::hooks());
  collect(out, "beeper", BeepHooks{beepGpioHook()});
  return out;
}

std::vector<WiringTable> wiringTables() {
  return {
      {"VHmiScrHooks", sizeof(VHmiScrHooks) / kSlot},
      {"VSysRegHooks", sizeof(VSysRegHooks) / kSlot},
      {"VServices", sizeof(VServices) / kSlot},
      {"AppendGlobHooks", sizeof(AppendGlobHooks) / kSlot},
      {"VErrInfoHooks", sizeof(VErrInfoHooks) / kSlot},
      {"VVideoMWin::Hooks", sizeof(VVideoMWin::Hooks) / kSlot},
      {"beeper", sizeof(BeepHooks) / kSlot},
  };
}
