// Timer transfers and register copies through their queues and threads,
// against local registers and a scripted communication server. The threads
// never end: they wait for granted passes between cases (manual mode), and
// only the thread tests let them run freely for a while.
#include "core/services/VDataTran.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VMutex.h"
#include "core/base/VThread.h"
#include "core/heap/VHashFrm.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/link/VIpMapTable.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using datatran_test::kCopy;
using datatran_test::kTran;
using testkit::FakeGate;
using testkit::GateAnswer;
using testkit::GateRule;

// Addresses with kOwn are served from the panel's own registers, those with kRemote go to the
// scripted server. kWaitMs bounds the wait for a granted pass.
constexpr uint8_t kOwn = 3, kRemote = 2;
constexpr int kWaitMs = 20000;

// Width is the bytes per register, and 0 means a bit, which still gets an address unit of 1. The
// count is in registers, so lw(10, 3) covers 6 bytes.
VRegAddr addr(uint8_t station, uint8_t area, uint32_t start, int16_t count, uint8_t width) {
  VRegAddr a{};
  a.station = station;
  a.plc_id = 4;
  a.addr_unit = width == 0 ? 1 : width;
  a.reg_type = width;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = count;
  return a;
}
VRegAddr lw(uint32_t n, int16_t count = 1) { return addr(kOwn, VRegAddr::kLW, n, count, 2); }
VRegAddr lb(uint32_t n) { return addr(kOwn, VRegAddr::kLB, n, 1, 0); }
// Words of PLC area 3 behind the scripted server.
VRegAddr remote(uint32_t n, int16_t count = 1) { return addr(kRemote, 3, n, count, 2); }

// The worker threads change the heap total as well, so it is read under the heap's mutex.
int64_t heapUsed() {
  VMutexLock lock(mutex_sysheap);
  return VSysHeapRecord::sysHeapUsedSize;
}
void setNormMark(int64_t v) {
  VMutexLock lock(mutex_sysheap);
  VSysHeapRecord::guiHeapMemNorm = v;
}
int64_t normMark() {
  VMutexLock lock(mutex_sysheap);
  return VSysHeapRecord::guiHeapMemNorm;
}

// Keys in frame 4, least recently used first.
std::vector<uintptr_t> cachedKeys() {
  // The list is circular with lruList() as its head, which carries no item; the walk starts behind
  // it and ends on reaching it again.
  std::vector<uintptr_t> v;
  VListHead* const lru = hashFrmArr[4]->lruList();
  for (VListHead* l = lru->next; l != lru; l = l->next) v.push_back(VHashItem::getLruItem(l)->key);
  return v;
}

// The cache holds one reference, each bound timer one and each waiting transfer one: a bound timer
// reads 2, and 3 while its transfer is queued.
uint32_t uses(const VDataTranReg& r) { return r.buf->useCount.load(); }

// Writes into the buffer of the timer's key, so every timer bound to that key sees the new value.
void putWord(const VDataTranReg& r, uint16_t v) {
  unsigned char b[2];
  vbytes::storeU16Le(b, v);
  ASSERT_EQ(r.putData(b, 2), 2);
}

// Replaces the sleep hook that returns at once, so a freely running thread gives up the processor
// while it waits.
void yieldSleep(uint32_t) { std::this_thread::yield(); }

GateRule rule(std::vector<int> commands, uint32_t start) {
  GateRule r;
  r.match.commands = std::move(commands);
  r.match.area = 3;
  r.match.start = start;
  return r;
}
GateRule failing(std::vector<int> commands, uint32_t start) {
  GateRule r = rule(std::move(commands), start);
  r.answer.kind = GateAnswer::kCode;
  r.answer.code = 2;
  return r;
}
// The command list must hold the first command and its poll command, or the polls would not match.
// With {5, 7} and 3, the write and two polls are answered pending and the third poll is done,
// giving one 5 and three 7s.
GateRule pending(std::vector<int> commands, uint32_t start, int times) {
  GateRule r = rule(std::move(commands), start);
  r.answer.pending = times;
  return r;
}

