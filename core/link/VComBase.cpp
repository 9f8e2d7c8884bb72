/*
 * Reads register windows in the background and hands the values to the main loop from memory.
 * linkBlockCommDat cuts an address list into packets, finds or adds one list item per packet and
 * decodes a waiting answer into the caller's buffer. On the poller thread passOnce walks the same
 * list: serve registers or polls live items, dead ones are unregistered and deleted. Within com a
 * request is filtered by calSelBuf, exchanged, widened again by rebuildRecvBuf and stored by
 * loadRecvBuf. MutexComList guards links and answers and is not held during an exchange; atomic
 * flag bits carry the remaining signals between the threads.
 */
#include "core/link/VComBase.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/base/VBytes.h"
#include "core/base/VErrInfoTable.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VThread.h"
#include "core/base/VTimer.h"
#include "core/heap/VMemCtrl.h"
#include "core/link/VExComObj.h"
#include "core/link/VIpMapTable.h"
#include "core/link/VSerialObj.h"
#include "core/link/VSocketObj.h"
#include "core/regs/VLwObj.h"

namespace {
// A union does not run its member's destructor, so the empty one here leaves the mutex usable
// during exit. With constinit it is also ready before any dynamic initialiser runs.
union Undestroyed {
  VMutex mutex;
  constexpr Undestroyed() : mutex() {}
  ~Undestroyed() {}
};
constinit Undestroyed fmutexStore;
constinit Undestroyed listMutexStore;

constexpr size_t kHead = VLinkFrame::kHeadBytes;
constexpr int kSlot = VIpMapTable::kSlotBlock;
constexpr int kMethodSerial = 1, kMethodUsb = 2;

// Relaxed is enough: the tick is only compared with other ticks and publishes no other data.
uint32_t now() { return timer_info.load(std::memory_order_relaxed); }

// Scratch of the poller: only the thread that runs passOnce uses them.
unsigned char rxBuf[VLinkFrame::kBufBytes];
unsigned char txBuf[VLinkFrame::kBufBytes];
unsigned char rebuilt[VLinkFrame::kBufBytes];

// Tested between passes only, so a stop takes effect after the pass in flight.
std::atomic<bool> stopThread{false};
// Whether the thread raised "Buffer Full" for a refused registration.
bool refusalShown = false;
// Guards passes and pairs with passCv.
std::mutex passMu;
// Never destroyed: the poller may still notify while the statics go.
std::condition_variable& passCv = *new std::condition_variable;
uint64_t passes = 0;

// Packet size by start mode: serial 64, USB 192, else 240.
int packetAddrs() {
  switch (VLwObj::mode) {
    case 50: return VLinkFrame::kBlockAddrsSerial;
    case 51: return VLinkFrame::kBlockAddrsUsb;
    default: return VLinkFrame::kBlockAddrs;
  }
}

// An address without a positive width counts as 0 bytes, so in the window buffer it takes its
// status byte and nothing more.
int dataBytes(const VRegAddr& a) {
  const int b = a.getBytes();
  return b > 0 ? b : 0;
}

// Window status of a block record: 1 data, 2 pending, 0 anything else.
uint8_t windowStatus(int recStatus, uint8_t code) {
  if (recStatus == 1) return 1;
  return code == VLinkFrame::kCodePending ? 2 : 0;
}
}  // namespace

constinit VMutex& VComBase::FMutex = fmutexStore.mutex;
constinit VMutex& VComBase::MutexComList = listMutexStore.mutex;
// The list's sentinel, not an item: walks end on reaching it, and it must not be passed to
// fromLink.
VComLink VComBase::ComHeads;

VExComObj* VSocketCom::comObj() const { return VSocketObj::Instance(); }
VExComObj* VSerialCom::comObj() const { return VSerialObj::Instance(); }
VExComObj* VUsbCom::comObj() const { return VUsbObj::Instance(); }

// The tick starts at the present, otherwise a new item could count as dead before its first
// lookup.
VComBase::VComBase(int owner, int packet, int station) : owner_(owner), packet_(packet), station_(station) {
  accessTick_.store(now(), std::memory_order_relaxed);
}

