// Events over the shared register reads: conditions, start actions, the
// ring (capacity, wrap, searches, ends, clearing, reload through a store),
// the external clock and the display prefix.
#include "history/VEventObj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VBytes.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VMemCtrl.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "graphics/VAudio.h"
#include "graphics/VText.h"
#include "screen/VMsg.h"
#include "screen/VUxHmiScr.h"
#include "screen/VWinServices.h"
#include "testkit/ProjectBuilder.h"
#include "tests/core/link/LinkTestWorld.h"

namespace {

using testkit::ProjectBuilder;
// The same number goes into the register world in SetUp and into the addresses from lb and lw, so
// those addresses resolve to the registers the tests write through lwo.
constexpr uint8_t kOwn = 3;
constexpr time_t kNow = 1700000000;

// One bit: width 0 marks a bit block, with no bytes per element.
ProjectBuilder::RegAddrBytes lb(uint32_t n) { return ProjectBuilder::regAddr(kOwn, VRegAddr::kLB, n, 1, 0); }
// The size of the compared value is count times width: lw(20) is 2 bytes, lw(20, 2) is 4 bytes
// over LW 20 and 21, and lw(20, 1, 1) is a single byte.
ProjectBuilder::RegAddrBytes lw(uint32_t n, int16_t count = 1, uint8_t width = 2) {
  return ProjectBuilder::regAddr(kOwn, VRegAddr::kLW, n, count, width);
}

std::vector<std::string> calls;
// Stands in for the event log writer. In the expected strings mode 0 goes with a start and mode 2
// with an end; back is 0 at a start, and at an end it is the distance from the newest record
// counted from 1.
void logWrite(int rec, int back, int mode) {
  calls.push_back("log " + std::to_string(rec) + " " + std::to_string(back) + " " + std::to_string(mode));
}

// A store that hands out a fixed set of records and counts its clears.
class FakeStore : public VEvtStore {
 public:
  FakeStore(std::vector<VEventRecord> recs, bool valid) : recs_(std::move(recs)), valid_(valid) {}
  int load(VEventRecord* ring, int capacity) override {
    // Copies at most capacity records and returns how many were copied. An empty store therefore
    // returns 0 although isValid is true, which the reload test uses to make the search go on to
    // the next slot.
    int n = 0;
    for (const VEventRecord& r : recs_)
      if (n < capacity) ring[n++] = r;
    return n;
  }
  // Drops the records and returns 1; the tests look only at what load hands out and at how often
  // clear runs.
  int store(const VEventRecord*, int, int, int) override { return 1; }
  bool isValid() const override { return valid_; }
  int clear() override {
    ++clears;
    return 1;
  }
  VCsvFile* csv() const override { return nullptr; }
  // Read through the raw pointer a test keeps after it has put the store into EvtStore.
  int clears = 0;

 private:
  std::vector<VEventRecord> recs_;
  bool valid_;
};

// Builds a project in memory, publishes it through the globals and drives the events either by
// register values and pass() or directly on the ring by start() and end(). The events, the ring,
// the hooks and the hardware info are process-wide, so SetUp and TearDown put them back around
// each test.
class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(linktest::resetLinkWorld(seg_, kOwn, 0));
    board::freezePanelTime(kNow);
    // The ring capacity is worked out from this block and from eeHwInfo. With both cleared it is
    // 8192, which the wrap tests count on.
    glob_append_info = AppendGlobInfo{};
    eeHwInfo = VHwInfo{};
    calls.clear();
    eventHooks().writeEventLogInfo = logWrite;
  }
  void TearDown() override {
    // The events and the compare buffer go first, while the project file and the mapped registers
    // still exist.
    VEventObj::resetForTest();
    VBackCmpBase::freeBkCmpComBuf();
    // pfile is only a borrowed pointer to what file_ owns, so it is cleared before the file is
    // destroyed.
    pfile = nullptr;
    file_.reset();
    glob_start_area = VStartArea{};
    glob_append_info = AppendGlobInfo{};
    eeHwInfo = VHwInfo{};
    board::unfreezePanelTime();
    VLwObj::Instance()->unmapForTest();
  }
  // The order matters: the file and the version must be in place before the event list is read,
  // and the compare buffer is set up only once the events and their register references exist.
  void load(ProjectBuilder& b, int32_t version = 26) {
    image_ = b.build();
    file_.reset(VHmiFile::fromMemory(image_.bytes().data(), image_.bytes().size()));
    pfile = file_.get();
    // Decides which fields of an item are read: sound and range from 24, group and beep length
    // from 25.
    glob_start_area.version_code = version;
    VEventObj::initEventList(static_cast<int>(listOffset()));
    VBackCmpBase::initBkCmpComBuf();
  }
  // The list this points at starts with the item count as a 32-bit word, and the item offsets
  // follow from byte 4. The damage tests patch exactly these words.
  uint32_t listOffset() const { return image_.u32At(image_.offsetOf(ProjectBuilder::Part::CountBlock) + 8); }
  // One scan cycle. The block read comes first so that the conditions are judged on the current
  // registers; the other way round an event would react one pass late.
  static void pass() {
    VBackCmpBase::bkCmpBlockComm();
    VEventObj::refreshEventRecord();
  }
  // The condition code depends on the address. For a bit it is the level that starts the event.
  // For a word 0 is <, 1 is >, 2 is inside the range, 4 is <=, 5 is >=, and 6 never holds.
  static ProjectBuilder::EventItem item(const ProjectBuilder::RegAddrBytes& a, uint8_t cond, int32_t group = 0) {
    ProjectBuilder::EventItem e;
    e.addr = a;
    e.condition = cond;
    e.label = u"Trip";
    e.group = group;
    return e;
  }
  // Starts and ends event j directly on the ring.
  static void start(int j) {
    // The flag has to be set before the call, because recordEvtIdx takes from it whether to add a
    // record or to end an active one.
    VEventObj::eventAt(j)->active = 1;
    VEventObj::recordEvtIdx(j);
  }
  static void end(int j) {
    VEventObj::eventAt(j)->active = 0;
    VEventObj::recordEvtIdx(j);
  }

  // Handed to resetLinkWorld as the register memory. TearDown unmaps VLwObj while this vector is
  // still alive.
  std::vector<uint8_t> seg_;
  // Kept after load so that a test can truncate or patch the bytes and read the project again.
  ProjectBuilder::Image image_;
  std::unique_ptr<VHmiFile> file_;
  VLwObj& lwo = *VLwObj::Instance();
};

