// Bit alarms: bit sequences against the list, counts and the change flag;
// text-less alarms start once; beep ownership; sound and backlight; item
// reading by format and damage; an open iterator and the display prefix.
#include "history/VAlarmObj.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/regs/VSysRegs.h"
#include "graphics/VDraw.h"
#include "graphics/VText.h"
#include "tests/history/BkObjFixture.h"

namespace {

using bkobj::BkObjTest;
using testkit::ProjectBuilder;

ProjectBuilder::AlarmItem alarm(uint32_t bit, uint16_t beep = 0, int32_t clip = -1) {
  ProjectBuilder::AlarmItem a;
  a.addr = bkobj::lb(bit);
  a.label = u"Alarm";
  a.beepLength = beep;
  a.sound.clip = clip;
  return a;
}

class AlarmTest : public BkObjTest {};

// One row: the alarms, then per pass the bits (LB 100 + i for alarm i) and
// what the pass leaves.
struct Pass {
  std::vector<int> bits;
  std::vector<int> list;
  std::vector<uint32_t> counts;
  int change;
};
struct Sequence {
  const char* name;
  std::vector<ProjectBuilder::AlarmItem> alarms;
  std::vector<Pass> passes;
};

ProjectBuilder::AlarmItem noText(uint32_t bit) {
  ProjectBuilder::AlarmItem a = alarm(bit);
  a.textKind = 0;
  return a;
}
ProjectBuilder::AlarmItem emptyRect(uint32_t bit) {
  ProjectBuilder::AlarmItem a = alarm(bit);
  a.rect = {10, 0, 9, 15};
  return a;
}
ProjectBuilder::AlarmItem lowLevel(uint32_t bit) {
  ProjectBuilder::AlarmItem a = alarm(bit);
  a.level = 0;
  return a;
}

TEST_F(AlarmTest, BitSequencesAgainstListCountsAndChange) {
  const Sequence rows[] = {
      {"flips every pass",
       {alarm(100)},
       {{{1}, {0}, {1}, 1}, {{0}, {}, {1}, 1}, {{1}, {0}, {2}, 1}, {{1}, {0}, {2}, 0}, {{0}, {}, {2}, 1}}},
      {"two starts in one pass: the later one in front",
       {alarm(100), alarm(101), alarm(102)},
       {{{1, 1, 0}, {1, 0}, {1, 1, 0}, 1}, {{1, 1, 1}, {2, 1, 0}, {1, 1, 1}, 1}, {{1, 0, 1}, {2, 0}, {1, 1, 1}, 1}}},
      {"level 0: active while the bit is clear, from the first pass",
       {lowLevel(100)},
       {{{0}, {0}, {1}, 1}, {{0}, {0}, {1}, 0}, {{1}, {}, {1}, 1}}},
      {"no text: starts once, never listed",
       {noText(100), alarm(101)},
       {{{1, 0}, {}, {1, 0}, 1},
        {{1, 0}, {}, {1, 0}, 0},
        {{1, 1}, {1}, {1, 1}, 1},
        {{0, 1}, {1}, {1, 1}, 0},
        {{1, 1}, {1}, {2, 1}, 1}}},
      {"empty text rectangle: as without text",
       {emptyRect(100)},
       {{{1}, {}, {1}, 1}, {{1}, {}, {1}, 0}, {{0}, {}, {1}, 0}, {{1}, {}, {2}, 1}}},
  };
  for (const Sequence& r : rows) {
    SCOPED_TRACE(r.name);
    ProjectBuilder pb(26);
    for (const auto& a : r.alarms) pb.addAlarm(a);
    loadAlarms(pb);
    ASSERT_EQ(VAlarmObj::alarm_amount, static_cast<int>(r.alarms.size()));
    for (size_t p = 0; p < r.passes.size(); ++p) {
      SCOPED_TRACE(p);
      const Pass& want = r.passes[p];
      for (size_t i = 0; i < want.bits.size(); ++i) setLb(100 + static_cast<int>(i), want.bits[i]);
      pass();
      EXPECT_EQ(listed(), want.list);
      EXPECT_EQ(VAlarmObj::curAlarmItems, static_cast<int32_t>(want.list.size()));
      std::vector<uint32_t> counts;
      for (int i = 0; i < VAlarmObj::alarm_amount; ++i) counts.push_back(VAlarmObj::pAlarmLogList[i].triggerCount);
      EXPECT_EQ(counts, want.counts);
      EXPECT_EQ(VAlarmObj::isAlarmInfoChange, want.change);
    }
    VAlarmObj::freeAlarmList();
    VBackCmpBase::freeBkCmpComBuf();
  }
}

// Only bit 0 of a word counts; a value that is not valid (pending, error)
// leaves the alarm as it is.
TEST_F(AlarmTest, WordValueBitZeroAndInvalidStatus) {
  ProjectBuilder pb(26);
  ProjectBuilder::AlarmItem w = alarm(0);
  w.addr = bkobj::lw(40);
  ProjectBuilder::AlarmItem p = alarm(0);
  p.addr = bkobj::plcWord(7);
  pb.addAlarm(w);
  pb.addAlarm(p);
  loadAlarms(pb);
  setLw(40, 3);
  reader.value = 1;
  reader.status = {2};
  pass();
  EXPECT_EQ(listed(), (std::vector<int>{0}));
  reader.status = {0};
  pass();
  EXPECT_EQ(listed(), (std::vector<int>{0}));
  reader.status = {1};
  setLw(40, 2);
  pass();
  EXPECT_EQ(listed(), (std::vector<int>{1}));
  reader.status = {2};
  reader.value = 0;
  pass();
  EXPECT_EQ(listed(), (std::vector<int>{1}));
  EXPECT_EQ(VAlarmObj::isAlarmInfoChange, 0);
}

// The beep: started by an alarm with a length, kept by the main loop's
// continuation, stopped by the end of any alarm with a beep; an alarm
// without one neither starts nor stops it. A text-less alarm with a beep
// starts it once.
TEST_F(AlarmTest, BeepOwnershipSoundAndBacklight) {
  ProjectBuilder pb(26);
  pb.settings().setAlarmBackLight(1);
  pb.addAlarm(alarm(100, 50, 4));
  pb.addAlarm(alarm(101, 0, 5));
  pb.addAlarm(alarm(102, 30));
  ProjectBuilder::AlarmItem silent = noText(103);
  silent.beepLength = 20;
  pb.addAlarm(silent);
  loadAlarms(pb);
  std::memcpy(glob_append_info.raw, image.settingsBytes(), AppendGlobInfo::kSize);
  auto beeping = [] {
    bkobj::beepLog().clear();
    gpio_loopbeep(0);
    return !bkobj::beepLog().empty();
  };
  setLb(100, 1);
  pass();
  EXPECT_EQ(bkobj::clipLog(), (std::vector<int>{4}));
  EXPECT_TRUE(beeping());
  setLb(101, 1);
  pass();
  setLb(101, 0);
  pass();
  EXPECT_TRUE(beeping()) << "an alarm without a beep stops nothing";
  setLb(102, 1);
  pass();
  setLb(102, 0);
  pass();
  EXPECT_FALSE(beeping()) << "the end of another alarm with a beep stops it";
  // Alarm 2 has no sound (-1): the player is not asked.
  EXPECT_EQ(bkobj::clipLog(), (std::vector<int>{4, 5}));
  // Backlight on every start; the saver countdown only when it switched.
  EXPECT_EQ(backlight.calls, (std::vector<int>{1, 1, 1}));

  setLb(103, 1);
  pass();
  EXPECT_TRUE(beeping());
  resetLoopBeepForTest();
  pass();
  pass();
  EXPECT_FALSE(beeping()) << "a text-less alarm restarts nothing while it stays";
  EXPECT_EQ(VAlarmObj::pAlarmLogList[3].triggerCount, 1u);
}

TEST_F(AlarmTest, ItemsByFormatAndDamage) {
  struct Row {
    const char* name;
    int32_t version;
    uint8_t kind;
    int32_t wantClip, wantGroup;
    bool shown;
  };
  const Row rows[] = {
      {"format 23: no sound, group 0", 23, 1, -1, 0, true},
      {"format 24: sound, group 0", 24, 1, 9, 0, true},
      {"format 26 label", 26, 1, 9, 7, true},
      {"format 26 library text", 26, 2, 9, 7, true},
      {"format 24 library text", 24, 2, 9, 0, true},
      {"format 26 picture text", 26, 3, 9, 7, true},
      {"format 26 kind 5: no text", 26, 5, 9, 7, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ProjectBuilder pb(r.version);
    ProjectBuilder::AlarmItem a = alarm(100, 0, 9);
    a.textKind = r.kind;
    a.group = 7;
    a.library.languages = {{u"Lib", u"Lib", {}}};
    a.bitmap = ProjectBuilder::Bytes(32, 0xFF);
    pb.addAlarm(a);
    pb.addAlarm(alarm(101));
    loadAlarms(pb);
    ASSERT_EQ(VAlarmObj::alarm_amount, 2);
    const VAlarmObj& o = VAlarmObj::pAlarmLogList[0];
    EXPECT_EQ(o.soundClip(), r.wantClip);
    EXPECT_EQ(o.group(), r.wantGroup);
    EXPECT_EQ(o.hasShownText(), r.shown);
    EXPECT_EQ(o.belong2(r.wantGroup, r.wantGroup), 1);
    EXPECT_EQ(o.belong2(r.wantGroup + 1, 100), 0);
    EXPECT_NE(o.theReg(), nullptr);
    EXPECT_EQ(VAlarmObj::pAlarmLogList[1].theReg() != nullptr, true);
    VAlarmObj::freeAlarmList();
    VBackCmpBase::freeBkCmpComBuf();
  }
}

// An item cut by the end of the file, an offset past it, a count beyond the
// file: the item keeps its defaults and never changes; the others work.
TEST_F(AlarmTest, DamagedItemsKeepDefaults) {
  ProjectBuilder pb(26);
  pb.addAlarm(alarm(100));
  pb.addAlarm(alarm(101));
  image = pb.build();
  const uint32_t listAt = image.u32At(uint64_t{image.offsetOf(ProjectBuilder::Part::CountBlock)} + 12);
  const uint32_t second = image.u32At(uint64_t{listAt} + 8);
  struct Row {
    const char* name;
    std::function<void(ProjectBuilder::Image&)> damage;
    int amount;
    bool firstOk, secondOk;
  };
  const Row rows[] = {
      {"second item cut", [&](ProjectBuilder::Image& im) { im.truncateAt(uint64_t{second} + 40); }, 2, true, false},
      {"first offset past the end", [&](ProjectBuilder::Image& im) { im.setU32(uint64_t{listAt} + 4, 0x7FFFFFF0); }, 2,
       false, true},
      {"count beyond the file", [&](ProjectBuilder::Image& im) { im.setU32(listAt, 0x10000000); }, 0, false, false},
      {"label count beyond the file",
       [&](ProjectBuilder::Image& im) { im.setU32(uint64_t{second} + 20 + 16, 0xFFFFFF); }, 2, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ProjectBuilder::Image im = image;
    r.damage(im);
    delete pfile;
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    glob_start_area.version_code = 26;
    VAlarmObj::initAlarmList(static_cast<int>(listAt));
    VBackCmpBase::initBkCmpComBuf();
    ASSERT_EQ(VAlarmObj::alarm_amount, r.amount);
    setLb(100, 1);
    setLb(101, 1);
    pass();
    if (r.amount == 2) {
      EXPECT_EQ(VAlarmObj::pAlarmLogList[0].triggerCount, r.firstOk ? 1u : 0u);
      EXPECT_EQ(VAlarmObj::pAlarmLogList[1].triggerCount, r.secondOk ? 1u : 0u);
    }
    VAlarmObj::freeAlarmList();
    VBackCmpBase::freeBkCmpComBuf();
  }
}

// The start half alone: counts and ends as the pass does, the list untouched.
TEST_F(AlarmTest, UpdateAlarmStatusLeavesTheListAlone) {
  ProjectBuilder pb(26);
  pb.addAlarm(alarm(100, 10));
  loadAlarms(pb);
  VAlarmObj& a = VAlarmObj::pAlarmLogList[0];
  setLb(100, 1);
  VBackCmpBase::bkCmpBlockComm();
  EXPECT_EQ(a.updateAlarmStatus(), 1);
  EXPECT_EQ(a.updateAlarmStatus(), 0);
  EXPECT_EQ(a.triggerCount, 1u);
  EXPECT_EQ(a.listed, 0);
  EXPECT_EQ(VAlarmObj::curAlarmItems, 0);
  setLb(100, 0);
  VBackCmpBase::bkCmpBlockComm();
  EXPECT_EQ(a.updateAlarmStatus(), 1);
  EXPECT_EQ(a.updateAlarmStatus(), 0);
  EXPECT_TRUE(listed().empty());
}

// A display stepping through the list is pointed at an alarm that enters
// while it is open.
TEST_F(AlarmTest, OpenIteratorSeesANewNode) {
  ProjectBuilder pb(26);
  pb.addAlarm(alarm(100));
  pb.addAlarm(alarm(101));
  loadAlarms(pb);
  setLb(100, 1);
  pass();
  VGListIterator it(&VAlarmObj::curAlarmList);
  EXPECT_EQ(it.current, &VAlarmObj::pAlarmLogList[0].node);
  EXPECT_EQ(it.pending, nullptr);
  setLb(101, 1);
  pass();
  EXPECT_EQ(it.pending, &VAlarmObj::pAlarmLogList[1].node);
  EXPECT_EQ(VAlarmObj::ofNode(it.pending), &VAlarmObj::pAlarmLogList[1]);
  EXPECT_EQ(VAlarmObj::ofNode(&VAlarmObj::curAlarmList.nodes), nullptr);
}

// With LB9124 set the trigger count is drawn and the left edge moves by
// (digits + 1) widths of '0'; clear, nothing changes.
TEST_F(AlarmTest, DisplayPrefixFollowsLb9124) {
  ProjectBuilder pb(26);
  ProjectBuilder::AlarmItem a = alarm(100);
  a.font.size = 16;
  pb.addAlarm(a);
  loadAlarms(pb);
  for (int i = 0; i < 12; ++i) {
    setLb(100, i % 2 == 0);
    pass();
  }
  const VAlarmObj& o = VAlarmObj::pAlarmLogList[0];
  ASSERT_EQ(o.triggerCount, 6u);
  VMemory mem(64, 16, 16);
  drawObj.pMem = &mem;
  VRect r(0, 0, 64, 16);
  o.dispFormatInfo(r);
  EXPECT_EQ(r.x1, 0);
  setLb(sysreg::kLbAlarmListOpt, 1);
  o.dispFormatInfo(r);
  const int w = o.text->getTextFont()->charSize('0', kEncProject).width;
  EXPECT_EQ(r.x1, 2 * w);
  drawObj.pMem = nullptr;
}

}  // namespace
