// The register component base: the condition table through a component's
// condition slots, index registers and offsets through a real window, the
// references a component reports, the services after an operation and the
// operation-log line.
#include "components/VCmpMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "components/VRecOper.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "screen/VMacroCodeNum.h"
#include "screen/VWinCommBuf.h"
#include "tests/components/CmpWorld.h"
#include "tests/components/OperLogFixture.h"

namespace {

using namespace cmptest;

using CmpMessageTest = CmpWorld;

// Binds a component's buffered references into groups of its own.
struct Bound {
  VListHead list;
  VWinCommBuf* groups = nullptr;
  unsigned int count = 0;
  // The component chains its references into list, and BuildComBufs makes the groups from that
  // list and stores their number in count. This happens once, so a slot register set after the
  // Bound exists is not in any group.
  explicit Bound(VUxWidget& c) {
    c.insert(&list);
    groups = VWinCommBuf::BuildComBufs(&list, &count);
  }
  // A Bound is declared after its component, so it is destroyed first and the groups go while the
  // component's references still exist.
  ~Bound() { VWinCommBuf::FreeComBuf(groups, count); }
  // A test that changes the link after binding calls this, so that the component sees the new
  // value or status.
  void sync() {
    for (unsigned i = 0; i < count; ++i) groups[i].syncComBuf(0);
  }
};

// Statuses the link reports for a read. A condition that tests a register holds only with kValid;
// the table expects false for the other two even where the value itself would pass.
constexpr int kValid = 1, kPending = 2, kError = 0;

TEST_F(CmpMessageTest, ConditionTable) {
  VUserItem user;
  user.flags = VUserItem::kInUse;
  // Every right but number 30 is granted. Right 31 therefore passes, 30 is refused, and 32 lies
  // past the last bit of this 32-bit value and must be refused too.
  user.rights = ~(1u << 30);
  VAuthUserInf::Instance()->setItemForTest(0, user);

  struct Row {
    uint8_t flags;
    uint8_t op;
    int32_t v;
    int status;
    bool want;
    // The defaults suit the register rows, which leave them out: grade 0, the user in slot 0, and
    // right 31, which that user has.
    unsigned grade = 0;  // current security grade
    int who = 0;         // logged-in slot, -1 nobody
    uint32_t right = 31;
  };
  std::vector<Row> rows;
  // Word tests, A = 15, L = 10, H = 20; op 7 is unknown.
  const struct {
    // Read off the pairs: op 0 holds below A, 1 above A, 2 from L to H with both ends included, 3
    // outside that range, 4 up to and including A, 5 from A upwards. An unknown op never holds,
    // whatever the value.
    uint8_t op;
    std::vector<std::pair<int32_t, bool>> cases;
  } words[] = {
      {0, {{14, true}, {15, false}, {16, false}}},
      {1, {{14, false}, {15, false}, {16, true}}},
      {2, {{9, false}, {10, true}, {20, true}, {21, false}}},
      {3, {{9, true}, {10, false}, {20, false}, {21, true}}},
      {4, {{14, true}, {15, true}, {16, false}}},
      {5, {{14, false}, {15, true}, {16, true}}},
      {7, {{14, false}, {15, false}, {16, false}}},
  };
  for (const auto& w : words)
    for (const auto& [v, want] : w.cases) {
      // Flags 0x03 choose the word test. Each pair becomes three rows, and the two without a valid
      // read expect false even if the comparison would succeed.
      rows.push_back({0x03, w.op, v, kValid, want});
      rows.push_back({0x03, w.op, v, kPending, false});
      rows.push_back({0x03, w.op, v, kError, false});
    }
  // Bit tests: bit 0 of the first data byte against flag 0x04.
  for (const auto& [flags, v, want] : std::vector<std::tuple<uint8_t, int32_t, bool>>{
           {0x01, 0, true}, {0x01, 1, false}, {0x01, 2, true}, {0x05, 0, false}, {0x05, 1, true}, {0x05, 3, true}}) {
    // With 0x01 the condition holds while bit 0 is clear, with 0x05 while it is set. The higher
    // bits do not count: value 2 reads as clear and value 3 as set.
    rows.push_back({flags, 0, v, kValid, want});
    rows.push_back({flags, 0, v, kPending, false});
    rows.push_back({flags, 0, v, kError, false});
  }
  // Never; no register; the grade threshold (required 2); the user right.
  rows.push_back({0x11, 0, 0, kValid, false});
  rows.push_back({0x10, 0, 0, kValid, false});
  // Without flag 0x01 no register is tested, so the failed read does not matter and the condition
  // holds. Flag 0x02 alone does not change that.
  rows.push_back({0x00, 0, 0, kError, true});
  rows.push_back({0x02, 0, 0, kError, true});
  for (unsigned g : {0u, 1u, 2u, 3u}) rows.push_back({0x08, 0, 0, kValid, g >= 2, g});
  // Grade and register are combined with "and": grade 1 fails although the bit passes, grade 2
  // passes with it, and a pending read fails even at grade 3.
  rows.push_back({0x09, 0, 0, kValid, false, 1});
  rows.push_back({0x09, 0, 0, kValid, true, 2});
  rows.push_back({0x09, 0, 0, kPending, false, 3});
  rows.push_back({0x20, 0, 0, kValid, true, 0, 0, 31});
  rows.push_back({0x20, 0, 0, kValid, false, 0, 0, 30});
  rows.push_back({0x20, 0, 0, kValid, false, 0, 0, 32});
  // With nobody logged in no right is granted, not even 31, which the user in slot 0 has.
  rows.push_back({0x20, 0, 0, kValid, false, 0, -1, 31});
  rows.push_back({0x20, 0, 0, kValid, false, 0, -1, 32});
  // The right is combined with the register in the same way: right 31 is granted in both rows, but
  // value 1 fails the bit test and value 0 passes it.
  rows.push_back({0x21, 0, 1, kValid, false, 0, 0, 31});
  rows.push_back({0x21, 0, 0, kValid, true, 0, 0, 31});

  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "flags " << int(r.flags) << " op " << int(r.op) << " v " << r.v << " status "
                                    << r.status << " grade " << r.grade << " user " << r.who << " right " << r.right);
    globSafeGrade = r.grade;
    VAuthUserInf::Instance()->setCurrentForTest(r.who);
    link.status = r.status;
    link.value = r.v;
    // Each row runs twice, once as the visibility and once as the enable condition, because both
    // slots must follow the same table.
    for (bool enable : {false, true}) {
      TestCmp c;
      auto* g = new VRegGradeCtrl();
      g->flags = r.flags;
      g->op = r.op;
      g->value = 15;
      g->low = 10;
      g->high = 20;
      g->addr = plcAddr(5);
      g->grade = 2;
      g->right = r.right;
      if (enable)
        c.enbCtrl = g;
      else
        c.visCtrl = g;
      // A condition without a register leaves its slot empty. The slot must be filled before the
      // Bound below, which collects the references when it is constructed.
      if (g->testsRegister()) c.setSlotReg(enable ? vcmp::kSlotEnable : vcmp::kSlotVisible, new VCommParts(g->addr, 1));
      Bound b(c);
      EXPECT_EQ(enable ? c.isEnable(1) : c.isShow(), r.want ? 1 : 0) << (enable ? "enable" : "visibility");
    }
  }
}

