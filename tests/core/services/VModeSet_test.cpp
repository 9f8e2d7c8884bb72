// The mode-set queue and thread against local registers and a scripted
// communication server, the pulse slot and the kind-4 direction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VThread.h"
#include "core/base/VTimer.h"
#include "core/heap/VHashFrm.h"
#include "core/link/VExComObj.h"
#include "core/link/VIpMapTable.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/services/VModeSetReg.h"
#include "testkit/FakeGate.h"
#include "testkit/SramFixture.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using testkit::FakeGate;
using testkit::GateAnswer;
using testkit::GateRule;

constexpr uint8_t kOwn = 1, kRemote = 2;

// The thread lives for the whole program: while idle it naps instead of
// probing the station table, which the tests rebuild.
void idleNap() { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
std::atomic<int> sleeps{0};
void countSleep(uint32_t) { sleeps.fetch_add(1); }

// Bounded wait until nothing is queued or being performed.
bool waitIdle() {
  for (int i = 0; i < 100000; ++i) {
    if (VModeSetReg::queueIdleForTest()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// The timer side of kind 4: directions per owner, and which owners are in
// the timer queue (changed under VModeSetReg::ownerLock, as a destructor does).
std::mutex dirMutex;
std::map<void*, int> directions;
std::map<void*, bool> inTimerQueue;

void directionSink(void* owner, int dir) {
  std::lock_guard<std::mutex> g(dirMutex);
  directions[owner] = dir;
}
bool ownerInQueue(void* owner) {
  std::lock_guard<std::mutex> g(dirMutex);
  auto it = inTimerQueue.find(owner);
  return it == inTimerQueue.end() || it->second;
}
int directionOf(void* owner) {
  std::lock_guard<std::mutex> g(dirMutex);
  auto it = directions.find(owner);
  return it == directions.end() ? -1 : it->second;
}

// Posted pulse resets: the slot and the tick.
std::mutex postMutex;
std::vector<std::pair<void*, uint32_t>> posts;
std::atomic<bool> refusePosts{false};
int recordPost(void* slot, uint32_t tick) {
  if (refusePosts.load()) return 0;
  std::lock_guard<std::mutex> g(postMutex);
  posts.emplace_back(slot, tick);
  return 1;
}
size_t postCount() {
  std::lock_guard<std::mutex> g(postMutex);
  return posts.size();
}

VRegAddr plcWord(uint32_t start) { return linktest::plcWord(kRemote, start); }

VRegAddr ownRw(uint32_t start) {
  VRegAddr a{};
  a.station = kOwn;
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = VRegAddr::kRW;
  a.reg_addr_start = start;
  a.reg_data_width = 1;
  return a;
}

VModeSetReg request(const VRegAddr& t, int32_t kind, int32_t step, void* owner) {
  VModeSetReg m;
  m.target = t;
  m.kind = kind;
  m.step = step;
  m.owner = owner;
  return m;
}

class ModeSetTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    VHashFrm::initHashArray();
    local_ip_info = VLocalIPInfo{};
    local_ip_info.station = kOwn;
    VPLCErrInfo::resetAll();
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    VExComObj::PlcMask.clear();
    VLwObj::mode = 0;
    timer_info.store(1000);
    VModeSetReg::setIdleStepForTest(idleNap);
    prevSleep_ = setPanelSleepHook(countSleep);
    VModeSetReg::setDirectionSink(directionSink);
    VModeSetReg::setOwnerCheck(ownerInQueue);
    VPulseSlot::setPoster(recordPost);
    std::string err;
    ASSERT_TRUE(gate_.start(0, &err)) << err;
    stations_ = {linktest::loopbackStation(kRemote, static_cast<uint16_t>(gate_.port()))};
    pIpMapRecords = stations_.data();
    map_tab_len = 1;
    ASSERT_EQ(VIpMapTable::initIpMapTab(), 1);
  }
  void TearDown() override {
    EXPECT_TRUE(waitIdle());
    linktest::releaseGateLinks(gate_, prevSleep_);
    VModeSetReg::setDirectionSink(nullptr);
    VModeSetReg::setOwnerCheck(nullptr);
    VPulseSlot::setPoster(nullptr);
    VPulseSlot::instance().clear();
    refusePosts.store(false);
    {
      std::lock_guard<std::mutex> g(postMutex);
      posts.clear();
    }
    {
      std::lock_guard<std::mutex> g(dirMutex);
      directions.clear();
      inTimerQueue.clear();
    }
    VPLCErrInfo::resetAll();
    local_ip_info = VLocalIPInfo{};
    LocalRegsFixture::TearDown();
  }
  static VLwObj* lw() { return VLwObj::Instance(); }

  // The register's value as a signed word, locally or at the server.
  int valueOf(const VRegAddr& a) {
    if (a.useSocked()) return vbytes::loadI16Le(gate_.registerBytes(a).data());
    unsigned char b[4] = {};
    EXPECT_EQ(VComObj::TheComObj(a)->recvCommDat(a, b, VComObj::kCmdRead, 0), 1);
    return a.isBit() ? b[0] & 1 : vbytes::loadI16Le(b);
  }
  void setValue(const VRegAddr& a, int v) {
    unsigned char b[2];
    vbytes::storeU16Le(b, static_cast<uint16_t>(v));
    if (a.useSocked())
      gate_.setRegister(a, b);
    else
      ASSERT_EQ(VComObj::TheComObj(a)->sendCommDat(a, b, VComObj::kCmdWrite, 0), 1);
  }
  int framesOf(int command) {
    int n = 0;
    for (const testkit::GateFrame& f : gate_.frames()) n += f.command() == command;
    return n;
  }

  FakeGate gate_;
  std::vector<VIpMapRecord> stations_;
  PanelSleepFn prevSleep_ = nullptr;
};

TEST_F(ModeSetTest, KindsThroughTheQueueOnLocalAndServerRegisters) {
  struct Row {
    const char* what;
    int32_t kind, step, limit, lower, direction;
    int start;
    std::vector<int> values;  // after each request
  };
  const Row rows[] = {
      {"kind 2 wraps to 0", 2, 5, 20, 0, 0, 15, {20, 0}},
      {"kind 3 stops at the limit", 3, 5, 3, 0, 0, 10, {5, 3}},
      {"kind 4 turns at the limit", 4, 4, 10, 0, 1, 8, {10, 6}},
      {"kind 5 wraps to the lower bound", 5, 1, 5, 2, 0, 5, {2}},
      {"kind 6 wraps to the limit", 6, 1, 5, 2, 0, 2, {5}},
      {"kind 8 stops at the limit", 8, 3, 10, 0, 0, 9, {10}},
      {"kind 7 writes its value", 7, 42, 0, 0, 0, 3, {42}},
  };
  const VRegAddr targets[] = {VLwObj::ownLwAddr(100, 1), plcWord(100)};
  for (const VRegAddr& t : targets) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + (t.useSocked() ? " at the server" : " locally"));
      setValue(t, r.start);
      gate_.clearFrames();
      int owner = 0;
      int dir = r.direction;
      for (int expect : r.values) {
        VModeSetReg m = request(t, r.kind, r.step, &owner);
        m.limit = r.limit;
        m.lowerBound = r.lower;
        m.direction = dir;
        ASSERT_EQ(m.sendModeSetRequest(), 1);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(valueOf(t), expect);
        if (r.kind == VModeSetReg::kSwing) {
          // The timer keeps the direction for its next request.
          dir = directionOf(&owner);
          EXPECT_EQ(dir, 0);
        }
      }
      EXPECT_NE(threadGroup[kThreadModeSet], 0u);  // started by the first request
      if (t.useSocked()) {
        const bool write = r.kind == VModeSetReg::kSetValue2;
        EXPECT_EQ(framesOf(5), write ? 1 : 0);
        EXPECT_EQ(framesOf(9), write ? 0 : static_cast<int>(r.values.size()));
        EXPECT_EQ(framesOf(4), 0);  // the thread never reads on its own
      }
    }
  }
}