// --- items and conditions --------------------------------------------------------------

TEST_F(EventTest, ItemFieldsAndDefaultsByFormat) {
  for (int32_t version : {23, 24, 25, 26}) {
    ProjectBuilder b(version);
    ProjectBuilder::EventItem e = item(lw(10), 2);
    // The values differ from the defaults, so a field that was not read shows up as 0 or, for the
    // sound, as -1.
    e.value = -7;
    e.actions = 0x0F;
    e.window = 12;
    e.macro = 300;
    e.writeValue = 2;
    e.sound.clip = 4;
    e.rangeLow = -5;
    e.rangeHigh = 9;
    e.group = 3;
    e.beepLength = 6;
    b.addEvent(e);
    b.setEventPrintFormat(0x1234);
    load(b, version);
    ASSERT_EQ(VEventObj::event_list_amount, 1) << version;
    const VEventObj& o = *VEventObj::eventAt(0);
    EXPECT_EQ(o.cmpValue, -7);
    EXPECT_EQ(o.winNum, 12);
    EXPECT_EQ(o.macroNum, 300);
    EXPECT_EQ(VEventObj::evtPrintFormat, 0x1234u);
    EXPECT_NE(o.text(), nullptr);
    // Below format 24 there is no sound, and -1 says so because 0 would be a possible clip number.
    EXPECT_EQ(o.soundClip(), version >= 24 ? 4 : -1) << version;
    EXPECT_EQ(o.rangeLow, version >= 24 ? -5 : 0) << version;
    EXPECT_EQ(o.rangeHigh, version >= 24 ? 9 : 0) << version;
    EXPECT_EQ(o.group(), version >= 25 ? 3 : 0) << version;
    EXPECT_EQ(o.beepLength(), version >= 25 ? 6 : 0) << version;
    // TearDown runs once per test, not once per version, so the events and the buffer are released
    // here before the next load sets them up again.
    VEventObj::resetForTest();
    VBackCmpBase::freeBkCmpComBuf();
  }
}

// Damages the same image three times in a row, each time building a new VHmiFile and reading the
// list again. Reading must end with defaults, an item without a register, or no items, and never
// run past the bytes.
TEST_F(EventTest, ItemsThatDoNotFitKeepTheirDefaults) {
  ProjectBuilder b;
  ProjectBuilder::EventItem e = item(lw(10), 2);
  e.rangeLow = -5;
  e.rangeHigh = 9;
  b.addEvent(e);
  load(b);
  // The first word after the count is the offset of item 0; the cut is measured from there.
  const uint32_t itemAt = image_.u32At(listOffset() + 4);
  // Cut inside the range fields: the head is read, the tail keeps its defaults.
  image_.truncateAt(itemAt + 44 + 20 + 2 * 4 + 16 + 4);
  file_.reset(VHmiFile::fromMemory(image_.bytes().data(), image_.bytes().size()));
  pfile = file_.get();
  VEventObj::initEventList(static_cast<int>(listOffset()));
  ASSERT_EQ(VEventObj::event_list_amount, 1);
  // The project was written with -5, so 0 means the default stayed in place of a partly read
  // value.
  EXPECT_EQ(VEventObj::eventAt(0)->rangeLow, 0);
  EXPECT_NE(VEventObj::eventAt(0)->theReg(), nullptr);
  // An item offset past the end: no register, never changes.
  image_.setU32(listOffset() + 4, static_cast<uint32_t>(image_.size()) + 100);
  file_.reset(VHmiFile::fromMemory(image_.bytes().data(), image_.bytes().size()));
  pfile = file_.get();
  VEventObj::initEventList(static_cast<int>(listOffset()));
  // The item still counts although its offset is bad, so the indexes of the items behind it would
  // not shift.
  ASSERT_EQ(VEventObj::event_list_amount, 1);
  EXPECT_EQ(VEventObj::eventAt(0)->theReg(), nullptr);
  EXPECT_EQ(VEventObj::eventAt(0)->updateEventStatus(), 0);
  // A count beyond the file: no table.
  image_.setU32(listOffset(), 1000000);
  file_.reset(VHmiFile::fromMemory(image_.bytes().data(), image_.bytes().size()));
  pfile = file_.get();
  VEventObj::initEventList(static_cast<int>(listOffset()));
  // A million offsets would need about 4 MB, far more than the file holds. The list is dropped as
  // a whole and not cut down to what would fit.
  EXPECT_EQ(VEventObj::event_list_amount, 0);
}

