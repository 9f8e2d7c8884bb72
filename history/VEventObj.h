// Events: a condition on one register (a bit at a level, or a word against a
// value or a range). Every main-loop pass evaluates them; a start runs the
// event's actions and appends a record to the event ring, an end stamps the
// newest active record of the event. The ring is the event history the
// stores, the event bar and the event display work on.
//
// Event item record (project file, little-endian):
//   +0 register (16), +16 print flags, +17 condition, +18 s16 value,
//   +20 text kind (1 label, 2 library, 3 picture, else none), +21 action
//   flags (bit 0 window, bit 1 write, bit 2 macro, bit 3 window at the start
//   instead of at acknowledgement), +22 s16 window, +24 u16 macro, +26 s16
//   write value (0/1 written, 2 and more toggle bit 0), +28 write register
//   (16), +44 the text record; behind it, format 24 on: 16 bytes of sound,
//   s32 range low, s32 range high; format 25 on: 32 bytes (+0 s32 group,
//   +16 s32 beep length).
// Event list: u32 n, n item offsets, u32 print format.
//
// Registration (history's one registration function), one line each:
//   s.initEventList = VEventObj::initEventList;
//   s.initExStore = VEventObj::initExStore;
//   s.readEventLogInfo = [] { VEventObj::readEventLogInfo(); };
//   s.refreshEventRecord = VEventObj::refreshEventRecord;
//   s.ClrRecInf = VEventObj::ClrRecInf;
//   s.GetEvtCsv = VEventObj::GetEvtCsv;
#pragma once
#include <cstdint>

#include "core/base/VMutex.h"
#include "core/regs/VRegAddr.h"
#include "history/VBackCmpBase.h"
#include "history/VEventRecord.h"
#include "screen/VServices.h"

class VText;
class VCsvFile;
class VManageWindow;

// An event store (SRAM ring, hold file): built by the stores' owner through
// VEventHooks::makeEvtStore.
class VEvtStore {
 public:
  virtual ~VEvtStore() = default;
  // Writes the stored records into ring[0..] oldest first, at most capacity;
  // the number written.
  virtual int load(VEventRecord* ring, int capacity) = 0;
  // Writes one record change (mode 0 start, 2 end; back counts from the
  // newest record); 1 when written.
  virtual int store(const VEventRecord* rec, int back, int mode, int flags) = 0;
  virtual bool isValid() const = 0;
  virtual int clear() = 0;
  // The CSV writer of the store, or null.
  virtual VCsvFile* csv() const = 0;
};

// Services of later parts of history (event log writer, event printing,
// event stores); null: absent, the call does nothing.
struct VEventHooks {
  // Prints record recordIndex (atStart 1 at its start, 0 at its end).
  void (*printEventItem)(int recordIndex, int atStart) = nullptr;
  // Queues a record change for the stores (mode 0 start, 2 end).
  void (*writeEventLogInfo)(int recordIndex, int back, int mode) = nullptr;
  // Store slot 0 (SRAM) or 1 (file store of ex); null for none.
  VEvtStore* (*makeEvtStore)(int slot, const VEvtExData& ex) = nullptr;
  // Starts the event store thread (once).
  void (*startEventStoreThread)() = nullptr;
};
VEventHooks& eventHooks();

class VEventObj : public VBackCmpBase {
 public:
  static constexpr int kItemFixedBytes = 44;
  static constexpr int kSoundBytes = 16;
  static constexpr int kBlockBytes = 32;
  static constexpr int kMinRecords = 8192;
  static constexpr int kMaxListItems = 32767;  // records read their index as s16
  // Print flags, action flags.
  static constexpr uint8_t kPrintAtStart = 0x1, kPrintAtEnd = 0x2;
  static constexpr uint8_t kActWindow = 0x1, kActWrite = 0x2, kActMacro = 0x4, kActWinAtStart = 0x8;
  // Record modes of writeEventLogInfo.
  static constexpr int kModeStart = 0, kModeEnd = 2;
  // Message to an open pop-up of the event's window.
  static constexpr int kMsgPopupAgain = 257;

  VEventObj() = default;
  ~VEventObj() override;

  // One item from its record at offset; fields that do not fit keep their
  // defaults (no register: never changes).
  void init(int offset);
  // 1 when the condition's result differs from the active flag.
  int updateEventStatus();
  // The start actions; nothing unless active.
  void triggerEvent();
  // Opens the event's window as a pop-up of owner when the flags ask for a
  // window and bit 3 matches bit 3 of when (0: at acknowledgement); 1 when
  // the flags asked for it.
  int popupEventWin(VManageWindow* owner, int when);
  // 1 when the event's group lies in [low, high].
  int belong2(int low, int high) const { return group() >= low && group() <= high; }
  int32_t group() const;
  int32_t beepLength() const;
  int32_t soundClip() const;
  const VText* text() const { return pText; }

  // --- The table.
  static void initEventList(int offset);
  static void freeEventList();
  // Event i of the table; null for an index outside it.
  static VEventObj* eventAt(int i);
  static void refreshEventRecord();

  // --- The ring.
  // Capacity in records: max(8192, min(t, limit)) with t = (SRAM size - 2 x
  // RW words - 1024) / 32 in signed 64 bits, 0 when negative. Once the array
  // is taken, the array's own capacity.
  static int EvtRecItms();
  // The record array; taken on first use, never moves.
  static VEventRecord* EvtRecInf();
  static void recordEvtIdx(int eventIndex);
  static int FindUp(int start, int n, int low, int high);
  static int FindDown(int start, int n, int low, int high);
  static void ClrRecInf();
  static VCsvFile* GetEvtCsv();
  // Record i copied under the ring lock (store thread); false outside the ring.
  static bool copyRecord(int i, VEventRecord* out);
  // Sets bit 1 and the acknowledge time of record i; false outside the ring.
  static bool ackRecord(int i);

  // --- Stores and time.
  static void initExStore(const VEvtExData& ex);
  static int readEventLogInfo();
  static void printEventItem(int recordIndex, int atStart);
  static void writeEventLogInfo(int recordIndex, int back, int mode);
  static VEvtTime getRtcTime();
  // The external clock's eight words (s, min, h, day, month, year, weekday,
  // ms) as a record time; false when the result cannot be broken down.
  static bool exRtcToTime(const int16_t words[8], VEvtTime* out);

  // Test hooks: forgets the table, the stores and the ring (a heap array is
  // freed; the next use takes a new one).
  static void resetForTest();

  // Fields, in the order the system keeps them.
  uint8_t printFlags = 0;
  uint8_t condition = 0;
  int16_t cmpValue = 0;
  uint8_t active = 0;
  uint8_t actFlags = 0;
  int16_t winNum = 0;
  uint16_t macroNum = 0;
  int16_t writeValue = 0;
  VRegAddr writeReg{};
  VText* pText = nullptr;
  unsigned char sound[kSoundBytes] = {0xFF, 0xFF, 0xFF, 0xFF};  // clip -1
  int32_t rangeHigh = 0;
  int32_t rangeLow = 0;
  unsigned char block[kBlockBytes] = {};

  // Statics.
  static VEventObj* pEventLogList;
  static int event_list_amount;
  static int next_evt_idx;
  static int curRecEvts;
  static uint16_t newEvtSeqNum;
  static int isEventInfoChange;
  static VEvtStore* EvtStore[2];
  static uint32_t evtPrintFormat;
  // Held while a record is written or copied.
  static VMutex& ringMutex();
};
