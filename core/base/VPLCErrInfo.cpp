/*
 * Keeps the operator's status codes as atomic bits and derives the link codes from failure counts
 * held per PLC. Answers enter through statPLCError and disposePlcSign, which update the counts,
 * the dead list and the PLC's LW bit. Once a main-loop pass, examSystemInfo turns records, hooks
 * and registers into codes, ages them, updates the display list and has setErrorInfoText feed the
 * sink. Records and the dead list are shared under mutex_plcinfo; the timers, display list and
 * text state have no lock and belong to the main thread.
 */
#include "core/base/VPLCErrInfo.h"

#include <cstdio>

#include "core/base/VBuildConst.h"
#include "core/base/VMutex.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VHashFrm.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VSysRegs.h"

// Bits are changed with single atomic operations, so threads raising different codes in one word
// do not lose each other's change.
std::atomic<uint32_t> VPLCErrInfo::errorInfoCode[VPLCErrInfo::kWords];
std::atomic<uint32_t> VPLCErrInfo::maskCtrl[VPLCErrInfo::kWords];
// The dead list: keys of PLCs that stopped answering. The code here touches it only with
// mutex_plcinfo held.
VNakPlcs VPLCErrInfo::execptPlcInfo;
uint16_t VPLCErrInfo::txtColors[errinfo::kShownCodes];
VSysInfoNode VPLCErrInfo::sysInfoList[errinfo::kShownCodes];
int VPLCErrInfo::errorInfoIdx = -1;

namespace {
using namespace errinfo;

constexpr int kPlcFrame = 0;            // hash frame of the PLC records
constexpr uint32_t kRequestTicks = 20;  // "requested lately"
constexpr uint32_t kDeadTicks = 50;
constexpr uint32_t kNotReadyTicks = 100;
constexpr uint32_t kTextTicks = 10;  // least time between two text rebuilds
// This limit and the two below are multiplied by a record's addrNum_, so a PLC with more addresses
// in use is allowed more failures.
constexpr int kDeadPerAddr = 512;
constexpr int kErrorsPerAddr = 128;
constexpr int kPendingPerAddr = 1024;
constexpr int kTextCap = 160;

// Accepts 0..127, wider than the shown codes, so that flags such as kSkipDeadPlcs fit in the same
// words.
bool inRange(int code) { return code >= 0 && code <= VPLCErrInfo::kMaxCode; }
uint32_t bitOf(int code) { return uint32_t{1} << (code % 32); }

VErrInfoHooks g_hooks;
VErrInfoSink* g_sink = nullptr;
VPLCErrInfo* g_records = nullptr;  // chain of every record, under mutex_plcinfo

// Per-pass state of the main loop.
VListHead g_listHead;
// Ticks each code has been seen set; used only for codes that have a clear time.
int32_t g_clearCount[kShownCodes];
uint32_t g_lastExamTick = 0;
bool g_textShown = false;
uint32_t g_lastTextTick = 0;
int32_t g_lastDetail = 0;

// The mutex is not recursive: a method that takes this lock must not be called with it held.
// seekPlcInfo and disposePlcSign both take it.
struct PlcInfoLock : VMutexLock {
  PlcInfoLock() : VMutexLock(mutex_plcinfo) {}
};

uint32_t nowTick() { return timer_info.load(std::memory_order_relaxed); }
// t lies more than n ticks back (t = 0: never).
bool olderThan(uint32_t t, uint32_t n) { return t != 0 && nowTick() - t > n; }

// Boards of these models never raise the link codes.
bool modelSuppresses(int code) {
  if (code != kPlcResponseError && code != kPlcNoResponse && code != kSocketConnectError && code != kSocketCommError &&
      code != kServerNotReady)
    return false;
  const int model = hwModel();
  return model == 232 || (model >= 52 && model <= 55);
}

// Returns the new length and writes no terminator; text beyond kTextCap is dropped.
int appendAscii(char16_t* buf, int len, const char* s) {
  while (*s && len < kTextCap) buf[len++] = static_cast<char16_t>(static_cast<unsigned char>(*s++));
  return len;
}

// The link id as shown after "PLC No Response:".
unsigned shownLinkId(unsigned link) {
  if (build_const::kSecondBuild) return link;
  const int model = hwModel();
  // On these models link 0 is shown as 2, and links 1 and 2 as 1; higher links keep their number.
  if ((model == 128 || model == 129) && link <= 2) {
    static constexpr unsigned kMap[3] = {2, 1, 1};
    return kMap[link];
  }
  return link;
}
}  // namespace