// Queues, threads, buffer cache and station table are global and outlast a case. SetUp therefore
// checks that the queues and the cache are empty, and TearDown has to bring them back to that
// state.
class DataTranTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gate has to be running before its port can be put into the station records, and the map
    // table is built from those records. pIpMapRecords points into stations_, so the vector must
    // not be resized while a case runs.
    ASSERT_TRUE(linktest::startGateLinks(seg_, kOwn, gate_, &prevSleep_));
    const auto port = static_cast<uint16_t>(gate_.port());
    stations_ = {linktest::loopbackStation(kOwn, port), linktest::loopbackStation(kRemote, port)};
    pIpMapRecords = stations_.data();
    map_tab_len = static_cast<int>(stations_.size());
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
    // Holds the threads between cases, so a test can look at the queue before granting a pass.
    datatran_test::setManualPasses(true);
    ASSERT_EQ(datatranList.size(), 0);
    ASSERT_EQ(datatranExList.size(), 0);
    ASSERT_TRUE(cachedKeys().empty()) << "buffers left by an earlier case";
    norm_ = normMark();
  }
  void TearDown() override {
    datatran_test::setManualPasses(true);
    // Waiting transfers hold references, so they are run off first, then the timers let go. After
    // that only the cache's own references remain and the reaper can free every buffer.
    drain(kTran);
    drain(kCopy);
    EXPECT_EQ(datatranList.size(), 0);
    EXPECT_EQ(datatranExList.size(), 0);
    for (VDataTranReg& r : regs_) r.release();
    setNormMark(INT64_MIN);  // never back at the mark: frees every unused buffer
    EXPECT_EQ(VDataTranReg::reapDataTranBuf(), 0);
    EXPECT_TRUE(cachedKeys().empty()) << "a buffer kept a reference";
    setNormMark(norm_);
    setPanelSleepHook(linktest::noSleep);
    linktest::releaseGateLinks(gate_, prevSleep_);
    VLwObj::Instance()->unmapForTest();
    local_ip_info = VLocalIPInfo{};
    timer_info.store(0);
  }
  static void drain(datatran_test::Worker w) {
    const unsigned long id = threadGroup[w == kTran ? kThreadDataTransfer : kThreadDataTransferEx];
    // A thread that was never started would not take the pass, and the wait would run into its
    // timeout. Its queue is empty then, because the first queued request starts it.
    if (id != 0) {
      EXPECT_TRUE(datatran_test::runPasses(w, 1, kWaitMs));
    }
  }
  // A reg released at tear-down.
  VDataTranReg& bind(const VRegAddr& target, int key) {
    regs_.emplace_back();
    EXPECT_EQ(regs_.back().init(target, key), 1);
    return regs_.back();
  }
  // "cmd@start ..." of the frames the server received.
  std::string trace() const {
    std::string s;
    for (const auto& f : gate_.frames()) {
      VRegAddr a{};
      // Frames without a register address are left out of the trace.
      if (!f.address(0, &a)) continue;
      if (!s.empty()) s += ' ';
      s += std::to_string(f.command()) + "@" + std::to_string(a.reg_addr_start);
    }
    return s;
  }
  int remoteWord(uint32_t n) const {
    const testkit::Bytes b = gate_.registerBytes(remote(n));
    // -1 tells a register the server holds no word for from one that holds 0.
    return b.size() >= 2 ? vbytes::loadU16Le(b.data()) : -1;
  }
  void setRemoteWord(uint32_t n, uint16_t v) {
    unsigned char b[2];
    vbytes::storeU16Le(b, v);
    gate_.setRegister(remote(n), b);
  }
  static int localWord(int n) { return VLwObj::Instance()->readLwDat(n); }

  std::vector<uint8_t> seg_;
  FakeGate gate_;
  std::vector<VIpMapRecord> stations_;
  PanelSleepFn prevSleep_ = nullptr;
  std::deque<VDataTranReg> regs_;  // references stay valid
  int64_t norm_ = 0;
};

