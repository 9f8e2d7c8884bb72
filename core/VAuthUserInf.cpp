/*
 * Looks up accounts and their rights, queues operator log lines for a logging thread, and sets up
 * a password check. recOper builds a line from the current user's name, pushes it to operCsvList
 * and starts a thread when the thread's slot is empty; the thread's body is handed in through
 * setLogThread. The ring takes one producer and one consumer, since push stores only the write
 * index and pop only the read index. PswdOper keeps a single request, which init overwrites.
 */
#include "core/VAuthUserInf.h"

#include <pthread.h>
#include <sys/time.h>

#include <cstring>

#include "board/PanelClock.h"
#include "core/VBytes.h"
#include "core/VGlobInfo.h"
#include "core/VMemCtrl.h"
#include "core/VThread.h"

unsigned int globSafeGrade = 0;
VOperCsvList operCsvList;

namespace {

std::atomic<VAuthUserInf::LogThreadFn> logThreadFn{nullptr};
std::atomic<bool> logStop{false};
std::atomic<PswdOper::SubWinOpener> subWinOpener{nullptr};

constexpr uint16_t kTab = 9;

}  // namespace

// The source must hold at least 48 bytes, as the last field is the four bytes at 44. A name that
// fills its field has no terminator, so readers must stop at kNameSize.
VUserItem VUserItem::load(const void* bytes) {
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  VUserItem u;
  u.flags = vbytes::loadU32Le(b);
  std::memcpy(u.name, b + 4, kNameSize);
  u.password = vbytes::loadU32Le(b + 36);
  u.rights = vbytes::loadU32Le(b + 40);
  u.logoutMin = vbytes::loadU32Le(b + 44);
  return u;
}

// ---- The ring.

bool VOperCsvList::push(const VOperLogEntry& e) {
  const uint32_t w = write_.load(std::memory_order_relaxed);
  // One slot stays free so that equal indexes can mean empty: the ring holds at most kEntries - 1
  // lines. With w at kEntries - 1, next is 0.
  const uint32_t next = (w + 1) % kEntries;
  // Acquire: the consumer has finished copying the entry this one overwrites.
  if (next == read_.load(std::memory_order_acquire)) return false;
  items_[w] = e;
  write_.store(next, std::memory_order_release);
  return true;
}

bool VOperCsvList::pop(VOperLogEntry* out) {
  const uint32_t r = read_.load(std::memory_order_relaxed);
  if (r == write_.load(std::memory_order_acquire)) return false;
  *out = items_[r];
  // The caller now owns the text and must free it; the slot is blanked before the release store
  // lets the producer reuse it.
  items_[r] = VOperLogEntry{};
  read_.store((r + 1) % kEntries, std::memory_order_release);
  return true;
}

bool VOperCsvList::empty() const {
  return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
}

void VOperCsvList::clearForTest() {
  VOperLogEntry e;
  while (pop(&e)) VFreeSysHeap2(e.text);
  write_.store(0);
  read_.store(0);
}

// ---- The account table.

VAuthUserInf* VAuthUserInf::Instance() {
  static VAuthUserInf* table = new VAuthUserInf;  // never freed
  return table;
}

int VAuthUserInf::isValid(unsigned int right) const {
  if (right > static_cast<unsigned>(kMaxRight)) return 0;
  const VUserItem* u = curUser();
  // The shift goes first: rights 0x5 has bits 0 and 2, so right 2 gives 1 and right 1 gives 0.
  return u != nullptr && (u->rights >> right & 1u) != 0 ? 1 : 0;
}

const VUserItem* VAuthUserInf::curUser() const { return theItem(current); }

const VUserItem* VAuthUserInf::theItem(int i) const {
  if (i < 0 || i >= tableSize || i >= kItems || !items[i].inUse()) return nullptr;
  return &items[i];
}

// Counts only entries in use: with 0, 2 and 5 in use, n = 1 gives index 2 and n = 3 gives -1.
int VAuthUserInf::getItemNo(int n) const {
  if (n < 0) return -1;
  for (int i = 0; i < tableSize && i < kItems; ++i)
    if (items[i].inUse() && n-- == 0) return i;
  return -1;
}

