/*
 * Evaluates the project's events against their registers, runs the actions of an event that
 * starts, and keeps starts and ends as records in a ring. initEventList builds the table that
 * refreshEventRecord walks; for a changed event it flips active, then calls triggerEvent and
 * recordEvtIdx. next_evt_idx is the newest slot and curRecEvts the number of filled ones, and the
 * searches, the clearing and the reload all work from these two. The table has to exist before
 * readEventLogInfo, which marks events active through the loaded records, and initExStore has to
 * come before it too, since it creates the stores that are read.
 */
#include "history/VEventObj.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VBytes.h"
#include "core/dev/VBeeper.h"
#include "core/dev/VSysInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "graphics/VAudio.h"
#include "graphics/VText.h"
#include "screen/VMWinKinds.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VManageWindow.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiDispatch.h"
#include "screen/VWinServices.h"

VEventObj* VEventObj::pEventLogList = nullptr;
int VEventObj::event_list_amount = 0;
// Slot of the newest record; -1 while the ring is empty, so that the first start lands in slot 0.
int VEventObj::next_evt_idx = -1;
int VEventObj::curRecEvts = 0;
// 16 bits wide: after 65535 the numbering goes on at 0.
uint16_t VEventObj::newEvtSeqNum = 0;
int VEventObj::isEventInfoChange = 0;
VEvtStore* VEventObj::EvtStore[2] = {nullptr, nullptr};
uint32_t VEventObj::evtPrintFormat = 0;

namespace {

VEventHooks hooks;

// The ring: the static array, or one heap block when the capacity is above it.
VEventRecord staticRing[VEventObj::kMinRecords];
// Null until EvtRecInf takes the array. ringCap is valid only from then on.
VEventRecord* ring = nullptr;
int ringCap = 0;
// Size of the heap block, kept because VFreeSysHeap wants it back; 0 while the static records are
// in use.
size_t heapBytes = 0;

constexpr int kTextLabel = 1, kTextLibrary = 2, kTextPicture = 3;
constexpr int kTextLibOldBytes = 20, kTextLibBytes = 28, kTextPicBytes = 20, kTextLabelHead = 20;
constexpr int kSlotMain = 0;

// min(t, limit) of the capacity rule, before the floor of 8192.
int64_t wantedRecords() {
  // Worked in 64 bits so the subtraction can go below zero without wrapping. With 524288 bytes of
  // SRAM and an eventRwAddr of 1000, t is 524288 - 2000 - 1024 = 521264, and the shift by 5 gives
  // 16289 records before the limit applies.
  int64_t t = int64_t{VSysInfo::sysSramSize()} - 2 * int64_t{static_cast<uint32_t>(glob_append_info.eventRwAddr())} -
              1024;
  if (t < 0) t = 0;
  t >>= 5;
  return std::min<int64_t>(t, int64_t{static_cast<uint32_t>(glob_append_info.eventMax())});
}

// Bytes of the text record of kind at o; -1 when it cannot be sized.
int64_t textRecordBytes(int kind, uint64_t o) {
  switch (kind) {
    case kTextLabel: {
      uint32_t n = 0;
      // A label has a variable length: its count n stands behind the fixed text fields and each
      // unit takes two bytes, so n = 5 gives 20 + 10 = 30 bytes.
      if (!pfile->readU32At(o + VText::kFixedBytes, &n)) return -1;
      return kTextLabelHead + 2 * int64_t{n};
    }
    case kTextLibrary: return hmiVersion() > 24 ? kTextLibBytes : kTextLibOldBytes;
    case kTextPicture: return kTextPicBytes;
    default: return 0;
  }
}

VText* makeText(int kind, int o) {
  switch (kind) {
    case kTextLabel: return new VLabeltext(o);
    case kTextLibrary: return new VLibtext(o);
    case kTextPicture: return new VPictext(o);
    default: return nullptr;
  }
}

// Writes v into the register (one element); false when refused.
bool writeRegValue(const VRegAddr& target, uint32_t v) {
  VRegAddr a = target;
  // The buffer below holds four bytes, so a register of another size is tried with width 1 and
  // refused if that does not bring it into 1 to 4.
  if (a.getBytes() <= 0 || a.getBytes() > 4) a.reg_data_width = 1;
  if (a.getBytes() <= 0 || a.getBytes() > 4) return false;
  unsigned char b[4];
  vbytes::storeU32Le(b, v);
  return VComObj::TheComObj(a)->sendCommDat(a, b, VComObj::kCmdWrite, kSlotMain) == VComObj::kDone;
}

// The base window of the current screen: the base-window object when it is
// in the current tree, else the tree's first top-level window.
VManageWindow* baseScreen() {
  VManageWindow* base = VBaseMWin::Instance();
  VListHead* tree = winServices().curTree();
  // The list is circular and its head is no window, so a head that points to itself means an empty
  // tree.
  if (tree == nullptr || tree->next == tree) return base;
  for (VListHead* l = tree->next; l != tree; l = l->next)
    if (VManageWindow::ofSibling(l) == base) return base;
  return VManageWindow::ofSibling(tree->next);
}

}  // namespace