// --- timer transfers ---------------------------------------------------------------------

TEST_F(DataTranTest, InitReadsTheTargetAndSharesTheBufferOfAKey) {
  const auto raw = remote(40, 3);
  // Four bytes more than one address: the first init moves the cursor past the address, and the
  // second finds too little left.
  unsigned char bytes[sizeof(VRegAddr) + 4] = {};
  raw.store(bytes);
  std::unique_ptr<VHmiFile> file(VHmiFile::fromMemory(bytes, sizeof bytes));
  ASSERT_NE(file, nullptr);
  VHmiFile::Cursor c = file->cursor(0);
  regs_.emplace_back();
  VDataTranReg& a = regs_.back();
  ASSERT_EQ(a.init(c, 0x1234), 1);
  EXPECT_EQ(a.target, raw);
  ASSERT_NE(a.buf, nullptr);
  // Three words take 6 bytes, and the size counts 12 more. Those 12 take no values: putData below
  // stores 6 of the 8 bytes offered.
  EXPECT_EQ(a.buf->size, 6u + 12u);
  EXPECT_EQ(uses(a), 2u);
  EXPECT_EQ(VDataTranReg::lookupDataTranBufHashTab(0x1234), a.buf);
  EXPECT_EQ(VDataTranReg::lookupDataTranBufHashTab(0x1235), nullptr);

  VDataTranReg& b = bind(remote(41, 3), 0x1234);
  EXPECT_EQ(b.buf, a.buf);
  EXPECT_EQ(uses(a), 3u);
  // Values longer than the buffer are cut to it.
  const unsigned char v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(b.putData(v, 8), 6);
  unsigned char out[6] = {};
  EXPECT_EQ(a.getData(out, 6), 6);
  EXPECT_EQ(out[5], 6);

  // Four bytes left: the address does not fit, nothing bound.
  regs_.emplace_back();
  EXPECT_EQ(regs_.back().init(c, 0x1236), 0);
  EXPECT_EQ(regs_.back().buf, nullptr);
  EXPECT_EQ(regs_.back().sendTranDataRequest(), 1);  // no buffer: nothing to do
  EXPECT_EQ(datatranList.size(), 0);

  // A wider target than the key's buffer holds is not bound to it.
  regs_.emplace_back();
  // Four words need 8 bytes where the key's buffer takes 6. The refused timer takes no reference
  // either, as the count of 2 at the end shows.
  EXPECT_EQ(regs_.back().init(remote(42, 4), 0x1234), 0);
  EXPECT_EQ(regs_.back().buf, nullptr);

  b.release();
  EXPECT_EQ(b.buf, nullptr);
  EXPECT_EQ(uses(a), 2u);
}

TEST_F(DataTranTest, TimerFiringWhileItsTransferWaitsAddsNoEntryAndTheNewestIsWritten) {
  VDataTranReg& t = bind(remote(100), 7);
  putWord(t, 11);
  EXPECT_EQ(t.sendTranDataRequest(), 1);
  EXPECT_NE(threadGroup[kThreadDataTransfer], 0u);
  EXPECT_EQ(datatran_test::threadStarts(kTran), 1);
  EXPECT_EQ(uses(t), 3u);
  // The entry refers to the shared buffer and the value is read when the transfer runs, so 22 goes
  // out although 11 was stored when the entry was queued.
  putWord(t, 22);
  // Returns 1 like a new entry, because the waiting transfer will carry the new value.
  EXPECT_EQ(t.sendTranDataRequest(), 1);
  EXPECT_EQ(datatranList.size(), 1);
  EXPECT_EQ(uses(t), 3u);

  ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  EXPECT_EQ(trace(), "5@100");
  EXPECT_EQ(remoteWord(100), 22);
  EXPECT_EQ(uses(t), 2u);
  // The mark has to be cleared once the entry is taken, or later firings would count as still
  // waiting and never be sent.
  EXPECT_EQ(t.buf->queued.load(), 0u);

  // Once sent, the next firing is queued again.
  putWord(t, 33);
  EXPECT_EQ(t.sendTranDataRequest(), 1);
  EXPECT_EQ(datatranList.size(), 1);
  ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  EXPECT_EQ(remoteWord(100), 33);
  EXPECT_EQ(datatran_test::threadStarts(kTran), 1);
}

