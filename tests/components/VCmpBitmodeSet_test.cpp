// The bit set button and the bit switch: the access calls of every mode for
// presses and releases under scripted statuses, the waiting presses behind a
// slow PLC, the toggle and its log detail, the window events and the
// switch's monitor face.
#include "components/VCmpBitmodeSet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "components/VCmpBitmodeSwitch.h"
#include "components/VCmptInstall.h"
#include "components/VRecOper.h"
#include "components/VRegWrCtrl.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/services/VModeSetReg.h"
#include "history/VCsvLog.h"
#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiDispatch.h"
#include "tests/components/CmpWorld.h"

namespace {

using namespace cmptest;
using Builder = testkit::ProjectBuilder;

constexpr uint32_t kMajor = 10, kWrite = 20;

Builder::RegAddrBytes plcBytes(uint32_t n) { return Builder::regAddr(0, 0, n, 1, 2, 0); }

// The link object of PLC registers: reads answer one status and value;
// writes, polls and read-change-writes are recorded as text and answered
// from a script (slot 0 and the write thread's slot apart), then 1. Shared
// with the write thread, so it lives for the whole process.
class ScriptLink : public VComObj {
 public:
  static ScriptLink& get() {
    static ScriptLink* l = new ScriptLink();
    return *l;
  }
  int recvCommDat(const VRegAddr& a, void* buf, int, int) override {
    std::lock_guard<std::mutex> lk(m_);
    fill(a, static_cast<unsigned char*>(buf));
    return readStatus_;
  }
  int recvBlockCommDat(const VRegAddr* addrs, int n, void* out, int) override {
    std::lock_guard<std::mutex> lk(m_);
    auto* p = static_cast<unsigned char*>(out);
    for (int i = 0; i < n; ++i) {
      *p++ = static_cast<unsigned char>(readStatus_);
      fill(addrs[i], p);
      p += addrs[i].getBytes();
    }
    return 1;
  }
  int sendCommDat(const VRegAddr& a, const void* data, int cmd, int slot) override {
    char s[64];
    if (data != nullptr) {
      int32_t v = 0;
      std::memcpy(&v, data, static_cast<size_t>(std::min(a.getBytes(), 4)));
      std::snprintf(s, sizeof s, "w%d=%d s%d a%u", cmd, v, slot, a.reg_addr_start);
    } else {
      std::snprintf(s, sizeof s, "p%d s%d a%u", cmd, slot, a.reg_addr_start);
    }
    return record(s, slot);
  }
  int readChangeWriteCommDat(const VModeSetReg& r, int cmd, int slot) override {
    char s[64];
    std::snprintf(s, sizeof s, "r%d k%d s%d a%u", cmd, r.kind, slot, r.target.reg_addr_start);
    return record(s, slot);
  }

  void reset() {
    std::lock_guard<std::mutex> lk(m_);
    calls_.clear();
    for (auto& a : answers_) a.clear();
    readStatus_ = 1;
    readValue_ = 0;
  }
  // Answers of the next calls on slot 0 (main) or on the write thread's slot.
  void script(bool main, std::vector<int> a) {
    std::lock_guard<std::mutex> lk(m_);
    answers_[main ? 0 : 1].assign(a.begin(), a.end());
  }
  void setRead(int status, int32_t value) {
    std::lock_guard<std::mutex> lk(m_);
    readStatus_ = status;
    readValue_ = value;
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lk(m_);
    return calls_;
  }