// The argument of isEnable separates the two uses: 1 is the periodic scan, 0 a real press. Both
// refuse here, but only the press may store the component in PswdOper, and only when the grade
// (0x08) or the user right (0x20) is what refuses. Flag 0x10 refuses without asking for a
// password.
TEST_F(CmpMessageTest, RealPressArmsThePasswordWindowOnlyForGradeOrRight) {
  for (uint8_t flags : {uint8_t{0x08}, uint8_t{0x20}, uint8_t{0x10}}) {
    SCOPED_TRACE(int(flags));
    // Arming stores the address of c, which lives for one pass of the loop. Without the reset the
    // next pass would start with the pointer of the last one.
    PswdOper::Instance()->resetForTest();
    TestCmp c;
    c.enbCtrl = new VRegGradeCtrl();
    c.enbCtrl->flags = flags;
    c.enbCtrl->grade = 3;
    c.enbCtrl->right = 4;
    c.exCtrl = new VCmpExCtrl();
    c.exCtrl->flags = vcmp::kExPasswordWin | vcmp::kExKeepGrade;
    EXPECT_EQ(c.isEnable(1), 0);
    EXPECT_EQ(PswdOper::Instance()->cmpt, nullptr);  // the scan form never arms it
    EXPECT_EQ(c.isEnable(0), 0);
    EXPECT_EQ(PswdOper::Instance()->cmpt, flags == 0x10 ? nullptr : &c);
  }
  PswdOper::Instance()->resetForTest();
}

