/*
 * Checks the start values that init writes and the first half of the system-register pass on a
 * fixture register segment, an SRAM file and hooks that record each call as a text line. A test
 * sets command bits and words, runs disposeLocalData and compares the recorded lines with the
 * expected ones, then looks at registers, SRAM bytes and error codes. LwPassTest builds this
 * setting for one panel model and LwInitTest repeats it for several, while the degree conversion
 * is tested alone without a fixture. The pass compares registers with a last-seen state that
 * outlives a test, so that state and the static grades are reset before and after. Several tests
 * run a second pass to show that a change takes effect once.
 */
#include "core/regs/VLwObjPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/PanelCommand.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/dev/VBeeper.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSignal.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "testkit/RecordingSysRegHooks.h"
#include "testkit/SramFixture.h"

namespace {

using namespace sysreg;
using testkit::RecordingSysRegHooks;

constexpr uint8_t kModel = 60;  // degree words, no stored volume

// Lays the words out low byte first, as SRAM holds them: 8080 is 0x1F90 and becomes the bytes 90
// 1f.
std::vector<unsigned char> u16s(std::initializer_list<uint16_t> w) {
  std::vector<unsigned char> b;
  for (uint16_t v : w) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  }
  return b;
}

// A plain function carries no fixture pointer, so it reaches the recorder through the static
// record call. Beeps thereby land in the same ordered list as the hook calls and the commands.
void recordBeep(int pin, int level) {
  RecordingSysRegHooks::record("beep " + std::to_string(pin) + " " + std::to_string(level));
}

// The fixture keeps one recorder for hooks, beeps and board commands, so a single list shows their
// order relative to each other.
class LwPassTest : public LocalRegsFixture {
 protected:
  void SetUp() override { start(kModel); }
  // Kept apart from SetUp so that LwInitTest can pass its own model. It runs the base SetUp
  // itself, so a test must not call it a second time.
  void start(uint8_t model) {
    LocalRegsFixture::SetUp();
    local_ip_info.station = 0;
    ASSERT_TRUE(testkit::createSram(524288, model));
    mapSegment(false);
    glob_append_info = AppendGlobInfo{};
    glob_append_info.setU16(AppendGlobInfo::kLanguageCount, 3);
    // The second copy stands for the project's own settings, which LB9050 restores. It is taken
    // after the language count is set, so both copies begin equal and a test can change either
    // one.
    glob_append_info_init = glob_append_info;
    VLwObj::globSafeGrade = VLwObj::maxSafeGrade = 0;
    lastSeen().reset();
    hooks_ = std::make_unique<RecordingSysRegHooks>();
    setBeepGpioHook(recordBeep);
    // The hook joins the command words into one line and adds the reboot bit read at that moment.
    // This is how a test can tell that the bit was cleared before the command ran and not after
    // it.
    board::setCommandHook([](const std::vector<std::string>& words) {
      std::string line = "command";
      for (const std::string& w : words) line += " " + w;
      // The reboot bit as the command sees it.
      line += " LB9045=" + std::to_string(VLwObj::Instance()->readLBDat(kLbReboot, 1));
      RecordingSysRegHooks::record(line);
    });
  }
  void TearDown() override {
    // The command and beep hooks write to the recorder, so they are taken out before it is
    // destroyed.
    board::setCommandHook(nullptr);
    setBeepGpioHook(nullptr);
    hooks_.reset();
    lastSeen().reset();
    VLwObj::globSafeGrade = VLwObj::maxSafeGrade = 0;
    glob_append_info = AppendGlobInfo{};
    glob_append_info_init = AppendGlobInfo{};
    glob_start_area = VStartArea{};
    LocalRegsFixture::TearDown();
  }

  VLwObj* lw() { return VLwObj::Instance(); }
  // Several bits come back as one number with LB n in bit 0, so LB9010 and LB9012 set out of four
  // read as 0b0101.
  int lb(int n, int count = 1) { return lw()->readLBDat(n, count); }
  // The mask makes a register holding 0xFFFF compare equal to 0xFFFF even if the read gives a
  // signed value.
  int word(int n) { return lw()->readLwDat(n) & 0xFFFF; }
  void setLb(int n, int v) { lw()->writeLBDat(n, v, 1); }