TEST_F(DataTranTest, TimersSharingABufferBothGetTheirTransfers) {
  VDataTranReg& a = bind(remote(110), 9);
  VDataTranReg& b = bind(remote(111), 9);
  ASSERT_EQ(a.buf, b.buf);
  EXPECT_EQ(uses(a), 3u);  // cache + two timers: no transfer waits yet
  putWord(a, 5);
  EXPECT_EQ(a.sendTranDataRequest(), 1);
  EXPECT_EQ(b.sendTranDataRequest(), 1);
  // The same buffer with another target needs an entry of its own; merging by buffer alone would
  // leave register 111 unwritten.
  EXPECT_EQ(datatranList.size(), 2);
  // A third timer of the same record and target as a waits with a.
  VDataTranReg& c = bind(remote(110), 9);
  EXPECT_EQ(c.sendTranDataRequest(), 1);
  EXPECT_EQ(datatranList.size(), 2);
  // One for the cache, three for the timers and two for the waiting transfers. c added a timer but
  // no transfer.
  EXPECT_EQ(uses(a), 6u);

  ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  EXPECT_EQ(remoteWord(110), 5);
  EXPECT_EQ(remoteWord(111), 5);
  EXPECT_EQ(uses(a), 4u);
}

TEST_F(DataTranTest, TransferAnswersAreNotChecked) {
  struct Case {
    const char* name;
    GateRule rule;
    bool stored;  // the server keeps only writes answered done at once
    const char* trace;
  };
  const Case cases[] = {
      {"done", rule({5}, 120), true, "5@120"},
      {"pending 3 times", pending({5, 7}, 120, 3), false, "5@120 7@120 7@120 7@120"},
      {"error", failing({5}, 120), false, "5@120"},
  };
  VDataTranReg& t = bind(remote(120), 3);
  // Raised for each case, so a value left from the case before cannot pass for a new write.
  uint16_t v = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.clearRules();
    gate_.addRule(c.rule);
    gate_.clearFrames();
    setRemoteWord(120, 0);
    // Clears the error and mask state the previous case may have left, so each case starts alike.
    VPLCErrInfo::resetAll();
    VExComObj::PlcMask.clear();
    putWord(t, ++v);
    ASSERT_EQ(t.sendTranDataRequest(), 1);
    ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
    EXPECT_EQ(trace(), c.trace);
    EXPECT_EQ(remoteWord(120), c.stored ? v : 0);
    // A transfer gives back its reference and its queued mark even when the server answered with
    // an error.
    EXPECT_EQ(uses(t), 2u);
    EXPECT_EQ(t.buf->queued.load(), 0u);
  }
}