// Each case loads a fresh project with the tested event at index 0 and a second event that never
// starts, so the record count and the change flag speak for event 0 alone.
TEST_F(EventTest, ConditionTable) {
  struct Case {
    const char* name;
    ProjectBuilder::RegAddrBytes addr;
    uint8_t cond;
    int16_t value;
    int32_t low, high;
    // Also feeds the 1-byte cases, where its low byte is put straight into the compare block.
    uint32_t reg;  // written little-endian at LW 20 / LB 20
    bool starts;
  };
  const Case cases[] = {
      {"bit level 1, bit 1", lb(20), 1, 0, 0, 0, 1, true},
      {"bit level 0, bit 1", lb(20), 0, 0, 0, 0, 1, false},
      {"bit level 0, bit 0", lb(20), 0, 0, 0, 0, 0, true},
      {"s16 0xFFFF is -1 < 0", lw(20), 0, 0, 0, 0, 0xFFFF, true},
      {"s16 0xFFFF > 0", lw(20), 1, 0, 0, 0, 0xFFFF, false},
      {"4 bytes 70000 > 30000", lw(20, 2), 1, 30000, 0, 0, 70000, true},
      {"4 bytes 0xFFFFFFFF < 0", lw(20, 2), 0, 0, 0, 0, 0xFFFFFFFF, true},
      {"1 byte 0xFF zero-extended >= 200", lw(20, 1, 1), 5, 200, 0, 0, 0xFF, true},
      {"1 byte 0xFF zero-extended < 256", lw(20, 1, 1), 0, 256, 0, 0, 0xFF, true},
      {"<= equal", lw(20), 4, 5, 0, 0, 5, true},
      {"in range", lw(20), 2, 0, 1, 10, 10, true},
      {"condition 2, low > high never", lw(20), 2, 0, 10, 1, 5, false},
      {"condition 3, low > high at once", lw(20), 3, 0, 10, 1, 5, true},
      {"condition 6 never", lw(20), 6, 0, 0, 0, 5, false},
  };
  for (const Case& c : cases) {
    ProjectBuilder b;
    ProjectBuilder::EventItem e = item(c.addr, c.cond);
    e.value = c.value;
    e.rangeLow = c.low;
    e.rangeHigh = c.high;
    b.addEvent(e);
    b.addEvent(item(lw(40), 6));  // its status byte follows the first value
    load(b);
    // Split over two words, low word first: 70000 is 0x11170, so LW 20 gets 0x1170 and LW 21 gets
    // 1. LB 20 gets bit 0 of the same number for the bit cases.
    lwo.writeLwDat(20, static_cast<int>(c.reg & 0xFFFF));
    lwo.writeLwDat(21, static_cast<int>(c.reg >> 16));
    lwo.writeLBDat(20, static_cast<int>(c.reg & 1), 1);
    // Only the reading half of pass(), so that the block can still be changed by hand before the
    // conditions are evaluated.
    VBackCmpBase::bkCmpBlockComm();
    const VCommParts* ref = VEventObj::eventAt(0)->theReg();
    if (ref->addr.getBytes() == 1) {
      // The panel has no 1-byte words: the block as a link would fill it,
      // with the bytes behind the value set.
      ASSERT_TRUE(ref->isBound());
      // dataOffset leads to the status byte of the reference, and the value starts one byte behind
      // it.
      unsigned char* p = ref->group->data + ref->dataOffset;
      p[0] = 1;
      p[1] = static_cast<unsigned char>(c.reg);
      // This neighbour makes a read that is too wide visible: taking two bytes would give 0x01FF,
      // which is 511 and fails the case "< 256". Sign extension would give -1 and fail ">= 200".
      ASSERT_EQ(p[2], 1);  // the next reference's status byte
    }
    VEventObj::refreshEventRecord();
    // A start moves three things together: the event's flag, the number of records and the change
    // flag of the pass.
    EXPECT_EQ(VEventObj::eventAt(0)->active, c.starts ? 1 : 0) << c.name;
    EXPECT_EQ(VEventObj::curRecEvts, c.starts ? 1 : 0) << c.name;
    EXPECT_EQ(VEventObj::isEventInfoChange, c.starts ? 1 : 0) << c.name;
    VEventObj::resetForTest();
    VBackCmpBase::freeBkCmpComBuf();
  }
}

