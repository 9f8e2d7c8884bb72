/*
 * Serves register reads and writes from a shared memory segment guarded by a semaphore, and passes
 * the words from LW10000 up to SRAM. A request first becomes a Plan, which checks its limits and
 * splits it; the data then moves under the semaphore, while format conversion of plain reads and
 * writes stays outside. A thread can hold the semaphore across several accesses with a Section, or
 * answer its own reads from a SysRegCopy. parseCmdInfo has to attach the segment first, as
 * requests for segment data are refused without it. Writes to certain registers also set flags or
 * queue change notices for popMemWdInf.
 */
#include "core/regs/VLwObj.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board/PanelClock.h"
#include "board/PanelCommand.h"
#include "board/PanelErrno.h"
#include "core/base/VBootScript.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VUtils.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VModeSetReg.h"

int VLwObj::mode = 0;
// Atomic because writing threads set bits here after they have released the semaphore.
std::atomic<uint32_t> VLwObj::GlobLwStatus{0};

namespace {
constexpr uint32_t kSwapFirst = 8000, kSwapLast = 8999;
constexpr int kSwapSwitch = sysreg::kLwSwapSwitch;
constexpr uint32_t kStageBytes = 4096;

// Accepts a whole decimal number that fits an int. The empty string is refused up front, since
// strtol would return 0 for it with end at the terminator; "12x" fails on the leftover character.
bool parseInt(const char* s, int* out) {
  if (!s || !*s) return false;
  // strtol reports overflow through errno and does not clear it, so an old error would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// Written as a subtraction so that start + count cannot wrap. With start 9000 and count 10, 9009
// is included (9 < 10) and 9010 is not.
bool includes(uint32_t start, uint32_t count, uint32_t n) { return n >= start && n - start < count; }
// LW8000..8999, whose word order LW9148 may swap.
bool inSwapWords(uint32_t n) { return n >= kSwapFirst && n <= kSwapLast; }
// Only word data of more than one word there has a word order.
bool hasWordOrder(const VRegAddr& a) { return a.reg_type == 2 && inSwapWords(a.reg_addr_start) && a.getBytes() > 3; }

// Decides whether writeShareMem needs a heap copy; in other formats the caller's bytes go to the
// segment as they are.
bool needsConversion(const VRegAddr& a) {
  return a.fmtCode() == VRegAddr::kFmtBcd || a.fmtCode() == VRegAddr::kFmtOneHot;
}

// count bits of area from bit start to out (bit 0 of out[0] first), and back.
void getBits(const unsigned char* area, uint32_t start, uint32_t count, unsigned char* out) {
  // With start 10, the first bit comes from byte 1, mask 4, and lands in bit 0 of out. Bits of the
  // last out byte past count keep their old value, so callers clear the buffer if they use them.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = start + i;
    const unsigned char m = static_cast<unsigned char>(1u << (i & 7));
    if (area[s >> 3] & (1u << (s & 7)))
      out[i >> 3] |= m;
    else
      out[i >> 3] &= static_cast<unsigned char>(~m);
  }
}

void putBits(unsigned char* area, uint32_t start, uint32_t count, const unsigned char* in) {
  // Each step reads and rewrites a whole byte that may hold neighbouring registers. On the segment
  // this needs the semaphore, or another process's change to a neighbour could be lost.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = start + i;
    const unsigned char m = static_cast<unsigned char>(1u << (d & 7));
    if (in[i >> 3] & (1u << (i & 7)))
      area[d >> 3] |= m;
    else
      area[d >> 3] &= static_cast<unsigned char>(~m);
  }
}
}  // namespace

// How one request maps onto the areas, decided before the semaphore is taken.
struct VLwObj::Plan {
  enum Kind { kNoop, kBits, kWords } kind = kNoop;
  unsigned char* bits = nullptr;  // bit area of a bit request
  uint32_t start = 0, count = 0;
  uint32_t segWords = 0;   // words from start that lie in the segment
  uint32_t sramWords = 0;  // words after them, LW10000 and up
};

VLwObj* VLwObj::Instance() { return comObjInstance<VLwObj>(); }