TEST_F(ModeSetTest, PendingChangeIsPolledTwentyTimesThenGivenUp) {
  GateRule pending;
  pending.match.commands = {9, 10};
  pending.answer.pending = 21;
  gate_.addRule(pending);
  const VRegAddr t = plcWord(120);
  setValue(t, 1);
  int owner = 0;
  sleeps.store(0);
  VModeSetReg m = request(t, VModeSetReg::kIncWrapZero, 1, &owner);
  m.limit = 100;
  ASSERT_EQ(m.sendModeSetRequest(), 1);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(framesOf(9), 1);
  EXPECT_EQ(framesOf(10), 20);
  EXPECT_GE(sleeps.load(), 20);  // one 1 ms sleep before each poll
  EXPECT_EQ(valueOf(t), 1);
  // The thread goes on with the next request.
  ASSERT_EQ(m.sendModeSetRequest(), 1);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(framesOf(9), 2);
  EXPECT_EQ(framesOf(10), 20);
  EXPECT_EQ(valueOf(t), 2);
}

// A link whose read-modify-write waits until the test lets it go.
class HeldLink : public VComObj {
 public:
  std::atomic<bool> release{false};
  std::atomic<int> entered{0};
  std::mutex m;
  std::vector<void*> owners;

  int recvCommDat(const VRegAddr&, void*, int, int) override { return kError; }
  int recvBlockCommDat(const VRegAddr*, int, void*, int) override { return kError; }
  int sendCommDat(const VRegAddr&, const void*, int, int) override { return kDone; }
  int readChangeWriteCommDat(const VModeSetReg& reg, int, int) override {
    {
      std::lock_guard<std::mutex> g(m);
      owners.push_back(reg.owner);
    }
    entered.fetch_add(1);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return kDone;
  }
};