// Follows one event through the registers: the change to 1 adds a record, the change to 0 fills in
// the end of that same record, and passes without a change leave the ring alone.
TEST_F(EventTest, StartEndAndEndAgainThroughPasses) {
  ProjectBuilder b;
  b.addEvent(item(lb(5), 1));
  load(b);
  lwo.writeLBDat(5, 1, 1);
  pass();
  pass();  // no change: no second record
  ASSERT_EQ(VEventObj::curRecEvts, 1);
  VEventRecord r;
  ASSERT_TRUE(VEventObj::copyRecord(0, &r));
  EXPECT_TRUE(r.isActive());
  EXPECT_EQ(r.start.sec, kNow);
  // 0 seconds stands for an end time not set yet.
  EXPECT_EQ(r.end.sec, 0);
  board::freezePanelTime(kNow + 60);
  lwo.writeLBDat(5, 0, 1);
  pass();
  EXPECT_EQ(VEventObj::isEventInfoChange, 1);
  ASSERT_TRUE(VEventObj::copyRecord(0, &r));
  EXPECT_FALSE(r.isActive());
  EXPECT_EQ(r.end.sec, kNow + 60);
  pass();
  // The flag covers the last pass only; a pass without a start or an end puts it back to 0.
  EXPECT_EQ(VEventObj::isEventInfoChange, 0);
  // The end names record 0 again with back 1, since the record it closes is the newest one.
  EXPECT_EQ(calls, (std::vector<std::string>{"log 0 0 0", "log 0 1 2"}));
}

// --- start actions ---------------------------------------------------------------------

std::vector<std::string> actions;
// The macro hook is a plain function and cannot capture the fixture, so the test passes the
// registers through this pointer. It must be set before an event with a macro starts.
VLwObj* actionRegs = nullptr;
void onPlay(int32_t clip) { actions.push_back("sound " + std::to_string(clip)); }
// The macro number sits in the upper 16 bits of the request. The hook reads the registers at the
// moment of the call, so its text proves that the event's register write came before the macro.
int onMacro(uint32_t request) {
  actions.push_back("macro " + std::to_string(request >> 16) +
                    " after LB30=" + std::to_string(actionRegs->readLBDat(30, 1)) +
                    " LW31=" + std::to_string(actionRegs->readLwDat(31)));
  return 1;
}

// Window services that know at most one open pop-up, chosen by openNumber.
class PopUps : public VWinServices {
 public:
  VManageWindow* findPopMWin(int n) override {
    // The address of token serves only as an opaque handle. It is compared with the target of the
    // posted message and never used as a window.
    return n == openNumber ? reinterpret_cast<VManageWindow*>(&token) : nullptr;
  }
  // With -1 none of the window numbers used here matches, so no pop-up counts as open.
  int openNumber = -1;
  int token = 0;
};

// Event 0 carries every action and event 1 only a register write. Event 1 goes first, so its
// result is already in LW 31 when the macro of event 0 reads the registers.
TEST_F(EventTest, StartActionsInOrder) {
  ProjectBuilder b;
  ProjectBuilder::EventItem e = item(lb(5), 1);
  e.sound.clip = 7;
  e.actions = 0x0F;  // window at the start, write, macro
  e.writeAddr = lb(30);
  e.writeValue = 1;
  e.macro = 300;
  e.window = 40;  // the project has no window 40
  b.addEvent(e);
  ProjectBuilder::EventItem t = item(lb(6), 1);
  // Bit 0x02 alone selects the register write, without a window or a macro.
  t.actions = 0x02;
  t.writeAddr = lw(31);
  t.writeValue = 2;  // toggles bit 0
  b.addEvent(t);
  load(b);
  actions.clear();
  actionRegs = &lwo;
  VAudio::setPlayHook(onPlay);
  VUxHmiScr::hooks().sendMacroRequest = onMacro;
  PopUps pops;
  setWinServices(&pops);
  lwo.writeLwDat(31, 0x1234);
  lwo.writeLBDat(6, 1, 1);
  pass();
  lwo.writeLBDat(5, 1, 1);
  pass();
  EXPECT_EQ(actions, (std::vector<std::string>{"sound 7", "macro 300 after LB30=1 LW31=4661"}));
  // Writing 2 flips bit 0 and keeps the others: 0x1234 becomes 0x1235, the 4661 in the macro text.
  EXPECT_EQ(lwo.readLwDat(31), 0x1235);
  // No window 40 and no such pop-up: nothing posted.
  EXPECT_TRUE(procMsgList.empty());
  // An open pop-up 40 gets message 257 on the next start.
  pops.openNumber = 40;
  // The event has to end in a pass of its own first. While it is active, another look at a bit
  // that is still 1 starts nothing.
  lwo.writeLBDat(5, 0, 1);
  pass();
  lwo.writeLBDat(5, 1, 1);
  pass();
  VProcMsg m;
  ASSERT_TRUE(procMsgList.take(&m));
  EXPECT_EQ(m.target, &pops.token);
  EXPECT_EQ(m.code, 257);
  EXPECT_TRUE(procMsgList.empty());
  // At acknowledgement only: the start opens nothing.
  VEventObj::eventAt(0)->actFlags = 0x01;
  // The flags 0x01 lack bit 0x08, so the call with 8 returns 0 while the call with 0 goes ahead
  // and returns 1.
  EXPECT_EQ(VEventObj::eventAt(0)->popupEventWin(nullptr, 8), 0);
  EXPECT_EQ(VEventObj::eventAt(0)->popupEventWin(nullptr, 0), 1);
  // pops lives on this stack frame, so the global pointer to it has to be cleared before the test
  // returns.
  setWinServices(nullptr);
  VAudio::setPlayHook(nullptr);
  VUxHmiScr::hooks().sendMacroRequest = nullptr;
}

// --- the ring --------------------------------------------------------------------------