bool VLwObj::plan(const VRegAddr& a, Plan* p) const {
  if (a.reg_data_width < 1) return false;
  p->start = a.reg_addr_start;
  p->count = static_cast<uint32_t>(a.reg_data_width);
  // Summed in 64 bits so that a start near 2^32 fails the limit check instead of wrapping to a
  // small number.
  const uint64_t end = uint64_t{p->start} + p->count;
  if (a.reg_type == 0) {
    // The limit follows the area the bits are taken from, whatever the code.
    const bool lwBits = a.reg_id == VRegAddr::kLWB;
    if (end > (lwBits ? kLwBitLimit : kLbLimit) || !view_.lw) return false;
    p->kind = Plan::kBits;
    p->bits = lwBits ? view_.lw : view_.lb;
    return true;
  }
  // Other register types are accepted as requests that do nothing: a read returns 1 and leaves the
  // buffer untouched.
  if (a.reg_type != 2) {
    p->kind = Plan::kNoop;
    return true;
  }
  // Every word request reads LW words, whatever its area byte: held to the LW
  // limit, split at LW10000 (segment part, SRAM part). Only this panel's LW
  // has words in SRAM.
  if (end > kLwLimit) return false;
  p->kind = Plan::kWords;
  // A request for 5 words from LW9998 ends at 10003, giving 2 words in the segment and 3 in SRAM.
  // One that starts at LW10000 or above has no segment part.
  p->segWords = p->start < kLwSegWords ? static_cast<uint32_t>(std::min<uint64_t>(end, kLwSegWords)) - p->start : 0;
  p->sramWords = p->count - p->segWords;
  if (p->sramWords > 0 && !(a.reg_id == VRegAddr::kLW && a.isNativeCommserver())) return false;
  if (p->segWords > 0 && !view_.lw) return false;
  return true;
}

namespace {
// The object whose semaphore this thread holds in a Section.
thread_local const VLwObj* heldBy = nullptr;
// This thread's copy of the system registers, and whose registers they are.
thread_local const VLwObj::SysRegCopy* sysCopy = nullptr;
thread_local const VLwObj* sysCopyOf = nullptr;

constexpr uint32_t kCopyFirst = VLwObj::SysRegCopy::kFirst, kCopyEnd = VLwObj::SysRegCopy::kEnd;
// The copy starts on a whole byte of the bit area, so its constructor can use memcpy, and its
// range ends inside both areas.
static_assert(kCopyFirst % 8 == 0 && kCopyEnd <= shm::kLbBits && kCopyEnd <= shm::kLwWords);

// [start, start + count) within [first, end).
bool inside(uint32_t start, uint32_t count, uint32_t first, uint32_t end) {
  return start >= first && uint64_t{start} + count <= end;
}
}  // namespace

// True means the segment may be touched. A thread inside a Section of this object already holds
// the semaphore, and waiting again could block it on itself; an object without a semaphore needs
// no wait.
bool VLwObj::lockShare() { return heldBy == this || !sig_ || sig_->wait() == 0; }

// Releases just what lockShare took: inside a Section the semaphore stays held until the
// destructor runs.
void VLwObj::unlockShare() {
  if (heldBy != this && sig_) sig_->release();
}

VLwObj::Section::Section(VLwObj* lw) : lw_(lw) {
  // Without the semaphore every access tries for itself, as before.
  if (heldBy == lw || !lw->sig_ || lw->sig_->wait() != 0) return;
  // From here lockShare and unlockShare of this object pass straight through on this thread. A
  // nested Section returned above without setting took_, so its end leaves the outer hold alone.
  heldBy = lw;
  took_ = true;
}

VLwObj::Section::~Section() {
  if (!took_) return;
  heldBy = nullptr;
  lw_->sig_->release();
}

// Bits and words are copied under one hold of the semaphore, so they belong to the same moment.
// While the copy is active, this thread's reads within it do not see what others write. A second
// copy on the same thread stays inactive and leaves the first in use. It must end on the thread
// that made it, because the pointers to it are thread-local.
VLwObj::SysRegCopy::SysRegCopy(VLwObj* obj) : lw_(obj) {
  if (sysCopy != nullptr || !obj->view_.lw || !obj->view_.lb || !obj->lockShare()) return;
  std::memcpy(lb, obj->view_.lb + kFirst / 8, sizeof lb);
  std::memcpy(lw, obj->view_.lw + 2 * kFirst, sizeof lw);
  obj->unlockShare();
  sysCopy = this;
  sysCopyOf = obj;
  active_ = true;
}