  // The hook lines of the pass's first half, the beeps and the commands;
  // the later steps' lines are left out.
  std::vector<std::string> firstHalfCalls() {
    // The filter is a list of names to keep, so a hook newly called in the first half goes
    // unchecked until its name is added here.
    static const std::set<std::string> names = {"command",           "beep",
                                                "hideWindows",       "startRamp",
                                                "takeRecipeSign",    "eepromWrite",
                                                "switchLanguage",    "showPinyinCandidates",
                                                "setSpellingMode",   "setPlcAddrOffset",
                                                "setCursorPage",     "restartBaseWinEntry",
                                                "restartScreenEntry"};
    std::vector<std::string> out;
    // The name is the text before the first space. A line without arguments has no space, find
    // gives npos and substr returns the whole line, so restartBaseWinEntry matches too.
    for (const std::string& l : hooks_->calls())
      if (names.count(l.substr(0, l.find(' ')))) out.push_back(l);
    return out;
  }

  std::unique_ptr<RecordingSysRegHooks> hooks_;
};

TEST(LwObjDegree, DegreeAndInverse) {
  struct Row {
    int v, lo, hi, degree;
  };
  // The degree is (v - lo) * 32 / (hi - lo), rounded to the nearest whole number: 320 in 100..500
  // gives 220 * 32 / 400 = 17.6, so 18. Equal limits give 0, where the formula would divide by
  // zero.
  const Row degrees[] = {
      {7, 7, 7, 0},         {0, 0, 0, 0},     {100, 100, 500, 0}, {500, 100, 500, 32}, {306, 100, 500, 16},  // 16.48
      {320, 100, 500, 18},                     // 17.6 rounds up
      {1, 0, 64, 1},                           // 0.5 rounds up
      {13, 10, 20, 10},                        // 9.6
      {100, 500, 100, 32},                     // a falling range
      {1000, 100, 500, 32}, {0, 100, 500, 0},  // outside the range: held to 0..32
  };
  for (const Row& r : degrees) EXPECT_EQ(degreeOf(r.v, r.lo, r.hi), r.degree) << r.v << " in " << r.lo << ".." << r.hi;

  struct Inv {
    int d, lo, hi, value;
  };
  // The way back is lo + d * (hi - lo) / 32 with the fraction cut off, so the two conversions do
  // not cancel out: 320 in 100..500 gives degree 18, and 18 gives 325. With 10 down to 0, degree 1
  // stays at 10; rounding downward would give 9.
  const Inv inverses[] = {
      {0, 100, 500, 100},  {32, 100, 500, 500}, {16, 100, 500, 300}, {1, 0, 10, 0},  // 0.3125 truncates
      {31, 0, 10, 9},                                                                // 9.6875 truncates
      {1, 10, 0, 10},                                                                // -0.3125 truncates toward zero
      {-5, 100, 500, 100}, {40, 100, 500, 500},                                      // d held to 0..32
      {20, 7, 7, 7},
  };
  for (const Inv& r : inverses)
    EXPECT_EQ(inverseDegree(r.d, r.lo, r.hi), r.value) << r.d << " in " << r.lo << ".." << r.hi;
}

// Start values, per model group: the degree words on 16..31, 36..51 and 56..,
// the volume on 90..109.
class LwInitTest : public LwPassTest, public ::testing::WithParamInterface<int> {
 protected:
  // Replaces the SetUp of LwPassTest and does not call it, so the segment and the SRAM file are
  // built once, for the parameter's model.
  void SetUp() override { start(static_cast<uint8_t>(GetParam())); }
};

