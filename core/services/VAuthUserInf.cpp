/*
 * Keeps the user accounts, the current log-in and the operator log, and settles a pending password
 * check. Login and the account edits take their input from LW registers, find a slot by name and
 * clear the password registers whatever the outcome. Slots below kFirstRunTime come from the
 * project; those from it on come from the user file, and addUser, delUser and chgPswd change only
 * these. recOper puts log lines into a ring that a separate thread empties. PswdOper remembers one
 * guarded action, and exe hands it to the finisher once the grade and right suffice.
 */
#include "core/services/VAuthUserInf.h"

#include <pthread.h>
#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "board/PanelClock.h"
#include "core/base/VBytes.h"
#include "core/base/VThread.h"
#include "core/base/VTimer.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VUserFile.h"

unsigned int globSafeGrade = 0;
VOperCsvList operCsvList;

namespace {

std::atomic<VAuthUserInf::LogThreadFn> logThreadFn{nullptr};
std::atomic<bool> logStop{false};
std::atomic<PswdOper::SubWinOpener> subWinOpener{nullptr};
std::atomic<PswdOper::Finisher> finisher{nullptr};

constexpr uint16_t kTab = 9;
constexpr int kFirstRunTime = VAuthUserInf::kProjectItems;

// The typed name (LW9486..9501) or a stored one: at most 32 characters,
// up to the first NUL; a typed name also loses its trailing spaces.
struct Name {
  char c[VUserItem::kNameSize] = {};
  int len = 0;
};

// Stops at the size limit as well as at a NUL, so a name that fills its whole field needs no
// terminator.
Name itemName(const char* p) {
  Name n;
  while (n.len < VUserItem::kNameSize && p[n.len] != 0) {
    n.c[n.len] = p[n.len];
    ++n.len;
  }
  return n;
}

// Trimming only lowers len; the spaces stay in c. Names must therefore be compared and copied by
// len: "Bob" typed with two trailing spaces has len 3.
Name typedName() {
  char raw[VUserItem::kNameSize] = {};
  VLwObj::Instance()->readLwRegion(sysreg::kLwUserName, sysreg::kLwUserNameWords, raw);
  Name n = itemName(raw);
  while (n.len > 0 && n.c[n.len - 1] == ' ') --n.len;
  return n;
}

// The lengths are compared first, so "Bob" does not match "Bobby".
bool sameName(const VUserItem& u, const Name& n) {
  const Name m = itemName(u.name);
  return m.len == n.len && std::memcmp(m.c, n.c, static_cast<size_t>(n.len)) == 0;
}

// The first slot from `from` on holding the account named n; -1 none.
int findByName(const VAuthUserInf& a, const Name& n, int from) {
  // tableSize is 0 until accounts are loaded, so a search in an empty table ends at once with -1.
  for (int i = from; i < a.tableSize && i < VAuthUserInf::kItems; ++i)
    if (a.items[i].inUse() && sameName(a.items[i], n)) return i;
  return -1;
}

uint32_t word32(int n) { return static_cast<uint32_t>(VLwObj::Instance()->read2LwDat(n)); }
void setWord32(int n, uint32_t v) { VLwObj::Instance()->write2LwDat(n, static_cast<int>(v)); }

void logLine(VAuthUserInf& a, const char16_t* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  a.recOper(reinterpret_cast<const uint16_t*>(text), n);
}

// The product is formed in 64 bits and capped at INT_MAX, so a huge stored time cannot turn
// negative and switch the automatic log-out off. 0 minutes gives 0, which checkLogTm takes as no
// countdown.
int countdownOf(const VUserItem& u) {
  const uint64_t t = uint64_t{u.logoutMin} * VAuthUserInf::kTicksPerMinute;
  return t > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(t);
}

}  // namespace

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
  // Relaxed is enough for the producer's own index, which only one thread may advance. One slot
  // always stays free to tell full from empty, so the ring holds kEntries - 1 lines.
  const uint32_t w = write_.load(std::memory_order_relaxed);
  const uint32_t next = (w + 1) % kEntries;
  // Acquire: the consumer has finished copying the entry this one overwrites.
  if (next == read_.load(std::memory_order_acquire)) return false;
  items_[w] = e;
  // The release store comes after the entry is copied, so a consumer that sees the new index also
  // sees the complete entry.
  write_.store(next, std::memory_order_release);
  return true;
}

bool VOperCsvList::pop(VOperLogEntry* out) {
  const uint32_t r = read_.load(std::memory_order_relaxed);
  if (r == write_.load(std::memory_order_acquire)) return false;
  *out = items_[r];
  // The text now belongs to the caller, who must free it; clearing the slot leaves no second
  // pointer to it in the ring.
  items_[r] = VOperLogEntry{};
  read_.store((r + 1) % kEntries, std::memory_order_release);
  return true;
}

bool VOperCsvList::empty() const {
  return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
}

// Frees the text of lines still queued before resetting the indexes. Neither producer nor consumer
// may be running.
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