VLwObj::SysRegCopy::~SysRegCopy() {
  if (!active_) return;
  sysCopy = nullptr;
  sysCopyOf = nullptr;
}

// Tells whether the segment alone can serve the request: false for a refused request, for one that
// does nothing and for one that reaches into SRAM.
bool VLwObj::inSegment(const VRegAddr& a) const {
  Plan p;
  return plan(a, &p) && (p.kind == Plan::kBits || (p.kind == Plan::kWords && p.sramWords == 0));
}

// Takes the bits or segment words from the copy in full or not at all; a request that sticks out
// of the range goes to the segment. Words come out in their stored form, and the caller converts
// them and fetches any SRAM part.
bool VLwObj::readCopy(const Plan& p, unsigned char* out) const {
  if (sysCopy == nullptr || sysCopyOf != this) return false;
  if (p.kind == Plan::kBits) {
    if (p.bits == view_.lb && inside(p.start, p.count, kCopyFirst, kCopyEnd)) {
      getBits(sysCopy->lb, p.start - kCopyFirst, p.count, out);
      return true;
    }
    // Bits of LW are numbered 16 to a word, so the word range is scaled: bit 16 * kCopyFirst + 3
    // is bit 3 of the copy's first word.
    if (p.bits == view_.lw && inside(p.start, p.count, 16 * kCopyFirst, 16 * kCopyEnd)) {
      getBits(sysCopy->lw, p.start - 16 * kCopyFirst, p.count, out);
      return true;
    }
    return false;
  }
  if (p.segWords == 0 || !inside(p.start, p.segWords, kCopyFirst, kCopyEnd)) return false;
  std::memcpy(out, sysCopy->lw + 2 * (p.start - kCopyFirst), 2 * p.segWords);
  return true;
}

// Compares in stored form, so word data has to be converted before the call. False also when the
// copy does not cover the request, which makes the caller write.
bool VLwObj::copyHolds(const Plan& p, const unsigned char* in) const {
  if (sysCopy == nullptr || sysCopyOf != this) return false;
  unsigned char now[2 * (kCopyEnd - kCopyFirst)];
  if (p.kind == Plan::kBits) {
    if (p.count > 8 * sizeof now) return false;
    std::memset(now, 0, (p.count + 7) / 8);
    if (!readCopy(p, now)) return false;
    // Compared bit by bit because the unused bits in the last byte of the caller's data can hold
    // anything.
    for (uint32_t i = 0; i < p.count; ++i)
      if (((now[i >> 3] ^ in[i >> 3]) >> (i & 7)) & 1) return false;
    return true;
  }
  return p.segWords > 0 && p.segWords <= kCopyEnd - kCopyFirst && readCopy(p, now) &&
         std::memcmp(now, in, 2 * size_t{p.segWords}) == 0;
}

// Brings this thread's copy up to date after its own write to the segment, so that its later reads
// see the new value. Unlike readCopy, it accepts a request that overlaps the range in part.
void VLwObj::writeCopy(const Plan& p, const unsigned char* in) const {
  if (sysCopy == nullptr || sysCopyOf != this) return;
  // No lock is needed: the pointer is thread-local, so this thread alone reaches the copy through
  // it.
  auto* copy = const_cast<SysRegCopy*>(sysCopy);
  // The part of [start, start + count) that the copy holds, and where it
  // lies in the copy's area.
  auto clip = [&p](uint32_t count, uint32_t first, uint32_t end, uint32_t* from, uint32_t* n) {
    // A request for 5 words that starts 2 below the range gives from = first and n = 3. The caller
    // then skips the first 2 words of its data and writes at the start of the copy.
    const uint64_t lo = std::max<uint64_t>(p.start, first), hi = std::min<uint64_t>(uint64_t{p.start} + count, end);
    if (lo >= hi) return false;
    *from = static_cast<uint32_t>(lo);
    *n = static_cast<uint32_t>(hi - lo);
    return true;
  };
  uint32_t from = 0, n = 0;
  if (p.kind == Plan::kBits) {
    const bool lbArea = p.bits == view_.lb;
    const uint32_t first = lbArea ? kCopyFirst : 16 * kCopyFirst, end = lbArea ? kCopyEnd : 16 * kCopyEnd;
    if (!clip(p.count, first, end, &from, &n)) return;
    unsigned char* area = lbArea ? copy->lb : copy->lw;
    for (uint32_t i = 0; i < n; ++i) {
      // src counts from the start of the request and dst from the start of the copied range; the
      // two differ whenever the request does not begin at the range's first bit.
      const uint32_t src = from - p.start + i, dst = from - first + i;
      const unsigned char m = static_cast<unsigned char>(1u << (dst & 7));
      if (in[src >> 3] & (1u << (src & 7)))
        area[dst >> 3] |= m;
      else
        area[dst >> 3] &= static_cast<unsigned char>(~m);
    }
    return;
  }
  if (!clip(p.segWords, kCopyFirst, kCopyEnd, &from, &n)) return;
  std::memcpy(copy->lw + 2 * (from - kCopyFirst), in + 2 * (from - p.start), 2 * size_t{n});
}