 private:
  ScriptLink() = default;
  int record(const char* s, int slot) {
    std::lock_guard<std::mutex> lk(m_);
    calls_.push_back(s);
    std::deque<int>& q = answers_[slot == vcmp::kSlotMain ? 0 : 1];
    if (q.empty()) return vcmp::kAccDone;
    const int r = q.front();
    q.pop_front();
    return r;
  }
  void fill(const VRegAddr& a, unsigned char* p) const {
    for (int i = 0; i < a.getBytes(); ++i)
      p[i] = i < 4 ? static_cast<unsigned char>(static_cast<uint32_t>(readValue_) >> (8 * i)) : 0;
  }
  std::mutex m_;
  std::vector<std::string> calls_;
  std::deque<int> answers_[2];
  int readStatus_ = 1;
  int32_t readValue_ = 0;
};

Rec setRec(int32_t version, uint16_t mode, const Builder::RegAddrBytes& major, const Builder::CmpCtrl& ctrl = {}) {
  Rec r(version);
  r.head(10, 10, 59, 39).regAddr(major).twoState(Builder::CmpTwoState{}).bitSet({0, mode, {}, ctrl});
  return r;
}
Rec switchRec(int32_t version, uint16_t mode, const Builder::RegAddrBytes& monitor, const Builder::RegAddrBytes& write,
              const Builder::CmpCtrl& ctrl = {}) {
  Rec r(version);
  r.head(70, 10, 119, 39).regAddr(monitor).twoState(Builder::CmpTwoState{}).bitSwitch({write, mode, {}, ctrl});
  return r;
}

class BitButtonTest : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    ModeSetCmpWinRecord::clear();
    registerComponentRows();
    ScriptLink::get().reset();
    VComObj::setTestLinkObj(&ScriptLink::get());
    regwr_test::setManualPasses(true);
    macros().clear();
    VUxHmiScr::hooks().sendMacroRequest = [](uint32_t m) {
      macros().push_back(VMacroCodeNum::index(m));
      return 1;
    };
    clips().clear();
    VAudio::setPlayHook([](int32_t clip) { clips().push_back(clip); });
    tick();  // the reference tick 0 means "none"
  }
  void TearDown() override {
    // Nothing may stay queued for the link of the next test.
    ScriptLink::get().script(false, {});
    drain();
    delete win;
    win = nullptr;
    drain();
    regwr_test::setManualPasses(false);
    ModeSetCmpWinRecord::clear();
    if (logOn_) {
      VRecOper::resetForTest();
      operCsvList.clearForTest();
      VAuthUserInf::setLogThread(nullptr);
    }
    CmpWorld::TearDown();
  }
  static std::vector<int>& macros() {
    static std::vector<int> m;
    return m;
  }
  static std::vector<int32_t>& clips() {
    static std::vector<int32_t> c;
    return c;
  }
  // The write thread's passes until the queue is empty.
  static void drain() {
    for (int i = 0; i < 50 && !regwr_test::queued().empty(); ++i) ASSERT_TRUE(regwr_test::runPasses(1, 5000));
  }

  // Window 0 holding the records (entries of their types), opened; with
  // log, the project has an operation log whose lines the test takes.
  void openWin(int32_t version, const std::vector<std::pair<Rec, int32_t>>& recs, bool log = false) {
    closeWin();
    Builder b(version);
    Builder::Window w;
    w.left = 0;
    w.top = 0;
    w.right = 399;
    w.bottom = 299;
    for (const auto& [r, type] : recs) w.entries.push_back(r.entry(type));
    b.addWindow(w);
    if (log) {
      VLwObj::Instance()->setLBDat(VCsvFile::kLbMounted, 1);
      operCsvList.clearForTest();
      registerRecOper({createOperCsvLog, appendOperCsvLog, deleteOperCsvLog});
      Builder::CsvSettings s;
      s.name = "ops";
      b.settings().setOperLog(1, Builder::csvSettings(version, s));
      logOn_ = true;
    }
    const Builder::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    ASSERT_NE(pfile, nullptr);
    testing::internal::CaptureStderr();
    const int r = VUxHmiScr::readGlobalData();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r, 1) << err;
    if (log) VAuthUserInf::setLogThread(nullptr);  // the test takes the lines
    win = new VManageWindow();
    ASSERT_EQ(win->open(0), 1);
  }
  // The window and the project, gone (the queue drained).
  void closeWin() {
    delete win;
    win = nullptr;
    drain();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
  VCmpMessage* at(int i) const { return static_cast<VCmpMessage*>(cmpAt(i)); }
  VUxWidget* cmpAt(int i) const {
    VListHead* l = win->cmpList.next;
    for (; i > 0 && l != &win->cmpList; --i) l = l->next;
    return l == &win->cmpList ? nullptr : VUxWidget::ofCmpNode(l);
  }
  static int press(VCmpBase* c) {
    int r = 0;
    c->buttonDowningCmp(r);
    return r;
  }
  void pass() { win->scaning(); }
  // Steps: D press, U release, P main-loop pass, T gui tick, Q a write-
  // thread pass. The result of the first press.
  int run(VCmpBase* c, const std::string& steps) {
    int first = -1;
    for (char s : steps) {
      switch (s) {
        case 'D': {
          const int r = press(c);
          if (first < 0) first = r;
          break;
        }
        case 'U': c->buttonUpingCmp(); break;
        case 'P': pass(); break;
        case 'T': tick(); break;
        case 'Q':
          if (!regwr_test::queued().empty()) {
            EXPECT_TRUE(regwr_test::runPasses(1, 5000));
          }
          break;
      }
    }
    return first;
  }
  static std::string take() {
    VOperLogEntry e;
    if (!operCsvList.pop(&e)) return "<none>";
    std::string s;
    for (uint32_t i = 0; i < e.len; ++i) s += static_cast<char>(e.text[i]);
    VFreeSysHeap2(e.text);
    return s;
  }

  bool logOn_ = false;
};

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " | ") + x;
  return s;
}

