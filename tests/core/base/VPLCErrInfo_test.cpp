/*
 * Checks how the answers of PLCs turn into dead marks, status bits, error codes and the text shown
 * for them. The tests steer time by storing a tick in timer_info, feed answers through
 * statPLCError, then run examSystemInfo, which raises and clears codes for that tick. Order
 * matters: answers and requests take the tick current when they are made, so the clock has to be
 * set first. Records, codes, hooks and the register mapping are shared static state, which the
 * fixture resets before and after each test.
 */
#include "core/base/VPLCErrInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VBuildConst.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/heap/VHashFrm.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRegAddr.h"
#include "core/regs/VShareMem.h"

namespace {

constexpr uint8_t kOwnStation = 1;

// Widens byte by byte, which is right for the plain ASCII texts used here but would not decode
// UTF-8.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Keeps what was last sent to the display. The rebuilds count tells a repeated text from no call
// at all, which comparing the text alone could not.
struct RecordingSink : VErrInfoSink {
  std::u16string text;
  uint16_t colour = 0;
  VBrushVal brush{};
  int rebuilds = 0;
  bool shown = false;
  void setInfoText(const char16_t* t, int len, uint16_t c, const VBrushVal& b) override {
    // The text is taken by its length, so no terminator is relied on.
    text.assign(t, static_cast<size_t>(len));
    colour = c;
    brush = b;
    ++rebuilds;
  }
  void minimize() override { shown = false; }
  void maximize() override { shown = true; }
};

// Station, link and PLC number are the parts that vary between tests; the rest is fixed. Area 3 is
// not among the local areas that get no record, see LocalAreasHaveNoRecord.
VRegAddr plcAddr(uint8_t station, uint8_t link, uint8_t plc) {
  VRegAddr a{};
  a.station = station;
  a.deviceport_id = link;
  a.plc_id = plc;
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = 3;
  a.reg_data_width = 1;
  return a;
}

// Maps a zeroed buffer as the register memory, so LW and LB values can be read and written without
// a real shared segment. The buffer and the sink are members, while the objects that point to them
// outlive the fixture.
class StatusCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    seg_.assign(build_const::kShmSize, 0);
    // The header has to be in the buffer before the buffer is handed to mapShareMem.
    shm::writeHeader(seg_.data(), build_const::kShmInfoSize);
    ASSERT_EQ(VLwObj::Instance()->mapShareMem(seg_.data(), static_cast<uint32_t>(seg_.size())), 1);
    VHashFrm::initHashArray();
    local_ip_info = VLocalIPInfo{};
    // Makes station 1 the panel's own, which decides whether a PLC gets a status bit.
    local_ip_info.station = kOwnStation;
    setHwModelForTest(0);
    at(1);
    VPLCErrInfo::resetAll();
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    VPLCErrInfo::setInfoSink(&sink_);
  }
  void TearDown() override {
    // The sink dies with the fixture, so the pointer to it is taken back here; the mapping of seg_
    // is dropped below for the same reason.
    VPLCErrInfo::setInfoSink(nullptr);
    VPLCErrInfo::setHooks(VErrInfoHooks{});
    VPLCErrInfo::resetAll();
    setHwModelForTest(0);
    timer_info.store(0);
    VLwObj::Instance()->unmapForTest();
  }

  static void at(uint32_t tick) { timer_info.store(tick); }
  // Sets the clock before the pass, since the pass judges ages and waiting times by the current
  // tick.
  static void passAt(uint32_t tick) {
    at(tick);
    VPLCErrInfo::examSystemInfo();
  }
  static void answer(const VRegAddr& a, int kind, int times = 1) {
    // A failed ASSERT leaves only this helper; the failure is recorded and the calling test goes
    // on.
    for (int i = 0; i < times; ++i) ASSERT_NE(VPLCErrInfo::statPLCError(&a, kind), nullptr);
  }
  // Stamps the record with the current tick. The pointer is used unchecked, so pass only addresses
  // that can have a record.
  static void requested(const VRegAddr& a) { VPLCErrInfo::seekPlcInfo(&a)->loadRequestTime(); }
  // PLC status bit of own-station PLC plc on link.
  static bool comBit(int link, int plc) {
    // Each link has 16 words of 16 bits, one bit for each PLC. PLC 0x15 (21) on link 1 is word
    // 9432 + 16 + 1 = 9449, bit 5.
    return (VLwObj::Instance()->readLwDat(9432 + 16 * link + plc / 16) >> (plc % 16)) & 1;
  }
  static int lw(int n) { return VLwObj::Instance()->readLwDat(n); }

  std::vector<uint8_t> seg_;
  RecordingSink sink_;
};

