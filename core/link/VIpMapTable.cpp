/*
 * Keeps a heap array with one entry per station, which the static functions search from the front.
 * A closed slot holds -1 and asks connectTurn whether to try; setSocket then publishes the
 * descriptor, checkConnect and pollConnect watch it for idleness, and releaseSocket takes it back
 * to -1. The error and failure counts belong to the whole entry, and the checks hooked into
 * VPLCErrInfo read them. The slot fields are atomic but the array pointer and its count are plain,
 * so building and releasing need the link threads stopped.
 */
#include "core/link/VIpMapTable.h"

#include <unistd.h>

#include <new>

#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VTimer.h"
#include "core/link/VExComObj.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"

namespace {
// Built before the link threads start and rebuilt only when none runs.
VIpMapTable* pIpMapTab = nullptr;
int ipMapCount = 0;

uint32_t now() { return timer_info.load(std::memory_order_relaxed); }
}  // namespace

void VIpMapTable::initial() {
  // The member initializers leave sockets_ at 0, a valid descriptor number, so an entry must pass
  // through here before its slots count as closed.
  for (int s = 0; s < kSlots; ++s) initConnects(s);
  failures_.store(0, std::memory_order_relaxed);
  errors_.store(0, std::memory_order_relaxed);
  firstError_.store(0, std::memory_order_relaxed);
}

void VIpMapTable::initConnects(int slot) {
  if (!validSlot(slot)) return;
  sockets_[slot].store(-1, std::memory_order_release);
  links_[slot].store(nullptr, std::memory_order_relaxed);
  countdown_[slot].store(0, std::memory_order_relaxed);
  active_[slot].store(now(), std::memory_order_relaxed);
}

void VIpMapTable::setSocket(int slot, int fd, VExComObj* link) {
  if (!validSlot(slot)) return;
  // The link goes in before the release store of the descriptor, so a thread that acquires the
  // descriptor through socketOf also sees its link.
  links_[slot].store(link, std::memory_order_relaxed);
  sockets_[slot].store(fd, std::memory_order_release);
}

bool VIpMapTable::releaseSocket(int slot, int fd) {
  if (!validSlot(slot) || fd < 0) return false;
  int32_t expect = fd;
  // When two threads release the same descriptor, the exchange succeeds for one of them, so it is
  // closed once and a newer descriptor in the slot stays untouched.
  if (!sockets_[slot].compare_exchange_strong(expect, -1, std::memory_order_acq_rel)) return false;
  // Countdown 0 lets the next connectTurn try at once after a loss.
  countdown_[slot].store(0, std::memory_order_relaxed);
  active_[slot].store(now(), std::memory_order_relaxed);
  return true;
}

int VIpMapTable::slotOf(int fd) const {
  // Closed slots hold -1, so a search for -1 would otherwise match one of them.
  if (fd < 0) return -1;
  for (int s = 0; s < kSlots; ++s)
    if (sockets_[s].load(std::memory_order_acquire) == fd) return s;
  return -1;
}

bool VIpMapTable::connectTurn(int slot) {
  if (!validSlot(slot)) return false;
  const int32_t c = countdown_[slot].load(std::memory_order_relaxed);
  // After a try the countdown is 10; nine calls take it down to 1 and return false, and the tenth
  // tries again.
  if (c <= 1) {
    countdown_[slot].store(kCountdown, std::memory_order_relaxed);
    return true;
  }
  countdown_[slot].store(c - 1, std::memory_order_relaxed);
  return false;
}

void VIpMapTable::touch(int slot) {
  if (validSlot(slot)) active_[slot].store(now(), std::memory_order_relaxed);
}

int VIpMapTable::checkConnect(int slot) {
  if (!validSlot(slot)) return 0;
  // Unsigned difference: a tick that wrapped still counts forward.
  if (now() - active_[slot].load(std::memory_order_relaxed) <= kIdleTicks + station_id) return 0;
  // Renewed before any probe is sent, so a probe without an answer is not repeated on the next
  // poll. Station 5 gets here from 4806 idle ticks on.
  touch(slot);
  return 1;
}

void VIpMapTable::pollConnect(int slot) {
  if (socketOf(slot) < 0 || !checkConnect(slot)) return;
  VExComObj* link = links_[slot].load(std::memory_order_relaxed);
  if (link) link->sendIdleProbe(*this, slot);
}

void VIpMapTable::DetectConnect(int slot) {
  for (int i = 0; i < ipMapCount; ++i) pIpMapTab[i].pollConnect(slot);
}

