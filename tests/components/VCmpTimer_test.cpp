// Timer components on the manual tick: each pass syncs the window's groups,
// performs one tick and runs the tick work (BfTimer), whose timer step runs
// every registered timer. Transfers run on granted passes of the transfer
// thread; mode-set changes on the mode-set thread, waited for with a bound.
#include "components/VCmpTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

#include "components/VCmptInstall.h"
#include "core/heap/VHashFrm.h"
#include "core/services/VDataTran.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::ProjectBuilder;
using B = ProjectBuilder;

constexpr int kWaitMs = 10000;

struct MacroCall {
  uint32_t request;
  uint32_t tick;
};
std::vector<MacroCall>& macroCalls() {
  static std::vector<MacroCall> v;
  return v;
}

// Records every macro request with its tick, whatever the hook's shape.
template <class R, class A>
void recordMacros(R (*&slot)(A)) {
  slot = [](A m) -> R {
    macroCalls().push_back({static_cast<uint32_t>(m), timer_info.load()});
    if constexpr (!std::is_void_v<R>) return 1;
  };
}
// What the hook receives for a request word: the word, or its macro number.
template <class R, class A>
uint32_t hookValue(R (*)(A), uint32_t word) {
  return std::is_same_v<A, uint32_t> ? word : word >> 16;
}

B::RegAddrBytes lw(uint32_t n) { return B::regAddr(0, VRegAddr::kLW, n); }
B::RegAddrBytes lb(uint32_t n) { return B::regAddr(0, VRegAddr::kLB, n, 1, 0); }

B::Timer macroTimer(uint8_t mode, uint32_t repeat, uint8_t delayed, uint32_t interval) {
  B::Timer t;
  t.type = VCmpMacroCodeTimer::kType;
  t.mode = mode;
  t.repeat = repeat;
  t.delayed = delayed;
  t.interval = interval;
  t.macro = 0x00070000;
  return t;
}