VEventHooks& eventHooks() { return hooks; }

// A function-local static is constructed on first use, so the lock is ready whichever thread asks
// first.
VMutex& VEventObj::ringMutex() {
  static VMutex m;
  return m;
}

VEventObj::~VEventObj() { delete pText; }

int32_t VEventObj::group() const { return vbytes::loadI32Le(block); }
int32_t VEventObj::beepLength() const { return vbytes::loadI32Le(block + 16); }
int32_t VEventObj::soundClip() const { return vbytes::loadI32Le(sound); }

void VEventObj::init(int offset) {
  unsigned char b[kItemFixedBytes];
  // The upper bound keeps offset + kItemFixedBytes, the position of the text, within an int.
  if (pfile == nullptr || offset < 0 || offset > INT_MAX - kItemFixedBytes || !pfile->readAt(offset, b, sizeof b))
    return;
  initBackCmpBase(offset);
  printFlags = b[16];
  condition = b[17];
  cmpValue = vbytes::loadI16Le(b + 18);
  const int kind = b[20];
  actFlags = b[21];
  winNum = vbytes::loadI16Le(b + 22);
  macroNum = vbytes::loadU16Le(b + 24);
  writeValue = vbytes::loadI16Le(b + 26);
  writeReg = VRegAddr::load(b + 28);

  const uint64_t textAt = uint64_t(offset) + kItemFixedBytes;
  if (kind >= kTextLabel && kind <= kTextPicture) pText = makeText(kind, static_cast<int>(textAt));
  const int64_t textBytes = textRecordBytes(kind, textAt);
  // Without the text's size the fields behind it cannot be located, so sound, range and block keep
  // their defaults.
  if (textBytes < 0) return;
  // An item at 1000 has its text at 1044; with a 30-byte label the sound bytes start at 1074. An
  // item without text has them at 1044 directly.
  VHmiFile::Cursor c = pfile->cursor(textAt + uint64_t(textBytes));
  const int32_t v = hmiVersion();
  if (v < 24) return;
  unsigned char tail[kSoundBytes + 8];
  if (!c.read(tail, sizeof tail)) return;
  std::memcpy(sound, tail, kSoundBytes);
  rangeLow = vbytes::loadI32Le(tail + kSoundBytes);
  rangeHigh = vbytes::loadI32Le(tail + kSoundBytes + 4);
  if (v < 25) return;
  unsigned char blk[kBlockBytes];
  if (c.read(blk, sizeof blk)) std::memcpy(block, blk, sizeof block);
}