// Both blocks were allocated with reqLen_ bytes. selLen_ may be smaller after filtering and must
// not be used as the size here.
VComBase::~VComBase() {
  if (request_) VFreeSysHeap(request_, static_cast<size_t>(reqLen_));
  if (selRequest_) VFreeSysHeap(selRequest_, static_cast<size_t>(reqLen_));
}

bool VComBase::setRequest(const unsigned char* req, int len) {
  VLinkFrame::Request r;
  if (!req || len <= 0 || !VLinkFrame::parseRequest(req, static_cast<size_t>(len), &r) ||
      r.cmd != VLinkFrame::kBlockRead || r.count < 1)
    return false;
  request_ = static_cast<unsigned char*>(VMallocSysHeap(static_cast<size_t>(len)));
  selRequest_ = static_cast<unsigned char*>(VMallocSysHeap(static_cast<size_t>(len)));
  // Set before the allocations are checked, so that the destructor frees with the right size when
  // only one of the two succeeded.
  reqLen_ = len;
  if (!request_ || !selRequest_) return false;
  std::memcpy(request_, req, static_cast<size_t>(len));
  std::memcpy(selRequest_, req, static_cast<size_t>(len));
  selLen_ = len;
  return true;
}

// ------------------------------------------------------------------ the list

VComBase* VComBase::AddItem(const unsigned char* req, int len, int owner, int packet, int station, int method) {
  VComBase* item;
  if (method == kMethodUsb)
    item = new VUsbCom(owner, packet, station);
  else if (method == kMethodSerial)
    item = new VSerialCom(owner, packet, station);
  else
    item = new VSocketCom(owner, packet, station);
  if (!item) return nullptr;
  if (!item->setRequest(req, len)) {
    delete item;
    return nullptr;
  }
  // The item is complete before it is linked, so the poller never meets one without a request.
  // Equal keys are not checked here; linkBlockCommDat looks for a live item first.
  VMutexLock hold(MutexComList);
  item->insertBefore(&ComHeads);
  return item;
}

// The lookup itself keeps an item alive by renewing its tick. Dead items are skipped and not
// revived, so a successor with the same key can be added while the old one still waits for
// deletion.
VComBase* VComBase::findLocked(int owner, int packet, int station) {
  for (VListHead* l = ComHeads.next; l != &ComHeads; l = l->next) {
    VComBase* it = fromLink(l);
    if (it->owner_ == owner && it->packet_ == packet && it->station_ == station && !it->isDead()) {
      it->accessTick_.store(now(), std::memory_order_relaxed);
      return it;
    }
  }
  return nullptr;
}

VComBase* VComBase::FindItem(int owner, int packet, int station) {
  VMutexLock hold(MutexComList);
  return findLocked(owner, packet, station);
}

// Only marks the items, since the poller may be using one at this moment; passOnce deletes them
// later.
void VComBase::CancelItem(int owner, int station) {
  VMutexLock hold(MutexComList);
  for (VListHead* l = ComHeads.next; l != &ComHeads; l = l->next) {
    VComBase* it = fromLink(l);
    if (it->owner_ == owner && it->station_ == station) it->setFlag(kCancelled);
  }
}

// An age of exactly kLiveTicks is still alive: 30 lives, 31 is dead. With a stored tick of
// 0xFFFFFFF0 and a present tick of 0x0000000A the difference is 26, so the item lives across the
// wrap.
bool VComBase::isDead() const {
  // Unsigned difference: a tick that wrapped still counts forward.
  return (flags() & kCancelled) || now() - accessTick_.load(std::memory_order_relaxed) > kLiveTicks;
}

int VComBase::itemCount() {
  VMutexLock hold(MutexComList);
  int n = 0;
  for (VListHead* l = ComHeads.next; l != &ComHeads; l = l->next) ++n;
  return n;
}

// Each item is unlinked under the mutex and deleted outside it. Nothing is sent, so registrations
// at the server are not undone.
void VComBase::releaseAllItems() {
  for (;;) {
    VComBase* it;
    {
      VMutexLock hold(MutexComList);
      if (ComHeads.isEmpty()) return;
      it = fromLink(ComHeads.next);
      it->unlink();
    }
    delete it;
  }
}