// A record whose main register is LW major and whose control block holds just the given index
// registers. The rest is the same in every record, so two of them differ only in their index
// block.
Rec indexRecord(uint32_t major, const ProjectBuilder::CmpRegOffset& idx) {
  ProjectBuilder::CmpCtrl ctrl;
  ctrl.regOffset.block = idx;
  Rec r(26);
  r.head(0, 0, 49, 19).regAddr(lwBytes(major)).u32(0).u32(0).sound({}).ctrl(ctrl);
  return r;
}

TEST_F(CmpMessageTest, IndexRegistersTakeTheMaskedSlotsAndAtMostSixteen) {
  std::vector<ProjectBuilder::RegAddrBytes> twenty;
  for (uint32_t i = 0; i < 20; ++i) twenty.push_back(lwBytes(300 + i));
  // Mask 0x0012 has bits 1 and 4 set, so the first address goes to slot 1 and the second to slot
  // 4. The second record offers 20 addresses for 16 slots: LW 300 to 315 are taken and the last
  // four are left over.
  open(26, {indexRecord(100, {.mask = 0x0012, .addrs = {lwBytes(200), lwBytes(201)}}),
            indexRecord(100, {.mask = 0xFFFF, .addrs = twenty, .count = 20})});
  TestCmp* a = cmp(0);
  TestCmp* b = cmp(1);
  ASSERT_NE(b, nullptr);
  for (int j = 0; j < VCmpMessage::kSlots; ++j) {
    SCOPED_TRACE(j);
    if (j == 1 || j == 4) {
      ASSERT_NE(a->slotIndex(j), nullptr);
      EXPECT_EQ(a->slotIndex(j)->addr, lwAddr(j == 1 ? 200 : 201));
    } else {
      EXPECT_EQ(a->slotIndex(j), nullptr);
    }
    ASSERT_NE(b->slotIndex(j), nullptr);
    EXPECT_EQ(b->slotIndex(j)->addr, lwAddr(300 + static_cast<uint32_t>(j)));
  }
  // The class part starts equally far from the start of both records, although one index block
  // holds 2 addresses and the other 20.
  EXPECT_EQ(b->afterParts, a->afterParts - a->recordOffset + b->recordOffset);  // the class part reads on
}