TEST_F(EventTest, CapacityWrapAndSequenceWrap) {
  ProjectBuilder b;
  b.addEvent(item(lb(5), 1));
  load(b);
  ASSERT_EQ(VEventObj::EvtRecItms(), 8192);
  // Record i lands at index i % 8192 with sequence number i. The 8193rd one, number 8192,
  // overwrites index 0, and index 1 still holds number 1.
  for (int i = 0; i < 8193; ++i) {
    start(0);
    end(0);
  }
  EXPECT_EQ(VEventObj::curRecEvts, 8192);
  EXPECT_EQ(VEventObj::next_evt_idx, 0);
  EXPECT_EQ(VEventObj::EvtRecInf()[0].seqNum, 8192u);
  EXPECT_EQ(VEventObj::EvtRecInf()[1].seqNum, 1u);
  // Brings the total to 65536 records, after which the 16-bit sequence counter has gone from 65535
  // back to 0. It wraps independently of the ring index.
  for (int i = 8193; i < 65536; ++i) {
    start(0);
    end(0);
  }
  EXPECT_EQ(VEventObj::newEvtSeqNum, 0);
  start(0);
  EXPECT_EQ(VEventObj::EvtRecInf()[VEventObj::next_evt_idx].seqNum, 0u);
}

// The searches take a start index, which match is wanted, and the lowest and highest group. The
// record at the start index counts as a candidate, and -1 means that there is no such match.
TEST_F(EventTest, FindDownOnAWrappedRingReachesTheTop) {
  ProjectBuilder b;
  b.addEvent(item(lb(5), 1, 1));
  b.addEvent(item(lb(6), 1, 2));
  load(b);
  // 8198 starts: the newest at index 5. Group 1 every fourth record.
  for (int i = 0; i < 8198; ++i) {
    // Event 0 has group 1 and event 1 has group 2, so of the 8192 records kept a quarter, 2048,
    // belong to group 1.
    const int j = i % 4 == 0 ? 0 : 1;
    start(j);
    end(j);
  }
  ASSERT_EQ(VEventObj::next_evt_idx, 5);
  // Group 1 at indexes 8196 % 8192 = 4, 0, then 8188, 8184, ...
  EXPECT_EQ(VEventObj::FindDown(5, 1, 1, 1), 4);
  EXPECT_EQ(VEventObj::FindDown(5, 2, 1, 1), 0);
  EXPECT_EQ(VEventObj::FindDown(5, 7, 1, 1), 8172);
  // Starting at -1 wraps to the top index 8191, so the first match going down is 8188.
  EXPECT_EQ(VEventObj::FindDown(-1, 1, 1, 1), 8188);
  // The oldest valid record is 6: walking down stops there.
  EXPECT_EQ(VEventObj::FindDown(5, 2048, 1, 1), 8);
  // Match 2048 was the last one. Without the stop at the oldest record the search would go round
  // and find index 4 a second time.
  EXPECT_EQ(VEventObj::FindDown(5, 2049, 1, 1), -1);
  // Up from the oldest: wraps to 0 and ends at the newest.
  EXPECT_EQ(VEventObj::FindUp(6, 1, 1, 1), 8);
  // Going up from 8190 the matches are 0 and 4. The newest record, 5, ends the search, so a third
  // one does not exist.
  EXPECT_EQ(VEventObj::FindUp(8190, 2, 1, 1), 4);
  EXPECT_EQ(VEventObj::FindUp(8190, 3, 1, 1), -1);
  EXPECT_EQ(VEventObj::FindUp(0, 1, 3, 9), -1);
}

// The newest record is 2 throughout, so back is 2 - rec + 1: record 0 gives 3, record 2 gives 1
// and record 1 gives 2. The order in which the events end plays no part.
TEST_F(EventTest, EndBacksCountFromTheNewest) {
  ProjectBuilder b;
  for (uint32_t i = 0; i < 3; ++i) b.addEvent(item(lb(5 + i), 1));
  load(b);
  start(0);
  start(1);
  start(2);
  end(0);
  end(2);
  end(1);
  // recordEvtIdx looks for an active record of the event and logs nothing when there is none.
  end(1);  // no active record left: nothing
  EXPECT_EQ(calls,
            (std::vector<std::string>{"log 0 0 0", "log 1 0 0", "log 2 0 0", "log 0 3 2", "log 2 1 2", "log 1 2 2"}));
}

// Clearing resets the index, the count and the sequence number and passes the clear on to stores
// that report themselves valid. It leaves the events' own active flags as they are.
TEST_F(EventTest, ClrRecInfEmptiesTheRingAndClearsValidStores) {
  ProjectBuilder b;
  b.addEvent(item(lb(5), 1));
  load(b);
  auto* sram = new FakeStore({}, true);
  auto* usb = new FakeStore({}, false);
  VEventObj::EvtStore[0] = sram;
  VEventObj::EvtStore[1] = usb;
  start(0);
  start(0);
  VEventObj::ClrRecInf();
  EXPECT_EQ(VEventObj::curRecEvts, 0);
  EXPECT_EQ(VEventObj::next_evt_idx, -1);
  EXPECT_EQ(VEventObj::newEvtSeqNum, 0);
  EXPECT_EQ(sram->clears, 1);
  EXPECT_EQ(usb->clears, 0);
  // The condition may still hold. Had the flag been cleared, the next pass would take the event
  // for a new start.
  EXPECT_EQ(VEventObj::eventAt(0)->active, 1);
  calls.clear();
  end(0);  // its record is gone: not recorded
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(VEventObj::FindUp(0, 1, 0, 0), -1);
  EXPECT_EQ(VEventObj::GetEvtCsv(), nullptr);
}