// ------------------------------------------------------------------ answers

void VComBase::loadRecvBuf(const unsigned char* ans, int len) {
  // A length out of range leaves the previous answer and its flags as they were. A valid one
  // overwrites an answer not yet taken, so the reader gets the latest only.
  if (len <= 0 || len > kAnswerBytes) return;
  VMutexLock hold(MutexComList);
  std::memcpy(answer_, ans, static_cast<size_t>(len));
  ansLen_ = len;
  setFlag(kNewAnswer | kSucceeded);
}

int VComBase::storeRecvBuf(unsigned char* out) {
  VMutexLock hold(MutexComList);
  return takeLocked(out);
}

// Clearing kNewAnswer hands each stored answer out once. com clears kSucceeded when an exchange
// fails, which also withholds an older answer nobody had taken. The caller's buffer must hold
// kAnswerBytes.
int VComBase::takeLocked(unsigned char* out) {
  const uint32_t f = flags();
  if (!(f & kNewAnswer) || !(f & kSucceeded) || ansLen_ <= 0) return 0;
  clearFlag(kNewAnswer);
  std::memcpy(out, answer_, static_cast<size_t>(ansLen_));
  return ansLen_;
}

// Runs anew from the full request before each poll, so a changed mask or disable list takes effect
// at the next one. With three addresses, the middle one masked, removed_ becomes {0, kCodeMasked,
// 0}, kept is 2 and the length field 16 * 2 + 3 = 35: command, count, two addresses and check
// byte.
int VComBase::calSelBuf() {
  const int n = addrCount();
  uint32_t keys[VPLCErrInfo::kMaxDisableKeys];
  const int nKeys = VPLCErrInfo::checkDisableItems(keys);
  unsigned char* body = selRequest_ + kHead + 2;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char* raw = request_ + kHead + 2 + 16 * static_cast<size_t>(i);
    const VRegAddr a = VRegAddr::load(raw);
    uint8_t why = 0;
    // The mask is tested first, so an address that is both masked and disabled reads as masked.
    if (VExComObj::PlcMask.isMasked(a)) {
      why = VLinkFrame::kCodeMasked;
    } else if (nKeys > 0) {
      const uint32_t key = a.getPLCInfo();
      if (std::find(keys, keys + nKeys, key) != keys + nKeys) why = VLinkFrame::kCodeError;
    }
    removed_[i] = why;
    // Kept addresses close up without gaps but stay in order; rebuildRecvBuf relies on that order.
    if (why == 0) std::memcpy(body + 16 * static_cast<size_t>(kept++), raw, 16);
  }
  // The copied head still carries the full request's length, so count and length are rewritten
  // before reseal runs over the final bytes.
  std::memcpy(selRequest_, request_, kHead + 1);
  selRequest_[kHead + 1] = static_cast<unsigned char>(kept);
  vbytes::storeU16Le(selRequest_ + 8, static_cast<uint16_t>(16 * kept + 3));
  selLen_ = static_cast<int>(kHead) + 16 * kept + 3;
  VLinkFrame::reseal(selRequest_, static_cast<size_t>(selLen_));
  return selLen_;
}

// Depends on removed_ as calSelBuf left it for this very exchange; a calSelBuf in between would
// assign records to the wrong addresses.
int VComBase::rebuildRecvBuf(const unsigned char* ans, int len, unsigned char* out) const {
  if (!ans || len <= 0 || !out) return 0;
  const int n = addrCount();
  VRegAddr keptAddrs[kMaxAddrs] = {};
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (removed_[i] == 0) keptAddrs[kept++] = VRegAddr::load(request_ + kHead + 2 + 16 * static_cast<size_t>(i));
  // Every offset and record length of the peer is checked here, before a
  // single byte is moved.
  const VLinkFrame::BlockAnswer a(ans, static_cast<size_t>(len), kept, keptAddrs);
  if (!a.valid()) return 0;
  VLinkFrame::BlockAnswerWriter w(out, static_cast<size_t>(kAnswerBytes), n);
  // Counts the records of the answer and moves on for kept addresses only. With removed_ {0, 6,
  // 0}, record 0 goes to position 0, code 6 to position 1 and record 1 to position 2.
  int next = 0;
  for (int i = 0; i < n && w.ok(); ++i) {
    if (removed_[i]) {
      w.addCode(removed_[i]);
      continue;
    }
    const unsigned char* data = nullptr;
    uint16_t dataLen = 0;
    uint8_t code = 0;
    const int st = a.recordStatus(next++, &data, &dataLen, &code);
    if (st == 1)
      w.addData(data, dataLen);
    else if (st == 0)
      w.addCode(code);
    else
      return 0;
  }
  return static_cast<int>(w.finish());
}