TEST_F(DataTranTest, FullQueueDropsTheTransferAndGivesItsCountBack) {
  constexpr int kUsable = VDataTranRing<VDataTranReg>::kSlots - 1;
  // One timer more than the ring can hold, all on key 21, so the single putWord below supplies the
  // value for every target.
  for (int i = 0; i <= kUsable; ++i) bind(lw(300 + static_cast<uint32_t>(i)), 21);
  putWord(regs_[0], 77);
  for (int i = 0; i < kUsable; ++i) ASSERT_EQ(regs_[static_cast<size_t>(i)].sendTranDataRequest(), 1) << i;
  const uint32_t before = uses(regs_[0]);
  EXPECT_EQ(regs_.back().sendTranDataRequest(), 0);
  // The reference meant for the queue entry must be undone when the push fails, or the buffer
  // could never be freed.
  EXPECT_EQ(uses(regs_[0]), before);
  EXPECT_EQ(regs_[0].buf->queued.load(), static_cast<uint32_t>(kUsable));

  ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  EXPECT_EQ(localWord(300), 77);
  EXPECT_EQ(localWord(300 + kUsable - 1), 77);
  EXPECT_EQ(localWord(300 + kUsable), 0);
  // The cache's reference plus kUsable + 1 bound timers; the transfers have given theirs back.
  EXPECT_EQ(uses(regs_[0]), static_cast<uint32_t>(kUsable + 2));
  // The dropped timer is queued at its next firing.
  EXPECT_EQ(regs_.back().sendTranDataRequest(), 1);
  ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  EXPECT_EQ(localWord(300 + kUsable), 77);
}

TEST_F(DataTranTest, ReaperFreesOnlyUnusedBuffersOldestFirstAndStopsAtTheNormalMark) {
  // 300 words: recorded heap blocks, so each free lowers the total.
  for (int key = 1; key <= 4; ++key) bind(remote(500, 300), key);
  VDataTranReg& queued = regs_[2];  // key 3: released, its transfer still waits
  ASSERT_EQ(queued.sendTranDataRequest(), 1);
  // Keeps the buffer pointer after the timer is released, without a reference of its own. It may
  // be followed only until the reaper frees key 3.
  VDataTranReg queuedCopy = queued;
  regs_[0].release();
  regs_[2].release();
  regs_[3].release();
  // The 300 words are 600 bytes. Half a block below the current total is a mark that freeing one
  // buffer passes, so the reaper stops after key 1, the oldest unused one.
  const int64_t one = static_cast<int64_t>(sizeof(VDataTranBuf)) + 600;

  // Through the heap's reapers, as the memory check runs it.
  initDataTran();
  setNormMark(heapUsed() - one / 2);  // one buffer freed is enough
  // 1 says the total came down to the mark; the later calls with INT64_MIN can never reach theirs
  // and return 0.
  EXPECT_EQ(ReapMemorys(), 1);
  // Takes the reaper out of the heap's list again, so it is not called through the heap after this
  // case.
  RegisterHeapReaper(kReapDataTran, nullptr);
  EXPECT_EQ(cachedKeys(), (std::vector<uintptr_t>{2, 3, 4}));

  setNormMark(INT64_MIN);
  EXPECT_EQ(VDataTranReg::reapDataTranBuf(), 0);
  // Key 4 had only the cache's reference and is gone. Key 2 is still bound, and key 3, though
  // released, is held by its waiting transfer.
  EXPECT_EQ(cachedKeys(), (std::vector<uintptr_t>{2, 3}));  // bound, queued

  ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  // Only the cache still refers to key 3 after the pass, so the next reap takes it while key 2
  // stays.
  EXPECT_EQ(queuedCopy.buf->useCount.load(), 1u);
  EXPECT_EQ(VDataTranReg::reapDataTranBuf(), 0);
  EXPECT_EQ(cachedKeys(), (std::vector<uintptr_t>{2}));
}

// --- register copies -------------------------------------------------------------------------