// ---------------------------------------------------------------- status words

void VPLCErrInfo::trigErrorInfo(int code) {
  if (!inRange(code)) return;
  // The mask only stops a code from being raised; a bit that is already set stays until it is
  // cleared.
  if (maskCtrl[code / 32].load(std::memory_order_relaxed) & bitOf(code)) return;
  if (modelSuppresses(code)) return;
  errorInfoCode[code / 32].fetch_or(bitOf(code), std::memory_order_relaxed);
}

void VPLCErrInfo::clearErrorInfo(int code) {
  if (!inRange(code)) return;
  errorInfoCode[code / 32].fetch_and(~bitOf(code), std::memory_order_relaxed);
}

void VPLCErrInfo::setErrorInfo(int code, bool on) {
  if (on)
    trigErrorInfo(code);
  else
    clearErrorInfo(code);
}

bool VPLCErrInfo::isErrorSet(int code) {
  if (!inRange(code)) return false;
  return (errorInfoCode[code / 32].load(std::memory_order_relaxed) & bitOf(code)) != 0;
}

void VPLCErrInfo::resetAll() {
  for (int i = 0; i < kWords; ++i) {
    errorInfoCode[i].store(0, std::memory_order_relaxed);
    maskCtrl[i].store(0, std::memory_order_relaxed);
  }
  // Head and nodes are all relinked to themselves together, so no node needs to be unlinked first.
  g_listHead.selfLink();
  for (int i = 0; i < kShownCodes; ++i) {
    sysInfoList[i].selfLink();
    sysInfoList[i].code = i;
    g_clearCount[i] = 0;
  }
  g_lastExamTick = nowTick();
  g_textShown = false;
  g_lastTextTick = 0;
  g_lastDetail = 0;
  errorInfoIdx = -1;
  // Taken only for the records and the dead list. The records stay in the hash frame and the
  // chain; only their contents are reset.
  PlcInfoLock lock;
  execptPlcInfo.clear();
  for (VPLCErrInfo* r = g_records; r; r = r->chain_) {
    r->resetCounts();
    r->addrNum_ = 1;
    r->comBitSet_ = false;
  }
}

void VPLCErrInfo::setHooks(const VErrInfoHooks& hooks) { g_hooks = hooks; }
VErrInfoHooks VPLCErrInfo::hooks() { return g_hooks; }
void VPLCErrInfo::setInfoSink(VErrInfoSink* sink) { g_sink = sink; }

void VPLCErrInfo::initTxtColors(int colourBits) {
  for (int i = 0; i < kShownCodes; ++i) txtColors[i] = shownColour(table[i].colour, colourBits);
}

namespace {
// Built before any thread starts: the list nodes linked to themselves, the
// colours of a 16-bit display.
struct StaticInit {
  // Runs after sysInfoList is constructed, since objects of one source file are initialised in the
  // order of their definitions.
  StaticInit() {
    for (int i = 0; i < kShownCodes; ++i) {
      VPLCErrInfo::sysInfoList[i].code = i;
      VPLCErrInfo::txtColors[i] = table[i].colour;
    }
  }
} g_staticInit;
}  // namespace

// ---------------------------------------------------------------- PLC records

VPLCErrInfo::VPLCErrInfo(uint32_t key) : plcInfo_(key) {}