// Reports a change, not a state: the caller flips active on 1, so a condition that goes on holding
// yields 1 once and 0 on the following passes.
int VEventObj::updateEventStatus() {
  if (theReg() == nullptr) return 0;
  unsigned char raw[4] = {};
  // A failed read counts as no change, so a lost connection neither starts nor ends an event.
  if (readAddressData(raw, sizeof raw) != 1) return 0;
  const VRegAddr& a = theReg()->addr;
  bool holds;
  if (a.isBit()) {
    // For a bit, condition is the level itself: 1 starts the event on a set bit, 0 on a cleared
    // one.
    holds = (raw[0] & 1) == condition;
  } else {
    // s16 only for 2 bytes; 1 and 3 bytes arrive zero-extended.
    const int32_t x = a.getBytes() == 2 ? int32_t{vbytes::loadI16Le(raw)} : vbytes::loadI32Le(raw);
    // Both range limits belong to the range: with 10 to 20, condition 2 holds at 10 and at 20, and
    // condition 3 first holds at 9 or 21. An unknown condition never changes the event.
    switch (condition) {
      case 0: holds = x < cmpValue; break;
      case 1: holds = x > cmpValue; break;
      case 2: holds = rangeLow <= x && x <= rangeHigh; break;
      case 3: holds = x < rangeLow || x > rangeHigh; break;
      case 4: holds = x <= cmpValue; break;
      case 5: holds = x >= cmpValue; break;
      default: return 0;
    }
  }
  return holds != (active != 0) ? 1 : 0;
}

// Called for ends as well as starts; the check of active is what keeps an end from running the
// actions.
void VEventObj::triggerEvent() {
  if (active == 0) return;
  // Evaluated left to right: backLight(1) is called only when the option is set and the format is
  // 24 or later, and the timer restarts only when it returns nonzero.
  if (glob_append_info.alarmBackLight() != 0 && hmiVersion() >= 24 && inputServices().backLight(1) != 0)
    AppendGlobInfo::initCurScrSaveTime();
  if (beepLength() > 0) gpio_loopbeep(beepLength());
  VAudio::GotoPlay(soundClip());
  if ((actFlags & kActWrite) != 0) {
    // Values other than 0 and 1, negative ones included, flip bit 0 of what the register holds: 6
    // becomes 7, and 7 becomes 6.
    if (writeValue == 0 || writeValue == 1) {
      writeRegValue(writeReg, static_cast<uint32_t>(writeValue));
    } else {
      // Toggle: the read polls for up to 40 ms.
      unsigned char raw[8] = {};
      // The same width fallback as in writeRegValue, so the value is read and written back at one
      // width. If the read fails, nothing is written.
      VRegAddr a = writeReg;
      if (a.getBytes() <= 0 || a.getBytes() > 4) a.reg_data_width = 1;
      if (a.getBytes() > 0 && a.getBytes() <= 4 && VComObj::finishRecvPackData(a, raw, kSlotMain) == 1)
        writeRegValue(a, vbytes::loadU32Le(raw) ^ 1u);
    }
  }
  if ((actFlags & kActMacro) != 0) VMacroCodeNum::sendMacroRequest(VMacroCodeNum::request(macroNum));
  popupEventWin(baseScreen(), kActWinAtStart);
}

int VEventObj::popupEventWin(VManageWindow* owner, int when) {
  // Bit 3 has to agree on both sides: a window meant for the start is not opened at
  // acknowledgement, nor the other way round.
  if ((actFlags & kActWindow) == 0 || (actFlags & kActWinAtStart) != (when & kActWinAtStart)) return 0;
  if (owner != nullptr && owner->creatSubWin(winNum, VRect()) == nullptr) {
    // Already open: raise it. No window of that number: nothing.
    if (VManageWindow* open = winServices().findPopMWin(winNum); open != nullptr)
      postProcMsg(open, kMsgPopupAgain, 0, 0);
  }
  return 1;
}

// --- table ---------------------------------------------------------------------------

VEventObj* VEventObj::eventAt(int i) {
  return pEventLogList != nullptr && i >= 0 && i < event_list_amount ? &pEventLogList[i] : nullptr;
}