TEST_F(StatusCodes, MaskBitStopsRaise) {
  // Code n is masked by bit n % 32 of word n / 32, so code 20 is bit 20 of word 0 and code 33 is
  // bit 1 of word 1.
  VPLCErrInfo::maskCtrl[0].store(1u << 20);
  VPLCErrInfo::trigErrorInfo(20);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(20));
  VPLCErrInfo::maskCtrl[0].store(0);
  VPLCErrInfo::trigErrorInfo(20);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(20));
  VPLCErrInfo::maskCtrl[1].store(1u << 1);  // code 33
  VPLCErrInfo::trigErrorInfo(33);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(33));
}

TEST_F(StatusCodes, BoardModelSuppressesLinkCodes) {
  struct Case {
    int model, code;
    bool raised;
  } cases[] = {
      {53, 1, false}, {53, 2, false}, {52, 4, false}, {55, 5, false}, {54, 16, false}, {232, 2, false},
      {53, 20, true}, {53, 9, true},  {51, 2, true},  {56, 1, true},  {233, 5, true},  {0, 16, true},
  };
  for (const Case& c : cases) {
    // Without the reset, a code raised in an earlier case would still be set and hide that this
    // model suppresses it.
    VPLCErrInfo::resetAll();
    setHwModelForTest(static_cast<uint8_t>(c.model));
    VPLCErrInfo::trigErrorInfo(c.code);
    EXPECT_EQ(VPLCErrInfo::isErrorSet(c.code), c.raised) << "model " << c.model << " code " << c.code;
  }
}

TEST_F(StatusCodes, DeadPlcRaisesCode2ExceptOnModel53ButAlwaysSetsStatusBit) {
  for (int model : {0, 53}) {
    SCOPED_TRACE(model);
    VPLCErrInfo::resetAll();
    setHwModelForTest(static_cast<uint8_t>(model));
    const VRegAddr a = plcAddr(kOwnStation, 1, 0x15);
    requested(a);
    // One address allows 512 missing answers, so the 513th is the first that makes the PLC dead.
    answer(a, VPLCErrInfo::kNoResponse, 513);
    EXPECT_TRUE(comBit(1, 0x15));
    // Compares the whole word, so a stray bit for another PLC would fail here.
    EXPECT_EQ(lw(9432 + 16 + 1), 1 << 5);
    passAt(2);
    EXPECT_EQ(VPLCErrInfo::isErrorSet(2), model == 0);
    // isPlcComOk follows the raised code and not the status bit: on model 53 it stays 1 although
    // the PLC is dead.
    EXPECT_EQ(VPLCErrInfo::isPlcComOk(), model == 0 ? 0 : 1);

    answer(a, VPLCErrInfo::kDone);  // a good answer revives it
    EXPECT_FALSE(comBit(1, 0x15));
    EXPECT_EQ(VPLCErrInfo::CheckComNak(&a), 0);
    passAt(3);
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(2));
  }
}

TEST_F(StatusCodes, StatusBitOnlyForOwnStationLinks0And1) {
  const VRegAddr other = plcAddr(7, 0, 3), link2 = plcAddr(kOwnStation, 2, 3), link0 = plcAddr(kOwnStation, 0, 3);
  for (const VRegAddr& a : {other, link2, link0}) answer(a, VPLCErrInfo::kNoResponse, 513);
  // The range covers the 16 words of link 0 and the 16 of link 1. Only bit 3 of the first word may
  // be set, the one for PLC 3 on link 0.
  for (int w = 9432; w <= 9463; ++w) EXPECT_EQ(lw(w), w == 9432 ? 1 << 3 : 0) << w;
}