// The capacity is the project's limit, capped by t, the number of 32-byte records that fit into
// the SRAM after 1024 bytes and the W words are taken off. If either is 0 the result is 8192.
TEST_F(EventTest, CapacityTable) {
  struct Case {
    uint32_t sram;
    int32_t rwWords, limit;
    int capacity;
  };
  const Case cases[] = {
      {524288, 0, 0, 8192},            // limit 0
      {524288, 0, 10000, 10000},       // below t
      {524288, 0, 100000, 16352},      // t = (512 KiB - 1024) / 32
      {524288, 300000, 100000, 8192},  // W beyond the SRAM: t is 0, not a wrap
      {524288, 0, -1, 16352},          // the limit word is unsigned
  };
  for (const Case& c : cases) {
    eeHwInfo.raw[VHwInfo::kModelByte] = 150;
    vbytes::storeU32Le(eeHwInfo.raw + VHwInfo::kSramSizeWord, c.sram);
    glob_append_info.setI32(120, c.limit);
    glob_append_info.setI32(124, c.rwWords);
    EXPECT_EQ(VEventObj::EvtRecItms(), c.capacity) << c.sram << " " << c.rwWords << " " << c.limit;
    // Touches the last element, so a ring allocated smaller than the reported capacity would be
    // written past its end here.
    VEventObj::EvtRecInf()[c.capacity - 1].seqNum = 1;  // the whole array is there
    EXPECT_EQ(VEventObj::EvtRecItms(), c.capacity);
    // Drops this ring, so the next case is sized from its own hardware and project values.
    VEventObj::resetForTest();
  }
}

// Refuses blocks over 1 MiB. A ring of 100000 records is over that, since every record holds three
// times with seconds and microseconds.
bool refuseBig(size_t n) { return n > size_t{1} << 20; }

TEST_F(EventTest, RefusedRingBlockFallsBackTo8192Everywhere) {
  eeHwInfo.raw[VHwInfo::kModelByte] = 150;
  vbytes::storeU32Le(eeHwInfo.raw + VHwInfo::kSramSizeWord, 16u << 20);
  glob_append_info.setI32(120, 100000);
  EXPECT_EQ(VEventObj::EvtRecItms(), 100000);
  VHeapTest::setRefuseHook(refuseBig);
  // The first use allocates the ring. The refusal happens here and lowers the capacity for good,
  // even after the hook is gone.
  VEventObj::EvtRecInf();
  VHeapTest::setRefuseHook(nullptr);
  EXPECT_EQ(VEventObj::EvtRecItms(), 8192);
  ProjectBuilder b;
  b.addEvent(item(lb(5), 1));
  load(b);
  // Recording must wrap at the reduced capacity too: start 8193 goes to index 0, where the earlier
  // figure of 100000 would have put it at 8192.
  for (int i = 0; i < 8193; ++i) start(0);
  EXPECT_EQ(VEventObj::curRecEvts, 8192);
  EXPECT_EQ(VEventObj::next_evt_idx, 0);
}

// The state after a restart is rebuilt from the stored records: count, newest index, next sequence
// number and the active flag of each known event. An event whose condition no longer holds then
// ends in the first pass, on the reloaded record.
TEST_F(EventTest, ReloadThroughAStoreEndsInactiveEventsInTheFirstPass) {
  ProjectBuilder b;
  b.addEvent(item(lb(5), 1, 1));
  load(b);
  std::vector<VEventRecord> recs(3);
  recs[0].eventIdx = 0;
  recs[0].seqNum = 70;
  recs[0].start = {1000, 0};
  recs[1].eventIdx = 40000;  // no such event: found by nothing, drawn as nothing
  recs[1].flags = VEventRecord::kActive;
  recs[1].seqNum = 71;
  recs[2].eventIdx = 0;
  recs[2].flags = VEventRecord::kActive;
  recs[2].seqNum = 72;
  recs[2].start = {2000, 0};
  VEventObj::EvtStore[0] = new FakeStore({}, true);  // valid, but empty
  VEventObj::EvtStore[1] = new FakeStore(recs, true);
  // Slot 0 is valid but loads nothing, so the records come from slot 1.
  ASSERT_EQ(VEventObj::readEventLogInfo(), 1);
  EXPECT_EQ(VEventObj::curRecEvts, 3);
  EXPECT_EQ(VEventObj::next_evt_idx, 2);
  // Numbering goes on behind the newest record: 72 + 1.
  EXPECT_EQ(VEventObj::newEvtSeqNum, 73);
  EXPECT_EQ(VEventObj::eventAt(0)->active, 1);
  // Index 2 is the first match. Index 1 names event 40000 and is passed over, so the second match
  // is index 0 and there is no third.
  EXPECT_EQ(VEventObj::FindDown(2, 2, 1, 1), 0);
  EXPECT_EQ(VEventObj::FindDown(2, 3, 1, 1), -1);
  lwo.writeLBDat(5, 0, 1);
  pass();
  VEventRecord r;
  ASSERT_TRUE(VEventObj::copyRecord(2, &r));
  EXPECT_FALSE(r.isActive());
  EXPECT_EQ(r.end.sec, kNow);
  ASSERT_TRUE(VEventObj::copyRecord(1, &r));
  EXPECT_TRUE(r.isActive());
  EXPECT_EQ(r.event(), nullptr);
  // Only the record of the known event was ended. Record 1 belongs to no event, so it stays active
  // and is not logged.
  EXPECT_EQ(calls, (std::vector<std::string>{"log 2 1 2"}));
}