TEST_F(CmpMessageTest, IndexAndWindowOffsetsReplaceEachOther) {
  VLwObj& lw = *VLwObj::Instance();
  // Each address the register can move to holds a different value, so lastMajor tells which
  // address was really read.
  lw.writeLwDat(100, 1);
  lw.writeLwDat(103, 4);
  lw.writeLwDat(105, 9);
  lw.writeLwDat(106, 11);
  open(26, {indexRecord(100, {.mask = 0x0001, .addrs = {lwBytes(200)}})});
  TestCmp* c = cmp();
  ASSERT_NE(c, nullptr);
  win->scaning();
  EXPECT_EQ(c->lastMajor, 1);
  EXPECT_EQ(c->flags & 0x60u, 0u);

  // The index register now asks for 100 + 5. The component's own scan only raises both 0x60 flags
  // and keeps address 100; the address moves in the window's scan.
  lw.writeLwDat(200, 5);
  win->blockComm();
  c->scaning();
  EXPECT_EQ(c->flags & 0x60u, 0x60u);
  EXPECT_EQ(c->theReg().reg_addr_start, 100u);
  win->scaning();  // the window applies the offsets and rebuilds its groups
  EXPECT_EQ(c->flags & 0x60u, 0u);
  EXPECT_EQ(c->theReg().reg_addr_start, 105u);
  win->scaning();
  EXPECT_EQ(c->lastMajor, 9);

  // A write still pending belongs to the old address, so moving the register must set the status
  // to done.
  c->lastWriteStatus = vcmp::kAccWritePending;
  win->offsetPlcAddr(3);
  EXPECT_EQ(c->theReg().reg_addr_start, 103u);  // base + 3, not + 5 + 3
  EXPECT_EQ(c->lastWriteStatus, vcmp::kAccDone);
  win->scaning();
  EXPECT_EQ(c->lastMajor, 4);

  // The index in turn replaces the window offset: 100 + 6 = 106, not 103 + 6, and LW 106 holds 11.
  lw.writeLwDat(200, 6);
  win->scaning();
  win->scaning();
  EXPECT_EQ(c->theReg().reg_addr_start, 106u);
  EXPECT_EQ(c->lastMajor, 11);
}

// Four references are polled: the main register, the index of slot 2, then enable and visibility.
// The notify register is created with 0 as its second argument and gives no id. Local LW addresses
// report 256, the remote one its own tag.
TEST_F(CmpMessageTest, CommServerIdsOfPolledReferencesInSlotOrder) {
  TestCmp c;
  c.setSlotReg(0, new VCommParts(lwAddr(100), 1));
  c.slots[2].index = new VCommParts(lwAddr(200), 1);
  c.setSlotReg(vcmp::kSlotNotify, new VCommParts(lwAddr(4), 0));
  c.setSlotReg(vcmp::kSlotEnable, new VCommParts(lwAddr(5), 1));
  const VRegAddr remote = plcAddr(7, 3);
  c.setSlotReg(vcmp::kSlotVisible, new VCommParts(remote, 1));
  unsigned int ids[VWinCommBuf::kMaxIdsPerCmp] = {};
  ASSERT_EQ(c.getCommServerID(ids), 4);
  EXPECT_EQ(ids[0], 256u);
  EXPECT_EQ(ids[1], 256u);
  EXPECT_EQ(ids[2], 256u);
  EXPECT_EQ(ids[3], static_cast<unsigned>(remote.getCommServerIDTag()));
  EXPECT_NE(ids[3], 256u);
  // Collecting ids leaves a mark in dataOffset of a polled reference; the notify reference, which
  // was passed over, stays unbound.
  EXPECT_EQ(c.slotReg(0)->dataOffset, VCommParts::kMarked);
  EXPECT_EQ(c.slotReg(vcmp::kSlotNotify)->dataOffset, VCommParts::kUnbound);
}

TEST_F(CmpMessageTest, NotificationMacroAndSound) {
  std::vector<int> macros;
  // The hook is a lambda without captures, so it reaches the local vector through a static
  // pointer, which is set again on every run.
  static std::vector<int>* macroLog = nullptr;
  macroLog = &macros;
  VUxHmiScr::hooks().sendMacroRequest = [](uint32_t m) {
    macroLog->push_back(VMacroCodeNum::index(m));
    return 1;
  };
  static std::vector<int32_t> clips;
  clips.clear();
  VAudio::setPlayHook([](int32_t clip) { clips.push_back(clip); });

  TestCmp c;
  VRegAddr out = lwAddr(1);
  // Without an extended control block there is no value, flag or macro, and loadNotifyAddr
  // overwrites the address passed in with the null address.
  EXPECT_EQ(c.getNotifyVal(), 0);
  EXPECT_EQ(c.loadNotifyAddr(out), 0u);
  EXPECT_EQ(out, VRegAddr::NullObj());
  EXPECT_EQ(c.exeMacro(), 0);
  c.exCtrl = new VCmpExCtrl();
  c.exCtrl->notifyValue = -7;
  c.exCtrl->macro = 12;
  const struct {
    uint32_t flags;
    int32_t notify;
  } cases[] = {{0, 0}, {vcmp::kExNotifyBitValue, 1}, {vcmp::kExNotifyWord, -7}, {vcmp::kExNotifyWord | 0x2, -7}};
  for (const auto& k : cases) {
    c.exCtrl->flags = k.flags;
    EXPECT_EQ(c.getNotifyVal(), k.notify) << k.flags;
  }
  c.exCtrl->flags = vcmp::kExNotify | vcmp::kExMacro;
  c.setSlotReg(vcmp::kSlotNotify, new VCommParts(lwAddr(4), 0));
  EXPECT_EQ(c.loadNotifyAddr(out), c.exCtrl->flags);
  EXPECT_EQ(out, lwAddr(4));
  EXPECT_EQ(c.exeMacro(), 1);
  EXPECT_EQ(macros, std::vector<int>{12});
  // No clip is set yet, so this call must stay silent: the list below holds the 3 of the second
  // call and nothing else.
  c.playAudio();
  c.audio.clip = 3;
  c.playAudio();
  EXPECT_EQ(clips, std::vector<int32_t>{3});
}