void VEventObj::initEventList(int offset) {
  // The old table goes first, so each early return below leaves an empty table and not a stale
  // one.
  freeEventList();
  if (pfile == nullptr || offset <= 0) return;
  uint32_t n = 0;
  if (!pfile->readU32At(uint64_t(offset), &n)) {
    refuseHmiFile(nullptr, "event list", "event list at %d is outside the file", offset);
    return;
  }
  if (n == 0) return;
  // n offsets, then the print format word.
  if (n > uint32_t(kMaxListItems) || !pfile->fitsRecords(uint64_t(offset) + 4, uint64_t(n) + 1, 4)) {
    refuseHmiFile(nullptr, "event list", "event list at %d: %u items do not fit", offset, n);
    return;
  }
  std::vector<unsigned char> words((size_t(n) + 1) * 4);
  if (!pfile->readAt(uint64_t(offset) + 4, words.data(), words.size())) return;
  VEventObj* list = new VEventObj[n];
  if (list == nullptr) return;
  pEventLogList = list;
  event_list_amount = static_cast<int>(n);
  // With n = 3 the buffer holds 16 bytes: offsets at 0, 4 and 8, the print format at 12.
  evtPrintFormat = vbytes::loadU32Le(words.data() + 4 * size_t(n));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = vbytes::loadU32Le(words.data() + 4 * size_t(i));
    // An item with an unusable offset stays in the table with its defaults, so the items behind it
    // keep the indexes that records refer to.
    if (at <= uint32_t(INT_MAX)) list[i].init(static_cast<int>(at));
  }
  setTable(kTableEvents, pEventLogList, event_list_amount, sizeof(VEventObj));
}

void VEventObj::freeEventList() {
  delete[] pEventLogList;
  pEventLogList = nullptr;
  event_list_amount = 0;
  setTable(kTableEvents, nullptr, 0, 0);
}

void VEventObj::refreshEventRecord() {
  isEventInfoChange = 0;
  for (int j = 0; j < event_list_amount; ++j) {
    VEventObj& e = pEventLogList[j];
    if (e.updateEventStatus() == 0) continue;
    // Flipped before the two calls below, as both read active to tell a start from an end.
    e.active = e.active != 0 ? 0 : 1;
    e.triggerEvent();
    recordEvtIdx(j);
    isEventInfoChange = 1;
  }
}

// --- ring ----------------------------------------------------------------------------

int VEventObj::EvtRecItms() {
  if (ring != nullptr) return ringCap;
  return static_cast<int>(std::max<int64_t>(kMinRecords, wantedRecords()));
}

VEventRecord* VEventObj::EvtRecInf() {
  if (ring != nullptr) return ring;
  const int64_t want = wantedRecords();
  // A result of exactly 8192 uses the static records; only a larger one asks the heap.
  if (want > kMinRecords) {
    const size_t bytes = size_t(want) * sizeof(VEventRecord);
    if (void* p = VMallocSysHeap(bytes); p != nullptr) {
      std::memset(p, 0, bytes);
      ring = static_cast<VEventRecord*>(p);
      ringCap = static_cast<int>(want);
      heapBytes = bytes;
      return ring;
    }
  }
  // Also when the heap refused the block: the static records.
  ring = staticRing;
  ringCap = kMinRecords;
  return ring;
}

void VEventObj::recordEvtIdx(int j) {
  VEventObj* e = eventAt(j);
  if (e == nullptr) return;
  VEventRecord* r = EvtRecInf();
  const int n = ringCap;
  if (e->active != 0) {
    int at;
    {
      VMutexLock lock(ringMutex());
      // Wraps behind the last slot: with 8192 records, 8191 is followed by 0.
      next_evt_idx = next_evt_idx + 1 >= n ? 0 : next_evt_idx + 1;
      // Stops at the capacity; from then on each start overwrites the oldest record.
      if (curRecEvts < n) ++curRecEvts;
      at = next_evt_idx;
      VEventRecord rec;
      rec.eventIdx = static_cast<uint16_t>(j);
      rec.flags = VEventRecord::kActive;
      rec.seqNum = newEvtSeqNum++;
      rec.start = getRtcTime();
      r[at] = rec;
    }
    // Hooks run after the lock is released, so they can fetch the record through copyRecord.
    if ((e->printFlags & kPrintAtStart) != 0) printEventItem(at, 1);
    writeEventLogInfo(at, 0, kModeStart);
    return;
  }
  int i = next_evt_idx;
  // Walks back from the newest record over the filled slots only. If the event has no active
  // record left, because it was overwritten or the ring was cleared, its end is not recorded.
  for (int k = 0; k < curRecEvts && i >= 0; ++k) {
    if (r[i].event() == e && r[i].isActive()) {
      {
        VMutexLock lock(ringMutex());
        r[i].flags = static_cast<uint8_t>(r[i].flags & ~VEventRecord::kActive);
        r[i].end = getRtcTime();
      }
      if ((e->printFlags & kPrintAtEnd) != 0) printEventItem(i, 0);
      // The newest record is reported as 1 here, the one before it as 2; a start passes 0.
      writeEventLogInfo(i, k + 1, kModeEnd);
      return;
    }
    i = i == 0 ? n - 1 : i - 1;
  }
}