TEST_F(DataTranTest, LocalCopyIsDoneBeforeTheCallReturns) {
  VLwObj* lwo = VLwObj::Instance();
  for (int i = 0; i < 3; ++i) lwo->writeLwDat(10 + i, 100 + i);
  VDataTranParam p;
  p.flags = VDataTranParam::kNotify | VDataTranParam::kNotifyAfter;
  p.source = lw(10, 3);
  p.target = lw(20, 3);
  p.notifyAddr = lb(5);
  p.notifyValue = 1;
  // No address lies behind the server, so the copy runs in the calling thread: nothing is queued
  // and no thread starts.
  EXPECT_FALSE(p.useSocked());
  const int starts = datatran_test::threadStarts(kCopy);
  EXPECT_EQ(p.sendTranDataRequest(), 1);
  EXPECT_EQ(localWord(20), 100);
  EXPECT_EQ(localWord(22), 102);
  EXPECT_EQ(lwo->readLBDat(5, 1), 1);
  EXPECT_EQ(datatranExList.size(), 0);
  EXPECT_EQ(datatran_test::threadStarts(kCopy), starts);

  // The value has four bytes: a wider notify address is not written.
  p.notifyAddr = lw(40, 3);
  p.target = lw(24, 3);
  EXPECT_EQ(p.sendTranDataRequest(), 1);
  EXPECT_EQ(localWord(24), 100);
  EXPECT_EQ(localWord(40), 0);

  p.notifyAddr = VRegAddr::NullObj();  // names nothing
  EXPECT_FALSE(p.useSocked());
  // A notify address behind the server sends the request to the queue.
  p.notifyAddr = remote(60);
  // One remote address among the three is enough to send the whole request to the thread. The
  // entry left here is run off in TearDown.
  EXPECT_TRUE(p.useSocked());
  EXPECT_EQ(p.sendTranDataRequest(), 1);
  EXPECT_EQ(datatranExList.size(), 1);
}

TEST_F(DataTranTest, TargetLargerThanTheSourceIsRefused) {
  VLwObj* lwo = VLwObj::Instance();
  lwo->writeLwDat(10, 5);
  lwo->writeLwDat(11, 6);
  lwo->writeLwDat(12, 7);
  for (const VRegAddr& target : {lw(20, 3), remote(20, 3)}) {
    VDataTranParam p;
    // The notification would come first, so bit 6 staying 0 shows that the sizes are compared
    // before anything is written.
    p.flags = VDataTranParam::kNotify;  // before the copy
    p.source = lw(10, 2);
    p.target = target;
    p.notifyAddr = lb(6);
    p.notifyValue = 1;
    EXPECT_EQ(p.sendTranDataRequest(), 0);
    // Called directly as well, because the size check must also hold when a request is executed
    // without passing through the queue.
    EXPECT_EQ(p.exe(), 0);
  }
  EXPECT_EQ(localWord(20), 0);
  EXPECT_EQ(lwo->readLBDat(6, 1), 0);
  EXPECT_EQ(datatranExList.size(), 0);
  EXPECT_TRUE(gate_.frames().empty());
}

TEST_F(DataTranTest, CopyOrderWithNotifyAndFailures) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<GateRule> rules;
    const char* trace;
    bool written;
  };
  const uint32_t before = VDataTranParam::kNotify;
  const uint32_t after = VDataTranParam::kNotify | VDataTranParam::kNotifyAfter;
  // In the traces 4 reads, 6 polls a pending read and 5 writes. A notification before the copy
  // goes out even if the read then fails; one after it goes out only once the write has succeeded,
  // so a failed write ends at 5@200.
  const Case cases[] = {
      {"no notify", 0, {}, "4@100 5@200", true},
      {"notify before", before, {}, "5@300 4@100 5@200", true},
      {"notify after", after, {}, "4@100 5@200 5@300", true},
      {"read pending twice", after, {pending({4, 6}, 100, 2)}, "4@100 6@100 6@100 5@200 5@300", true},
      {"read fails, notify after", after, {failing({4}, 100)}, "4@100", false},
      {"read fails, notify before", before, {failing({4}, 100)}, "5@300 4@100", false},
      {"write fails, notify after", after, {failing({5}, 200)}, "4@100 5@200", false},
  };
  setRemoteWord(100, 0x1111);
  setRemoteWord(101, 0x2222);
  uint32_t value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.clearRules();
    for (const GateRule& r : c.rules) gate_.addRule(r);
    setRemoteWord(200, 0);
    setRemoteWord(201, 0);
    setRemoteWord(300, 0);
    VPLCErrInfo::resetAll();
    VExComObj::PlcMask.clear();
    gate_.clearFrames();
    VDataTranParam p;
    p.flags = c.flags;
    p.source = remote(100, 2);
    p.target = remote(200, 2);
    p.notifyAddr = remote(300);
    // A new value for each case, so register 300 shows whether this case's notification arrived.
    p.notifyValue = ++value;
    ASSERT_EQ(p.sendTranDataRequest(), 1);
    EXPECT_EQ(datatranExList.size(), 1);
    ASSERT_TRUE(datatran_test::runPasses(kCopy, 1, kWaitMs));
    EXPECT_EQ(trace(), c.trace);
    const bool notified = std::string(c.trace).find("5@300") != std::string::npos;
    EXPECT_EQ(remoteWord(300), notified ? static_cast<int>(value) : 0);
    EXPECT_EQ(remoteWord(200), c.written ? 0x1111 : 0);
    EXPECT_EQ(remoteWord(201), c.written ? 0x2222 : 0);
  }
}