TEST_F(CmpMessageTest, PointRegisterAndWritesCarryTheCommand) {
  TestCmp c;
  VRegAddr pair = plcAddr(50);
  pair.reg_data_width = 2;
  c.setSlotReg(VCmpMessage::kSlotPoint, new VCommParts(pair, 1));
  EXPECT_EQ(c.calDifPos(VPoint(8, 5)), VPoint(0, 0));  // not read yet
  Bound b(c);
  // The low word is x and the high word y: (48, 20) less the point (8, 5) gives (40, 15). Before
  // the first read and while a read is pending the result is (0, 0).
  link.value = 20 << 16 | 48;
  b.sync();
  EXPECT_EQ(c.calDifPos(VPoint(8, 5)), VPoint(40, 15));
  link.status = kPending;
  b.sync();
  EXPECT_EQ(c.calDifPos(VPoint(8, 5)), VPoint(0, 0));

  // writePosReg ignores the link's result, so y is sent even though the write of x reports 0. The
  // pair goes out as two writes of one word, at 50 and 51.
  link.writeResult = 0;  // not checked
  c.writePosReg(VPoint(7, -2));
  ASSERT_EQ(link.writes.size(), 2u);
  EXPECT_EQ(link.writes[0].addr.reg_addr_start, 50u);
  EXPECT_EQ(link.writes[0].addr.reg_data_width, 1);
  EXPECT_EQ(link.writes[0].value, 7);
  EXPECT_EQ(link.writes[1].addr.reg_addr_start, 51u);
  // The cast compares the low 16 bits, so it does not matter how the negative word was widened.
  EXPECT_EQ(static_cast<int16_t>(link.writes[1].value), -2);
  for (const auto& w : link.writes) {
    EXPECT_EQ(w.cmd, vcmp::kCmdWrite);
    EXPECT_EQ(w.slot, vcmp::kSlotMain);
  }
  link.writes.clear();
  link.writeResult = vcmp::kAccWritePending;
  const int16_t one = 1;
  EXPECT_EQ(VCmpMessage::sendCommDat(plcAddr(9), &one, vcmp::kCmdWrite, vcmp::kSlotWriter), 3);
  // A poll of a pending write carries no data, so null is passed. The link's result comes back
  // unchanged from both calls.
  EXPECT_EQ(VCmpMessage::sendCommDat(plcAddr(9), nullptr, vcmp::kCmdPollWrite, vcmp::kSlotWriter), 3);
  ASSERT_EQ(link.writes.size(), 2u);
  EXPECT_EQ(link.writes[0].cmd, 5);
  EXPECT_EQ(link.writes[1].cmd, 7);
  EXPECT_EQ(link.writes[1].slot, vcmp::kSlotWriter);
}