TEST_F(StatusCodes, PlcDeadAfterNoResponseCountPerAddress) {
  struct Case {
    // The limit is 512 missing answers for each address the record holds: two addresses survive
    // 1024 and are dead at 1025.
    int addresses, answers;
    bool dead;
  } cases[] = {{1, 512, false}, {1, 513, true}, {2, 1024, false}, {2, 1025, true}};
  uint8_t plc = 0;
  for (const Case& c : cases) {
    // Each case takes a new PLC number and so a new record, which keeps the counts of earlier
    // cases out.
    const VRegAddr a = plcAddr(kOwnStation, 0, ++plc);
    VPLCErrInfo::appendAddrItems(&a, c.addresses - 1);  // records start with one address
    answer(a, VPLCErrInfo::kNoResponse, c.answers);
    EXPECT_EQ(VPLCErrInfo::CheckComNak(&a), c.dead ? 1 : 0) << c.addresses << " " << c.answers;
  }
  const VRegAddr unknown = plcAddr(kOwnStation, 0, 99);
  EXPECT_EQ(VPLCErrInfo::CheckComNak(&unknown), 0);
}

TEST_F(StatusCodes, PlcDeadWhenFirstNoResponseIsOver50TicksOld) {
  const VRegAddr a = plcAddr(kOwnStation, 0, 4);
  at(100);
  answer(a, VPLCErrInfo::kNoResponse);
  // The first missing answer was at tick 100. At 150 it is exactly 50 ticks old, which is not yet
  // too old; at 151 it is.
  at(150);
  answer(a, VPLCErrInfo::kNoResponse);
  EXPECT_EQ(VPLCErrInfo::CheckComNak(&a), 0);
  EXPECT_FALSE(comBit(0, 4));
  at(151);
  // Moving the clock is enough for CheckComNak, which works out the age when asked. The status bit
  // and the dead list change only when an answer is counted.
  EXPECT_EQ(VPLCErrInfo::CheckComNak(&a), 1);
  answer(a, VPLCErrInfo::kNoResponse);  // listed and marked at its next answer
  EXPECT_TRUE(comBit(0, 4));
  EXPECT_GE(VPLCErrInfo::execptPlcInfo.lookup(a.getPLCInfo()), 0);
}