template <class F>
bool waitFor(F&& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class TimerWorld : public cmptest::CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    VHashFrm::initHashArray();
    datatran_test::setManualPasses(true);
    // The mode-set thread, once started, naps when idle and probes no links.
    VModeSetReg::setIdleStepForTest([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    recordMacros(VUxHmiScr::hooks().sendMacroRequest);
    macroCalls().clear();
  }
  void TearDown() override {
    delete win;
    win = nullptr;
    EXPECT_EQ(VCmpTimer::queuedCount(), 0);
    EXPECT_TRUE(waitFor(VModeSetReg::queueIdleForTest));
    VModeSetReg::setOwnerCheck(nullptr);
    VModeSetReg::setDirectionSink(nullptr);
    CmpWorld::TearDown();
  }

  // Window 0 holding the timers, opened; its tick noted. tail, when given,
  // is a last timer whose record ends the file.
  void openTimers(const std::vector<B::Timer>& timers, const B::Timer* tail = nullptr) {
    auto build = [&](int32_t tailAt) {
      B b(26);
      B::Window w;
      w.right = 399;
      w.bottom = 299;
      for (const B::Timer& t : timers) w.entries.push_back(B::timerEntry(t));
      if (tail != nullptr) w.entries.push_back(B::WinEntry{tail->type, {}, tailAt, {}});
      b.addWindow(w);
      return b.build();
    };
    B::Image im = build(1);
    if (tail != nullptr) {
      const auto at = static_cast<uint32_t>(im.size());
      im = build(static_cast<int32_t>(at));
      ASSERT_EQ(im.append(B::timerRecord(at, *tail)), at);
    }
    image_ = im.bytes();
    pfile = VHmiFile::fromMemory(image_.data(), image_.size());
    ASSERT_NE(pfile, nullptr);
    ASSERT_EQ(VUxHmiScr::readGlobalData(), 1);
    macroCalls().clear();  // the start-up macro
    win = new VManageWindow();
    ASSERT_EQ(win->open(0), 1);
    opened_ = timer_info.load();
  }
  // n main-loop passes, each on a new tick.
  void pass(int n = 1) {
    for (int i = 0; i < n; ++i) {
      win->blockComm();
      timerTickOnce();
      BfTimer();
    }
  }
  // Ticks of the macro requests counted from the first pass (0).
  std::vector<uint32_t> macroTicks() const {
    std::vector<uint32_t> v;
    for (const MacroCall& c : macroCalls()) v.push_back(c.tick - opened_ - 1);
    return v;
  }
  template <class T>
  T* timer(int i = 0) const {
    VListHead* l = win->cmpList.next;
    for (; i > 0; --i) l = l->next;
    return static_cast<T*>(VUxWidget::ofCmpNode(l));
  }
  static VLwObj* regs() { return VLwObj::Instance(); }
  static bool transferPass() { return datatran_test::runPasses(datatran_test::kTran, 1, kWaitMs); }

  B::Bytes image_;
  uint32_t opened_ = 0;
};

// (mode, R, delayed, I) -> the ticks the action runs at, in 16 passes, and
// the runs at close.
TEST_F(TimerWorld, ActionTicksFollowModeRepeatDelayAndInterval) {
  struct Case {
    uint8_t mode;
    uint32_t repeat;
    uint8_t delayed;
    uint32_t interval;
    std::vector<uint32_t> ticks;
    size_t atClose;
  };
  const Case cases[] = {
      {0, 3, 0, 4, {0, 4, 8}, 0},
      {0, 3, 1, 4, {4, 8, 12}, 0},
      {1, 2, 1, 3, {3, 6}, 0},
      {0, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0},
      {0, 0, 0, 5, {0, 5, 10, 15}, 0},
      {1, 0, 0, 5, {0, 5, 10, 15}, 0},
      {2, 0, 0, 1, {}, 1},
      {9, 0, 0, 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " R " << c.repeat << " delayed " << int{c.delayed}
                                    << " I " << c.interval);
    macroCalls().clear();
    openTimers({macroTimer(c.mode, c.repeat, c.delayed, c.interval)});
    pass(16);
    EXPECT_EQ(macroTicks(), c.ticks);
    macroCalls().clear();
    delete win;
    win = nullptr;
    EXPECT_EQ(macroCalls().size(), c.atClose);
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(TimerWorld, MacroTimerSendsItsWholeWord) {
  B::Timer t = macroTimer(0, 1, 0, 1);
  t.macro = 0x00090005;
  openTimers({t});
  pass(3);
  ASSERT_EQ(macroCalls().size(), 1u);
  EXPECT_EQ(macroCalls()[0].request, hookValue(VUxHmiScr::hooks().sendMacroRequest, 0x00090005));
}

// Mode 3, R = 2, level 1, bit 1 clear: the bit is written back to 0 as the
// run starts, the run acts twice, then the timer waits for the next 1.
TEST_F(TimerWorld, CountedTriggerRunWritesTheBitBackAndRearms) {
  B::Timer t = macroTimer(3, 2, 0, 3);
  t.flags = VCmpTimer::kTrigLevel;
  t.trigger = lb(5);
  openTimers({t});
  pass(2);
  EXPECT_TRUE(macroCalls().empty());
  regs()->writeLBDat(5, 1, 1);
  pass(1);  // tick 2
  EXPECT_EQ(regs()->readLBDat(5, 1) & 1, 0);
  pass(8);  // ticks 3..10
  EXPECT_EQ(macroTicks(), (std::vector<uint32_t>{2, 5}));
  regs()->writeLBDat(5, 1, 1);
  pass(1);  // tick 11
  EXPECT_EQ(macroTicks(), (std::vector<uint32_t>{2, 5, 11}));
  EXPECT_EQ(regs()->readLBDat(5, 1) & 1, 0);
}

// With bit 1 of the flags set the bit stays; level 0 triggers on a clear bit.
TEST_F(TimerWorld, KeptTriggerBitAndLevelZero) {
  B::Timer t = macroTimer(3, 1, 0, 2);
  t.flags = VCmpTimer::kTrigKeepBit;  // level 0
  t.trigger = lb(6);
  regs()->writeLBDat(6, 1, 1);
  openTimers({t});
  pass(2);
  EXPECT_TRUE(macroCalls().empty());
  regs()->writeLBDat(6, 0, 1);
  pass(1);
  EXPECT_EQ(macroTicks(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(regs()->readLBDat(6, 1) & 1, 0);
}

// Mode 3, R = 0: every I ticks while the bit is at its level, the bit never
// written, the run ending at the first boundary after the bit left.
TEST_F(TimerWorld, UnlimitedTriggerRunEndsAtTheNextBoundary) {
  B::Timer t = macroTimer(3, 0, 0, 4);
  t.flags = VCmpTimer::kTrigLevel;
  t.trigger = lb(7);
  regs()->writeLBDat(7, 1, 1);
  openTimers({t});
  pass(9);  // ticks 0..8
  EXPECT_EQ(regs()->readLBDat(7, 1) & 1, 1);
  regs()->writeLBDat(7, 0, 1);
  pass(8);  // 9..16: the boundary at 12 ends the run
  EXPECT_EQ(macroTicks(), (std::vector<uint32_t>{0, 4, 8}));
  regs()->writeLBDat(7, 1, 1);
  pass(1);  // 17: a new run
  EXPECT_EQ(macroTicks(), (std::vector<uint32_t>{0, 4, 8, 17}));
}

// Mode 2: nothing while the window is open; at close the source still reads
// from the window's groups, and the value goes to the target.
TEST_F(TimerWorld, CloseTimeTransferReadsTheGroupsStillThere) {
  B::Timer t;
  t.type = VCmpDataTranTimer::kType;
  t.mode = VCmpTimer::kModeClose;
  t.source = lw(10);
  t.target = lw(20);
  regs()->writeLwDat(10, 55);
  openTimers({t});
  pass(3);
  EXPECT_EQ(datatranList.size(), 0);
  delete win;
  win = nullptr;
  ASSERT_EQ(datatranList.size(), 1);
  ASSERT_TRUE(transferPass());
  EXPECT_EQ(regs()->readLwDat(20), 55);
}

// An invalid source value queues nothing.
TEST_F(TimerWorld, TransferSkipsAnInvalidSource) {
  B::Timer t;
  t.type = VCmpDataTranTimer::kType;
  t.source = B::regAddr(0, 0, 40);  // a PLC word of the test link
  t.target = lw(21);
  link.status = 0;
  openTimers({t});
  pass(3);
  EXPECT_EQ(datatranList.size(), 0);
  link.status = 1;
  link.value = 9;
  pass(1);
  ASSERT_EQ(datatranList.size(), 1);
  ASSERT_TRUE(transferPass());
  EXPECT_EQ(regs()->readLwDat(21), 9);
}

// Offsets 5 then 10: source and target at their loaded addresses plus 10.
TEST_F(TimerWorld, TransferOffsetsReplaceEachOther) {
  B::Timer t;
  t.type = VCmpDataTranTimer::kType;
  t.source = lw(100);
  t.target = lw(200);
  for (int n : {100, 105, 110}) regs()->writeLwDat(n, n + 1);
  openTimers({t});
  win->offsetPlcAddr(5);
  win->offsetPlcAddr(10);
  pass(1);
  ASSERT_TRUE(transferPass());
  EXPECT_EQ(regs()->readLwDat(210), 111);
  EXPECT_EQ(regs()->readLwDat(205), 0);
  EXPECT_EQ(regs()->readLwDat(200), 0);
}

// 256 slots: the 257th timer is not registered and never runs periodically,
// but a mode-2 one still acts when it is destroyed.
TEST_F(TimerWorld, The257thTimerIsNotRegisteredButActsAtClose) {
  std::vector<B::Timer> timers(VCmpTimer::kQueueSlots, macroTimer(0, 1, 0, 1));
  timers.push_back(macroTimer(VCmpTimer::kModeClose, 0, 0, 1));
  openTimers(timers);
  EXPECT_EQ(VCmpTimer::queuedCount(), VCmpTimer::kQueueSlots);
  VCmpTimer* last = nullptr;
  for (VListHead* l = win->cmpList.next; l != &win->cmpList; l = l->next) {
    auto* c = static_cast<VCmpTimer*>(VUxWidget::ofCmpNode(l));
    if (c->triggerMode == VCmpTimer::kModeClose) last = c;
  }
  ASSERT_NE(last, nullptr);
  EXPECT_FALSE(last->isInTimeQueue());
  pass(2);
  EXPECT_EQ(macroCalls().size(), static_cast<size_t>(VCmpTimer::kQueueSlots));
  macroCalls().clear();
  delete win;
  win = nullptr;
  EXPECT_EQ(macroCalls().size(), 1u);
}

// A swing on a local word: the mode-set thread steps it and hands the new
// direction back to the timer.
TEST_F(TimerWorld, ModeSetTimerStepsAndTakesTheSwingDirection) {
  B::Timer t;
  t.type = VCmpModeSetTimer::kType;
  t.target = lw(300);
  t.modeSet = {VModeSetReg::kSwing, 4, 10, 0, 1};
  regs()->writeLwDat(300, 8);
  openTimers({t});
  auto* m = timer<VCmpModeSetTimer>();
  pass(1);
  ASSERT_TRUE(waitFor([] { return VModeSetReg::queueIdleForTest(); }));
  EXPECT_EQ(regs()->readLwDat(300), 10);
  EXPECT_EQ(m->direction.load(), 0);
  pass(1);
  ASSERT_TRUE(waitFor([] { return VModeSetReg::queueIdleForTest(); }));
  EXPECT_EQ(regs()->readLwDat(300), 6);
}

// Once the destructor ran, a direction for the timer is refused (a store
// would write freed memory, which the address sanitizer reports).
TEST_F(TimerWorld, DirectionRefusedAfterTheModeSetTimerIsGone) {
  B::Timer t;
  t.type = VCmpModeSetTimer::kType;
  t.target = lw(301);
  t.mode = VCmpTimer::kModeClose;
  t.modeSet = {VModeSetReg::kSwing, 1, 10, 0, 1};
  openTimers({t});
  auto* m = timer<VCmpModeSetTimer>();
  const VModeSetReg r = m->modeSetReg();
  r.updateLoopDirection(0);
  EXPECT_EQ(m->direction.load(), 0);
  delete win;
  win = nullptr;
  EXPECT_FALSE(VCmpTimer::isOwnerInQueue(r.owner));
  r.updateLoopDirection(1);
}

// A record, block or kind data the file does not hold gives a timer that is
// never registered and never acts, also not at close.
TEST_F(TimerWorld, RecordsThatDoNotFitNeverAct) {
  B::Timer pastEnd = macroTimer(VCmpTimer::kModeClose, 0, 0, 1);
  pastEnd.blockOffset = 0x7FFFFF00;
  B::Timer none = pastEnd;
  none.blockOffset = 0;
  for (int32_t type : {VCmpDataTranTimer::kType, VCmpMacroCodeTimer::kType, VCmpModeSetTimer::kType}) {
    SCOPED_TRACE(type);
    B::Timer cut = macroTimer(VCmpTimer::kModeClose, 0, 0, 1);
    cut.type = type;
    cut.kindData = B::Bytes(type == VCmpMacroCodeTimer::kType ? 3 : 20, 0);
    openTimers({pastEnd, none}, &cut);
    EXPECT_EQ(VCmpTimer::queuedCount(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(timer<VCmpTimer>(i)->isLoaded()) << i;
    pass(2);
    delete win;
    win = nullptr;
    EXPECT_TRUE(macroCalls().empty());
    EXPECT_EQ(datatranList.size(), 0);
    EXPECT_TRUE(VModeSetReg::queueIdleForTest());
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

}  // namespace