TEST_F(CmpMessageTest, DamagedRecordsGiveTheDefaults) {
  // Every control-block offset past the end of the file, a huge index count.
  ProjectBuilder::CmpCtrl ctrl;
  ctrl.visibility.offset = 0x7FFFFFF0;
  ctrl.enable.offset = 0xFFFFFFFF;
  ctrl.exCtrl.offset = 0x10000000;
  // One address is stored but the count claims 0x7FFFFFFF. The whole index block is dropped, so
  // even slot 0 gets no index.
  ctrl.regOffset.block = ProjectBuilder::CmpRegOffset{.mask = 0xFFFF, .addrs = {lwBytes(1)}, .count = 0x7FFFFFFF};
  Rec r(26);
  // The last word is a marker behind the control offsets; reading it back at afterParts shows that
  // the damaged blocks did not shift the class part.
  r.head(0, 0, 49, 19).regAddr(lwBytes(100)).u32(0x11).u32(0x22).sound({.clip = 2}).ctrl(ctrl).u32(0xC0FFEE);
  open(26, {r});
  TestCmp* c = cmp();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->visCtrl, nullptr);
  EXPECT_EQ(c->enbCtrl, nullptr);
  EXPECT_EQ(c->exCtrl, nullptr);
  for (int j = 0; j < VCmpMessage::kSlots; ++j) EXPECT_EQ(c->slotIndex(j), nullptr) << j;
  EXPECT_EQ(c->colours[1], 0x22u);
  EXPECT_EQ(c->audio.clip, 2);
  // Behind the four offset words: the class reads on.
  VHmiFile::Cursor after = pfile->cursor(c->afterParts);
  EXPECT_EQ(after.u32(), 0xC0FFEEu);
  EXPECT_EQ(c->isShow(), 1);
  EXPECT_EQ(c->isEnable(0), 1);
  EXPECT_EQ(c->minPressTime() + c->maxConfirmTime() + c->minOpTmVal() + c->hasForbidSign(), 0);

  // Records cut by the end of the file: in the major address, in the head.
  for (uint64_t cut : {12u, 4u}) {
    SCOPED_TRACE(cut);
    // The record starts this many bytes before the end of the file. 12 bytes hold the 8-byte frame
    // and 4 bytes of the address, too few for it; 4 bytes do not even hold the frame. Slot 0 still
    // gets a reference object, with the null address.
    TestCmp t(static_cast<int>(pfile->size() - cut));
    EXPECT_EQ(t.frame.isEmpty(), cut < 8);
    ASSERT_NE(t.slotReg(0), nullptr);
    EXPECT_FALSE(t.slotReg(0)->useComBuf());
    EXPECT_EQ(t.theReg(), VRegAddr::NullObj());
    EXPECT_EQ(t.colours[0], 0u);
    EXPECT_EQ(t.visCtrl, nullptr);
  }
}

// --- operation log -------------------------------------------------------------------------