TEST_F(BitButtonTest, AccessCallsPerModeForPressAndRelease) {
  struct Row {
    bool isSwitch;
    int mode;
    std::string steps;
    std::vector<int> mainAnswers;  // slot 0, in call order; then 1
    int readStatus;
    int32_t readValue;
    int pressResult;
    std::vector<std::string> want;  // with a = the target's start
    bool tickZero = false;
  };
  // Queued writes go through the write thread (slot 7); the momentary mode
  // writes directly (slot 0) and polls on the passes after.
  const std::vector<Row> base = {
      {false, 0, "DUPQ", {}, 1, 0, 1, {"w5=1 s7 a"}},
      {false, 1, "DUPQ", {}, 1, 1, 1, {"w5=0 s7 a"}},
      {false, 2, "DUPQ", {}, 1, 1, 1, {"w5=0 s7 a"}},
      {false, 2, "DUPQ", {}, 1, 0, 1, {"w5=1 s7 a"}},
      {false, 2, "DUPPQ", {}, 2, 1, 1, {}},  // read pending: nothing yet
      {false, 2, "DUPPQ", {}, 0, 1, 1, {}},  // read failed: nothing
      // Held over passes: 1 on the first pass after the press tick, 0 on release.
      {false, 3, "DPPTPPUPQ", {3, 1, 1}, 1, 0, 1, {"w5=1 s0 a", "p7 s0 a", "w5=0 s0 a"}},
      // Released while the 1 is pending: the 0 goes at once, then polls.
      {false, 3, "DTPUPP", {3, 3, 1}, 1, 0, 1, {"w5=1 s0 a", "w5=0 s0 a", "p7 s0 a"}},
      // Press and release in one tick: one pulse, polled with 10.
      {false, 3, "DUPTPP", {3, 3, 1}, 1, 0, 1, {"r9 k256 s0 a", "r10 k256 s0 a", "r10 k256 s0 a"}},
      {false, 3, "DUPTP", {3, 1}, 1, 0, 1, {"r9 k256 s0 a", "r10 k256 s0 a"}, true},
      // A second press while 3 is pending stores nothing, writes nothing on release.
      {false, 3, "DTPUDUTPPP", {3, 3, 3, 1}, 1, 0, 1, {"w5=1 s0 a", "w5=0 s0 a", "p7 s0 a", "p7 s0 a"}},
      // A failed write ends the request; the next press is accepted.
      {false, 3, "DTPUDTPU", {0, 1, 1, 1}, 1, 0, 1, {"w5=1 s0 a", "w5=0 s0 a", "w5=1 s0 a", "w5=0 s0 a"}},
  };
  std::vector<Row> rows = base;
  for (const Row& r : base) {
    Row s = r;
    s.isSwitch = true;
    rows.push_back(s);
  }
  for (int m = 4; m <= 16; ++m) {
    rows.push_back({false, m, "DUPQ", {}, 1, 0, 2, {}});
    rows.push_back({true, m, "DUPQ", {}, 1, 0, 2, {}});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.isSwitch ? "switch" : "set") << " mode " << r.mode << " steps " << r.steps
                                    << " read " << r.readStatus << "/" << r.readValue);
    ScriptLink::get().reset();
    ScriptLink::get().setRead(r.readStatus, r.readValue);
    if (r.isSwitch) {
      openWin(26, {{switchRec(26, static_cast<uint16_t>(r.mode), plcBytes(kMajor), plcBytes(kWrite)),
                    VCmpBitmodeSwitch::kType}});
    } else {
      openWin(26, {{setRec(26, static_cast<uint16_t>(r.mode), plcBytes(kMajor)), VCmpBitmodeSet::kType}});
    }
    pass();
    drain();  // modes 4 and 5 write on the window's opening
    ScriptLink::get().reset();
    ScriptLink::get().setRead(r.readStatus, r.readValue);
    if (r.tickZero) timerResetForTest();
    ScriptLink::get().script(true, r.mainAnswers);
    auto* c = static_cast<VCmpBase*>(cmpAt(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(run(c, r.steps), r.pressResult);
    std::vector<std::string> want;
    const unsigned target = r.isSwitch ? kWrite : kMajor;
    for (const std::string& w : r.want) want.push_back(w + std::to_string(target));
    EXPECT_EQ(join(ScriptLink::get().calls()), join(want));
    EXPECT_EQ(c->flags & vcmp::kFlagLocked, 0u);
    closeWin();
    tick();
  }
}