// ------------------------------------------------------------------ exchanges

VIpMapTable* VComBase::entry() const { return VIpMapTable::FindObj(station_); }

int VComBase::getComFd() const {
  VIpMapTable* e = entry();
  if (!e) return -1;
  VMutexLock hold(e->entryMutex());
  return e->socketOf(kSlot);
}

int VComBase::exchangeFd(VExComObj* link) const {
  const int fd = getComFd();
  if (fd >= 0) return fd;
  // A connect may take up to 1 s: it runs without the entry mutex, so the
  // main loop reading the socket never waits for it. Only this thread opens
  // and resets slot 5.
  return link->getDescriptor(VRegAddr::load(request_ + kHead + 2), kSlot);
}

// Unregistering names all addresses, because some that were registered may have been masked or
// disabled since.
int VComBase::buildLogPack(unsigned char* out, int cmd) const {
  const unsigned char* src = cmd == VLinkFrame::kRegister ? selRequest_ : request_;
  const int len = cmd == VLinkFrame::kRegister ? selLen_ : reqLen_;
  // A frame of kHead + 3 bytes has no address in it; a single address already makes it kHead + 19.
  if (len <= static_cast<int>(kHead) + 3 || len > kAnswerBytes) return 0;
  std::memcpy(out, src, static_cast<size_t>(len));
  out[kHead] = static_cast<unsigned char>(cmd);
  VLinkFrame::reseal(out, static_cast<size_t>(len));
  return len;
}

int VComBase::parseAnsLogPack(const unsigned char* ans, int len, int cmd) {
  if (len <= 0) return 0;
  const VLinkFrame::Reply r = VLinkFrame::parseReply(static_cast<uint8_t>(cmd), ans, static_cast<size_t>(len), -1);
  if (r.outcome == VLinkFrame::Reply::kOk) return 1;
  return r.outcome == VLinkFrame::Reply::kRefused ? kLogRefused : 0;
}

// The early returns of 1 send nothing, yet serve then marks the item registered and polls it from
// the next pass on. A result of 0 makes serve try again.
int VComBase::log(int cmd) {
  if (cmd != VLinkFrame::kRegister && cmd != VLinkFrame::kUnregister) return 0;
  // Another panel's server registers addresses on their first request.
  if (station_ != ownStationByte()) return 1;
  if (cmd == VLinkFrame::kRegister) calSelBuf();
  const int len = buildLogPack(txBuf, cmd);
  // Nothing left to register: every address is masked or disabled.
  if (len == 0) return 1;
  VExComObj* link = comObj();
  const int fd = exchangeFd(link);
  if (fd < 0) return 0;
  const int n = link->dataCom(fd, txBuf, len, rxBuf, station_);
  if (n <= 0) {
    link->restartDescriptor(fd);
    return 0;
  }
  // The slot may have changed hands during the exchange, so its activity is renewed only while it
  // still holds this socket.
  if (VIpMapTable* e = entry(); e && e->socketOf(kSlot) == fd) e->touch(kSlot);
  return parseAnsLogPack(rxBuf, n, cmd);
}