// The range test comes before the shift, since shifting a 32-bit value by 32 or more is undefined.
// With nobody logged in, every right is refused.
int VAuthUserInf::isValid(unsigned int right) const {
  if (right > static_cast<unsigned>(kMaxRight)) return 0;
  const VUserItem* u = curUser();
  return u != nullptr && (u->rights >> right & 1u) != 0 ? 1 : 0;
}

const VUserItem* VAuthUserInf::curUser() const { return theItem(current); }

// Null covers a bad index and a free slot alike. As current is -1 while nobody is logged in,
// curUser needs no test of its own.
const VUserItem* VAuthUserInf::theItem(int i) const {
  if (i < 0 || i >= tableSize || i >= kItems || !items[i].inUse()) return nullptr;
  return &items[i];
}

// Turns a position among the used slots into a slot number. With slots 0, 3 and 5 in use, n = 1
// passes slot 0 and returns 3.
int VAuthUserInf::getItemNo(int n) const {
  if (n < 0) return -1;
  for (int i = 0; i < tableSize && i < kItems; ++i)
    if (items[i].inUse() && n-- == 0) return i;
  return -1;
}

// The table is emptied first, so a refused call (a version below 26 or too many offsets) leaves no
// accounts at all, neither the project's nor those of the user file.
void VAuthUserInf::init(const uint32_t* offsets, unsigned int n) {
  clear();
  if (hmiVersion() < 26 || n > static_cast<unsigned>(kItems)) return;
  // The settings record holds 32 offsets.
  const unsigned take = n < static_cast<unsigned>(kProjectItems) ? n : static_cast<unsigned>(kProjectItems);
  int used = 0;
  for (unsigned i = 0; offsets != nullptr && pfile != nullptr && i < take; ++i) {
    unsigned char b[VUserItem::kSize];
    // A record that cannot be read leaves its slot free; later accounts keep the slot number of
    // their offset.
    if (!pfile->readAt(offsets[i], b, sizeof b)) continue;
    items[i] = VUserItem::load(b);
    if (items[i].inUse()) ++used;
  }
  // User-file accounts start at this fixed slot however many the project has, and storeInf writes
  // them back from the same place.
  used += VUserFile::Instance()->loadInf(items + kFirstRunTime);
  tableSize = kItems;
  inUse = used;
}

void VAuthUserInf::installHooks() {
  appendGlobHooks().loadAccounts = [](const uint32_t* offsets, unsigned n) { Instance()->init(offsets, n); };
  appendGlobHooks().clearUserFile = [] { VUserFile::Instance()->clearInf(); };
  // The log-out countdown advances once for each run of this timer step, so kTicksPerMinute has to
  // agree with the timer's rate.
  setBfTimerStep(kBfCheckLogTm, [] { Instance()->checkLogTm(); });
}

// Returns 0 for logged in, 1 for an unknown name and 2 for a wrong password. A failed attempt
// leaves the present user logged in.
int VAuthUserInf::login() {
  const int i = findByName(*this, typedName(), 0);
  int result = i < 0 ? 1 : 2;
  if (i >= 0 && word32(sysreg::kLwUserPswd) == items[i].password) {
    // Must come before current and the rights are set: it logs the previous user's departure under
    // the old name, then clears current, the countdown and the rights register.
    logout();
    current = i;
    logoutTicks = countdownOf(items[i]);
    setWord32(sysreg::kLwUserRights, items[i].rights);
    logLine(*this, u"Log in");
    result = 0;
  }
  setWord32(sysreg::kLwUserPswd, 0);
  return result;
}

int VAuthUserInf::logout() {
  // Logged while current is still set, because recOper takes the name from it.
  if (curUser() != nullptr) logLine(*this, u"Log out");
  logoutTicks = -1;
  current = -1;
  setWord32(sysreg::kLwUserRights, 0);
  return 0;
}

// A countdown of 3 falls to 2, then 1, and the third call logs the user out.
void VAuthUserInf::checkLogTm() {
  // An off countdown (0 or below) never fires.
  if (logoutTicks > 1) {
    --logoutTicks;
  } else if (logoutTicks == 1) {
    logout();
  }
}

// Starts the current user's full time again; with nobody logged in the countdown stays as it is.
void VAuthUserInf::loadLogTm() {
  if (const VUserItem* u = curUser(); u != nullptr) logoutTicks = countdownOf(*u);
}

// Writes the whole user-file range, free slots included, so each account returns to the same slot
// at the next load. Project accounts are left out.
int VAuthUserInf::storeInf() const {
  VUserHead h;
  h.number = VUserFile::kMaxItems;
  h.itemSize = VUserItem::kSize;
  if (VUserFile::Instance()->storeInf(h, items + kFirstRunTime) == 1) return 1;
  std::fprintf(stderr, "gui: cannot write the user file\n");
  return 0;
}