void VLwObj::useSemaphore(int semid) { sig_.emplace(semid); }

void VLwObj::unmapForTest() {
  // The hook goes first because it writes through the view that is cleared next.
  VSysHeapRecord::setLwMirrorHook(nullptr);
  view_ = shm::View{};
  sig_.reset();
}

int VLwObj::mapShareMem(void* segment, uint32_t size) {
  shm::View v;
  if (!v.open(segment, size)) {
    VPLCErrInfo::trigErrorInfo(0);
    return 0;
  }
  v.setGuiPid(static_cast<int32_t>(getpid()));
  // Replaced only after open has succeeded, so a bad header leaves the earlier view in use, and
  // before the hook is installed, since the hook writes through it.
  view_ = v;
  // Called under the heap's lock: a plain binary word write takes nothing
  // from the heap.
  VSysHeapRecord::setLwMirrorHook([](int lw, uint32_t value) { Instance()->write2LwDat(lw, static_cast<int>(value)); });
  return 1;
}

// Expects mode, segment id and semaphore id in argv[1] to argv[3]. Returns -1 when one is missing
// or not a number, with nothing changed yet, 0 when the semaphore or segment cannot be used, and 1
// when the segment is mapped.
int VLwObj::parseCmdInfo(char** argv) {
  int m, shmid, semid;
  if (!argv || !argv[0] || !argv[1] || !argv[2] || !argv[3] || !parseInt(argv[1], &m) || !parseInt(argv[2], &shmid) ||
      !parseInt(argv[3], &semid))
    return -1;
  mode = m;
  useSemaphore(semid);
  // Held over the whole attach, so the header is checked and the process id stored while no other
  // holder of the semaphore is at work in the segment.
  if (sig_->wait() != 0) {
    std::fprintf(stderr, "gui: cannot take semaphore %d: %s\n", semid, board::errnoText(errno));
    return 0;
  }
  int ok = 0;
  void* seg = shmat(shmid, nullptr, 0);
  if (seg == reinterpret_cast<void*>(-1)) {
    std::fprintf(stderr, "gui: cannot attach segment %d: %s\n", shmid, board::errnoText(errno));
  } else {
    // The size comes from the kernel, so the header inside the segment can be checked against what
    // is really mapped.
    shmid_ds ds{};
    if (shmctl(shmid, IPC_STAT, &ds) != 0) {
      std::fprintf(stderr, "gui: cannot examine segment %d: %s\n", shmid, board::errnoText(errno));
    } else if (!mapShareMem(seg, static_cast<uint32_t>(std::min<uint64_t>(ds.shm_segsz, UINT32_MAX)))) {
      std::fprintf(stderr, "gui: segment %d has a header that does not fit its %lu bytes\n", shmid,
                   static_cast<unsigned long>(ds.shm_segsz));
    } else {
      ok = 1;
    }
    if (!ok) shmdt(seg);
  }
  // Given back before SetInitRcs: heldBy is not set here, so a register access made while still
  // holding the semaphore would wait for it a second time.
  sig_->release();
  if (ok) SetInitRcs();
  return ok;
}

