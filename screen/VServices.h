// Services that the screen runtime uses of the component framework
// (components/) and of the alarm, event, trend and history objects
// (history/). Those folders sit above this one, so they register their
// functions here at start-up, before any thread starts (gui/GuiWiring.cpp).
// Null: the feature is absent and the call does nothing.
#pragma once
#include <cstdint>

class VCsvFile;

// The event-store extension at +204 of the project-wide settings, handed to
// the event store as stored.
struct VEvtExData {
  static constexpr int kSize = 8;
  unsigned char raw[kSize];
};

struct VServices {
  // History clearing: init runs before anything is loaded (it reads the
  // clear requests of LW9904), finish after everything is loaded.
  void (*clrLogInit)() = nullptr;    // VClrLogInf::init
  void (*clrLogFinish)() = nullptr;  // VClrLogInf::finish
  // The storage watcher probes and mounts the media now.
  void (*checkBlkStore)() = nullptr;  // VUsbDev::checkBlkStore

  // Background object lists, from the words of the project's count block.
  void (*initPlcCtrlList)(int n) = nullptr;             // VPlcCtrlObj::initPlcCtrlList
  void (*initEventList)(int n) = nullptr;               // VEventObj::initEventList
  void (*initExStore)(const VEvtExData& ex) = nullptr;  // VEventObj::initExStore
  void (*initAlarmList)(int n) = nullptr;               // VAlarmObj::initAlarmList
  void (*initBkGraphList)(int a, int b) = nullptr;      // VDiagramObj::initBkGraphList
  void (*initBkCmpComBuf)() = nullptr;                  // VBackCmpBase::initBkCmpComBuf
  void (*bkCmpBlockEnrol)() = nullptr;                  // VBackCmpBase::bkCmpBlockEnrol
  void (*readEventLogInfo)() = nullptr;                 // VEventObj::readEventLogInfo
  // Body of the background-object thread, started with a null argument.
  void* (*backcmpThreadFunc)(void*) = nullptr;
  void (*netPrtInit)(unsigned int ntptOffset) = nullptr;          // VNetPrtInf::init
  void (*recOperInit)(unsigned int a, unsigned int b) = nullptr;  // VRecOper::init

  // Per main-loop pass, in this order (runBackgroundPass).
  void (*bkCmpBlockComm)() = nullptr;      // VBackCmpBase::bkCmpBlockComm
  void (*refreshAlarmList)() = nullptr;    // VAlarmObj::refreshAlarmList
  void (*refreshEventRecord)() = nullptr;  // VEventObj::refreshEventRecord
  void (*refreshHolder)() = nullptr;       // VDiagramObj::refreshHolder
  void (*refreshPlcCtrl)() = nullptr;      // VPlcCtrlObj::refreshPlcCtrl

  // Writes data (length bytes, from VMallocSysHeap2) to path in the
  // background and takes the buffer over, started or not: 1 when the job
  // started (VSavFileInf::start). Callers must free the buffer themselves
  // when the entry is null.
  int (*saveAsFile)(const char* path, void* data, int length) = nullptr;

  // The current alarm list's length and the number of bit alarms, for the
  // task bar's alarm LED (VAlarmObj::curAlarmItems, VAlarmObj::alarm_amount).
  int (*curAlarmItems)() = nullptr;
  int (*alarmAmount)() = nullptr;
  // Event history: empties the event ring and the stores (the function key
  // that clears it), and the CSV writer of the event stores (null: none).
  void (*ClrRecInf)() = nullptr;       // VEventObj::ClrRecInf
  VCsvFile* (*GetEvtCsv)() = nullptr;  // VEventObj::GetEvtCsv
};

// The registered set; owners fill their entries at start-up.
VServices& services();
// Every entry back to null (tests).
void resetServices();

// The background objects' work of one main-loop pass, before the windows are
// scanned.
void runBackgroundPass();