// Returns 0 for added, 1 for a name already taken, 2 when the two passwords differ and 255 when no
// slot is free. 255 also serves as "undecided" and keeps the slot loop going until an account is
// placed. The name search starts at slot 0, so a project account's name cannot be used again.
int VAuthUserInf::addUser() {
  int result = 255;
  const uint32_t pw = word32(sysreg::kLwUserPswd);
  if (pw != word32(sysreg::kLwPswdRepeat)) {
    result = 2;
  } else {
    const Name name = typedName();
    if (findByName(*this, name, 0) >= 0) result = 1;
    // An empty table (not loaded) has no free slot: storing it would wipe
    // the accounts in the user file.
    for (int i = kFirstRunTime; result == 255 && i < tableSize && i < kItems; ++i) {
      if (items[i].inUse()) continue;
      VUserItem u;
      u.flags = VUserItem::kInUse;
      std::memcpy(u.name, name.c, static_cast<size_t>(name.len));
      u.password = pw;
      u.rights = word32(sysreg::kLwNewUserRights);
      u.logoutMin = word32(sysreg::kLwNewUserLogTm);
      items[i] = u;
      storeInf();
      ++inUse;
      logLine(*this, u"Add userinfo");
      result = 0;
    }
  }
  setWord32(sysreg::kLwUserPswd, 0);
  setWord32(sysreg::kLwPswdRepeat, 0);
  return result;
}

// The search starts at kFirstRunTime, so a project account is answered with 1, like an unknown
// name. A wrong password gives 2.
int VAuthUserInf::delUser() {
  const int i = findByName(*this, typedName(), kFirstRunTime);
  int result = i < 0 ? 1 : 2;
  if (i >= 0 && word32(sysreg::kLwUserPswd) == items[i].password) {
    // The slot's next account must not inherit the log-in.
    if (current == i) logout();
    items[i] = VUserItem{};
    storeInf();
    --inUse;
    // After users delete their own account this line carries no name, since the log-out above has
    // already cleared current.
    logLine(*this, u"Delete userinfo");
    result = 0;
  }
  setWord32(sysreg::kLwUserPswd, 0);
  return result;
}

// Works on the logged-in user, not on a typed name. Returns 2 when the two entries differ, and 1
// when nobody is logged in or the account comes from the project.
int VAuthUserInf::chgPswd() {
  int result = 1;
  const uint32_t pw = word32(sysreg::kLwUserPswd);
  if (pw != word32(sysreg::kLwPswdRepeat)) {
    result = 2;
  } else if (current >= kFirstRunTime && curUser() != nullptr) {
    items[current].password = pw;
    storeInf();
    logLine(*this, u"Change user password");
    result = 0;
  }
  setWord32(sysreg::kLwUserPswd, 0);
  setWord32(sysreg::kLwPswdRepeat, 0);
  return result;
}

// Builds name, tab, text. A comma in the name becomes a tab, so user "A,B" yields A, tab, B, tab
// and then the text. Returns 1 when the line was queued, 0 when it was dropped for lack of memory
// or ring space.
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
  // Text beyond the room left is cut off. The buffer is sized so that kLineUnits units fit even
  // behind a 32-character name.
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
  // The copy belongs to this function until push succeeds; from then on whoever pops the entry
  // frees it.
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
  // A zero id means no log thread exists. It is tried on each call, even after a dropped line, so
  // logging begins with the first line after setLogThread.
  if (threadGroup[kThreadOperLog] == 0) {
    if (LogThreadFn fn = logThreadFn.load(); fn != nullptr) createThread(&threadGroup[kThreadOperLog], fn, nullptr, 0);
  }
  return queued;
}

void VAuthUserInf::setLogThread(LogThreadFn fn) { logThreadFn.store(fn); }

// The thread body must poll logStopRequested and return, or the join waits forever. The flag is
// lowered only after the join, and the zeroed id lets the next recOper start a new thread.
void VAuthUserInf::stopLogThreadForTest() {
  if (threadGroup[kThreadOperLog] == 0) return;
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

void VAuthUserInf::resetForTest() { clear(); }

void VAuthUserInf::clear() {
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

// Replaces any check still remembered. kPending is set only when the opener answers 1, so without
// an opener or a window nothing is left waiting.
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
  if (open != nullptr && win != nullptr && open(win, glob_append_info.passwordWin()) == 1) flags |= kPending;
}

void PswdOper::setFinisher(Finisher fn) { finisher.store(fn); }

// Returns 0 while the check has to go on waiting, so it can be called repeatedly. When both
// conditions were asked for, both must hold; a grade equal to the required one suffices, so 3
// passes for 3 and 2 does not.
int PswdOper::exe() {
  if (!isOn()) return 0;
  if ((flags & kGradeCheck) != 0 && globSafeGrade < grade) return 0;
  if ((flags & kRightCheck) != 0 && VAuthUserInf::Instance()->isValid(right) == 0) return 0;
  // Ended before the finisher runs: a replayed touch may arm a new check.
  off();
  // The finisher gets a copy, because a check armed while it runs overwrites the fields of this
  // object.
  const PswdOper done = *this;
  if (const Finisher fn = finisher.load(); fn != nullptr) fn(done);
  return 1;
}

void PswdOper::resetForTest() { *this = PswdOper{}; }