int VAuthUserInf::recOper(const uint16_t* text, int n) {
  if (text == nullptr || n < 0) n = 0;
  uint16_t line[VUserItem::kNameSize + 1 + kLineUnits];
  uint32_t len = 0;
  if (const VUserItem* u = curUser(); u != nullptr) {
    for (int i = 0; i < VUserItem::kNameSize && u->name[i] != 0; ++i) {
      const unsigned char c = static_cast<unsigned char>(u->name[i]);
      line[len++] = c == ',' ? kTab : c;
    }
  }
  line[len++] = kTab;
  // The buffer fits a full name, the tab and kLineUnits of text; text beyond the room left is cut.
  // The name "ab" with 3 units of text makes len = 2 + 1 + 3 = 6.
  const uint32_t room = static_cast<uint32_t>(sizeof line / sizeof line[0]) - len;
  const uint32_t take = static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room;
  if (take > 0) std::memcpy(line + len, text, take * sizeof(uint16_t));
  len += take;

  VOperLogEntry e;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  e.sec = static_cast<uint32_t>(board::panelTime());
  e.usec = static_cast<uint32_t>(tv.tv_usec);
  e.len = len;
  e.text = static_cast<uint16_t*>(VMallocSysHeap2(len * sizeof(uint16_t)));
  int queued = 0;
  if (e.text != nullptr) {
    std::memcpy(e.text, line, len * sizeof(uint16_t));
    if (operCsvList.push(e)) {
      queued = 1;
    } else {
      VFreeSysHeap2(e.text);  // a full ring drops the line
    }
  }
  if (threadGroup[kThreadOperLog] == 0) {
    if (LogThreadFn fn = logThreadFn.load(); fn != nullptr) createThread(&threadGroup[kThreadOperLog], fn, nullptr, 0);
  }
  return queued;
}

void VAuthUserInf::setLogThread(LogThreadFn fn) { logThreadFn.store(fn); }

void VAuthUserInf::stopLogThreadForTest() {
  if (threadGroup[kThreadOperLog] == 0) return;
  // The flag drops only after the join, otherwise the body could miss the request; the cleared
  // slot lets recOper start a new thread.
  logStop.store(true);
  pthread_join(static_cast<pthread_t>(threadGroup[kThreadOperLog]), nullptr);
  threadGroup[kThreadOperLog] = 0;
  logStop.store(false);
}

// Acquire: a body that sees the request also sees every line queued before it.
bool VAuthUserInf::logStopRequested() { return logStop.load(std::memory_order_acquire); }

void VAuthUserInf::setItemForTest(int i, const VUserItem& item) {
  if (i < 0 || i >= kItems) return;
  items[i] = item;
  tableSize = kItems;
}

void VAuthUserInf::setCurrentForTest(int i) { current = i; }

void VAuthUserInf::resetForTest() {
  current = -1;
  tableSize = 0;
  for (VUserItem& u : items) u = VUserItem{};
  logoutTicks = -1;
  inUse = 0;
}

// ---- The pending password check.

PswdOper* PswdOper::Instance() {
  static PswdOper* p = new PswdOper;  // never freed
  return p;
}

void PswdOper::setSubWinOpener(SubWinOpener fn) { subWinOpener.store(fn); }

void PswdOper::init(const VCmpBase* cmp, VManageWindow* win, int px, int py, unsigned int conditionFlags,
                    unsigned int g, unsigned int r, int keepGrade) {
  x = px;
  y = py;
  grade = g;
  right = r;
  cmpt = cmp;
  window = win;
  flags = 0;
  if ((conditionFlags & kCondGrade) != 0) flags |= kGradeCheck;
  if ((conditionFlags & kCondRight) != 0) flags |= kRightCheck;
  if (keepGrade != 0) flags |= kKeepGrade;
  const SubWinOpener open = subWinOpener.load();
  // The fields above are complete before the opener runs. Without an opener or a window, or when
  // the opener returns anything but 1, the request is not pending.
  if (open != nullptr && win != nullptr && open(win, glob_append_info.passwordWin()) == 1) flags |= kPending;
}

void PswdOper::resetForTest() { *this = PswdOper{}; }