// Goes from start towards the newest record and returns the slot of the n-th one whose group lies
// in the range, or -1. The start slot counts too: with matches at 5, 7 and 9, start 5 and n 2 give
// 7.
int VEventObj::FindUp(int start, int n, int low, int high) {
  if (ring == nullptr) return -1;
  const int cap = ringCap;
  for (int c = 0; c < curRecEvts; ++c) {
    const int i = start >= 0 && start < cap ? start : 0;
    const VEventObj* e = ring[i].event();
    if (e != nullptr && e->belong2(low, high) && --n <= 0) return i;
    if (i == next_evt_idx) return -1;
    start = i + 1;
  }
  return -1;
}

int VEventObj::FindDown(int start, int n, int low, int high) {
  if (ring == nullptr || start >= ringCap) return -1;
  const int cap = ringCap;
  for (int c = 0; c < curRecEvts; ++c) {
    const int i = start < 0 ? cap - 1 : start;
    // The bracket is the distance of i from the newest record, which has to stay below the count.
    // With 8192 slots, newest 2 and count 3, slot 0 has distance 2 and is searched; the next step
    // wraps to 8191, distance 3, and ends the search.
    if ((next_evt_idx - i + cap) % cap >= curRecEvts) return -1;
    const VEventObj* e = ring[i].event();
    if (e != nullptr && e->belong2(low, high) && --n <= 0) return i;
    start = i - 1;
  }
  return -1;
}

void VEventObj::ClrRecInf() {
  {
    VMutexLock lock(ringMutex());
    // The slots keep their bytes; the zero count alone takes them out of the searches. Active
    // flags of the events are not touched.
    newEvtSeqNum = 0;
    curRecEvts = 0;
    next_evt_idx = -1;
  }
  for (VEvtStore* s : EvtStore)
    if (s != nullptr && s->isValid()) s->clear();
}

VCsvFile* VEventObj::GetEvtCsv() {
  for (VEvtStore* s : EvtStore)
    if (s != nullptr)
      if (VCsvFile* c = s->csv(); c != nullptr) return c;
  return nullptr;
}

bool VEventObj::copyRecord(int i, VEventRecord* out) {
  // Checked against the capacity, not the count, so a slot that was never written is copied as
  // zeros.
  if (ring == nullptr || i < 0 || i >= ringCap || out == nullptr) return false;
  VMutexLock lock(ringMutex());
  *out = ring[i];
  return true;
}

bool VEventObj::ackRecord(int i) {
  if (ring == nullptr || i < 0 || i >= ringCap) return false;
  // The clock is read before the lock is taken, so the lock is not held during a read of the
  // external clock.
  const VEvtTime t = getRtcTime();
  VMutexLock lock(ringMutex());
  ring[i].flags |= VEventRecord::kAcked;
  ring[i].ack = t;
  return true;
}

// --- stores and time -------------------------------------------------------------------

void VEventObj::initExStore(const VEvtExData& ex) {
  // The ring exists before any store thread reads it.
  EvtRecInf();
  const uint16_t medium = vbytes::loadU16Le(ex.raw);
  if (hooks.makeEvtStore != nullptr) {
    // Slot 1 needs format 16 or later and a nonzero first word in ex; slot 0 is requested in
    // either case.
    if (hmiVersion() >= 16 && medium != 0) EvtStore[1] = hooks.makeEvtStore(1, ex);
    EvtStore[0] = hooks.makeEvtStore(0, ex);
  }
  const bool valid = (EvtStore[0] != nullptr && EvtStore[0]->isValid()) ||
                     (EvtStore[1] != nullptr && EvtStore[1]->isValid());
  if (valid && hooks.startEventStoreThread != nullptr) hooks.startEventStoreThread();
}