// The seven SRAM words from byte 60 are low limit, high limit and stored value of the brightness,
// the same three for the contrast, and the volume less 50. A volume of 30 is therefore stored as
// -20.
TEST_P(LwInitTest, StartValues) {
  const uint8_t model = static_cast<uint8_t>(GetParam());
  // Stored brightness 320 in 100..500, contrast 13 in 10..20, volume 30.
  ASSERT_TRUE(testkit::writeSram(60, u16s({100, 500, 320, 10, 20, 13, static_cast<uint16_t>(30 - 50)})));
  glob_start_area.version_code = 26;
  glob_append_info.setCurLanguage(2);
  // Each stamp has 7 in its upper half and 0x100 + i in its lower half. The project time words
  // must show only the lower half, so 0x70101 appears as 0x101.
  for (int i = 0; i < 3; ++i) glob_append_info.setU32(AppendGlobInfo::kPrjStamp + 4 * i, 0x10000u * 7 + 0x100 + i);
  glob_append_info.setU32(AppendGlobInfo::kStartFlags, 3);
  VLwObj::globSafeGrade = 2;
  // Everything the start values touch holds something else before.
  for (int n = 9000; n < 9200; ++n) setLb(n, 1);
  // The fill pattern separates a word that init sets to 0 from one it leaves alone, which the
  // model checks at the end depend on.
  for (int n = 9000; n < 9200; ++n) lw()->writeLwDat(n, 0x5A5A);
  // The volume word is LW9464, beyond the range filled above, so it gets the pattern separately.
  lw()->writeLwDat(kLwAudVol, 0x5A5A);

  lw()->init();

  EXPECT_EQ(lb(kLbStartOnesFirst, 10), 0x3FF);
  for (int n : {kLbReboot, kLbPrintErr, kLbGradeRefused, kLbBatteryLow, kLbTideTouch}) EXPECT_EQ(lb(n), 0) << "LB" << n;
  for (int n : {kLbWakeOnly, kLbKeepFocus, kLbUpsideDown, kLbTvStandard}) EXPECT_EQ(lb(n), 1) << "LB" << n;
  EXPECT_EQ(lb(kLbInputPosFirst, 10), 0);
  EXPECT_EQ(lb(kLbInputPos2First, 2), 0);
  EXPECT_EQ(lb(kLbMsgBoardModeFirst, 3), 0b001);
  EXPECT_EQ(lb(kLbPenWidthFirst, 8), 0b00000001);
  for (int n = kLwInputMax; n < kLwInputMax + 4; ++n) EXPECT_EQ(word(n), 0) << "LW" << n;
  for (int first : {kLwInputMaxText, kLwInputMinText})
    for (int n = first; n < first + kLwInputLimitTextWords; ++n) EXPECT_EQ(word(n), 0) << "LW" << n;
  // The word behind the maximum text keeps its pattern, so clearing one word too many fails here.
  EXPECT_EQ(word(kLwInputMaxText + kLwInputLimitTextWords), 0x5A5A);
  EXPECT_EQ(word(kLwMsgBoardMode), 0);
  EXPECT_EQ(word(kLwPenWidth), 1);
  EXPECT_EQ(lw()->read2LwDat(kLwPenColor), 127);
  for (int n : {kLwCurGrade, kLwHighGrade, kLwReqGrade}) EXPECT_EQ(word(n), 2) << "LW" << n;
  EXPECT_EQ(word(kLwPlcAddrChgWin), 0xFFFF);
  EXPECT_EQ(word(kLwPlcAddrChgOfs), 0);
  EXPECT_EQ(word(kLwLanguage), 2);
  EXPECT_EQ(word(kLwProfibusStatus), 0);
  EXPECT_EQ(word(kLwFbserverStatus), 0);
  EXPECT_EQ(word(kLwPrjTime), 0x100);
  EXPECT_EQ(word(kLwPrjTime + 1), 0x101);
  EXPECT_EQ(word(kLwPrjTime + 2), 0x102);
  EXPECT_EQ(word(kLwPrintSet2), 10);

  // Models 32..35 and 52..55 have no degree words, and init must leave both registers untouched
  // there.
  const bool degrees = (model >= 16 && model <= 31) || (model >= 36 && model <= 51) || model >= 56;
  // Brightness 320 in 100..500 is degree 18 (17.6 rounded), and contrast 13 in 10..20 is degree 10
  // (9.6 rounded).
  EXPECT_EQ(word(kLwBkLightDegree), degrees ? 18 : 0x5A5A);
  EXPECT_EQ(word(kLwContrastDegree), degrees ? 10 : 0x5A5A);
  EXPECT_EQ(word(kLwAudVol), model >= 90 && model <= 109 ? 30 : 0x5A5A);
}