void VIpMapTable::incCommErrors() {
  errors_.fetch_add(1, std::memory_order_relaxed);
  // The first-error tick is never 0, which means "none".
  const uint32_t t = now() ? now() : 1;
  // The exchange succeeds only while no tick is stored, so later errors leave the start of the
  // window alone.
  uint32_t none = 0;
  firstError_.compare_exchange_strong(none, t, std::memory_order_relaxed);
}

void VIpMapTable::clrCommErrs() {
  errors_.store(0, std::memory_order_relaxed);
  firstError_.store(0, std::memory_order_relaxed);
}

int VIpMapTable::isSocketCommErrOverflow() const {
  const int32_t n = errors_.load(std::memory_order_relaxed);
  if (n > kErrMax) return 1;
  const uint32_t first = firstError_.load(std::memory_order_relaxed);
  // With 11 errors the result is 0 up to 100 ticks after the first and 1 from tick 101; 41 errors
  // give 1 at once. The test for 0 covers a clear that runs between the two loads.
  return n > kErrBurst && first != 0 && now() - first > static_cast<uint32_t>(kErrWindow) ? 1 : 0;
}

// ------------------------------------------------------------------ table

int VIpMapTable::initIpMapTab() {
  releaseIpMapTab();
  // Taken, changed in two members and set again, so the other hooks keep what hooks() returned.
  VErrInfoHooks h = VPLCErrInfo::hooks();
  h.stationConnectFailed = anyConnectFailed;
  h.stationCommErrOverflow = anyCommErrOverflow;
  VPLCErrInfo::setHooks(h);
  const int n = pIpMapRecords && map_tab_len > 0 ? map_tab_len : 0;
  if (n == 0) return 1;
  auto* t = new (std::nothrow) VIpMapTable[static_cast<size_t>(n)];
  if (!t) return 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char* r = pIpMapRecords[i].raw;
    t[i].station_id = r[0];
    t[i].unused = r[1];
    t[i].port = vbytes::loadU16Le(r + 2);
    t[i].ip = vbytes::loadU32Le(r + 4);
    t[i].initial();
  }
  // Published after every entry is filled; until then the table stays empty.
  pIpMapTab = t;
  ipMapCount = n;
  return 1;
}

void VIpMapTable::releaseIpMapTab() {
  for (int i = 0; i < ipMapCount; ++i)
    for (int s = 0; s < kSlots; ++s) {
      VIpMapTable& e = pIpMapTab[i];
      // Read first because releaseSocket needs the expected descriptor; for a closed slot it is
      // -1, which releaseSocket refuses, so nothing is closed.
      const int fd = e.socketOf(s);
      VExComObj* link = e.links_[s].load(std::memory_order_relaxed);
      // Pseudo-descriptors of the serial link are no descriptors to close.
      if (e.releaseSocket(s, fd) && link && link->getComMethod() == 0) close(fd);
    }
  delete[] pIpMapTab;
  pIpMapTab = nullptr;
  ipMapCount = 0;
}

void VIpMapTable::updateLocalIpAddr() {
  // The station is cut to its low byte to match the one-byte station_id; without such an entry
  // nothing changes.
  if (VIpMapTable* e = FindObj(static_cast<uint8_t>(local_ip_info.station))) e->ip = local_ip_info.ip;
}

VIpMapTable* VIpMapTable::FindObj(int station) {
  for (int i = 0; i < ipMapCount; ++i)
    if (pIpMapTab[i].station_id == station) return &pIpMapTab[i];
  return nullptr;
}

VIpMapTable* VIpMapTable::FindBySocket(int fd, int* slot) {
  if (fd < 0) return nullptr;
  for (int i = 0; i < ipMapCount; ++i) {
    const int s = pIpMapTab[i].slotOf(fd);
    if (s >= 0) {
      if (slot) *slot = s;
      return &pIpMapTab[i];
    }
  }
  return nullptr;
}

int VIpMapTable::count() { return ipMapCount; }

VIpMapTable* VIpMapTable::entry(int i) { return i >= 0 && i < ipMapCount ? &pIpMapTab[i] : nullptr; }

bool VIpMapTable::anyConnectFailed() {
  for (int i = 0; i < ipMapCount; ++i)
    if (pIpMapTab[i].connectFails() > kConnectFailMax) return true;
  return false;
}

bool VIpMapTable::anyCommErrOverflow() {
  for (int i = 0; i < ipMapCount; ++i)
    if (pIpMapTab[i].isSocketCommErrOverflow()) return true;
  return false;
}