TEST_F(DataTranTest, EqualCopyRequestWaitingGivesZeroAndAFullQueueDrops) {
  VDataTranParam p;
  p.source = remote(100);
  p.target = lw(30);
  EXPECT_EQ(p.sendTranDataRequest(), 1);
  // Unlike a repeated timer firing, an equal waiting copy request returns 0. A different target
  // alone makes it another request, as q shows.
  EXPECT_EQ(p.sendTranDataRequest(), 0);
  EXPECT_EQ(datatranExList.size(), 1);
  VDataTranParam q = p;
  q.target = lw(31);
  EXPECT_EQ(q.sendTranDataRequest(), 1);
  // Up to the usable 63, then dropped.
  constexpr int kUsable = VDataTranRing<VDataTranParam>::kSlots - 1;
  // p and q already take two places, so starting at 2 adds 61 requests and fills the 63. Their
  // targets run from 102 to 162, which leaves 99 free to show the drop.
  for (int i = 2; i < kUsable; ++i) {
    VDataTranParam r = p;
    r.target = lw(100 + static_cast<uint32_t>(i));
    ASSERT_EQ(r.sendTranDataRequest(), 1) << i;
  }
  VDataTranParam last = p;
  last.target = lw(99);
  EXPECT_EQ(last.sendTranDataRequest(), 0);
  setRemoteWord(100, 4321);
  ASSERT_TRUE(datatran_test::runPasses(kCopy, 1, kWaitMs));
  EXPECT_EQ(localWord(30), 4321);
  EXPECT_EQ(localWord(100 + kUsable - 1), 4321);
  EXPECT_EQ(localWord(99), 0);
  // Done: the same request is taken again.
  EXPECT_EQ(p.sendTranDataRequest(), 1);
}

// --- the threads running freely ----------------------------------------------------------

using DataTranThread = DataTranTest;

// The main loop stores a value and fires two timers of one buffer while the
// thread sends: whatever interleaving, the last value stored reaches both
// targets, and the counts come back.
TEST_F(DataTranThread, ConcurrentFiringEndsWithTheNewestValueOnEveryTarget) {
  VDataTranReg& a = bind(lw(400), 30);
  VDataTranReg& b = bind(lw(401), 30);
  putWord(a, 1);
  ASSERT_EQ(a.sendTranDataRequest(), 1);  // the thread exists before it runs freely
  setPanelSleepHook(yieldSleep);
  datatran_test::setManualPasses(false);
  constexpr uint16_t kLast = 20000;
  int dropped = 0;
  for (uint16_t v = 2; v <= kLast; ++v) {
    putWord(a, v);
    // A drop is allowed here, since the main loop can outrun the thread; it is counted so the last
    // value can be sent again below.
    dropped += a.sendTranDataRequest() == 0;
    dropped += b.sendTranDataRequest() == 0;
    if (v % 16 == 0) std::this_thread::yield();
  }
  // A full ring drops: fire once more after the thread has room.
  datatran_test::setManualPasses(true);
  // Empties the ring first, so the two firings below cannot be dropped again.
  ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  // Any of the drops may have been the last firing, so both timers fire once more; the buffer
  // still holds 20000.
  if (dropped != 0) {
    EXPECT_EQ(a.sendTranDataRequest(), 1);
    EXPECT_EQ(b.sendTranDataRequest(), 1);
    ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  }
  EXPECT_EQ(localWord(400), kLast);
  EXPECT_EQ(localWord(401), kLast);
  EXPECT_EQ(uses(a), 3u);
  EXPECT_EQ(a.buf->queued.load(), 0u);
}