// Returns 1 when done and 0 when refused or failed. If the SRAM part fails, the segment words are
// already in buf, so a caller must not use the buffer after a 0.
int VLwObj::readShareMem(const VRegAddr& a, void* buf) {
  Plan p;
  if (!plan(a, &p)) return 0;
  if (p.kind == Plan::kNoop) return 1;
  auto* out = static_cast<unsigned char*>(buf);
  if (p.kind == Plan::kBits) {
    if (readCopy(p, out)) return 1;
    if (!lockShare()) return 0;
    getBits(p.bits, p.start, p.count, out);
    unlockShare();
    return 1;
  }
  if (p.segWords > 0) {
    if (!readCopy(p, out)) {
      if (!lockShare()) return 0;
      std::memcpy(out, view_.lw + 2 * p.start, 2 * p.segWords);
      unlockShare();
    }
    // The narrowed address limits conversion to the segment words; SRAM words are handed over as
    // they are stored.
    VRegAddr seg = a;
    seg.reg_data_width = static_cast<int16_t>(p.segWords);
    seg.cvtDataBcds2Bins(out);
    seg.cvtDataBins2Lsbs(out);
  }
  if (p.sramWords > 0) {
    // Outside the semaphore: a redirected clock word takes it itself.
    const uint32_t first = std::max(p.start, kLwSegWords);
    const int bytes = static_cast<int>(2 * p.sramWords);
    // For 5 words from LW9998, the SRAM part is 6 bytes from kSramLwBase, placed 4 bytes into the
    // buffer. A short read counts as a failure.
    if (readSRAM(out + 2 * p.segWords, kSramLwBase + static_cast<int>(2 * (first - kLwSegWords)), bytes) != bytes)
      return 0;
  }
  return 1;
}

// Writes the segment part first, then SRAM. A failure in SRAM returns 0 although the segment words
// are already stored, so 0 does not mean that nothing changed.
int VLwObj::writeShareMem(const VRegAddr& a, const void* data) {
  Plan p;
  if (!plan(a, &p)) return 0;
  if (p.kind == Plan::kNoop) return 1;
  const auto* in = static_cast<const unsigned char*>(data);
  if (p.kind == Plan::kBits) {
    // An unchanged value skips the semaphore and the write, but noteSegWrite still runs, so the
    // notice does not depend on the value being new.
    if (!copyHolds(p, in)) {
      if (!lockShare()) return 0;
      putBits(p.bits, p.start, p.count, in);
      unlockShare();
      writeCopy(p, in);
    }
    noteSegWrite(a, p);
    return 1;
  }
  if (p.segWords > 0) {
    const size_t bytes = 2 * size_t{p.segWords};
    const unsigned char* src = in;
    unsigned char* copy = nullptr;
    if (needsConversion(a)) {
      // Converted before the semaphore is taken; the caller's data stays as it was.
      copy = static_cast<unsigned char*>(VMallocSysHeap(bytes));
      if (!copy) return 0;
      std::memcpy(copy, in, bytes);
      VRegAddr seg = a;
      seg.reg_data_width = static_cast<int16_t>(p.segWords);
      // The reverse order of the read path, which undoes BCD first and then turns the binary value
      // into a one-hot bit number.
      seg.cvtDataLsbs2Bins(copy);
      seg.cvtDataBins2Bcds(copy);
      src = copy;
    }
    // What this thread's copy already holds is not written again: as if
    // written when the copy was taken, before any other writer since.
    const bool same = copyHolds(p, src);
    const bool locked = same || lockShare();
    if (locked && !same) {
      std::memcpy(view_.lw + 2 * p.start, src, bytes);
      unlockShare();
      writeCopy(p, src);
    }
    // Freed before the check of locked, so that a failed wait does not leak the copy.
    if (copy) VFreeSysHeap(copy, bytes);
    if (!locked) return 0;
    // setLBDat is a write of its own that takes the semaphore, so it has to come after
    // unlockShare.
    if (includes(p.start, p.segWords, sysreg::kLwNotify)) setLBDat(sysreg::kLbNotifyWritten, 1);
    if (includes(p.start, p.segWords, sysreg::kLwPassword) || includes(p.start, p.segWords, sysreg::kLwPassword + 1))
      GlobLwStatus.fetch_or(1);
  }
  if (p.sramWords > 0) {
    const uint32_t first = std::max(p.start, kLwSegWords);
    const int bytes = static_cast<int>(2 * p.sramWords);
    if (writeSRAM(in + 2 * p.segWords, kSramLwBase + static_cast<int>(2 * (first - kLwSegWords)), bytes) != bytes)
      return 0;
    // Runs after the words are stored because applyClockWords reads back all seven, including
    // those that this request did not carry.
    if (first <= sysreg::kLwRtcLast) applyClockWords();
  }
  // The last field is 16 for a word write; bit writes put the bit number 0 to 15 there, so a
  // reader can tell them apart.
  if (inSwapWords(p.start)) noteChange({static_cast<uint16_t>(p.start), static_cast<uint16_t>(p.count), 16});
  return 1;
}