// --- stores and later services -----------------------------------------------------------

std::vector<std::string> storeCalls;
// Notes which slot is asked for and the medium, the first 16-bit word of the settings. The caller
// gets a new object, which the test deletes after each case.
VEvtStore* makeStore(int slot, const VEvtExData& ex) {
  storeCalls.push_back("make " + std::to_string(slot) + " medium " + std::to_string(vbytes::loadU16Le(ex.raw)));
  return new FakeStore({}, slot == 1);
}
void startThread() { storeCalls.push_back("thread"); }
void print(int rec, int atStart) {
  storeCalls.push_back("print " + std::to_string(rec) + " " + std::to_string(atStart));
}

TEST_F(EventTest, LaterServicesThroughTheirHooks) {
  VEvtExData ex{};
  // Without a factory: no store, no thread.
  VEventObj::initExStore(ex);
  EXPECT_EQ(VEventObj::EvtStore[0], nullptr);
  EXPECT_EQ(VEventObj::EvtStore[1], nullptr);
  storeCalls.clear();
  eventHooks().makeEvtStore = makeStore;
  eventHooks().startEventStoreThread = startThread;
  eventHooks().printEventItem = print;
  struct Case {
    int32_t version;
    uint16_t medium;
    std::vector<std::string> want;
  };
  // From version 16 on medium 2 gets a store in slot 1 before the one in slot 0, followed by the
  // thread. Version 15 with the same medium, and medium 0, get slot 0 only.
  const Case cases[] = {
      {26, 0, {"make 0 medium 0"}},
      {15, 2, {"make 0 medium 2"}},
      {16, 2, {"make 1 medium 2", "make 0 medium 2", "thread"}},
  };
  for (const Case& c : cases) {
    glob_start_area.version_code = c.version;
    vbytes::storeU16Le(ex.raw, c.medium);
    storeCalls.clear();
    VEventObj::initExStore(ex);
    EXPECT_EQ(storeCalls, c.want) << c.version << " " << c.medium;
    // Iterates by reference so that the slot itself is set to null after the delete; a copy would
    // leave the deleted pointer in EvtStore.
    for (VEvtStore*& s : VEventObj::EvtStore) {
      delete s;
      s = nullptr;
    }
  }
  ProjectBuilder b;
  ProjectBuilder::EventItem e = item(lb(5), 1);
  // Both print flags are set, so the start and the end are each printed, told apart by the last
  // argument.
  e.printFlags = 3;
  b.addEvent(e);
  load(b);
  storeCalls.clear();
  start(0);
  end(0);
  EXPECT_EQ(storeCalls, (std::vector<std::string>{"print 0 1", "print 0 0"}));
}

// --- time ------------------------------------------------------------------------------

std::string pythonTimegm(int y, int mo, int d, int h, int mi, int s) {
  char cmd[256];
  std::snprintf(cmd, sizeof cmd,
                "/usr/bin/python3 -c 'import calendar; print(calendar.timegm((%d, %d, %d, %d, %d, %d, 0, 0, 0)))'", y,
                mo, d, h, mi, s);
  FILE* p = popen(cmd, "r");
  if (p == nullptr) return "";
  char out[64] = {};
  const bool got = std::fgets(out, sizeof out, p) != nullptr;
  pclose(p);
  std::string r = got ? out : "";
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  return r;
}