// 16 and 31 are the ends of the first degree group, 33 and 52 lie in the gaps, 90 and 109 are the
// ends of the volume group, and 112 has degrees but no volume.
INSTANTIATE_TEST_SUITE_P(ModelGroups, LwInitTest, ::testing::Values(16, 31, 33, 52, 90, 109, 112));

// The flags hold the same 3 that turns both bits on in StartValues; with version 25 the word is
// ignored.
TEST_F(LwPassTest, StartFlagsNeedFormat26) {
  glob_start_area.version_code = 25;
  glob_append_info.setU32(AppendGlobInfo::kStartFlags, 3);
  lw()->init();
  EXPECT_EQ(lb(kLbUpsideDown), 0);
  EXPECT_EQ(lb(kLbTvStandard), 0);
}

// All commands are raised before a single pass, so the expected list pins the order in which the
// pass handles them. A new recorded step of the first half has to be entered at its place in that
// list.
TEST_F(LwPassTest, EveryCommandOfTheFirstHalfInOrder) {
  // The tones need two different pins, or the four beep lines could not show which tone came
  // first.
  const int tone1 = beepPin(kModel, 1), tone2 = beepPin(kModel, 2);
  ASSERT_NE(tone1, 0);
  ASSERT_NE(tone2, 0);
  ASSERT_NE(tone1, tone2);
  // init clears the reboot bit and sets the pen width to 1, so it has to run before the commands
  // are written.
  lw()->init();
  // Network block of the SRAM mirror: IP 192.168.1.2, supervisor port 8080.
  ASSERT_TRUE(testkit::writeSram(164, {192, 168, 1, 2}));
  ASSERT_TRUE(testkit::writeSram(178, u16s({8080})));
  // SRAM settings that LB9050 puts back to the project's.
  glob_append_info_init.setScrSaveTime(7);
  ASSERT_TRUE(testkit::writeSram(sramByteOf(kLwScrSavMin), u16s({99})));
  // RW words 1..5 hold 0x1111; LB9130 clears RW 2..4.
  ASSERT_TRUE(testkit::writeSram(1024 + 2, u16s({0x1111, 0x1111, 0x1111, 0x1111, 0x1111})));
  // RW word n lies at SRAM byte 1024 + 2n, so start 2 and count 3 clear bytes 1028 to 1033. Words
  // 1 and 5 show that neither neighbour is touched.
  lw()->write2LwDat(kLwRwClearStart, 2);
  lw()->write2LwDat(kLwRwClearCount, 3);
  // The sign is consumed when taken: the second pass below records no takeRecipeSign.
  hooks_->recipeSign = 1;

  setLb(kLbReboot, 1);
  // Each set hide bit gives its own call with its index, here 0 and 2, while the ramp bits on the
  // next line go out together as the number 3.
  lw()->writeLBDat(kLbHideFirst, 0b0101, 4);
  lw()->writeLBDat(kLbRampFirst, 0b0011, 4);
  // Saving copies the address and port written to SRAM above into EEPROM, four bytes at 164 and
  // two at 178.
  setLb(kLbSaveNetInf, 1);
  setLb(kLbResetSramInf, 1);
  lw()->writeLwDat(kLwLanguage, 1);
  lw()->writeLwDat(kLwPinyinIndex, 5);
  setLb(kLbPinyin, 1);
  lw()->writeLwDat(kLwPlcAddrChgWin, 3);
  lw()->writeLwDat(kLwPlcAddrChgOfs, 7);
  lw()->writeLwDat(kLwCursorPage, 2);
  // The two bits cover both tones. Each tone drives its pin to 1 and back to 0, and the first has
  // ended before the second begins.
  lw()->writeLBDat(kLbBeepTone1, 3, 2);
  setLb(kLbClearRwArea, 1);
  setLb(kLbLinkSupervise, 1);
  setLb(kLbRestartWinEntry, 1);
  setLb(kLbRestartScrEntry, 1);
  lw()->writeLwDat(kLwMsgBoardMode, 2);
  lw()->writeLwDat(kLwPenWidth, 4);
  lw()->write2LwDat(kLwPassword, 4321);  // matches no grade
  lw()->writeLwDat(kLwReqGrade, 0);

  lw()->disposeLocalData();

  const std::string t1 = std::to_string(tone1), t2 = std::to_string(tone2);
  const std::vector<std::string> expected = {
      "command reboot LB9045=0", "hideWindows 0 1",
      "hideWindows 2 1",         "startRamp 3",
      "takeRecipeSign 1",        "eepromWrite 164 c0 a8 01 02",
      "eepromWrite 178 90 1f",   "switchLanguage 1",
      "showPinyinCandidates 5",  "setSpellingMode 1",
      "setPlcAddrOffset 3 7",    "setCursorPage 2",
      "beep " + t1 + " 1",       "beep " + t1 + " 0",
      "beep " + t2 + " 1",       "beep " + t2 + " 0",
      "restartBaseWinEntry",     "restartScreenEntry",
  };
  EXPECT_EQ(firstHalfCalls(), expected);

  // Register effects.
  EXPECT_EQ(lb(kLbRpOperMarksFirst, 4), 0b0101);
  EXPECT_EQ(testkit::readSram(sramByteOf(kLwScrSavMin), 2), u16s({7}));
  EXPECT_EQ(word(kLwSramLanguage), 1);
  EXPECT_EQ(glob_append_info.curLanguage(), 1);
  EXPECT_EQ(testkit::readSram(1024 + 2, 10), u16s({0x1111, 0, 0, 0, 0x1111}));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(37));
  // Exactly one bit of each group is set. Modes count from 0, so mode 2 is the third bit; pen
  // widths count from 1, so width 4 is the fourth.
  EXPECT_EQ(lb(kLbMsgBoardModeFirst, 3), 0b100);
  EXPECT_EQ(lb(kLbPenWidthFirst, 8), 0b00001000);
  // A password that matches no grade raises error 24, and the register is zeroed, so the next pass
  // does not try it again.
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(24));
  EXPECT_EQ(lw()->read2LwDat(kLwPassword), 0);
  // Every command bit is cleared.
  for (int n : {kLbReboot, kLbSaveNetInf, kLbResetSramInf, kLbBeepTone1, kLbBeepTone2, kLbClearRwArea,
                kLbRestartWinEntry, kLbRestartScrEntry})
    EXPECT_EQ(lb(n), 0) << "LB" << n;

  // The next pass repeats only the settings that are followed every pass;
  // the ramp bits stay set while the ramp runs.
  hooks_->clear();
  // Error 37 follows this bit: the pass raised it while the bit was set and withdraws it once the
  // bit is 0.
  setLb(kLbLinkSupervise, 0);
  lw()->disposeLocalData();
  EXPECT_EQ(firstHalfCalls(), (std::vector<std::string>{"showPinyinCandidates 5", "setCursorPage 2"}));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(37));
  // The ramp ended: the bits start the next one.
  lastSeen().rampRunning.store(0);
  hooks_->clear();
  lw()->disposeLocalData();
  // The ramp bits were still set from the first pass, so rampRunning alone held the next ramp
  // back. Whatever ends a ramp must clear that flag, or no further ramp starts.
  EXPECT_EQ(hooks_->count("startRamp"), 1);
}