void VPLCErrInfo::resetCounts() {
  noResp_ = 0;
  errCount_ = 0;
  firstNoRespTick_ = 0;
  requestTick_ = 0;
  pending_.store(0, std::memory_order_relaxed);
  firstPendingTick_.store(0, std::memory_order_relaxed);
}

// Call with mutex_plcinfo held. Creates nothing: null means no frame or no record.
VPLCErrInfo* VPLCErrInfo::findPlcInfo(uint32_t key) {
  VHashFrm* frame = hashFrmArr[kPlcFrame];
  if (!frame) return nullptr;
  VHashItem* item = frame->lookUp(key);
  return item ? static_cast<VPLCErrInfo*>(item->data) : nullptr;
}

VPLCErrInfo* VPLCErrInfo::seekPlcInfo(const VRegAddr* address) {
  if (!address) return nullptr;
  const uint32_t key = address->getPLCInfo();
  // Lookup and insertion share one lock, otherwise two threads could each create a record for the
  // same key.
  PlcInfoLock lock;
  if (VPLCErrInfo* r = findPlcInfo(key)) return r;
  VHashFrm* frame = hashFrmArr[kPlcFrame];
  if (!frame) return nullptr;
  VPLCErrInfo* r = new VPLCErrInfo(key);
  if (!r) return nullptr;
  if (!frame->insItem(key, static_cast<void*>(r))) {
    delete r;
    return nullptr;
  }
  // Chained only once the frame has accepted it, so the chain and the frame hold the same records.
  // Nothing here deletes a chained record, so the pointer stays usable after the lock is released.
  r->chain_ = g_records;
  g_records = r;
  return r;
}

VPLCErrInfo* VPLCErrInfo::statPLCError(const VRegAddr* address, int kind) {
  // Only PLC areas are counted; for other areas no record is created.
  if (!address || address->reg_id > VRegAddr::kLastPlcArea) return nullptr;
  VPLCErrInfo* r = seekPlcInfo(address);
  if (r) r->disposePlcSign(kind);
  return r;
}