TEST_F(StatusCodes, SelfClearingCodesClearAfterTheirTime) {
  struct Case {
    int code;
    uint32_t ticks;  // 0: never by itself
  } cases[] = {{7, 50}, {17, 600}, {10, 20}, {9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    VPLCErrInfo::resetAll();
    const uint32_t t0 = 1000;
    // A pass in the tick before the code is raised makes t0 a new tick for the next pass. Code 10
    // is then still set from 1000 to 1019 and gone after the pass at 1020.
    passAt(t0 - 1);
    VPLCErrInfo::trigErrorInfo(c.code);
    // A code that does not clear itself is watched for 700 ticks, longer than the longest time in
    // the table.
    const uint32_t last = c.ticks ? c.ticks : 700;
    for (uint32_t t = t0; t < t0 + last; ++t) {
      passAt(t);
      passAt(t);  // a second pass in the same tick does not count
      ASSERT_TRUE(VPLCErrInfo::isErrorSet(c.code)) << "tick " << t;
    }
    passAt(t0 + last);
    EXPECT_EQ(VPLCErrInfo::isErrorSet(c.code), c.ticks == 0);
  }
}

TEST_F(StatusCodes, NewestActiveCodeIsShownAndTheOtherAfterItClears) {
  // Both orders are run, so that the text shown depends on which code came last and not on which
  // number is higher.
  for (auto [first, second] : {std::pair{9, 20}, std::pair{20, 9}}) {
    SCOPED_TRACE(first);
    VPLCErrInfo::resetAll();
    const std::u16string textOf9 = u16("[9]Memory Shortage"), textOf20 = u16("[20]Device Error");
    const auto& textOf = [&](int code) { return code == 9 ? textOf9 : textOf20; };
    VPLCErrInfo::trigErrorInfo(first);
    passAt(10);
    EXPECT_TRUE(sink_.shown);
    EXPECT_EQ(sink_.text, textOf(first));
    VPLCErrInfo::trigErrorInfo(second);
    // The second code is raised one tick after the first text appeared. That text has to stay
    // until tick 20, ten ticks after it was put up at 10.
    passAt(11);
    EXPECT_EQ(sink_.text, textOf(first));  // no new text within 10 ticks
    passAt(20);
    EXPECT_EQ(sink_.text, textOf(second));
    VPLCErrInfo::clearErrorInfo(second);
    passAt(30);
    EXPECT_EQ(sink_.text, textOf(first));
    EXPECT_TRUE(sink_.shown);
    VPLCErrInfo::clearErrorInfo(first);
    // Hiding does not wait for the ten ticks: the last text came at 30 and the box is gone at 31.
    passAt(31);
    EXPECT_FALSE(sink_.shown);
  }
}

TEST_F(StatusCodes, DisableListOnlyWhileCode37IsSet) {
  const VRegAddr dead[] = {plcAddr(kOwnStation, 0, 1), plcAddr(kOwnStation, 1, 2), plcAddr(9, 3, 4)};
  const VRegAddr alive = plcAddr(kOwnStation, 0, 5);
  // The PLCs are on the dead list from here on. Without code 37 both queries still answer 0, so
  // the code works as a switch over a list kept in any case.
  for (const VRegAddr& a : dead) answer(a, VPLCErrInfo::kNoResponse, 513);
  answer(alive, VPLCErrInfo::kDone);
  uint32_t keys[VPLCErrInfo::kMaxDisableKeys] = {};
  for (const VRegAddr& a : dead) EXPECT_EQ(VPLCErrInfo::detectDisableReg(&a), 0);
  EXPECT_EQ(VPLCErrInfo::detectDisableReg(&alive), 0);
  EXPECT_EQ(VPLCErrInfo::checkDisableItems(keys), 0);

  VPLCErrInfo::trigErrorInfo(37);
  for (const VRegAddr& a : dead) EXPECT_EQ(VPLCErrInfo::detectDisableReg(&a), 1);
  EXPECT_EQ(VPLCErrInfo::detectDisableReg(&alive), 0);
  // An ASSERT, since the next line reads exactly three keys from the array.
  ASSERT_EQ(VPLCErrInfo::checkDisableItems(keys), 3);
  std::vector<uint32_t> got(keys, keys + 3), want;
  for (const VRegAddr& a : dead) want.push_back(a.getPLCInfo());
  // Both sides are sorted because the order in which keys are handed out is not part of what is
  // checked.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  VPLCErrInfo::reduceAddrItems(&dead[0], 0);  // a window letting go takes it off the list
  EXPECT_EQ(VPLCErrInfo::detectDisableReg(&dead[0]), 0);
}

TEST_F(StatusCodes, FullDeadListLeavesNewDeadPlcUnlisted) {
  VPLCErrInfo::trigErrorInfo(37);
  // The list has 32 slots and 33 PLCs die, so number 32 finds no room. It still counts as dead and
  // gets its status bit, but detectDisableReg goes by the list and answers 0.
  for (int plc = 0; plc < 33; ++plc)
    answer(plcAddr(kOwnStation, 0, static_cast<uint8_t>(plc)), VPLCErrInfo::kNoResponse, 513);
  const VRegAddr last = plcAddr(kOwnStation, 0, 32);
  EXPECT_EQ(VPLCErrInfo::execptPlcInfo.usedBits(), 0xFFFFFFFFu);
  EXPECT_EQ(VPLCErrInfo::CheckComNak(&last), 1);
  EXPECT_EQ(VPLCErrInfo::detectDisableReg(&last), 0);
  EXPECT_TRUE(comBit(0, 32));
}

TEST_F(StatusCodes, ErrorAnswersSetLB9180AndRaiseCode1WhileRequested) {
  const VRegAddr a = plcAddr(kOwnStation, 0, 6);
  requested(a);
  answer(a, VPLCErrInfo::kError);
  EXPECT_EQ(VLwObj::Instance()->readLBDat(9180, 1), 1);
  // Together with the first error this makes 128, the highest count that does not raise code 1;
  // one more makes 129.
  answer(a, VPLCErrInfo::kError, 127);
  passAt(2);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(1));  // 128 is not above 128
  answer(a, VPLCErrInfo::kError);
  passAt(3);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(1));
  EXPECT_EQ(VPLCErrInfo::isPlcComOk(), 0);
  // The request was stamped at tick 1. It counts as current up to an age of 20 ticks, so the code
  // survives the pass at 21 and goes at 22, although the error count has not changed.
  passAt(21);  // last request 20 ticks ago: still requested
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(1));
  passAt(22);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(1));
}