TEST_F(BitButtonTest, SoundMacroAndLogRunAlsoWithoutPressAction) {
  Builder::CmpCtrl ctrl;
  Builder::CmpExCtrl x;
  x.flags = vcmp::kExMacro | vcmp::kExOperLog;
  x.macro = 7;
  x.label = u"Pump";
  ctrl.exCtrl.block = x;
  Rec r(26);
  r.head(10, 10, 59, 39).regAddr(plcBytes(kMajor)).twoState(Builder::CmpTwoState{}).bitSet({0, 6, {5, {}}, ctrl});
  openWin(26, {{r, VCmpBitmodeSet::kType}}, true);
  macros().clear();
  EXPECT_EQ(press(static_cast<VCmpBase*>(cmpAt(0))), vcmp::kPressRefused);
  EXPECT_EQ(clips(), std::vector<int32_t>{5});
  EXPECT_EQ(macros().size(), 1u);
  EXPECT_EQ(take(), "\tPump");  // nobody logged in: empty name, TAB
  EXPECT_TRUE(ScriptLink::get().calls().empty());
}

// A PLC that answers slowly: the second press waits in the ring until the
// first request left the queue; the fourth waiting press is dropped.
TEST_F(BitButtonTest, SlowPlcThreadRunsWaitingPressesAfterTheQueue) {
  openWin(26, {{setRec(26, 0, plcBytes(kMajor)), VCmpBitmodeSet::kType}});
  auto* c = static_cast<VCmpBase*>(cmpAt(0));
  ScriptLink::get().script(false, {3, 3});
  EXPECT_EQ(press(c), vcmp::kPressDone);
  ASSERT_TRUE(regwr_test::runPasses(1, 5000));  // 5 answered 3
  for (int i = 0; i < 4; ++i) EXPECT_EQ(press(c), vcmp::kPressDone);
  tick();
  pass();
  ASSERT_TRUE(regwr_test::runPasses(1, 5000));  // 7 answered 3
  pass();
  EXPECT_EQ(join(ScriptLink::get().calls()), "w5=1 s7 a10 | p7 s7 a10");
  ASSERT_TRUE(regwr_test::runPasses(1, 5000));  // 7 answered 1: the request leaves
  EXPECT_EQ(VCmpMessage::IncludeWrRegItem(c), 0);
  for (int i = 0; i < 6; ++i) {
    tick();
    pass();
    drain();
  }
  EXPECT_EQ(join(ScriptLink::get().calls()),
            "w5=1 s7 a10 | p7 s7 a10 | p7 s7 a10 | w5=1 s7 a10 | w5=1 s7 a10 | "
            "w5=1 s7 a10");
}

TEST_F(BitButtonTest, ToggleWritesTheInverseAndLogsItsDetail) {
  Builder::CmpCtrl ctrl;
  Builder::CmpExCtrl x;
  x.flags = vcmp::kExOperLog;
  x.label = u"Fan";
  ctrl.exCtrl.block = x;
  ScriptLink::get().setRead(1, 1);
  openWin(26, {{setRec(26, 2, plcBytes(kMajor), ctrl), VCmpBitmodeSet::kType}}, true);
  auto* c = at(0);
  pass();
  EXPECT_EQ(press(c), vcmp::kPressDone);
  c->buttonUpingCmp();
  drain();
  EXPECT_EQ(take(), "\tFan(OFF)");
  EXPECT_EQ(join(ScriptLink::get().calls()), "w5=0 s7 a10");

  // The buffer pending: nothing written, not on later passes either, until
  // a value arrives.
  ScriptLink::get().reset();
  ScriptLink::get().setRead(2, 0);
  tick();
  pass();
  EXPECT_EQ(press(c), vcmp::kPressDone);
  EXPECT_EQ(c->lastWriteStatus, vcmp::kAccReadPending);
  for (int i = 0; i < 3; ++i) pass();
  drain();
  EXPECT_TRUE(ScriptLink::get().calls().empty());
  ScriptLink::get().setRead(1, 0);
  pass();  // the buffer is read and the toggle repeated
  drain();
  EXPECT_EQ(join(ScriptLink::get().calls()), "w5=1 s7 a10");
  EXPECT_STREQ(c->detail, "(ON)");
}