class CmpOperLogTest : public OperLogFixture {
 protected:
  // The heap's small-object pages stay once a window has used them: one
  // open and close first, so the fixture's heap figure sees only what a test
  // leaves behind.
  void SetUp() override {
    OperLogFixture::SetUp();
    ASSERT_NE(openWith(26, vcmp::kExOperLog, u"warm"), nullptr);
    closeAll();
    heapBefore_ = VSysHeapRecord::sysHeapUsedSize;
  }
  void closeAll() {
    // Taken down in the reverse order of openWith: window, log, global data, file. The pointers
    // are set to null so that a later delete does nothing and openWith can be called again.
    delete win;
    win = nullptr;
    VRecOper::resetForTest();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
  void TearDown() override {
    delete win;
    win = nullptr;
    VCmptFactory::clearRows();
    VManageWindow::curOperWindow = nullptr;
    OperLogFixture::TearDown();
  }
  // Window 0 holds one test component with extended control flags and label.
  TestCmp* openWith(int32_t version, uint32_t exFlags, const std::u16string& label) {
    VCmptFactory::Row row;
    row.type = kTestType;
    row.make = [](const VCmptArgs& a) -> VUxWidget* { return new TestCmp(a.offset); };
    row.install = VCmptInstall::Prepared;
    // The warm-up in SetUp has already registered this type, so the call repeats in every test and
    // its result is not checked.
    VCmptFactory::registerRow(row);
    ProjectBuilder::CmpCtrl ctrl;
    ProjectBuilder::CmpExCtrl x;
    x.flags = exFlags;
    x.label = label;
    ctrl.exCtrl.block = x;
    Rec r(version);
    r.head(0, 0, 49, 19).regAddr(lwBytes(100)).u32(0).u32(0).sound({}).ctrl(ctrl);
    Builder b(version);
    Builder::CsvSettings s;
    s.name = "ops";
    b.settings().setOperLog(1, Builder::csvSettings(version, s));
    b.addWindow(window({r}));
    const Builder::Image im = b.build();
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    // Keeps whatever reading the project prints to stderr out of the test's output.
    testing::internal::CaptureStderr();
    VUxHmiScr::readGlobalData();
    testing::internal::GetCapturedStderr();
    VAuthUserInf::setLogThread(nullptr);  // the test takes the lines itself
    win = new VManageWindow();
    // Null tells the caller that the window did not open; win keeps the window either way, so
    // closeAll or TearDown still deletes it.
    if (win->open(0) != 1) return nullptr;
    return static_cast<TestCmp*>(VUxWidget::ofCmpNode(win->cmpList.next));
  }
  static std::u16string take() {
    VOperLogEntry e;
    if (!operCsvList.pop(&e)) return u"<none>";
    std::u16string s(reinterpret_cast<const char16_t*>(e.text), e.len);
    VFreeSysHeap2(e.text);
    return s;
  }
  VManageWindow* win = nullptr;
};

TEST_F(CmpOperLogTest, DetailIsCutTo39AndTheLineHasLabelThenDetail) {
  TestCmp* c = openWith(26, vcmp::kExOperLog, u"Pump");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(VRecOper::Instance()->hasLog());
  const std::string sixty(60, 'x');
  // 39 characters and the terminator are kept of the 60. The next recDetail replaces this text and
  // does not append to it.
  EXPECT_EQ(c->recDetail(sixty.c_str()), 1);
  EXPECT_EQ(std::string(c->detail), std::string(39, 'x'));
  EXPECT_EQ(c->recDetail("on,off"), 1);
  // Writing the line uses the detail up, so the second recOper gives the label alone. A comma in
  // the detail becomes a TAB, which makes "off" a column of its own.
  EXPECT_EQ(c->recOper(), 1);
  EXPECT_EQ(c->detail[0], '\0');
  EXPECT_EQ(take(), u"\tPumpon\toff");  // nobody logged in: empty name, TAB
  EXPECT_EQ(c->recOper(), 1);
  EXPECT_EQ(take(), u"\tPump");
}

TEST_F(CmpOperLogTest, LabelAndDetailTogetherStayWithinTheLine) {
  TestCmp* c = openWith(26, vcmp::kExOperLog, std::u16string(4094, u'L'));
  ASSERT_NE(c, nullptr);
  c->recDetail("abcdef");
  EXPECT_EQ(c->recOper(), 1);
  // Label and detail share 4096 characters: after a label of 4094 just "ab" of the detail fits.
  // The leading TAB is not part of that count.
  EXPECT_EQ(take(), u"\t" + std::u16string(4094, u'L') + u"ab");
}

TEST_F(CmpOperLogTest, NoLogWithoutTheFlagOrBelowFormat26) {
  TestCmp* c = openWith(26, 0, u"Pump");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->recDetail("x"), 0);
  EXPECT_EQ(c->recOper(), 0);
  // The first window and file must go before openWith stores new ones in win and pfile. From here
  // until the next assignment c points to a deleted component.
  closeAll();
  c = openWith(25, vcmp::kExOperLog, u"Pump");
  ASSERT_NE(c, nullptr);
  // In format 25 the project has no operation log, so the component's log flag has no effect.
  EXPECT_FALSE(VRecOper::Instance()->hasLog());
  EXPECT_EQ(c->recDetail("x"), 0);
  EXPECT_EQ(c->recOper(), 0);
  EXPECT_EQ(take(), u"<none>");
}

}  // namespace