void VPLCErrInfo::disposePlcSign(int kind) {
  if (kind == kPending) {
    uint32_t none = 0;
    // Stores the tick only if none is set, so it marks the oldest request still waiting, not the
    // latest. This path takes no lock, which is why both pending fields are atomic.
    firstPendingTick_.compare_exchange_strong(none, nowTick(), std::memory_order_relaxed);
    pending_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  PlcInfoLock lock;
  // Any other kind is an answer of some sort and ends the waiting period, errors included.
  firstPendingTick_.store(0, std::memory_order_relaxed);
  pending_.store(0, std::memory_order_relaxed);
  switch (kind) {
    // One good or masked answer wipes both counts and takes the PLC off the dead list.
    case kDone:
    case kMasked:
      noResp_ = 0;
      errCount_ = 0;
      firstNoRespTick_ = 0;
      execptPlcInfo.del(plcInfo_);
      // comBitSet_ spares a shared-memory write on each good answer.
      if (comBitSet_) setComBit(false);
      break;
    case kNoResponse:
      if (noResp_ < INT32_MAX) ++noResp_;
      // The first failure only starts the clock below; a later one lists the PLC if it comes more
      // than 50 ticks after it or exceeds the count limit.
      if (deadLocked()) {
        execptPlcInfo.add(plcInfo_);
        setComBit(true);
      }
      if (firstNoRespTick_ == 0) firstNoRespTick_ = nowTick();
      break;
    case kError:
      if (errCount_ < INT32_MAX) ++errCount_;
      VLwObj::Instance()->setLBDat(sysreg::kLbPlcResult3, 1);
      break;
    default: break;
  }
}

bool VPLCErrInfo::deadLocked() const {
  // Either test is enough. With addrNum_ 1 the count test passes at the 513th failure in a row,
  // with 3 at the 1537th; the product is 64-bit so that it cannot overflow.
  return int64_t{noResp_} > int64_t{kDeadPerAddr} * addrNum_ || olderThan(firstNoRespTick_, kDeadTicks);
}

void VPLCErrInfo::updateComStatus(int on) {
  PlcInfoLock lock;
  setComBit(on != 0);
}

// The PLC's bit in LW9432..LW9463 (own station, links 0 and 1 only), written as
// one LW.B bit so the change is a single step under the segment semaphore.
void VPLCErrInfo::setComBit(bool on) {
  // Layout of the key: station in bits 0..7, link in bits 8..15, PLC number in bits 16..23.
  const unsigned station = plcInfo_ & 0xFF, link = (plcInfo_ >> 8) & 0xFF, plc = (plcInfo_ >> 16) & 0xFF;
  // For other PLCs comBitSet_ stays false, so disposePlcSign does not try to clear a bit for them.
  if (int(station) != int(local_ip_info.station) || link > 1) return;
  VRegAddr bit{};
  bit.station = static_cast<uint8_t>(station);
  bit.reg_type = 0;
  bit.reg_id = VRegAddr::kLWB;
  // Each link has 16 words of 16 PLCs, and an LW.B address counts bits. Link 1, PLC 20 is word 16
  // + 1 = 17 of the area, bit 4.
  bit.reg_addr_start = (sysreg::kLwComStatus + 16 * link + plc / 16) * 16 + plc % 16;
  bit.reg_data_width = 1;
  const uint8_t value = on ? 1 : 0;
  VLwObj::Instance()->writeShareMem(bit, &value);
  comBitSet_ = on;
}

void VPLCErrInfo::loadRequestTime() {
  PlcInfoLock lock;
  requestTick_ = nowTick();
}

// Tick 0 is not special here: a PLC not yet requested counts as idle once the counter passes 20.
int VPLCErrInfo::isGuiNoRequest() const { return nowTick() - requestTick_ > kRequestTicks; }

int VPLCErrInfo::isServerNotReady() const {
  // Both a large backlog and a long wait are required, so a short burst of requests does not raise
  // the code.
  return !isGuiNoRequest() && int64_t{pending_.load(std::memory_order_relaxed)} > int64_t{kPendingPerAddr} * addrNum_ &&
         olderThan(firstPendingTick_.load(std::memory_order_relaxed), kNotReadyTicks);
}

int VPLCErrInfo::isPlcNoResponse() const { return deadLocked(); }

int VPLCErrInfo::isPlcComErrors() const { return int64_t{errCount_} > int64_t{kErrorsPerAddr} * addrNum_; }

void VPLCErrInfo::appendAddrItems(const VRegAddr* address, int n) {
  // seekPlcInfo releases the mutex before it returns, so it can be taken again below; it must not
  // be held on entry.
  VPLCErrInfo* r = seekPlcInfo(address);
  if (!r) return;
  PlcInfoLock lock;
  // Summed in 64 bits, then clamped to 0..INT32_MAX. At 0 the limits are 0 too, so a single
  // failure already counts as dead.
  const int64_t v = int64_t{r->addrNum_} + n;
  r->addrNum_ = v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : int32_t(v);
}

void VPLCErrInfo::reduceAddrItems(const VRegAddr* address, int n) {
  VPLCErrInfo* r = seekPlcInfo(address);
  if (!r) return;
  PlcInfoLock lock;
  const int64_t v = int64_t{r->addrNum_} - n;
  r->addrNum_ = v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : int32_t(v);
  // Off the dead list, but the failure counts stay: the next failure lists the PLC again if
  // deadLocked still holds.
  execptPlcInfo.del(r->plcInfo_);
}

int VPLCErrInfo::CheckComNak(const VRegAddr* address) {
  if (!address) return 0;
  PlcInfoLock lock;
  // Uses findPlcInfo, so that asking does not create a record. The answer comes from the counts
  // and does not depend on code 37.
  const VPLCErrInfo* r = findPlcInfo(address->getPLCInfo());
  return r && r->deadLocked() ? 1 : 0;
}

int VPLCErrInfo::checkDisableItems(uint32_t* keys) {
  // Without code 37 nothing is reported as disabled, even when PLCs are dead. The caller's array
  // needs room for kMaxDisableKeys keys.
  if (!keys || !isErrorSet(kSkipDeadPlcs)) return 0;
  PlcInfoLock lock;
  int n = 0;
  for (int i = 0; i < VNakPlcs::kSlots && n < kMaxDisableKeys; ++i)
    if (execptPlcInfo.usedBits() >> i & 1u) keys[n++] = execptPlcInfo.keyAt(i);
  return n;
}

int VPLCErrInfo::detectDisableReg(const VRegAddr* address) {
  if (!address || !isErrorSet(kSkipDeadPlcs)) return 0;
  PlcInfoLock lock;
  return execptPlcInfo.lookup(address->getPLCInfo()) >= 0 ? 1 : 0;
}

int VPLCErrInfo::isPlcComOk() { return !isErrorSet(kPlcResponseError) && !isErrorSet(kPlcNoResponse); }

// ---------------------------------------------------------------- per-pass checks

void VPLCErrInfo::checkPlcComOvertime() {
  bool on = false;
  // Runs with mutex_plcinfo held by examSystemInfo, like the next two checks. A dead PLC raises
  // the code only while it is still being requested.
  if (!execptPlcInfo.empty())
    for (const VPLCErrInfo* r = g_records; r && !on; r = r->chain_) on = !r->isGuiNoRequest() && r->deadLocked();
  setErrorInfo(kPlcNoResponse, on);
}

void VPLCErrInfo::checkPlcComError() {
  bool on = false;
  for (const VPLCErrInfo* r = g_records; r && !on; r = r->chain_) on = !r->isGuiNoRequest() && r->isPlcComErrors();
  setErrorInfo(kPlcResponseError, on);
}

void VPLCErrInfo::checkServerNotReady() {
  bool on = false;
  for (const VPLCErrInfo* r = g_records; r && !on; r = r->chain_) on = r->isServerNotReady();
  setErrorInfo(kServerNotReady, on);
}

void VPLCErrInfo::runClearTimers() {
  const uint32_t tick = nowTick();
  // Several passes within one tick count once, so the clear time does not depend on the speed of
  // the main loop.
  const bool newTick = tick != g_lastExamTick;
  g_lastExamTick = tick;
  for (int code = 0; code < kShownCodes; ++code) {
    const int32_t limit = table[code].clearTicks;
    if (limit == kNoClear) continue;
    if (!isErrorSet(code)) {
      g_clearCount[code] = 0;
      continue;
    }
    // A limit of 30 clears the code at the 31st counted tick. Raising a code that is already set
    // does not restart its count.
    if (newTick && ++g_clearCount[code] > limit) {
      clearErrorInfo(code);
      g_clearCount[code] = 0;
    }
  }
}

void VPLCErrInfo::updateDisplayList() {
  for (int code = 0; code < kShownCodes; ++code) {
    VSysInfoNode& n = sysInfoList[code];
    const bool set = isErrorSet(code);
    // A self-linked node means "not listed", so a code is inserted once, at the front. Of several
    // codes raised since the last pass, the highest ends up first.
    if (set && n.isEmpty())
      n.insertAfter(&g_listHead);
    else if (!set && !n.isEmpty())
      n.unlink();
  }
  if (g_listHead.isEmpty()) {
    if (g_sink) g_sink->minimize();
    return;
  }
  // Only the front entry is shown; the others wait until it is cleared.
  setErrorInfoText(static_cast<VSysInfoNode*>(g_listHead.next)->code);
  if (g_sink) g_sink->maximize();
}

void VPLCErrInfo::examSystemInfo() {
  setErrorInfo(kSocketConnectError, g_hooks.stationConnectFailed && g_hooks.stationConnectFailed());
  setErrorInfo(kSocketCommError, g_hooks.stationCommErrOverflow && g_hooks.stationCommErrOverflow());
  {
    // The block ends the lock before updateDisplayList, because setErrorInfoText takes the same
    // mutex.
    PlcInfoLock lock;
    checkPlcComOvertime();
    checkPlcComError();
    checkServerNotReady();
  }
  setErrorInfo(kPlcNoResponseReg, VLwObj::Instance()->readLwDat(sysreg::kLwPlcNoRespNo) != 0);
  // Timers run after the conditions and before the list, so a code that expires in this pass
  // leaves the display at once. If its condition persists, the next pass raises it again.
  runClearTimers();
  updateDisplayList();
}

void VPLCErrInfo::setErrorInfoText(int code) {
  if (code < 0 || code >= kShownCodes) return;
  // The number shown after the text; a change in it forces a rebuild even when the code stays the
  // same.
  int32_t detail = 0;
  switch (code) {
    case kPlcNoResponse: {
      PlcInfoLock lock;
      detail = static_cast<int32_t>(execptPlcInfo.curItem());
      break;
    }
    case kMacroCodeError:
    case kMacroCodeTimeout: detail = g_hooks.macroCodeNum ? g_hooks.macroCodeNum() : 0; break;
    case kPlcNoResponseReg: detail = VLwObj::Instance()->readLwDat(sysreg::kLwPlcNoRespNo); break;
    case kFbserverError: detail = VLwObj::Instance()->readLwDat(sysreg::kLwFbserverStatus); break;
    default: break;
  }
  const uint32_t tick = nowTick();
  if (g_textShown && code == errorInfoIdx && detail == g_lastDetail) return;
  // A new code or detail also waits until 10 ticks have passed since the last rebuild, which keeps
  // each text readable.
  if (g_textShown && tick - g_lastTextTick < kTextTicks) return;

  char16_t text[kTextCap];
  char ascii[32];
  std::snprintf(ascii, sizeof ascii, "[%d]", code);
  int len = appendAscii(text, 0, ascii);
  // The hook writes straight behind the "[code]" prefix. A negative or too large result selects
  // the built-in text, which overwrites whatever was written.
  const int own = g_hooks.getInfTxt ? g_hooks.getInfTxt(code, text + len, kTextCap - len) : -1;
  if (own >= 0 && own <= kTextCap - len) {
    len += own;
  } else {
    for (const char16_t* s = table[code].text; *s && len < kTextCap; ++s) text[len++] = *s;
  }
  switch (code) {
    case kPlcNoResponse: {
      const uint32_t key = static_cast<uint32_t>(detail);
      // Shown as station-PLC-link: key 0x00050102 gives "02-05-1" where the link id is not
      // remapped.
      std::snprintf(ascii, sizeof ascii, "%02X-%02X-%01X", unsigned(key & 0xFF), unsigned((key >> 16) & 0xFF),
                    shownLinkId((key >> 8) & 0xFF));
      len = appendAscii(text, len, ascii);
      PlcInfoLock lock;
      // Moves on to the next dead PLC, so its key differs as detail in a later pass and the
      // display cycles through the list.
      execptPlcInfo.go2Next();
      break;
    }
    case kMacroCodeError:
    case kMacroCodeTimeout:
    case kPlcNoResponseReg:
      std::snprintf(ascii, sizeof ascii, "%04d", int(detail));
      len = appendAscii(text, len, ascii);
      break;
    case kFbserverError:
      // Masked to 16 bits so that a negative register value keeps four digits: -1 is shown as
      // "ffff".
      std::snprintf(ascii, sizeof ascii, "%04x", unsigned(detail) & 0xFFFFu);
      len = appendAscii(text, len, ascii);
      break;
    default: break;
  }
  errorInfoIdx = code;
  g_lastDetail = detail;
  g_lastTextTick = tick;
  g_textShown = true;
  // text is a local array without terminator: it is valid for len units and only during this call.
  if (g_sink) g_sink->setInfoText(text, len, txtColors[code], brushOf(code));
}