TEST_F(BitButtonTest, WindowEvents) {
  // Mode 6: a touch does nothing; closing the window writes 1 and runs the macro.
  Builder::CmpCtrl ctrl;
  Builder::CmpExCtrl x;
  x.flags = vcmp::kExMacro;
  x.macro = 3;
  ctrl.exCtrl.block = x;
  openWin(26, {{setRec(26, 6, plcBytes(kMajor), ctrl), VCmpBitmodeSet::kType},
               {setRec(26, 13, plcBytes(kWrite)), VCmpBitmodeSet::kType},
               {setRec(26, 4, plcBytes(30)), VCmpBitmodeSet::kType}});
  EXPECT_EQ(ModeSetCmpWinRecord::count(), 3);
  // Mode 4: the opening wrote 1.
  drain();
  EXPECT_EQ(join(ScriptLink::get().calls()), "w5=1 s7 a30");
  ScriptLink::get().reset();
  EXPECT_EQ(press(static_cast<VCmpBase*>(cmpAt(0))), vcmp::kPressRefused);
  drain();
  EXPECT_TRUE(ScriptLink::get().calls().empty());
  macros().clear();

  // Mode 13: the backlight going off writes 0, whatever window is named.
  EXPECT_EQ(ModeSetCmpWinRecord::dealMsgFromWin(nullptr, ModeSetCmpWinRecord::kMsgBacklightOff), 1);
  drain();
  EXPECT_EQ(join(ScriptLink::get().calls()), "w5=0 s7 a20");
  EXPECT_TRUE(macros().empty());

  ScriptLink::get().reset();
  delete win;
  win = nullptr;
  drain();
  EXPECT_EQ(join(ScriptLink::get().calls()), "w5=1 s7 a10");
  EXPECT_EQ(macros().size(), 1u);
  EXPECT_EQ(ModeSetCmpWinRecord::count(), 0);
}

TEST_F(BitButtonTest, FullEventTableLeavesTheButtonUnregistered) {
  static int other = 0;
  for (int i = 0; i < ModeSetCmpWinRecord::kEntries; ++i)
    ASSERT_EQ(ModeSetCmpWinRecord::appendItemToRec(nullptr, &other, ModeSetCmpWinRecord::kKindWordSet, 259), 1);
  openWin(26, {{setRec(26, 6, plcBytes(kMajor)), VCmpBitmodeSet::kType}});
  EXPECT_EQ(ModeSetCmpWinRecord::count(), ModeSetCmpWinRecord::kEntries);
  for (const auto& e : ModeSetCmpWinRecord::CmpWinRec) EXPECT_EQ(e.component, &other);
  ModeSetCmpWinRecord::clear();
  // Its destructor leaves the others' entries alone.
  ASSERT_EQ(ModeSetCmpWinRecord::appendItemToRec(nullptr, &other, ModeSetCmpWinRecord::kKindWordSet, 259), 1);
  delete win;
  win = nullptr;
  drain();
  EXPECT_TRUE(ScriptLink::get().calls().empty());
  EXPECT_EQ(ModeSetCmpWinRecord::count(), 1);
}

// The switch writes its write register and shows its monitor register only.
TEST_F(BitButtonTest, SwitchShowsItsMonitorOnly) {
  openWin(26, {{switchRec(26, 0, lwBytes(kMajor), lwBytes(kWrite)), VCmpBitmodeSwitch::kType}});
  auto* c = at(0);
  EXPECT_EQ(c->drawState(), vcmp::kDrawInitial);
  pass();  // the first valid read of the monitor draws the OFF face
  EXPECT_EQ(c->drawState(), vcmp::kDrawNone);
  EXPECT_EQ(press(c), vcmp::kPressDone);
  EXPECT_EQ(c->buttonUpingCmp(), 0);
  EXPECT_EQ(VLwObj::Instance()->readLwDat(kWrite), 1);  // local: written at once
  pass();
  EXPECT_EQ(c->lastMajor, 0);  // the press shows nothing
  VLwObj::Instance()->writeLwDat(kMajor, 1);
  pass();
  EXPECT_EQ(c->lastMajor, 1);
  EXPECT_TRUE(ScriptLink::get().calls().empty());
}