int VComBase::com() {
  VExComObj* link = comObj();
  // The reset comes before the exchange, so that the new request does not go out on the connection
  // that delivered the bad answer.
  if (flags() & kResetWanted) {
    clearFlag(kResetWanted);
    const int fd = getComFd();
    if (fd >= 0) link->restartDescriptor(fd);
  }
  const int full = addrCount();
  const int selLen = calSelBuf();
  // Taken from the frame just built; 0 means that every address was removed.
  const int kept = selRequest_[kHead + 1];
  int n;
  int fd = -1;
  if (kept == 0) {
    // Nothing goes out: the answer is made of the removed addresses' codes.
    VLinkFrame::BlockAnswerWriter w(rxBuf, sizeof rxBuf, 0);
    n = static_cast<int>(w.finish());
  } else {
    fd = exchangeFd(link);
    if (fd < 0) {
      clearFlag(kSucceeded);
      return 0;
    }
    n = link->dataCom(fd, selRequest_, selLen, rxBuf, station_);
    if (n <= 0 || n > kAnswerBytes) {
      link->restartDescriptor(fd);
      clearFlag(kSucceeded);
      return 0;
    }
    if (VIpMapTable* e = entry(); e && e->socketOf(kSlot) == fd) e->touch(kSlot);
  }
  // The record count tells which request was answered. With 10 addresses, 2 of them removed, a
  // count of 8 is rebuilt to 10, a count of 10 is stored as it came and a count of 9 resets the
  // connection. A frame too short to hold a count gives -1.
  const bool sound = VLinkFrame::checkFrame(rxBuf, static_cast<size_t>(n), VLinkFrame::kBlockRead) != 0;
  const int count = n > static_cast<int>(kHead) + 1 ? rxBuf[kHead + 1] : -1;
  if (!sound || count == full) {
    // Kept as it came; a wrong one fails the main loop's check, which then
    // has the connection reset.
    loadRecvBuf(rxBuf, n);
    return 1;
  }
  if (count == kept) {
    const int len = rebuildRecvBuf(rxBuf, n, rebuilt);
    // An answer that cannot be rebuilt is kept as it came: its count is not
    // the full one, so the main loop refuses it.
    if (len > 0)
      loadRecvBuf(rebuilt, len);
    else
      loadRecvBuf(rxBuf, n);
    return 1;
  }
  // A count that matches neither request: nothing is stored and no answer is
  // marked new, so the previous one is not taken twice.
  if (fd >= 0) link->restartDescriptor(fd);
  clearFlag(kSucceeded);
  return 0;
}

// ------------------------------------------------------------------ the thread

void VComBase::LogOutSocketPacks() {
  VListHead* l;
  {
    // passOnce calls this first, so dead items give up their registrations before live ones ask
    // for theirs.
    VMutexLock hold(MutexComList);
    l = ComHeads.next;
  }
  // Only this thread unlinks items, so the one in hand stays valid.
  while (l != &ComHeads) {
    VComBase* it = fromLink(l);
    const uint32_t f = it->flags();
    if (it->isDead() && (f & kRegistered) && !(f & kUnregistered)) {
      // Set before the attempt and kept whatever its result, so an item is unregistered at most
      // once, here or in passOnce.
      it->setFlag(kUnregistered);
      it->log(VLinkFrame::kUnregister);
    }
    // Stepping on needs the mutex because AddItem may be linking a new item behind this one.
    VMutexLock hold(MutexComList);
    l = l->next;
  }
}

void VComBase::serve() {
  const uint32_t f = flags();
  // A refused item counts down first. From 10, nine passes poll it, and the tenth reaches 0 and
  // registers again instead of polling.
  if ((f & kRegistered) && !((f & kRefused) && --registerWait_ <= 0)) {
    com();
    return;
  }
  const int r = log(VLinkFrame::kRegister);
  // When no sound answer came, a new item stays unregistered and tries again next pass, while a
  // refused one stays refused and waits another kRegisterRetryPasses.
  if (r == 1) {
    clearFlag(kRefused);
    setFlag(kRegistered);
  } else if (r == kLogRefused || (f & kRefused)) {
    // Polled all the same: command 19 still answers what the server holds.
    // Registered, so that what the server did take is unregistered at the end.
    setFlag(kRegistered | kRefused);
    registerWait_ = kRegisterRetryPasses;
  }
}