// A written clock word sets the panel clock and the hardware clock when all
// of LW10000..10006 make a valid time; otherwise the words are only stored.
void VLwObj::applyClockWords() {
  unsigned char b[kSramClockBytes];
  if (readSRAM(b, kSramLwBase, kSramClockBytes) != kSramClockBytes) return;
  int f[7];
  for (int i = 0; i < 7; ++i) f[i] = vbytes::loadU16Le(b + 2 * i);
  const int sec = f[0], min = f[1], hour = f[2], day = f[3], month = f[4], year = f[5];
  if (sec > 59 || min > 59 || hour > 23 || day < 1 || day > 31 || month < 1 || month > 12 || year < 1970) return;
  std::tm tm{};
  tm.tm_sec = sec;
  tm.tm_min = min;
  tm.tm_hour = hour;
  tm.tm_mday = day;
  // tm counts months from 0 and years from 1900: month 5 becomes 4 and year 2024 becomes 124.
  tm.tm_mon = month - 1;
  tm.tm_year = year - 1900;
  tm.tm_wday = f[6];
  const time_t t = board::panelTimeFromTm(tm);
  if (t == static_cast<time_t>(-1)) return;  // beyond what time_t holds
  // hwclock -w copies the system time to the hardware clock, so it runs only once the panel clock
  // has been set; otherwise it would store the old time.
  if (board::setPanelTime(t) == 0) board::runCommand("hwclock -w");
}

// The mutex keeps writers apart, while the reader takes no lock. One slot stays empty so that
// equal indexes mean an empty ring and not a full one, which leaves room for kMemWdInfSlots - 1
// notices.
void VLwObj::noteChange(const MemWdInf& e) {
  std::lock_guard<std::mutex> g(ringWriters_);
  const uint32_t w = ringWrite_.load(std::memory_order_relaxed);
  const uint32_t next = (w + 1) % kMemWdInfSlots;
  if (next == ringRead_.load(std::memory_order_acquire)) return;  // full: the notice is dropped
  ring_[w] = e;
  // Published after the slot is filled: a reader that sees the new index through its acquire load
  // also sees the complete entry.
  ringWrite_.store(next, std::memory_order_release);
}

// Meant for one reading thread, since two could load the same index and take the same notice.
// Returns false and leaves out alone when the ring is empty.
bool VLwObj::popMemWdInf(MemWdInf* out) {
  const uint32_t r = ringRead_.load(std::memory_order_relaxed);
  if (r == ringWrite_.load(std::memory_order_acquire)) return false;
  *out = ring_[r];
  // Stored after the entry has been copied out, because from then on a writer may reuse the slot.
  ringRead_.store((r + 1) % kMemWdInfSlots, std::memory_order_release);
  return true;
}

// Returns 1 if the words were swapped. The address is tested first, so requests outside the swap
// range cost no extra read of the switch.
int VLwObj::doExCvt(const VRegAddr& a, void* data) {
  if (!hasWordOrder(a) || readLwDat(kSwapSwitch) != 1) return 0;
  ReverseWords(static_cast<unsigned char*>(data), a.getBytes());
  return 1;
}

int VLwObj::recvCommDat(const VRegAddr& a, void* buf, int, int) {
  const int r = readShareMem(a, buf);
  if (r == 1) doExCvt(a, buf);
  return r;
}

int VLwObj::sendCommDat(const VRegAddr& a, const void* data, int, int) {
  if (!hasWordOrder(a) || readLwDat(kSwapSwitch) != 1) return writeShareMem(a, data);
  // Swapped in a staging copy, in pieces of whole word pairs, so the caller's
  // data stays unchanged. The whole request is checked first so that a
  // refused one writes nothing.
  Plan p;
  if (!plan(a, &p)) return 0;
  unsigned char stage[kStageBytes];
  const auto* in = static_cast<const unsigned char*>(data);
  constexpr uint32_t kPieceWords = kStageBytes / 2;
  // A piece is 2048 words, so 3000 words go as 2048 and 952. Each piece is a separate write, and
  // if a later one fails, the earlier ones stay written.
  for (uint32_t done = 0; done < p.count; done += kPieceWords) {
    VRegAddr piece = a;
    piece.reg_addr_start = p.start + done;
    piece.reg_data_width = static_cast<int16_t>(std::min(kPieceWords, p.count - done));
    const int bytes = 2 * piece.reg_data_width;
    std::memcpy(stage, in + 2 * size_t{done}, static_cast<size_t>(bytes));
    ReverseWords(stage, bytes);
    if (writeShareMem(piece, stage) != 1) return 0;
  }
  return 1;
}