// An index register the project gives slot 1 applies to the set button's
// major register; models 233 and 234 give both classes the key focus.
TEST_F(BitButtonTest, IndexRegisterOfSlotOneAndKeyFocus) {
  Builder::CmpCtrl ctrl;
  ctrl.regOffset.block = Builder::CmpRegOffset{0x2, {lwBytes(50)}};
  setHwModelForTest(233);
  openWin(26, {{setRec(26, 0, lwBytes(kMajor), ctrl), VCmpBitmodeSet::kType},
               {switchRec(26, 0, lwBytes(kMajor), lwBytes(kWrite)), VCmpBitmodeSwitch::kType},
               {setRec(26, 0, lwBytes(kMajor)), VCmpBitmodeSet::kType}});
  setHwModelForTest(0);
  EXPECT_NE(at(0)->slotIndex(0), nullptr);
  EXPECT_EQ(at(0)->slotIndex(1), nullptr);
  EXPECT_EQ(at(0)->tuneIdxRegMask(0x6), 0x5u);
  EXPECT_EQ(at(0)->tuneIdxRegMask(0x4), 0x4u);
  EXPECT_NE(at(0)->flags & vcmp::kFlagCanFocus, 0u);
  EXPECT_NE(at(1)->flags & vcmp::kFlagCanFocus, 0u);
  // Not polled outside mode 2.
  EXPECT_FALSE(at(2)->slotReg(0)->useComBuf());
  openWin(26, {{setRec(26, 0, lwBytes(kMajor)), VCmpBitmodeSet::kType}});
  EXPECT_EQ(at(0)->flags & vcmp::kFlagCanFocus, 0u);
}

// Without a target (a record cut short) no mode writes anywhere; the
// all-zero address would name a PLC area.
TEST_F(BitButtonTest, NoTargetWritesNothing) {
  openWin(26, {{setRec(26, 0, plcBytes(kMajor)), VCmpBitmodeSet::kType}});
  VCmpMessage* c = at(0);
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    VBitPressCtl ctl;
    ctl.mode = mode;
    EXPECT_EQ(ctl.press(*c, nullptr), mode == 4 ? vcmp::kPressRefused : vcmp::kPressDone);
    ctl.release(*c, nullptr);
    ctl.press(*c, nullptr);
    tick();
    ctl.scanWrites(*c, nullptr);
    ctl.release(*c, nullptr);
    EXPECT_EQ(c->flags & vcmp::kFlagLocked, 0u);
    EXPECT_TRUE(ctl.ringEmpty());
  }
  drain();
  EXPECT_TRUE(ScriptLink::get().calls().empty());
}

// A tap on a momentary button over a bit of this panel: the pulse slot's 1,
// reset through 1283 on a later tick.
TEST_F(BitButtonTest, TapOnALocalBitPulsesThroughThePulseSlot) {
  registerPulsePoster();
  procMsgList.reset();
  lastMsgList.reset();
  openWin(26, {{setRec(26, 3, Builder::regAddr(0, VRegAddr::kLB, 100, 1, 0, 0)), VCmpBitmodeSet::kType}});
  pass();
  auto* c = static_cast<VCmpBase*>(cmpAt(0));
  ASSERT_NE(c, nullptr);
  run(c, "DUP");
  VLwObj* lw = VLwObj::Instance();
  EXPECT_EQ(lw->readLBDat(100, 1), 1);
  disposeProcMsg();
  EXPECT_EQ(lw->readLBDat(100, 1), 1) << "same tick";
  tick();
  disposeProcMsg();
  EXPECT_EQ(lw->readLBDat(100, 1), 0);
  EXPECT_FALSE(VPulseSlot::instance().held(nullptr));
  EXPECT_TRUE(ScriptLink::get().calls().empty());
  VPulseSlot::setPoster(nullptr);
  procMsgList.reset();
  lastMsgList.reset();
}

}  // namespace