TEST_F(StatusCodes, ServerNotReadyAfterLongPending) {
  const VRegAddr a = plcAddr(kOwnStation, 0, 7);
  at(10);
  answer(a, VPLCErrInfo::kPending, 1025);
  at(110);
  // The request is renewed at 110, so the age of the first pending answer, given at tick 10, is
  // what decides between the passes at 110 and 111.
  requested(a);
  passAt(110);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(16));  // first pending answer exactly 100 ticks old
  passAt(111);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(16));
  answer(a, VPLCErrInfo::kDone);
  passAt(112);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(16));
}

TEST_F(StatusCodes, PendingCountIsSafeFromManyThreads) {
  const VRegAddr a = plcAddr(kOwnStation, 0, 8);
  // seekPlcInfo hands out a record even before the first answer. Fetching it here means the
  // threads all count on an existing record.
  VPLCErrInfo* r = VPLCErrInfo::seekPlcInfo(&a);
  ASSERT_NE(r, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&a] {
      for (int i = 0; i < 5000; ++i) VPLCErrInfo::statPLCError(&a, VPLCErrInfo::kPending);
    });
  for (auto& t : threads) t.join();
  // Four threads of 5000 answers each; an increment lost between threads would leave the count
  // below 20000.
  EXPECT_EQ(r->pendingCount(), 20000);
}

TEST_F(StatusCodes, LocalAreasHaveNoRecord) {
  VRegAddr a = plcAddr(kOwnStation, 0, 1);
  for (uint8_t area : {232, 249, 255}) {
    // These areas are refused by area number alone: station, link and PLC number would otherwise
    // be valid. A null address is refused the same way.
    a.reg_id = area;
    EXPECT_EQ(VPLCErrInfo::statPLCError(&a, VPLCErrInfo::kNoResponse), nullptr) << int(area);
  }
  EXPECT_EQ(VPLCErrInfo::statPLCError(nullptr, VPLCErrInfo::kDone), nullptr);
}

TEST_F(StatusCodes, PassChecksFollowStationHooksAndLW9147) {
  // Static, so the hook lambdas can read them without capturing anything.
  static bool connectFailed, overflow;
  VErrInfoHooks h;
  h.stationConnectFailed = [] { return connectFailed; };
  h.stationCommErrOverflow = [] { return overflow; };
  VPLCErrInfo::setHooks(h);
  connectFailed = true;
  overflow = false;
  // A value other than zero in LW9147 is enough for code 31; writing 0 lets the next pass clear
  // it.
  VLwObj::Instance()->writeLwDat(9147, 12);
  passAt(2);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(4));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(5));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(31));
  connectFailed = false;
  overflow = true;
  VLwObj::Instance()->writeLwDat(9147, 0);
  // The same pass that raises code 5 has to clear codes 4 and 31, whose conditions are gone.
  passAt(3);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(4));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(5));
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(31));
}

TEST_F(StatusCodes, TextColourAndBrushOfEachKind) {
  static int macroNo;
  VErrInfoHooks h;
  h.macroCodeNum = [] { return macroNo; };
  h.getInfTxt = [](int code, char16_t* buf, int cap) -> int {
    // A negative result makes the built-in text appear. A text of its own is given by its length
    // and cut to cap; the code number in brackets is still put in front of it.
    if (code != 12) return -1;
    const std::u16string own = u"Fenster?";
    const int n = std::min<int>(cap, static_cast<int>(own.size()));
    std::copy(own.begin(), own.begin() + n, buf);
    return n;
  };
  VPLCErrInfo::setHooks(h);
  // The number in the text depends on the code: codes 6 and 11 take it from the macroCodeNum hook,
  // code 31 from LW9147 and code 33, in hex, from LW9146. Decimal numbers are padded to four
  // digits, so 7 becomes 0007.
  struct Case {
    int code, model, lw9147, lw9146, macro;
    const char* text;
    uint16_t colour;
    VBrushVal brush;
  } cases[] = {
      {6, 0, 0, 0, 7, "[6]MacroCode Error:0007", 0x001F, errorBrh},
      {11, 0, 0, 0, 1234, "[11]MacroCode Timeout:1234", 0x001F, errorBrh},
      {31, 0, 42, 0, 0, "[31]PLC No Response:0042", 0x001F, errorBrh},
      {33, 0, 0, 0xBEEF, 0, "[33]Fbserver Error:0xbeef", 0x001F, errorBrh},
      {19, 0, 0, 0, 0, "[19]Data Input Failed", 0xF800, warningBrh},
      {24, 0, 0, 0, 0, "[24]Password Error", 0x001F, warningBrh},
      {15, 0, 0, 0, 0, "[15]Waiting to Print", 0x07E0, promptBrh},
      {12, 0, 0, 0, 0, "[12]Fenster?", 0x001F, errorBrh},
  };
  for (const Case& c : cases) {
    VPLCErrInfo::resetAll();
    setHwModelForTest(static_cast<uint8_t>(c.model));
    VLwObj::Instance()->writeLwDat(9147, c.lw9147);
    VLwObj::Instance()->writeLwDat(9146, c.lw9146);
    macroNo = c.macro;
    // Builds the text directly, with no code raised and no pass run, so neither masks nor the
    // ten-tick spacing come into play.
    VPLCErrInfo::setErrorInfoText(c.code);
    EXPECT_EQ(sink_.text, u16(c.text)) << c.code;
    EXPECT_EQ(sink_.colour, c.colour) << c.code;
    EXPECT_EQ(sink_.brush, c.brush) << c.code;
  }
}