// Covers the conversion of the eight clock words, including values out of range, and then the
// choice between these registers and the panel clock.
TEST_F(EventTest, ExternalClockAgainstTimegm) {
  struct Case {
    // The order is second, minute, hour, day, month, year, one word without influence on the
    // expected time, and milliseconds.
    int16_t w[8];
    int y, mo, d, h, mi, s;
    int32_t usec;
  };
  // In the fourth case 75 seconds become 15, 61 minutes 1 and 25 hours 1. Month 13 becomes 1 while
  // 12 stays 12, so the remainder is taken by 13 and a 0 raised to 1. Day 40 becomes 8 by a
  // remainder of 32. Negative milliseconds wrap within the second, -250 to 750, and the seconds
  // stay at 15.
  const Case cases[] = {
      {{5, 6, 7, 8, 9, 2024, 0, 250}, 2024, 9, 8, 7, 6, 5, 250000},
      {{59, 59, 23, 31, 12, 2037, 4, 999}, 2037, 12, 31, 23, 59, 59, 999000},
      {{0, 0, 0, 1, 1, 1960, 0, 0}, 1971, 1, 1, 0, 0, 0, 0},               // before 1971
      {{75, 61, 25, 0, 13, 2000, 0, -250}, 2000, 1, 1, 1, 1, 15, 750000},  // mods, 0 -> 1, negative ms
      {{0, 0, 0, 40, 0, 2010, 0, 1500}, 2010, 1, 8, 0, 0, 0, 500000},
  };
  for (const Case& c : cases) {
    VEvtTime t;
    ASSERT_TRUE(VEventObj::exRtcToTime(c.w, &t));
    EXPECT_EQ(std::to_string(t.sec), pythonTimegm(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.y;
    EXPECT_EQ(t.usec, c.usec) << c.y;
    EXPECT_GE(t.usec, 0);
    EXPECT_LE(t.usec, 999999);
  }
  // Through the registers when the project asks for the external clock.
  glob_start_area.version_code = 26;
  glob_append_info.setExRtc(1);
  const int16_t w[8] = {5, 6, 7, 8, 9, 2024, 0, 250};
  // The external clock is read from LW 9010 to 9017, in the same word order as the table above.
  for (int i = 0; i < 8; ++i) lwo.writeLwDat(9010 + i, w[i]);
  VEvtTime t = VEventObj::getRtcTime();
  EXPECT_EQ(std::to_string(t.sec), pythonTimegm(2024, 9, 8, 7, 6, 5));
  // With the switch off the registers still hold the 2024 date, so getting kNow shows that they
  // are no longer consulted.
  glob_append_info.setExRtc(0);
  t = VEventObj::getRtcTime();
  EXPECT_EQ(t.sec, kNow);
  EXPECT_EQ(t.usec, 0);
}

// Each format bit adds a part or changes how a part is written. The end is 61 seconds after the
// start, hence 22:14:21, and 123456 microseconds are cut to 123 milliseconds.
TEST_F(EventTest, PrefixTextsByFormatBit) {
  VEventRecord r;
  r.seqNum = 42;
  r.start = {1700000000, 123456};  // 2023-11-14 22:13:20 UTC
  r.end = {1700000061, 0};
  struct Case {
    VEvtDispFormat f;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {evtfmt::kSeq, {"42"}},
      {evtfmt::kSeq | evtfmt::kSeqPad, {"42   "}},
      {evtfmt::kDate, {"11/14"}},
      {evtfmt::kDate | evtfmt::kLongDate, {"2023/11/14"}},
      {evtfmt::kStartTime, {"22:13"}},
      {evtfmt::kStartTime | evtfmt::kDayHourMin, {"14/22:13"}},
      {evtfmt::kStartTime | evtfmt::kHms, {"22:13:20"}},
      {evtfmt::kStartTime | evtfmt::kHmsMs, {"22:13:20:123"}},
      {evtfmt::kAckTime | evtfmt::kEndTime | evtfmt::kHms, {"00:00:00", "22:14:21"}},
  };
  for (const Case& c : cases) {
    VEventRecord::PrefixPart p[5];
    const int n = r.prefixParts(c.f, p);
    std::vector<std::string> got;
    // The text is taken by its length, which includes the padding: "42" padded is five characters
    // long.
    for (int k = 0; k < n; ++k) got.emplace_back(p[k].text, static_cast<size_t>(p[k].len));
    EXPECT_EQ(got, c.parts) << std::hex << c.f;
  }
  // An unset acknowledge time: not drawn, the same width.
  VEventRecord::PrefixPart p[5];
  ASSERT_EQ(r.prefixParts(evtfmt::kAckTime | evtfmt::kHms, p), 1);
  EXPECT_FALSE(p[0].drawn);
  EXPECT_EQ(p[0].len, 8);
  VFont f;
  // The width is returned in characters even when nothing is drawn, so the columns behind an unset
  // time keep their place.
  EXPECT_EQ(r.dispTimeInfo(r.ack, f, VRect(0, 0, 10, 10), evtfmt::kHms), 8);
}

TEST_F(EventTest, PrefixMovesTheRectangleOnlyForARecordWithAnEventAndText) {
  ProjectBuilder b;
  ProjectBuilder::EventItem e = item(lb(5), 1);
  e.font.size = 16;
  b.addEvent(e);
  ProjectBuilder::EventItem n = item(lb(6), 1);
  n.textKind = 0;
  b.addEvent(n);
  load(b);
  VEventRecord r;
  r.seqNum = 7;
  const int w0 = VEventObj::eventAt(0)->text()->getTextFont()->charSize('0', kEncProject).width;
  VRect rect(10, 0, 300, 20);
  r.dispFormatInfo(rect, evtfmt::kSeq | evtfmt::kSeqPad | evtfmt::kEndTime);
  // Each part takes its characters plus one more cell: five for the padded number and five for
  // hours and minutes, so x1 moves by twelve digit widths. The end time is not set and still takes
  // its room.
  EXPECT_EQ(rect.x1, 10 + w0 * 6 + w0 * 6);
  // Event 1 exists but has no text, 2 is one past the last event and 0xFFFF lies far outside. In
  // all three cases the rectangle must stay where it was.
  for (uint16_t idx : {uint16_t{1}, uint16_t{2}, uint16_t{0xFFFF}}) {
    r.eventIdx = idx;
    VRect same(10, 0, 300, 20);
    r.dispFormatInfo(same, evtfmt::kSeq);
    EXPECT_EQ(same.x1, 10) << idx;
  }
}

}  // namespace