TEST_F(ModeSetTest, SecondRequestOfAnOwnerIsIgnoredAndAFullQueueDrops) {
  HeldLink link;
  VComObj* prev = VComObj::setTestLinkObj(&link);
  int busy = 0, waiting = 0;
  std::vector<int> others(VModeSetReg::kQueueSlots - 1);
  const VRegAddr t = plcWord(130);
  ASSERT_EQ(request(t, VModeSetReg::kToggle, 0, &busy).sendModeSetRequest(), 1);
  for (int i = 0; i < 100000 && link.entered.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_EQ(link.entered.load(), 1);
  EXPECT_EQ(VModeSetReg::currOperModeSetTimer.load(), &busy);
  // Being performed, then queued: both owners' second requests are ignored.
  EXPECT_EQ(request(t, VModeSetReg::kToggle, 0, &busy).sendModeSetRequest(), 1);
  EXPECT_EQ(request(t, VModeSetReg::kToggle, 0, &waiting).sendModeSetRequest(), 1);
  EXPECT_EQ(request(t, VModeSetReg::kToggle, 0, &waiting).sendModeSetRequest(), 1);
  // 63 usable entries: 62 more fit, the next is dropped.
  for (int i = 0; i < VModeSetReg::kQueueSlots - 2; ++i)
    EXPECT_EQ(request(t, VModeSetReg::kToggle, 0, &others[static_cast<size_t>(i)]).sendModeSetRequest(), 1);
  EXPECT_EQ(request(t, VModeSetReg::kToggle, 0, &others.back()).sendModeSetRequest(), 0);
  link.release.store(true);
  ASSERT_TRUE(waitIdle());
  VComObj::setTestLinkObj(prev);
  EXPECT_EQ(VModeSetReg::currOperModeSetTimer.load(), nullptr);
  std::lock_guard<std::mutex> g(link.m);
  ASSERT_EQ(link.owners.size(), static_cast<size_t>(VModeSetReg::kQueueSlots));
  EXPECT_EQ(link.owners[0], &busy);
  EXPECT_EQ(link.owners[1], &waiting);
  EXPECT_EQ(link.owners.back(), &others[others.size() - 2]);  // in request order
}

TEST_F(ModeSetTest, PulseSlotHoldsOnePulseWhateverItsArea) {
  const VRegAddr lb100 = VLwObj::ownLbAddr(100, 1), lb200 = VLwObj::ownLbAddr(200, 1), rw5 = ownRw(5);
  VModeSetReg pulse = request(lb100, VModeSetReg::kPulse, 0, nullptr);
  // The bit-mode components' path: slot 0 from the main loop.
  EXPECT_EQ(lw()->readChangeWriteCommDat(pulse, VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(valueOf(lb100), 1);
  VRegAddr held;
  ASSERT_TRUE(VPulseSlot::instance().held(&held));
  EXPECT_EQ(held, lb100);
  ASSERT_EQ(postCount(), 1u);
  EXPECT_EQ(posts[0].first, &VPulseSlot::instance());
  EXPECT_EQ(posts[0].second, 1000u);
  // Meanwhile a pulse on LB200 changes nothing and posts nothing.
  pulse.target = lb200;
  EXPECT_EQ(lw()->readChangeWriteCommDat(pulse, VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(valueOf(lb200), 0);
  EXPECT_EQ(postCount(), 1u);

  // A pending pulse on RW blocks the next one too, also through the queue.
  VPulseSlot::instance().clear();
  pulse.target = rw5;
  EXPECT_EQ(VComObj::TheComObj(rw5)->readChangeWriteCommDat(pulse, VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(valueOf(rw5), 1);
  int owner = 0;
  ASSERT_EQ(request(lb200, VModeSetReg::kPulse, 0, &owner).sendModeSetRequest(), 1);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(valueOf(lb200), 0);
  ASSERT_TRUE(VPulseSlot::instance().held(&held));
  EXPECT_EQ(held, rw5);
  EXPECT_EQ(postCount(), 2u);

  // Once free, the mode-set thread's pulse takes the slot.
  VPulseSlot::instance().clear();
  ASSERT_EQ(request(lb200, VModeSetReg::kPulse, 0, &owner).sendModeSetRequest(), 1);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(valueOf(lb200), 1);
  ASSERT_TRUE(VPulseSlot::instance().held(&held));
  EXPECT_EQ(held, lb200);
  EXPECT_EQ(postCount(), 3u);
}

TEST_F(ModeSetTest, PulseThatCannotPostItsResetEndsAtOnce) {
  const VRegAddr lb100 = VLwObj::ownLbAddr(100, 1);
  refusePosts.store(true);
  EXPECT_EQ(lw()->readChangeWriteCommDat(request(lb100, VModeSetReg::kPulse, 0, nullptr), VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(valueOf(lb100), 0);
  EXPECT_FALSE(VPulseSlot::instance().held(nullptr));
  // A refused target gives the slot back as well.
  VRegAddr bad = VLwObj::ownLbAddr(9999, 2);
  EXPECT_EQ(lw()->readChangeWriteCommDat(request(bad, VModeSetReg::kPulse, 0, nullptr), VComObj::kCmdRmw, 0), 0);
  EXPECT_FALSE(VPulseSlot::instance().held(nullptr));
}

TEST_F(ModeSetTest, LocalChangeKeepsFormatsAndSwappedWords) {
  // BCD word: 0x0019 is 19; +3 limited to 20 stores 0x0020.
  VRegAddr bcd = VLwObj::ownLwAddr(300, 1);
  bcd.data_format = VRegAddr::kFmtBcd;
  unsigned char raw[2] = {0x19, 0x00};
  ASSERT_EQ(lw()->writeShareMem(VLwObj::ownLwAddr(300, 1), raw), 1);
  VModeSetReg m = request(bcd, VModeSetReg::kIncClamp, 3, nullptr);
  m.limit = 20;
  EXPECT_EQ(lw()->readChangeWriteCommDat(m, VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(lw()->readLwDat(300), 0x20);
  // LW8000..8999 with the swap on: element 0 is the word the swapped read
  // puts first, and the change is noted.
  ASSERT_EQ(lw()->writeLwDat(9148, 1), 1);
  ASSERT_EQ(lw()->write2LwDat(8100, 0x00050007), 1);
  VLwObj::MemWdInf e;
  while (lw()->popMemWdInf(&e)) {
  }
  m = request(VLwObj::ownLwAddr(8100, 2), VModeSetReg::kIncWrapZero, 1, nullptr);
  m.limit = 100;
  EXPECT_EQ(lw()->readChangeWriteCommDat(m, VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(lw()->read2LwDat(8100), 0x00060007);
  ASSERT_TRUE(lw()->popMemWdInf(&e));
  EXPECT_EQ(e.word, 8100);
  EXPECT_EQ(e.count, 2);
  // LW10000 and up (SRAM) are changed as before.
  m = request(VLwObj::ownLwAddr(10100, 1), VModeSetReg::kIncClamp, 2, nullptr);
  m.limit = 50;
  ASSERT_EQ(lw()->writeLwDat(10100, 7), 1);
  EXPECT_EQ(lw()->readChangeWriteCommDat(m, VComObj::kCmdRmw, 0), 1);
  EXPECT_EQ(lw()->readLwDat(10100), 9);
}

// The segment semaphore is the only guard of a change: a writer of the same
// word outside this process (plcgate, here a second thread with its own
// increments under the semaphore) loses nothing in between.
TEST_F(ModeSetTest, TwoWritersOfOneWordLoseNoUpdate) {
  const VRegAddr t = VLwObj::ownLwAddr(400, 1);
  ASSERT_EQ(lw()->writeLwDat(400, 0), 1);
  constexpr int kEach = 500;
  std::thread other([&] {
    VModeSetReg m = request(t, VModeSetReg::kIncClamp, 1, nullptr);
    m.limit = 30000;
    for (int i = 0; i < kEach; ++i) lw()->readChangeWriteCommDat(m, VComObj::kCmdRmw, 0);
  });
  VModeSetReg m = request(t, VModeSetReg::kIncClamp, 2, nullptr);
  m.limit = 30000;
  for (int i = 0; i < kEach; ++i) lw()->readChangeWriteCommDat(m, VComObj::kCmdRmw, 0);
  other.join();
  EXPECT_EQ(lw()->readLwDat(400), 3 * kEach);
}

// The pulse slot's two writers: the main loop pulses LB100 and resets what
// was posted, the mode-set thread pulses LB200. Every post names the pulse
// that wrote its 1, the other bit stays 0 meanwhile, and nothing is left
// over.
TEST_F(ModeSetTest, ConcurrentPulsesOfMainLoopAndThread) {
  const VRegAddr lb100 = VLwObj::ownLbAddr(100, 1), lb200 = VLwObj::ownLbAddr(200, 1);
  int owner = 0;
  size_t handled = 0;
  int mismatches = 0;
  auto resetPosted = [&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> g(postMutex);
        if (handled == posts.size()) return;
        ++handled;
      }
      VRegAddr h;
      if (!VPulseSlot::instance().held(&h)) {
        ++mismatches;
        continue;
      }
      const VRegAddr& other = h == lb100 ? lb200 : lb100;
      if (valueOf(h) != 1 || valueOf(other) != 0) ++mismatches;
      const unsigned char zero[1] = {};
      lw()->sendCommDat(h, zero, VComObj::kCmdWrite, 0);
      VPulseSlot::instance().clear();
    }
  };
  for (int i = 0; i < 2000; ++i) {
    request(lb200, VModeSetReg::kPulse, 0, &owner).sendModeSetRequest();
    lw()->readChangeWriteCommDat(request(lb100, VModeSetReg::kPulse, 0, nullptr), VComObj::kCmdRmw, 0);
    resetPosted();
  }
  ASSERT_TRUE(waitIdle());
  resetPosted();
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(handled, 0u);
  EXPECT_FALSE(VPulseSlot::instance().held(nullptr));
  EXPECT_EQ(valueOf(lb100), 0);
  EXPECT_EQ(valueOf(lb200), 0);
}

// A kind-4 timer that leaves the timer queue (its destructor, under the owner
// lock) while the thread is between its check and its store: the store still
// reaches the live timer, the destructor waits for it, and nothing is stored
// after (the timer is gone, so a late store would be a use after free).
std::atomic<bool> checkArmed{false}, inCheck{false}, removing{false};

bool slowOwnerCheck(void* owner) {
  const bool in = ownerInQueue(owner);
  if (checkArmed.exchange(false)) {
    inCheck.store(true);
    for (int i = 0; i < 100000 && !removing.load(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Time for a destructor that does not wait to get through.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return in;
}

TEST_F(ModeSetTest, ConcurrentSwingWritesNoDirectionAfterTheTimerLeft) {
  struct Timer {
    int direction = 1;
    int stores = 0;
  };
  VModeSetReg::setDirectionSink([](void* owner, int dir) {
    auto* t = static_cast<Timer*>(owner);
    t->direction = dir;
    ++t->stores;
  });
  VModeSetReg::setOwnerCheck(slowOwnerCheck);
  const VRegAddr t = VLwObj::ownLwAddr(500, 1);
  ASSERT_EQ(lw()->writeLwDat(500, 8), 1);
  auto timer = std::make_unique<Timer>();
  void* const id = timer.get();
  {
    std::lock_guard<std::mutex> g(dirMutex);
    inTimerQueue[id] = true;
  }
  VModeSetReg m = request(t, VModeSetReg::kSwing, 4, id);
  m.limit = 10;
  m.direction = 1;
  checkArmed.store(true);
  ASSERT_EQ(m.sendModeSetRequest(), 1);
  for (int i = 0; i < 100000 && !inCheck.load(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_TRUE(inCheck.load());
  removing.store(true);
  int storesBefore;
  {
    VMutexLock hold(VModeSetReg::ownerLock());
    std::lock_guard<std::mutex> g(dirMutex);
    inTimerQueue[id] = false;
    storesBefore = timer->stores;
    EXPECT_EQ(timer->direction, 0);  // the store in flight came first
    timer.reset();
  }
  EXPECT_EQ(storesBefore, 1);
  ASSERT_TRUE(waitIdle());
  // Its queued requests still change the register, with no store.
  m.direction = 0;
  ASSERT_EQ(m.sendModeSetRequest(), 1);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lw()->readLwDat(500), 6);
  checkArmed.store(false);
  inCheck.store(false);
  removing.store(false);
}

}  // namespace