// Timers bind, fire and go away while the thread sends and the reaper runs:
// a buffer is freed only after its last transfer let go of it.
TEST_F(DataTranThread, ConcurrentReaperFreesBuffersOnlyAfterTheirTransfers) {
  VDataTranReg& first = bind(lw(450), 999);  // starts the thread
  ASSERT_EQ(first.sendTranDataRequest(), 1);
  setPanelSleepHook(yieldSleep);
  datatran_test::setManualPasses(false);
  setNormMark(INT64_MIN);
  // Eight keys in rotation, each always with the same target, so a key's buffer may be in use,
  // waiting or already freed when the next timer binds to it.
  for (int i = 0; i < 2000; ++i) {
    VDataTranReg t;
    ASSERT_EQ(t.init(lw(460 + static_cast<uint32_t>(i % 8)), 1000 + i % 8), 1);
    putWord(t, static_cast<uint16_t>(i));
    while (t.sendTranDataRequest() == 0) std::this_thread::yield();  // full: the thread makes room
    // From here the waiting transfer alone keeps the buffer from the reap that follows.
    t.release();
    VDataTranReg::reapDataTranBuf();
  }
  datatran_test::setManualPasses(true);
  ASSERT_TRUE(datatran_test::runPasses(kTran, 1, kWaitMs));
  setNormMark(norm_);
  // The last eight rounds are 1992 to 1999, and 1992 is divisible by 8, so target 460 + k ends
  // with 1992 + k.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(localWord(460 + k), 1992 + k) << k;
}

// Copy requests from the main loop while the thread copies: every accepted
// request is read exactly once, dropped ones never.
TEST_F(DataTranThread, ConcurrentCopyRequestsAreEachCopiedOnce) {
  VDataTranParam p;
  p.source = remote(100);
  p.target = lw(600);
  // Starts the thread and runs its first copy to the end, so that copy's read is cleared from the
  // frames before counting begins.
  ASSERT_EQ(p.sendTranDataRequest(), 1);
  ASSERT_TRUE(datatran_test::runPasses(kCopy, 1, kWaitMs));
  gate_.clearFrames();
  setPanelSleepHook(yieldSleep);
  datatran_test::setManualPasses(false);
  constexpr int kRequests = 300;
  int accepted = 0;
  for (int i = 0; i < kRequests; ++i) {
    VDataTranParam r;
    r.source = remote(100 + static_cast<uint32_t>(i % 4));
    r.target = lw(600 + static_cast<uint32_t>(i % 4));
    // Adds 1 for a request taken and 0 for one dropped, either because an equal one still waits,
    // likely with four different requests, or because the ring is full.
    accepted += r.sendTranDataRequest();
  }
  datatran_test::setManualPasses(true);
  ASSERT_TRUE(datatran_test::runPasses(kCopy, 1, kWaitMs));
  EXPECT_GT(accepted, 0);
  int reads = 0;
  // The targets are local, so each copy reads the server once and command 4 counts the copies
  // made.
  for (const auto& f : gate_.frames()) reads += f.command() == 4;
  EXPECT_EQ(reads, accepted);
}

}  // namespace