// Changes a value of at most 4 bytes in a single hold of the semaphore. It works on the live
// segment and not on this thread's copy, because the new value must build on what other processes
// last wrote.
int VLwObj::readChangeWriteCommDat(const VModeSetReg& reg, int cmd, int slot) {
  const VRegAddr& a = reg.target;
  const int bytes = a.getBytes();
  Plan p;
  if (bytes <= 0 || bytes > 4 || !plan(a, &p)) return 0;
  // SRAM words keep their access without the semaphore.
  if (p.kind == Plan::kNoop || p.sramWords > 0) return VInComObj::readChangeWriteCommDat(reg, cmd, slot);
  if (!reg.beginLocal()) return kDone;  // a pulse is pending: unchanged
  // Read, change and write in one section, so that no other access to the
  // segment falls between; nothing in it allocates or takes a mutex.
  unsigned char word[4] = {};
  // nextValue may change the direction, so it gets a local variable, which is passed on to
  // endLocal.
  int dir = reg.direction;
  const bool ok = lockShare();
  if (ok) {
    if (p.kind == Plan::kBits) {
      getBits(p.bits, p.start, p.count, word);
      VRegBuf view(&a, word);
      view.set(reg.nextValue(view[0], &dir), 0);
      putBits(p.bits, p.start, p.count, word);
    } else {
      unsigned char* at = view_.lw + 2 * p.start;
      // The switch is read straight from the segment: the semaphore is already held, and readLwDat
      // could wait for it again.
      const bool swap = bytes > 3 && inSwapWords(p.start) && vbytes::loadI16Le(view_.lw + 2 * kSwapSwitch) == 1;
      std::memcpy(word, at, static_cast<size_t>(bytes));
      a.cvtDataBcds2Bins(word);
      a.cvtDataBins2Lsbs(word);
      if (swap) ReverseWords(word, bytes);
      VRegBuf view(&a, word);
      view.set(reg.nextValue(view[0], &dir), 0);
      // The steps are undone in reverse: the swap came last on the way in, so it goes first on the
      // way out.
      if (swap) ReverseWords(word, bytes);
      a.cvtDataLsbs2Bins(word);
      a.cvtDataBins2Bcds(word);
      std::memcpy(at, word, static_cast<size_t>(bytes));
    }
    unlockShare();
    // word is back in stored form here, which is the form the copy keeps.
    writeCopy(p, word);
    noteSegWrite(a, p);
  }
  // Reached after a failed wait too, so that each successful beginLocal is matched by an endLocal.
  reg.endLocal(this, ok, dir, slot);
  return ok ? 1 : 0;
}

// What a write to the segment sets off besides the data (as writeShareMem).
void VLwObj::noteSegWrite(const VRegAddr& a, const Plan& p) {
  if (p.kind == Plan::kBits) {
    // Bit 128005 of LW is word 8000, bit 5, so the notice carries 8000, the bit count and 5. Bits
    // of LB queue no notice.
    if (a.reg_id == VRegAddr::kLWB && inSwapWords(p.start / 16))
      noteChange({static_cast<uint16_t>(p.start / 16), static_cast<uint16_t>(p.count), p.start % 16});
    return;
  }
  if (includes(p.start, p.segWords, sysreg::kLwNotify)) setLBDat(sysreg::kLbNotifyWritten, 1);
  if (includes(p.start, p.segWords, sysreg::kLwPassword) || includes(p.start, p.segWords, sysreg::kLwPassword + 1))
    GlobLwStatus.fetch_or(1);
  if (inSwapWords(p.start)) noteChange({static_cast<uint16_t>(p.start), static_cast<uint16_t>(p.count), 16});
}