void VComBase::passOnce() {
  LogOutSocketPacks();
  VListHead* l;
  {
    VMutexLock hold(MutexComList);
    l = ComHeads.next;
  }
  bool refused = false;
  while (l != &ComHeads) {
    VComBase* it = fromLink(l);
    if (!it->isDead()) {
      it->serve();
      refused = refused || (it->flags() & kRefused);
      // The pause comes before the mutex is taken, so the main loop is not held up by it.
      panelSleepMs(kItemPauseMs);
      VMutexLock hold(MutexComList);
      l = l->next;
      continue;
    }
    // Catches items that died after LogOutSocketPacks had gone by.
    const uint32_t f = it->flags();
    if ((f & kRegistered) && !(f & kUnregistered)) {
      it->setFlag(kUnregistered);
      it->log(VLinkFrame::kUnregister);
    }
    {
      // The successor must be read before unlink. linkBlockCommDat touches items only under this
      // mutex, so after the unlink it cannot reach this one and the delete can run outside the
      // lock.
      VMutexLock hold(MutexComList);
      l = l->next;
      it->unlink();
    }
    delete it;
  }
  // The own server's cache is full while any live packet stays refused.
  if (refused)
    VPLCErrInfo::trigErrorInfo(errinfo::kBufferFull);
  else if (refusalShown)
    VPLCErrInfo::clearErrorInfo(errinfo::kBufferFull);
  // Remembered so that the first pass without a refusal clears the message once, and later ones
  // leave it alone.
  refusalShown = refused;
  {
    // Counting under passMu keeps waitPasses from missing a pass between testing its condition and
    // going to sleep.
    std::lock_guard<std::mutex> g(passMu);
    ++passes;
  }
  passCv.notify_all();
}

void* VComBase::LoopBlockCom(void*) {
  while (!stopThread.load(std::memory_order_acquire)) {
    passOnce();
    panelSleepMs(kPassPauseMs);
  }
  return nullptr;
}

int VComBase::startBlockComThread() {
  if (threadGroup[kThreadBlockRead] != 0) return 1;
  // Cleared before the thread exists, or a leftover stop request would end it at once.
  stopThread.store(false, std::memory_order_release);
  return createThread(&threadGroup[kThreadBlockRead], LoopBlockCom, nullptr, 0);
}

void VComBase::stopBlockComThread() {
  if (threadGroup[kThreadBlockRead] == 0) return;
  // The flag must stay set until the join returns; cleared earlier, the thread could miss it and
  // run on.
  stopThread.store(true, std::memory_order_release);
  pthread_join(static_cast<pthread_t>(threadGroup[kThreadBlockRead]), nullptr);
  threadGroup[kThreadBlockRead] = 0;
  stopThread.store(false, std::memory_order_release);
}

uint64_t VComBase::passCount() {
  std::lock_guard<std::mutex> g(passMu);
  return passes;
}

// Returns at once when target is already reached. A target of passCount() + 1 may be met by the
// pass in flight; + 2 guarantees one that began after the call.
bool VComBase::waitPasses(uint64_t target, int timeoutMs) {
  std::unique_lock<std::mutex> g(passMu);
  return passCv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return passes >= target; });
}

// ------------------------------------------------------------------ the main loop

int VComBase::packetLength(const VRegAddr* addrs, int first, int n, int per) {
  // Head, command, count and check byte; then per address its offset entry
  // and the largest record the server may give it.
  size_t bytes = kHead + 3;
  // The first address is taken whatever its size, so the caller's loop moves on even if one record
  // exceeds the limit. An address for which serverDataBytes gives 2 costs 2 + 3 + 2 = 7 bytes.
  int m = 0;
  while (first + m < n && m < per) {
    const size_t rec = 2 + 3 + static_cast<size_t>(VLinkFrame::serverDataBytes(addrs[first + m]));
    if (m > 0 && bytes + rec > VLinkFrame::kServerAnswerBytes) break;
    bytes += rec;
    ++m;
  }
  return m;
}