int VEventObj::readEventLogInfo() {
  VEventRecord* r = EvtRecInf();
  const int cap = ringCap;
  int n = 0;
  for (VEvtStore* s : EvtStore) {
    if (s == nullptr || !s->isValid()) continue;
    n = std::clamp(s->load(r, cap), 0, cap);
    // The first store that delivers records wins, slot 0 before slot 1; their contents are not
    // merged.
    if (n != 0) break;
  }
  if (n == 0) return 0;
  {
    VMutexLock lock(ringMutex());
    // Records are loaded oldest first from slot 0, so the newest is n - 1 and the next start goes
    // to slot n, or to 0 when the ring is full.
    next_evt_idx = n - 1;
    curRecEvts = n;
    newEvtSeqNum = static_cast<uint16_t>(r[n - 1].seqNum + 1);
  }
  // An event that was running when its record was stored resumes as active. If its condition still
  // holds, the next pass does not start it again; if not, that pass stamps the end on the loaded
  // record.
  for (int i = 0; i < n; ++i)
    if (r[i].isActive())
      if (VEventObj* e = r[i].event(); e != nullptr) e->active = 1;
  return 1;
}

void VEventObj::printEventItem(int recordIndex, int atStart) {
  if (hooks.printEventItem != nullptr) hooks.printEventItem(recordIndex, atStart);
}

void VEventObj::writeEventLogInfo(int recordIndex, int back, int mode) {
  if (hooks.writeEventLogInfo != nullptr) hooks.writeEventLogInfo(recordIndex, back, mode);
}

bool VEventObj::exRtcToTime(const int16_t w[8], VEvtTime* out) {
  std::tm tm{};
  tm.tm_sec = w[0] % 60;
  tm.tm_min = w[1] % 60;
  tm.tm_hour = w[2] % 24;
  tm.tm_mday = w[3] % 32;
  if (tm.tm_mday <= 0) tm.tm_mday = 1;
  // The remainder allows 0 to 12; 0 and negative values become January, and so does 13.
  int mon = w[4] % 13;
  if (mon <= 0) mon = 1;
  tm.tm_mon = mon - 1;
  tm.tm_year = w[5] < 1971 ? 71 : w[5] - 1900;
  tm.tm_wday = w[6];
  tm.tm_yday = 0;
  tm.tm_isdst = 0;
  const time_t t = board::panelTimeFromTm(tm);
  std::tm check{};
  if (t == time_t(-1) || gmtime_r(&t, &check) == nullptr) return false;
  out->sec = static_cast<int32_t>(t);  // stored in 32 bits
  // The double remainder brings negative milliseconds into 0 to 999: 250 gives 250000
  // microseconds, -1 gives 999000.
  out->usec = (w[7] % 1000 + 1000) % 1000 * 1000;
  return true;
}

VEvtTime VEventObj::getRtcTime() {
  VEvtTime t;
  if (AppendGlobInfo::isExRtc()) {
    unsigned char b[2 * sysreg::kLwExRtcTmWords] = {};
    VLwObj::Instance()->readExRtcTm(b);
    int16_t w[8];
    for (int i = 0; i < 8; ++i) w[i] = vbytes::loadI16Le(b + 2 * i);
    // When the external clock's words give no valid time, the panel clock below is used, with
    // whole seconds.
    if (exRtcToTime(w, &t)) return t;
  }
  t.sec = static_cast<int32_t>(board::panelTime());
  t.usec = 0;
  return t;
}

void VEventObj::resetForTest() {
  freeEventList();
  for (VEvtStore*& s : EvtStore) {
    delete s;
    s = nullptr;
  }
  // Only a heap block is freed; the static records are reset in place.
  if (ring != nullptr && ring != staticRing) VFreeSysHeap(ring, heapBytes);
  std::fill(std::begin(staticRing), std::end(staticRing), VEventRecord{});
  ring = nullptr;
  ringCap = 0;
  heapBytes = 0;
  next_evt_idx = -1;
  curRecEvts = 0;
  newEvtSeqNum = 0;
  isEventInfoChange = 0;
  evtPrintFormat = 0;
  hooks = VEventHooks{};
}