// An idle pass takes the semaphore once. A value another process writes
// while the pass runs is not undone by what the pass writes again
// unchanged; the next pass applies it.
TEST_F(LwPassTest, IdlePassTakesOneSectionAndKeepsLaterWrites) {
  // Two passes take up the new width and the fixture's first-pass changes, so the third has
  // nothing left to apply and its semaphore count is that of an idle pass.
  lw()->writeLwDat(kLwPenWidth, 4);
  lw()->disposeLocalData();
  lw()->disposeLocalData();
  uint64_t before = VSignal::takes();
  lw()->disposeLocalData();
  EXPECT_EQ(VSignal::takes() - before, 1u);

  // setCursorPage is called in a pass even when nothing changed, which makes it a dependable point
  // in mid-pass. The replacement stores 5 straight into the segment, as another process would,
  // after the pass has read 4.
  VSysRegHooks h = sysRegHooks();
  h.setCursorPage = [](int) { vbytes::storeU16Le(VLwObj::Instance()->view().lw + 2 * kLwPenWidth, 5); };
  setSysRegHooks(h);
  lw()->disposeLocalData();
  EXPECT_EQ(word(kLwPenWidth), 5);
  // Without the replacement the next pass finds 5 from its start, and only then does the width bit
  // move from the fourth to the fifth place.
  h.setCursorPage = nullptr;
  setSysRegHooks(h);
  lw()->disposeLocalData();
  EXPECT_EQ(word(kLwPenWidth), 5);
  EXPECT_EQ(lb(kLbPenWidthFirst, 8), 0b00010000);
}