// out holds a status byte and then the data for each address: widths 2 and 4 put the statuses at 0
// and 3 and use 8 bytes. Packets without a new answer leave their part untouched, so the caller
// must keep the buffer between calls. The item key has no addresses in it, so an owner whose list
// changes has to cancel its items first.
int linkBlockCommDat(VExComObj* link, const VRegAddr* addrs, int n, void* out, int owner) {
  if (n <= 0) return 1;
  if (!link || !addrs || !out) return 0;
  auto* o = static_cast<unsigned char*>(out);
  const int per = packetAddrs();
  unsigned char copy[VComBase::kAnswerBytes];
  unsigned char req[VComBase::kAnswerBytes];
  int result = 1;
  bool bad = false;
  size_t part = 0;  // the packet's first status byte in out
  for (int first = 0, k = 0, m = 0; first < n; first += m, ++k) {
    m = VComBase::packetLength(addrs, first, n, per);
    const VRegAddr* p = addrs + first;
    size_t partBytes = 0;
    for (int i = 0; i < m; ++i) partBytes += 1 + static_cast<size_t>(dataBytes(p[i]));
    unsigned char* dst = o + part;
    // Advanced before any continue, so that a skipped packet does not shift those behind it.
    part += partBytes;
    const int station = p[0].station;
    int len = 0;
    {
      // Finding and taking share one lock, or the poller could delete the item in between.
      // Afterwards len is -1 for no item, 0 for nothing new, else the answer's length.
      VMutexLock hold(VComBase::MutexComList);
      VComBase* it = VComBase::findLocked(owner, k, station);
      if (it) len = it->takeLocked(copy);
      if (!it) len = -1;
    }
    if (len < 0) {
      // No data this time: the poller has to fetch it first. If building or adding fails, the next
      // call finds no item and tries again.
      const size_t rl = VLinkFrame::buildAddrList(VLinkFrame::kBlockRead, p, m, req, sizeof req);
      if (rl > 0) VComBase::AddItem(req, static_cast<int>(rl), owner, k, station, link->getComMethod());
      continue;
    }
    if (len == 0) continue;
    // Read under the entry mutex: the thread may be storing a new one.
    int fd = -1;
    if (VIpMapTable* e = VIpMapTable::FindObj(station)) {
      VMutexLock hold(e->entryMutex());
      fd = e->socketOf(kSlot);
    }
    const VLinkFrame::BlockAnswer a(copy, static_cast<size_t>(len), m, p);
    // All records are checked before the first byte is written, so a bad answer cannot leave a
    // half-updated packet in out.
    bool ok = a.valid();
    for (int i = 0; ok && i < m; ++i) {
      const unsigned char* data = nullptr;
      uint16_t dataLen = 0;
      uint8_t code = 0;
      const int st = a.recordStatus(i, &data, &dataLen, &code);
      // A record may hold more than the address asks for (an unaligned
      // double word comes with the next one); its first bytes are taken.
      ok = st == 0 || (st == 1 && dataLen >= dataBytes(p[i]));
    }
    if (!ok) {
      // The window's part stays; the thread resets the connection.
      VMutexLock hold(VComBase::MutexComList);
      // Looked up again because the mutex was released meanwhile and the item may be gone.
      if (VComBase* it = VComBase::findLocked(owner, k, station)) it->setFlag(VComBase::kResetWanted);
      result = 0;
      bad = true;
      continue;
    }
    size_t pos = 0;
    for (int i = 0; i < m; ++i) {
      const unsigned char* data = nullptr;
      uint16_t dataLen = 0;
      uint8_t code = 0;
      const int st = a.recordStatus(i, &data, &dataLen, &code);
      const uint8_t status = windowStatus(st, code);
      // The status is written in every case, the data only with a good record, so after a failure
      // the old value stays behind its new status.
      dst[pos] = status;
      if (st == 1 && dataBytes(p[i]) > 0) {
        unsigned char* d = dst + pos + 1;
        std::memcpy(d, data, static_cast<size_t>(dataBytes(p[i])));
        p[i].cvtDataBcds2Bins(d);
        p[i].cvtDataBins2Lsbs(d);
      }
      const int kind = st == 1 ? VPLCErrInfo::kDone : VLinkFrame::blockCodeKind(code);
      if (VPLCErrInfo* rec = VPLCErrInfo::statPLCError(&p[i], kind)) rec->loadRequestTime();
      // The result is the status of the last address handled, 0 once any packet was bad, and 1 if
      // no packet had an answer.
      if (!bad) result = status;
      pos += 1 + static_cast<size_t>(dataBytes(p[i]));
    }
    if (fd >= 0) VExComObj::clrCommErrs(fd);
  }
  return result;
}
