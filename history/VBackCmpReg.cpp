#include "history/VBackCmpReg.h"

#include "history/VAlarmObj.h"
#include "history/VBackCmpBase.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"
#if __has_include("history/VEventObj.h")
#include "history/VEventObj.h"
#define PANEL_HAS_EVENT_OBJ 1
#endif

namespace {

void call(void (*fn)()) {
  if (fn != nullptr) fn();
}

// Main-loop step 4: after the block reads of step 3, in this order.
void refreshHistory() {
  const VServices& s = services();
  call(s.refreshAlarmList);
  call(s.refreshEventRecord);
  call(s.refreshHolder);
  call(s.refreshPlcCtrl);
}

}  // namespace

void registerBackgroundObjects() {
  VServices& s = services();
  // Start-up, in the order the loader calls them. The PLC control table and
  // the sampling objects are not built: their entries stay null.
#ifdef PANEL_HAS_EVENT_OBJ
  s.initEventList = VEventObj::initEventList;
  s.initExStore = VEventObj::initExStore;
#endif
  s.initAlarmList = VAlarmObj::initAlarmList;
  s.initBkCmpComBuf = VBackCmpBase::initBkCmpComBuf;
  s.bkCmpBlockEnrol = VBackCmpBase::bkCmpBlockEnrol;
#ifdef PANEL_HAS_EVENT_OBJ
  s.readEventLogInfo = [] { VEventObj::readEventLogInfo(); };
#endif
  // Every pass.
  s.bkCmpBlockComm = VBackCmpBase::bkCmpBlockComm;
  s.refreshAlarmList = VAlarmObj::refreshAlarmList;
#ifdef PANEL_HAS_EVENT_OBJ
  s.refreshEventRecord = VEventObj::refreshEventRecord;
#endif
  // What other folders read.
  s.curAlarmItems = [] { return static_cast<int>(VAlarmObj::curAlarmItems); };
  s.alarmAmount = [] { return VAlarmObj::alarm_amount; };
#ifdef PANEL_HAS_EVENT_OBJ
  s.ClrRecInf = VEventObj::ClrRecInf;
  s.GetEvtCsv = VEventObj::GetEvtCsv;
#endif
  // The main loop reaches them through the table, so a test may swap it.
  VHmiScrHooks& h = VUxHmiScr::hooks();
  h.bkCmpBlockComm = [] { call(services().bkCmpBlockComm); };
  h.refreshHistory = refreshHistory;
}