TEST_F(LwPassTest, RebootRunsOnceWithTheBitAlreadyCleared) {
  // A failing command returns and lets the program go on, so the second pass can show that the
  // reboot is not tried again.
  board::setBoardCommandResult("reboot", 1);  // a reboot that fails
  setLb(kLbReboot, 1);
  lw()->disposeLocalData();
  lw()->disposeLocalData();
  board::resetBoardCommandResults();
  EXPECT_EQ(lb(kLbReboot), 0);
  EXPECT_EQ(hooks_->count("command"), 1);
  EXPECT_EQ(hooks_->calls().front(), "command reboot LB9045=0");
  const std::string log = readFile("board/commands.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("reboot"), std::string::npos);
}

TEST_F(LwPassTest, RecipeSigns) {
  struct Row {
    int sign, before, after;  // LB9010..9013 as bits 0..3
  };
  // Signs 1 and 2 set and clear LB9010 and LB9012, signs 3 and 4 set and clear LB9011 and LB9012.
  // The row for 0 starts from a mixed pattern, so any bit it set or cleared would show.
  const Row rows[] = {
      {1, 0b0000, 0b0101}, {2, 0b1111, 0b1010}, {3, 0b0000, 0b0110}, {4, 0b1111, 0b1001}, {0, 0b1001, 0b1001}};
  for (const Row& r : rows) {
    lw()->writeLBDat(kLbRpOperMarksFirst, r.before, 4);
    hooks_->recipeSign = r.sign;
    lw()->disposeLocalData();
    EXPECT_EQ(lb(kLbRpOperMarksFirst, 4), r.after) << "sign " << r.sign;
  }
}

TEST_F(LwPassTest, LanguageFollowsLw9130) {
  glob_append_info.setCurLanguage(1);
  lw()->writeLwDat(kLwLanguage, 1);
  lw()->disposeLocalData();  // the current language: nothing
  EXPECT_EQ(hooks_->count("switchLanguage"), 0);

  // This bit forces the switch although LW9130 still names the current language, and the pass
  // clears it, so the second pass does not switch again.
  setLb(kLbApplyLang, 1);  // fonts loaded: applied once
  lw()->disposeLocalData();
  lw()->disposeLocalData();
  EXPECT_EQ(hooks_->count("switchLanguage"), 1);
  EXPECT_EQ(lb(kLbApplyLang), 0);

  lw()->writeLwDat(kLwLanguage, 3);  // = the number of languages: language 0
  hooks_->clear();
  lw()->disposeLocalData();
  EXPECT_EQ(hooks_->count("switchLanguage 0"), 1);
  EXPECT_EQ(glob_append_info.curLanguage(), 0);
  EXPECT_EQ(word(kLwSramLanguage), 0);
}

TEST_F(LwPassTest, MessageBoardWordsOutOfRangeChangeNothing) {
  struct Row {
    int reg, value, lbFirst, lbCount, bits;
  };
  const Row rows[] = {
      {kLwPenWidth, 9, kLbPenWidthFirst, 8, 0b00000001},         {kLwPenWidth, 0, kLbPenWidthFirst, 8, 0b00000001},
      {kLwPenWidth, 8, kLbPenWidthFirst, 8, 0b10000000},         {kLwMsgBoardMode, 3, kLbMsgBoardModeFirst, 3, 0b001},
      {kLwMsgBoardMode, 0xFFFF, kLbMsgBoardModeFirst, 3, 0b001}, {kLwMsgBoardMode, 1, kLbMsgBoardModeFirst, 3, 0b010},
  };
  for (const Row& r : rows) {
    // init puts width 1 and mode 0 back before each row, so a refused value shows as the lowest
    // bit still being set.
    lw()->init();
    lw()->writeLwDat(r.reg, r.value);
    lw()->disposeLocalData();
    EXPECT_EQ(lb(r.lbFirst, r.lbCount), r.bits) << "LW" << r.reg << " = " << r.value;
    // A refused value stays in its word; the pass neither corrects nor clears it.
    EXPECT_EQ(word(r.reg), r.value) << "LW" << r.reg;
  }
}

TEST_F(LwPassTest, GradeWords) {
  struct Row {
    int high, cur;          // grades before
    int lw9043, lw9044;     // written by the project
    int wantHigh, wantCur;  // grades after
    int want9042, want9043, want9044;
  };
  // LW9043 is handled before LW9044, and lowering it sets all three words to the new grade: in the
  // fourth row the 2 in LW9044 ends as 1. A request that is merely too high, the 3 in the second
  // row, stays in its word.
  const Row rows[] = {
      {2, 2, 0, 2, 0, 0, 0, 0, 0},            // LW9043 := 0 drops the grade
      {2, 0, 2, 3, 2, 0, 0, 2, 3},            // LW9044 above LW9043: ignored
      {2, 0, 2, 1, 2, 1, 1, 2, 1},            // a grade below the highest
      {2, 2, 1, 2, 1, 1, 1, 1, 1},            // lowered first, then 2 is above it
      {2, 1, 0xFFFF, 1, 2, 1, 1, 0xFFFF, 1},  // not a grade: ignored
  };
  for (const Row& r : rows) {
    VLwObj::maxSafeGrade = r.high;
    VLwObj::globSafeGrade = r.cur;
    lw()->writeLwDat(kLwCurGrade, r.cur);
    lw()->writeLwDat(kLwHighGrade, r.lw9043);
    lw()->writeLwDat(kLwReqGrade, r.lw9044);
    lw()->disposeLocalData();
    const std::string row = "LW9043 " + std::to_string(r.lw9043) + " LW9044 " + std::to_string(r.lw9044);
    EXPECT_EQ(VLwObj::maxSafeGrade, r.wantHigh) << row;
    EXPECT_EQ(VLwObj::globSafeGrade, r.wantCur) << row;
    EXPECT_EQ(word(kLwCurGrade), r.want9042) << row;
    EXPECT_EQ(word(kLwHighGrade), r.want9043) << row;
    EXPECT_EQ(word(kLwReqGrade), r.want9044) << row;
  }
}

// A bit acts when it differs from the last-seen state. The reset forgets that state, so bits still
// set count as new changes and a restarted runtime hides its windows again.
TEST_F(LwPassTest, ResetOfTheLastSeenStateAppliesEdgesAgain) {
  setLb(kLbHideTaskBar, 1);
  setLb(kLbPinyin, 1);
  lw()->disposeLocalData();
  lw()->disposeLocalData();  // nothing changed
  EXPECT_EQ(hooks_->count("hideWindows"), 1);
  EXPECT_EQ(hooks_->count("setSpellingMode"), 1);

  // A runtime restart: the registers keep their values.
  lastSeen().reset();
  hooks_->clear();
  lw()->disposeLocalData();
  EXPECT_EQ(hooks_->count("hideWindows 1 1"), 1);
  EXPECT_EQ(hooks_->count("setSpellingMode 1"), 1);

  // Clearing the bit is a change as well and calls the hook with 0. Bits that were clear from the
  // start give no call, since the reset state counts them as clear.
  setLb(kLbHideTaskBar, 0);
  hooks_->clear();
  lw()->disposeLocalData();
  EXPECT_EQ(hooks_->count("hideWindows 1 0"), 1);
}

}  // namespace