VRegAddr VLwObj::ownLwAddr(uint32_t n, int count) {
  VRegAddr a{};
  a.station = ownStationByte();
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = VRegAddr::kLW;
  a.reg_addr_start = n;
  // Narrowed to 16 bits, so count has to stay within 32767; 40000 would turn negative and plan
  // would refuse it.
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

VRegAddr VLwObj::ownLbAddr(uint32_t n, int count) {
  VRegAddr a{};
  a.station = ownStationByte();
  a.reg_type = 0;
  a.reg_id = VRegAddr::kLB;
  a.reg_addr_start = n;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// A refused read gives 0, which a caller cannot tell from a stored 0. The word is signed, so
// 0xFFFF comes back as -1.
int VLwObj::readLwDat(int n) {
  unsigned char b[2] = {};
  readShareMem(ownLwAddr(static_cast<uint32_t>(n), 1), b);
  return vbytes::loadI16Le(b);
}

// Keeps the low 16 bits: 65537 is stored as 1, and -1 reads back as -1.
int VLwObj::writeLwDat(int n, int data) {
  unsigned char b[2];
  vbytes::storeU16Le(b, static_cast<uint16_t>(data));
  return writeShareMem(ownLwAddr(static_cast<uint32_t>(n), 1), b);
}

// LW n holds the low half: 70000 is 4464 in LW n and 1 in LW n + 1. The LW9148 swap does not apply
// here, since it is done in recvCommDat and sendCommDat.
int VLwObj::read2LwDat(int n) {
  unsigned char b[4] = {};
  readShareMem(ownLwAddr(static_cast<uint32_t>(n), 2), b);
  return vbytes::loadI32Le(b);
}

int VLwObj::write2LwDat(int n, int data) {
  unsigned char b[4];
  vbytes::storeI32Le(b, data);
  return writeShareMem(ownLwAddr(static_cast<uint32_t>(n), 2), b);
}

// LB n becomes bit 0 of the result: with the first and third of 3 bits set, it returns 5. A count
// outside 1 to 32 returns 0 without a read.
int VLwObj::readLBDat(int n, int count) {
  if (count < 1 || count > 32) return 0;
  unsigned char b[4] = {};
  readShareMem(ownLbAddr(static_cast<uint32_t>(n), count), b);
  return vbytes::loadI32Le(b);
}

int VLwObj::writeLBDat(int n, int data, int count) {
  if (count < 1 || count > 32) return 0;
  unsigned char b[4];
  vbytes::storeI32Le(b, data);
  return writeShareMem(ownLbAddr(static_cast<uint32_t>(n), count), b);
}

// The limit of 128 bits matches the 16-byte buffer.
int VLwObj::setLBDat(int n, int count) {
  if (count < 1 || count > 128) return 0;
  unsigned char b[16];
  std::memset(b, 0xFF, sizeof b);
  return writeShareMem(ownLbAddr(static_cast<uint32_t>(n), count), b);
}

int VLwObj::clrLBDat(int n, int count) {
  if (count < 1 || count > 128) return 0;
  unsigned char b[16] = {};
  return writeShareMem(ownLbAddr(static_cast<uint32_t>(n), count), b);
}

// Returns the result of the read, unlike readLwDat, so a refusal can be seen. buf must hold 2 *
// words bytes.
int VLwObj::readLwRegion(uint32_t first, int words, void* buf) { return readShareMem(ownLwAddr(first, words), buf); }

int VLwObj::writeLwRegion(uint32_t first, int words, const void* data) {
  return writeShareMem(ownLwAddr(first, words), data);
}

int VLwObj::getLibTxtLang() {
  const int lang = readLwDat(sysreg::kLwLanguage);
  const int languages = glob_append_info.i16(30);
  // A language number outside the project's count falls back to 0: with 3 languages, 2 is kept,
  // while 3 and -1 give 0.
  return lang >= 0 && lang < languages ? lang : 0;
}

// Stores the panel's time with writeSRAM directly; going through writeShareMem would call
// applyClockWords and set the clock from its own reading.
void VLwObj::setLWRtcTime() {
  const std::tm tm = board::panelTm();
  const int f[7] = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_wday};
  unsigned char b[kSramClockBytes];
  for (int i = 0; i < 7; ++i) vbytes::storeU16Le(b + 2 * i, static_cast<uint16_t>(f[i]));
  writeSRAM(b, kSramLwBase, kSramClockBytes);
}