TEST_F(StatusCodes, DeadPlcTextShowsLinkIdRemappedOnModels128And129) {
  // The text gives station in hex, PLC number and link. Model 128 shows link 0 as 2 and model 129
  // shows link 2 as 1; the other links listed keep their number.
  struct Case {
    int model;
    uint8_t link;
    const char* text;
  } cases[] = {
      {0, 0, "[2]PLC No Response:1A-05-0"},   {0, 2, "[2]PLC No Response:1A-05-2"},
      {128, 0, "[2]PLC No Response:1A-05-2"}, {128, 1, "[2]PLC No Response:1A-05-1"},
      {129, 2, "[2]PLC No Response:1A-05-1"}, {129, 3, "[2]PLC No Response:1A-05-3"},
  };
  for (const Case& c : cases) {
    // Also drops the dead PLC of the previous case, which could otherwise be the one named in the
    // text.
    VPLCErrInfo::resetAll();
    setHwModelForTest(static_cast<uint8_t>(c.model));
    answer(plcAddr(0x1A, c.link, 5), VPLCErrInfo::kNoResponse, 513);
    VPLCErrInfo::setErrorInfoText(2);
    std::string want = c.text;
    // In the second build no model remaps the link, so the last character becomes the plain link
    // number.
    if (build_const::kSecondBuild) want.back() = static_cast<char>('0' + c.link);
    EXPECT_EQ(sink_.text, u16(want)) << c.model << " " << int(c.link);
  }
}

TEST_F(StatusCodes, SeveralDeadPlcsAreShownInTurnAtMostEvery10Ticks) {
  const VRegAddr a = plcAddr(kOwnStation, 0, 1), b = plcAddr(kOwnStation, 0, 2);
  answer(a, VPLCErrInfo::kNoResponse, 513);
  answer(b, VPLCErrInfo::kNoResponse, 513);
  // The request is stamped after the clock moves, so it is as fresh as the pass that follows.
  const auto pass = [&](uint32_t t) {
    at(t);
    requested(a);
    passAt(t);
  };
  pass(5);
  ASSERT_TRUE(VPLCErrInfo::isErrorSet(2));
  const std::u16string first = sink_.text;
  // Nine ticks after the first text, so nothing is rebuilt; the tenth, at 15, brings the other PLC
  // and 25 the first again, three rebuilds in all.
  pass(14);
  EXPECT_EQ(sink_.text, first);
  EXPECT_EQ(sink_.rebuilds, 1);
  pass(15);
  const std::u16string second = sink_.text;
  // Compared as a set because which of the two PLCs comes first is left open.
  EXPECT_EQ((std::set<std::u16string>{first, second}),
            (std::set<std::u16string>{u"[2]PLC No Response:01-01-0", u"[2]PLC No Response:01-02-0"}));
  pass(25);
  EXPECT_EQ(sink_.text, first);
  EXPECT_EQ(sink_.rebuilds, 3);
}

}  // namespace
