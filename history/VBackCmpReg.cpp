#include "history/VBackCmpReg.h"

#include "history/VAlarmObj.h"
#include "history/VBackCmpBase.h"
#include "history/VEventObj.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"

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
  s.initEventList = VEventObj::initEventList;
  s.initExStore = VEventObj::initExStore;
  s.initAlarmList = VAlarmObj::initAlarmList;
  s.initBkCmpComBuf = VBackCmpBase::initBkCmpComBuf;
  s.bkCmpBlockEnrol = VBackCmpBase::bkCmpBlockEnrol;
  s.readEventLogInfo = [] { VEventObj::readEventLogInfo(); };
  // Every pass.
  s.bkCmpBlockComm = VBackCmpBase::bkCmpBlockComm;
  s.refreshAlarmList = VAlarmObj::refreshAlarmList;
  s.refreshEventRecord = VEventObj::refreshEventRecord;
  // What other folders read.
  s.curAlarmItems = [] { return static_cast<int>(VAlarmObj::curAlarmItems); };
  s.alarmAmount = [] { return VAlarmObj::alarm_amount; };
  s.ClrRecInf = VEventObj::ClrRecInf;
  s.GetEvtCsv = VEventObj::GetEvtCsv;
  // The main loop reaches them through the table, so a test may swap it.
  VHmiScrHooks& h = VUxHmiScr::hooks();
  h.bkCmpBlockComm = [] { call(services().bkCmpBlockComm); };
  h.refreshHistory = refreshHistory;
}
