// The entry base and the numeric entry in a window of the component world:
// keypad placement, the one active entry, entry order, the legality check,
// typing, Enter, the published limits, blinking, the variants and the
// keypad codes of the keyboard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/VCmpDigitDisp.h"
#include "components/VCmpDigitSet.h"
#include "components/VCmpFunction.h"
#include "components/VCmpNotepad.h"
#include "components/VCmpTextSet.h"
#include "components/VCmptInstall.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VSysRegs.h"
#include "screen/ModeSetCmpWinRecord.h"
#include "screen/VCursorInfo.h"
#include "screen/VFinishInput.h"
#include "tests/components/EntryWorld.h"

namespace {

using cmptest::Rec;
using entrytest::Entry;
using entrytest::entryRec;
using entrytest::lw;
using entrytest::numeric;
using entrytest::plc;
using entrytest::text;
using testkit::ProjectBuilder;
constexpr int kVersion = entrytest::kVersion;

// --- the entry base -----------------------------------------------------------------------

TEST(EntryPlacement, KeypadWindowAgainstTheScreen) {
  // Numbers for the rows: 1 centres, and the results fit (size - 1 - window) / 2 rounded down, so
  // (799 - 101) / 2 = 349 and (479 - 60) / 2 = 209. 2 puts the window at the far edge, 800 - 101 =
  // 699 and 480 - 60 = 420. The 5 across and the 7 down keep the window's own 10 and 20.
  const VRect screen(0, 0, 800, 480);
  const VRect w(10, 20, 101, 60);
  struct Row {
    int32_t h, v;
    int x1, y1;
  } rows[] = {
      {1, 0, 349, 0}, {1, 1, 349, 209}, {1, 2, 349, 420}, {1, 7, 349, 20},
      {0, 1, 0, 209}, {2, 1, 699, 209}, {5, 1, 10, 209},
  };
  for (const Row& r : rows) {
    const VRect p = placeKeyWin(screen, w, r.h, r.v);
    EXPECT_EQ(p.x1, r.x1) << r.h << "/" << r.v;
    EXPECT_EQ(p.y1, r.y1) << r.h << "/" << r.v;
    EXPECT_EQ(p.width(), 101);
    EXPECT_EQ(p.height(), 60);
  }
  // The right edge is inclusive: 349 + 101 - 1 = 449.
  EXPECT_EQ(placeKeyWin(screen, w, 1, 0).x2, 449);
}

TEST_F(Entry, StartPublishesTheCentreOnlyWithoutAKeypad) {
  auto d = numeric(0, 3, 1, {100, -100, 0, 0});
  VCmpDigitSet* e = one(lw(100), d);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->dealButtonDown(), 1);
  EXPECT_TRUE(e->isInputNow());
  std::vector<int> bits;
  // The bits are copied while the entry is still active, so the later comparison is with what the
  // press itself has set.
  for (int b = sysreg::kLbInputPosFirst; b <= 9081; ++b) bits.push_back(VLwObj::Instance()->readLBDat(b, 1) & 1);
  finishInput();
  // The same call made by hand with the entry's centre, (50, 20), half of its width and height
  // added to its corner at (10, 10). It must leave the same bits as the press did.
  VLwObj::Instance()->setInputLocalBit(10 + 40, 10 + 10);
  for (int b = sysreg::kLbInputPosFirst; b <= 9081; ++b)
    EXPECT_EQ(VLwObj::Instance()->readLBDat(b, 1) & 1, bits[b - sysreg::kLbInputPosFirst]) << "LB" << b;
  finishInput();

  // Option 0x200: neither pop-up nor placement bits.
  d.opts = VCmpInput::kOptNoKeyWin;
  // A keypad is configured as well, so the option has to win over both ways of showing where the
  // input is.
  d.tail.keyWin = ProjectBuilder::CmpKeyWin{1, 5, 1, 1};
  e = one(lw(100), d);
  // Clears the bits left by the call above; one found set after the press would then come from the
  // press.
  VLwObj::Instance()->resetInputLocalBit();
  ASSERT_EQ(e->dealButtonDown(), 1);
  for (int b = sysreg::kLbInputPosFirst; b <= 9081; ++b) EXPECT_EQ(VLwObj::Instance()->readLBDat(b, 1) & 1, 0);
  // No keypad was opened for this entry, so ending it must not post a close either.
  e->closeKeyWin();
  EXPECT_EQ(closesPosted(&esvc.keypad), 0);
}

TEST_F(Entry, SecondEntryEndsTheFirstUnwrittenAndClosesAnotherKeypad) {
  auto a = numeric(0, 3, 0, {1000, 0, 0, 0});
  a.tail.keyWin = ProjectBuilder::CmpKeyWin{1, 5, 0, 0};
  auto c = a;
  c.tail.keyWin = ProjectBuilder::CmpKeyWin{1, 6, 0, 0};
  // Entries 0 and 1 share keypad 5 and entry 2 has keypad 6. Going from 0 to 1 to 2 thus shows
  // first a change that keeps the keypad and then one that replaces it.
  openEntries({{0x306, entryRec(lw(100), a, 10, 10, 10)},
               {0x306, entryRec(lw(101), a, 10, 10, 40)},
               {0x306, entryRec(lw(102), c, 10, 10, 70)}});
  auto* e0 = widgetAt<VCmpDigitSet>(0);
  auto* e1 = widgetAt<VCmpDigitSet>(1);
  auto* e2 = widgetAt<VCmpDigitSet>(2);
  ASSERT_TRUE(e0 && e1 && e2);
  e0->dealButtonDown();
  typeText(e0, "7");
  drain();
  // Pressing the second entry ends the first as Esc would: the typed 7 is dropped, and the first
  // entry asks for a redraw so that it shows its register again.
  e1->dealButtonDown();
  EXPECT_TRUE(e1->isInputNow());
  EXPECT_EQ(lw16(100), 0) << "the first entry is not written";
  EXPECT_EQ(e0->drawState(), vcmp::kDrawUpdate);
  EXPECT_EQ(closesPosted(&esvc.keypad), 0) << "same keypad number";
  e2->dealButtonDown();
  EXPECT_TRUE(e2->isInputNow());
  EXPECT_EQ(closesPosted(&esvc.keypad), 1) << "keypad 5 closes for keypad 6";

  // LB9135: another component's press is refused while one is active.
  VLwObj::Instance()->writeLBDat(sysreg::kLbKeepFocus, 1, 1);
  // With the bit set, the result 2 means refused: the press neither ends the active entry nor
  // starts the pressed one.
  EXPECT_EQ(e0->dealButtonDown(), 2);
  EXPECT_TRUE(e2->isInputNow());
  VLwObj::Instance()->writeLBDat(sysreg::kLbKeepFocus, 0, 1);
}

TEST_F(Entry, EntryOrderSortsBySeqNo) {
  auto d = numeric(0, 3, 0, {1000, 0, 0, 0});
  d.opts = VCmpInput::kOptSeq;
  auto withSeq = [&](uint32_t s, int16_t y) {
    auto x = d;
    x.tail.seqNo = s;
    return entryRec(lw(100), x, 4, 10, y);
  };
  auto none = numeric(0, 3, 0, {1000, 0, 0, 0});
  openEntries({{0x306, withSeq(5, 10)},
               {0x306, withSeq(2, 40)},
               {0x306, entryRec(lw(100), none, 4, 10, 70)},
               {0x306, withSeq(5, 100)}});
  std::vector<VUxWidget*> order;
  // The list is a ring whose head is the window's own node, so the walk ends when it comes back to
  // that address. ofInputNode gets from a list node to the widget that holds it.
  for (VListHead* l = win->inputList.next; l != &win->inputList; l = l->next)
    order.push_back(VUxWidget::ofInputNode(l));
  const std::vector<VUxWidget*> want{widgetAt(1), widgetAt(0), widgetAt(3)};
  EXPECT_EQ(order, want) << "2, 5, 5 in loading order; the one without 0x400 is out";
}

// --- legality -------------------------------------------------------------------------------

TEST_F(Entry, IsDataLegalPerType) {
  // Results: 1 is legal, -1 is no usable entry, -2 is above and -3 is below the limit. The limits
  // are raw values: with one fraction digit "9.5" becomes 95 and passes 100, while "12" becomes
  // 120 and gives -2. The register's width limits too: 200 doesn't fit a signed byte though P1 is
  // 1000, and 70000 fits four unsigned bytes but not two.
  struct Row {
    const char* what;
    ProjectBuilder::CmpDigitSet d;
    ProjectBuilder::RegAddrBytes reg;
    const char* text;
    int result;
    uint32_t raw;
    bool secondLimits;
  };
  // With scaling, P3 and P4 are the shown limits for the raw limits P1 and P2. An entry of 50 in
  // 0..100 over raw 0..4095 gives 2047.5, rounded to 2048. When P3 equals P4 there is no range to
  // scale by, and the entry is refused with -2. The float rows have no scaling: their limit 9.9995
  // is rounded to the two shown digits, so 10.00 is legal and 10.01 is not.
  auto scaled = [](uint8_t type, std::array<double, 4> p, uint8_t f = 0) {
    auto d = numeric(type, 5, f, p);
    d.digit.scaling = 1;
    return d;
  };
  // P1..P4 are stored as signed words: -1 stands for 0xFFFFFFFF.
  const Row rows[] = {
      {"F1 9.5", numeric(0, 3, 1, {100, -100, 0, 0}), lw(100), "9.5", 1, 95, false},
      {"F1 12", numeric(0, 3, 1, {100, -100, 0, 0}), lw(100), "12", -2, 0, false},
      {"F1 -12", numeric(0, 3, 1, {100, -100, 0, 0}), lw(100), "-12", -3, 0, false},
      {"F2 1.5", numeric(0, 3, 2, {1000, -1000, 0, 0}), lw(100), "1.5", 1, 150, false},
      {"scaled 50", scaled(1, {4095, 0, 100, 0}), lw(100), "50", 1, 2048, false},
      {"float 10.00", numeric(5, 3, 2, {9.9995, 0, 0, 0}), lw(100, 2), "10.00", 1, 0x41200000, false},
      {"float 10.01", numeric(5, 3, 2, {9.9995, 0, 0, 0}), lw(100, 2), "10.01", -2, 0, false},
      {"inner blank", numeric(0, 3, 0, {1000, 0, 0, 0}), lw(100), "1 2", -1, 0, false},
      {"1 byte 200", numeric(0, 3, 0, {1000, -1000, 0, 0}), plc(10, 1), "200", -2, 0, false},
      {"2 bytes 200", numeric(0, 3, 0, {1000, -1000, 0, 0}), plc(10, 2), "200", 1, 200, false},
      {"2 bytes -40000", numeric(0, 5, 0, {100000, -100000, 0, 0}), plc(10, 2), "-40000", -3, 0, false},
      {"u 2 bytes 70000", numeric(1, 5, 0, {100000, 0, 0, 0}), plc(10, 2), "70000", -2, 0, false},
      {"u 4 bytes 70000", numeric(1, 5, 0, {100000, 0, 0, 0}), plc(10, 4), "70000", 1, 70000, false},
      {"bit register", numeric(0, 3, 0, {1000, 0, 0, 0}), ProjectBuilder::regAddr(0, VRegAddr::kLB, 100, 1, 0), "1", -1,
       0, false},
      {"multiplier off", scaled(0, {1000, 0, 100, 0}, 1), lw(100), "20", 1, 200, false},
      {"multiplier on", scaled(0, {1000, 0, 100, 0}, 1), lw(100), "20", -2, 0, true},
      {"hex overlong", numeric(2, 9, 0, {-1, 0, 0, 0}), lw(100, 2), "100000000", -2, 0, false},
      {"hex fits", numeric(2, 9, 0, {-1, 0, 0, 0}), lw(100, 2), "FFFFFFFF", 1, 0xFFFFFFFF, false},
      {"binary", numeric(3, 9, 0, {255, 0, 0, 0}), lw(100), "101", 1, 5, false},
      {"decimal overlong", numeric(1, 20, 0, {-1, 0, 0, 0}), lw(100, 2), "4294967296", -2, 0, false},
      {"equal shown limits", scaled(0, {1000, 0, 50, 50}), lw(100), "50", -2, 0, false},
      {"password", numeric(4, 4, 0, {0, 0, 0, 0}), lw(100), "4321", 1, 4321, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Written for each row, not just for the one that needs it, so that no row inherits the
    // setting of the row before. The two multiplier rows differ in this bit alone: 20 is legal
    // without it and too high with it.
    VLwObj::Instance()->writeLBDat(sysreg::kLbSecondLimits, r.secondLimits ? 1 : 0, 1);
    VCmpDigitSet* e = one(r.reg, r.d, 12);
    ASSERT_NE(e, nullptr);
    e->setEditText(r.text);
    VCmpMessage::RecvDigitDat out;
    // A marker that no row expects as its raw value. A refused entry must leave the caller's
    // buffer as it was, and the marker still being there proves it.
    out.w[0] = 0xDEAD;
    EXPECT_EQ(e->isDataLegal(&out), r.result);
    EXPECT_EQ(out.w[0], r.result == 1 ? r.raw : 0xDEADu);
  }
  VLwObj::Instance()->writeLBDat(sysreg::kLbSecondLimits, 0, 1);
}

// --- typing -------------------------------------------------------------------------------------

TEST_F(Entry, TypingByAlignment) {
  struct Row {
    const char* what;
    uint8_t type;
    uint8_t align;
    uint8_t idig, fdig;
    int chars;
    int16_t start;  // LW100 before the press
    const char* keys;
    std::vector<std::string> after;  // the text after each key
    // 1 for a key taken, 2 for a key refused, which leaves the text as it was. Both lists are
    // indexed by the key's position without a check, so a new row needs one element in each for
    // every key.
    std::vector<int> results;
  };
  const Row rows[] = {
      {"left 12.5", 0, 0, 3, 1, 10, 0, "12.5", {"1", "12", "12.", "12.5"}, {1, 1, 1, 1}},
      {"first key replaces", 0, 0, 3, 1, 10, 125, "7", {"7"}, {1}},
      {"late minus", 0, 0, 3, 1, 10, 0, "1-", {"1", "1"}, {1, 2}},
      {"second dot", 0, 0, 3, 1, 10, 0, "1..", {"1", "1.", "1."}, {1, 1, 2}},
      {"too many fraction digits", 0, 0, 3, 1, 10, 0, "1.23", {"1", "1.", "1.2", "1.2"}, {1, 1, 1, 2}},
      {"right 4 positions", 0, 1, 4, 0, 4, 0, "12345", {"1", "12", "123", "1234", "1234"}, {1, 1, 1, 1, 2}},
      {"hex refuses g", 2, 0, 4, 0, 10, 0, "ag", {"a", "a"}, {1, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto d = numeric(r.type, r.idig, r.fdig, {9999, -9999, 0, 0}, r.align);
    VLwObj::Instance()->writeLwDat(100, r.start);
    VCmpDigitSet* e = one(lw(100), d, r.chars);
    ASSERT_NE(e, nullptr);
    // This pass reads LW100 into the entry, so the press starts from the register's value. In the
    // row that starts with 125, the first key then replaces that value and isn't appended to it.
    pass();
    ASSERT_EQ(e->dealButtonDown(), 1);
    for (size_t i = 0; r.keys[i] != 0; ++i) {
      EXPECT_EQ(e->inputASC(r.keys[i]), r.results[i]) << "key " << i;
      EXPECT_EQ(text(*e), r.after[i]) << "key " << i;
    }
    if (r.align == 1) {
      // A right-aligned text grows from the right end, so its last character sits in the last cell
      // of the field and the free cells are in front.
      EXPECT_NE(e->editBuf()[e->fieldLen() - 1], 0) << "right-aligned";
    }
  }
}

TEST_F(Entry, BackspaceClearAndEsc) {
  VCmpDigitSet* e = one(lw(100), numeric(0, 4, 0, {9999, 0, 0, 0}));
  pass();
  e->dealButtonDown();
  typeText(e, "12");
  e->dealBackSpace();
  EXPECT_EQ(text(*e), "1");
  // Deleting the last digit leaves a 0 and sets firstKey back to 0. The field then counts as
  // untouched, and the 3 typed next starts a new text where it would otherwise follow the 0.
  e->dealBackSpace();
  EXPECT_EQ(text(*e), "0") << "an emptied field shows 0";
  EXPECT_EQ(oldInputMsg.firstKey, 0u) << "the next key replaces it";
  typeText(e, "34");
  e->dealClear();
  EXPECT_EQ(text(*e), "0");
  e->dealEsc();
  EXPECT_FALSE(e->isInputNow());
  EXPECT_EQ(lw16(100), 0) << "Esc writes nothing";
}

// --- Enter -----------------------------------------------------------------------------------------

TEST_F(Entry, EnterWritesTheWriteRegisterAndRecords201) {
  auto d = numeric(0, 3, 1, {1000, -1000, 0, 0});
  d.opts = VCmpInput::kOptWriteReg;
  d.tail.write = lw(200);
  VCmpDigitSet* e = one(lw(100), d);
  pass();
  ASSERT_EQ(e->dealButtonDown(), 1);
  // Publishes the limits by hand. The check for a value other than 0 comes first, as the 0
  // expected after Enter would otherwise not show that Enter had reset them.
  e->storeLimits();
  EXPECT_NE(lw16(9002), 0);
  typeText(e, "12.5");
  ASSERT_EQ(e->dealEnter(), 1);
  // The dot is dropped by the one fraction digit: 12.5 is stored as 125.
  EXPECT_EQ(lw16(200), 125);
  EXPECT_EQ(lw16(100), 0) << "the major register is not the target";
  EXPECT_FALSE(e->isInputNow());
  EXPECT_EQ(lw16(9002), 0) << "published limits reset";
  EXPECT_EQ(entrytest::events201, 1);
  EXPECT_EQ(entrytest::events202, 0);
}

TEST_F(Entry, EnterOfADoubleWritesTheLowHalfFirst) {
  VCmpDigitSet* e = one(lw(100, 4), numeric(6, 3, 1, {100, 0, 0, 0}));
  pass();
  e->dealButtonDown();
  typeText(e, "1.5");
  ASSERT_EQ(e->dealEnter(), 1);
  EXPECT_EQ(lw16(100), 0);
  EXPECT_EQ(lw16(101), 0);
  EXPECT_EQ(lw16(102), 0);
  // As a double, 1.5 is 0x3FF8000000000000. Its low words are 0 and go to LW100 to LW102, and the
  // highest word, 0x3FF8, lands in LW103.
  EXPECT_EQ(lw16(103), 0x3FF8);
}

TEST_F(Entry, IllegalEnterKeepsTheEntryAndRaises19) {
  VCmpDigitSet* e = one(lw(100), numeric(0, 3, 0, {100, 0, 0, 0}));
  pass();
  e->dealButtonDown();
  typeText(e, "500");
  // 500 is above the limit of 100, so Enter answers 2. The entry stays active with its text, so
  // the operator can correct it, and the failure is reported by the status and by event 202 in
  // place of 201.
  EXPECT_EQ(e->dealEnter(), 2);
  EXPECT_TRUE(e->isInputNow());
  EXPECT_EQ(text(*e), "500");
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VCmpDigitSet::kStatusInputFailed));
  EXPECT_EQ(entrytest::events202, 1);
  EXPECT_EQ(lw16(100), 0);
}

TEST_F(Entry, ConfirmationOfAnEntryRunsEnterAndEsc) {
  VCmpDigitSet* e = one(lw(100), numeric(0, 3, 0, {999, 0, 0, 0}));
  pass();
  e->dealButtonDown();
  typeText(e, "42");
  // The entry's confirmation data is copied into the global control, whose ent() and esc() then
  // act on the entry that supplied it. kModeInput marks the confirmation as one of an input.
  OpCnfmCtrl = e->getOpCnfmInf();
  OpCnfmCtrl.remaining = 10;
  EXPECT_NE(OpCnfmCtrl.mode & VOpConfirmCtrl::kModeInput, 0u);
  OpCnfmCtrl.ent();
  EXPECT_EQ(lw16(100), 42);
  EXPECT_FALSE(e->isInputNow());

  // The confirmed Enter has ended the entry, so the second half needs a new press. Its esc() must
  // drop the 7 and leave the confirmed 42 in the register.
  e->dealButtonDown();
  typeText(e, "7");
  OpCnfmCtrl = e->getOpCnfmInf();
  OpCnfmCtrl.remaining = 10;
  OpCnfmCtrl.esc();
  EXPECT_FALSE(e->isInputNow());
  EXPECT_EQ(lw16(100), 42);
}

// --- limits, colours and the LW mirrors ------------------------------------------------------------

TEST_F(Entry, PublishedLimits) {
  // Texts keep the fraction digits, while the values are whole numbers: raw 12345 with two digits
  // is "123.45" and 123, raw 7 is "0.07" and 0, and raw -5 with one digit is "-0.5" and -1. An
  // unsigned limit is stored as a signed word, so -294967296 reads as 4294967296 - 294967296 =
  // 4000000000.
  struct Row {
    ProjectBuilder::CmpDigitSet d;
    const char* hi;
    const char* lo;
    int32_t vHi, vLo;
  } rows[] = {
      {numeric(0, 3, 1, {-5, -100, 0, 0}), "-0.5", "-10.0", -1, -10},
      {numeric(0, 3, 2, {12345, 7, 0, 0}), "123.45", "0.07", 123, 0},
      {numeric(1, 3, 0, {-294967296.0, 0, 0, 0}), "4000000000", "0", static_cast<int32_t>(4000000000u), 0},
      {numeric(5, 5, 2, {9.9995, -1.25, 0, 0}), "10.00", "-1.25", 10, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.hi);
    VCmpDigitSet* e = one(lw(100, 2), r.d);
    char hi[32], lo[32];
    e->limitTexts(hi, lo);
    EXPECT_STREQ(hi, r.hi);
    EXPECT_STREQ(lo, r.lo);
    int32_t vh = 0, vl = 0;
    e->limitValues(&vh, &vl);
    EXPECT_EQ(vh, r.vHi);
    EXPECT_EQ(vl, r.vLo);
  }
}

TEST_F(Entry, AboveLimitBlinksEvery8Ticks) {
  auto d = numeric(0, 3, 0, {100, 0, 0, 0});
  d.opts = VCmpInput::kOptUpflowBlink;
  VLwObj::Instance()->writeLwDat(100, 500);
  VCmpDigitSet* e = one(lw(100), d);
  pass();
  EXPECT_NE(e->flags & VCmpDigitSet::kFlagBlinking, 0u);
  // The check also works without a buffer for the raw value. With no input active it judges the
  // register's 500 against the limit of 100.
  EXPECT_EQ(e->isDataLegal(nullptr), -2);
  int flips = 0;
  // The phase is taken after the first pass and counted from there. 32 more passes with a change
  // on each eighth make 4 flips, wherever in the period the count starts.
  uint32_t phase = e->flags & VCmpInput::kFlagBlinkPhase;
  for (int i = 0; i < 32; ++i) {
    pass();
    const uint32_t now = e->flags & VCmpInput::kFlagBlinkPhase;
    if (now != phase) ++flips;
    phase = now;
  }
  EXPECT_EQ(flips, 4);
  // 50 is within the limits again. The next pass must clear the phase along with the blinking
  // flag, or the number could stay in the hidden half of a blink that has ended.
  VLwObj::Instance()->writeLwDat(100, 50);
  pass();
  EXPECT_EQ(e->flags & (VCmpDigitSet::kFlagBlinking | VCmpInput::kFlagBlinkPhase), 0u);
}

TEST_F(Entry, PasswordMirrorsAreMasked) {
  VLwObj::Instance()->writeLwDat(100, 1234);
  VCmpDigitSet* e = one(lw(100), numeric(4, 4, 0, {0, 0, 0, 0}), 4);
  pass();
  ASSERT_EQ(e->dealButtonDown(), 1);
  unsigned char old[32] = {};
  // 16 words are 32 bytes, the whole mirror of the value before the input. Its four digits, 1234,
  // must show as four asterisks.
  VLwObj::Instance()->readLwRegion(9380, 16, old);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(old[i], '*') << i;
  typeText(e, "98");
  e->outPutEditor();
  unsigned char now[32] = {};
  VLwObj::Instance()->readLwRegion(9060, 16, now);
  // The typed text stands at the right end of its mirror, so the two digits of 98 take bytes 30
  // and 31 of the 32.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(now + 30), 2), "**");
}

// --- variants ------------------------------------------------------------------------------------

TEST_F(Entry, Type203ByFormatAndTheDisplayOnlyTwin) {
  Rec legacy(7);
  ProjectBuilder::CmpDigit dg;
  dg.intDigits = 3;
  dg.font = {1, 16, 0, 0};
  legacy.head(0, 0, 79, 19).regAddr(lw(100)).digitDisp(dg);
  // In format 7 the record type 0x203 is the plain number display. The same type in the current
  // format, opened below, gives the display-only variant of the numeric entry.
  openEntries({{0x203, legacy}}, 7);
  EXPECT_NE(widgetAt<VCmpDigitDisp>(0), nullptr);

  auto d = numeric(0, 3, 0, {100, 0, 0, 0});
  d.opts = VCmpInput::kOptUpflowBlink;
  VLwObj::Instance()->writeLwDat(100, 500);
  openEntries({{0x203, entryRec(lw(100), d)}});
  auto* ex = widgetAt<VCmpDigitDispEx>(0);
  ASSERT_NE(ex, nullptr);
  // The variant shares the limit blinking with the entry but must not take part in input: no
  // focus, a press that answers 0 and starts nothing, no touch area and no place in the entry
  // order.
  EXPECT_EQ(ex->flags & vcmp::kFlagCanFocus, 0u);
  EXPECT_EQ(ex->dealButtonDown(), 0);
  EXPECT_EQ(oldInputMsg.code, 0u);
  VRect r;
  EXPECT_EQ(ex->hotRects(&r), 0);
  EXPECT_TRUE(win->inputList.isEmpty());
  pass();
  EXPECT_NE(ex->flags & VCmpDigitSet::kFlagBlinking, 0u) << "limit blinking as the entry";
}

TEST_F(Entry, KeyPanelEntryPutsTheCursorAtTheAlignedEnd) {
  esvc.touch = false;  // a panel operated with keys
  for (uint8_t align : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(align);
    VLwObj::Instance()->writeLwDat(100, 12);
    // With touch off, the same record type 0x306 comes up as VCmpZelDigitSet, which the lookup
    // below relies on.
    openEntries({{0x306, entryRec(lw(100), numeric(0, 4, 0, {9999, 0, 0, 0}, align), 6)}});
    auto* z = widgetAt<VCmpZelDigitSet>(0);
    ASSERT_NE(z, nullptr);
    pass();
    ASSERT_EQ(z->dealButtonDown(), 1);
    // Where typing begins: the last cell of a right-aligned field, or cell 0 of a left-aligned
    // one.
    EXPECT_EQ(z->cursorPos(), align != 0 ? z->fieldLen() - 1 : 0);
    // Ends the input while its window still exists, as the next round replaces the window.
    finishInput();
  }
}

// The window memory of a painted entry: w x h, dirty all over.
class WinTarget : public VUxWidget {
 public:
  // The memory is cleared first, so pixels in the mark's colour can come only from the paint under
  // test.
  WinTarget(int w, int h) : VUxWidget(nullptr) {
    memory.init(w, h, 16);
    memory.clrMemory();
    frame = VRect(0, 0, w, h);
  }
  void initObjMem() override {}
  int scaning() override { return 0; }
  void update() override {}
  void paint(VUxWidget*) override {}
  // One dirty rectangle covers the whole area and the null after it ends the list, so nothing of
  // the painted entry is clipped away.
  const VRect* getDirtyRect(int i) const override { return i == 0 ? &frame : nullptr; }
};

// The three entries bind the cursor in window coordinates and paint it
// there: in a window at (100, 60), a component at (40, 30) whose edit
// rectangle starts at (4, 2) gets its mark on the edit area's cell.
TEST_F(Entry, CursorMarkLandsOnTheEditAreaOfAnOffsetWindow) {
  constexpr uint32_t kMark = 0x07E0;
  struct Row {
    const char* what;
    int32_t type;
    // Cells are in window coordinates: 40 + 4 = 44 across and 30 + 2 = 32 down, without the
    // window's own (100, 60). In the text row the cursor is on the last of 8 characters of 8
    // pixels, at 44 + 7 * 8 = 100.
    VRect cell;  // in the window
  };
  const Row rows[] = {
      {"numeric entry, left-aligned", VCmpDigitSet::kType, VRect(44, 32, 8, 20)},
      {"text entry of 8 bytes, cursor at the right end", VCmpTextSet::kType, VRect(44 + 7 * 8, 32, 8, 20)},
      {"notepad, cursor at the start", VCmpNotepad::kType, VRect(44, 32, 8, 16)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const bool pad = r.type == VCmpNotepad::kType;
    Rec rec(kVersion);
    rec.head(40, 30, 139, static_cast<int16_t>(pad ? 83 : 53))
        .regAddr(lw(200, pad ? 15 : 4))
        .twoState(ProjectBuilder::CmpTwoState{});
    // Edges are inclusive, so 4..83 is 80 pixels wide, 2..21 is 20 high and 2..49 is 48 high,
    // three notepad lines of 16. The text area expected from the cursor below has these sizes.
    rec.entryPart({{}, 4, 2, 83, static_cast<int16_t>(pad ? 49 : 21)});
    if (r.type == VCmpDigitSet::kType) rec.digitSet(numeric(0, 4, 0, {9999, 0, 0, 0}));
    if (r.type == VCmpTextSet::kType) rec.textSet(ProjectBuilder::CmpTextSet{{1, 16, 0, 0}});
    if (pad) {
      ProjectBuilder::CmpNotepad n;
      n.font = {1, 16, 0, 0};
      // Three lines of 10 characters take 30 bytes, the 15 words given to the register above.
      n.lines = 3;
      n.perLine = 10;
      rec.notepad(n);
    }
    ProjectBuilder::Window w = cmptest::window({});
    w.left = 100;
    w.top = 60;
    w.right = 399;
    w.bottom = 259;
    // Closes the window and the project of the round before. The order matters: the window goes
    // first, then the global data it was opened from, and the project file last.
    if (win != nullptr) {
      delete win;
      win = nullptr;
      VUxHmiScr::releaseGlobalData();
      delete pfile;
      pfile = nullptr;
    }
    openRecords(kVersion, {{r.type, rec}}, w);
    ASSERT_EQ(win->frame.topLeft(), VPoint(100, 60));
    auto* e = widgetAt<VCmpInput>(0);
    ASSERT_NE(e, nullptr);
    glob_append_info.setU32(AppendGlobInfo::kCursorColor, kMark);
    cursor_info.initCursor();
    // No blending, so the mark is drawn in the plain colour. The count below compares pixels for
    // equality and would miss mixed ones.
    VLwObj::Instance()->writeLwDat(sysreg::kLwCursorBlend, 0);
    pass();
    ASSERT_EQ(e->dealButtonDown(), 1);
    ASSERT_TRUE(cursor_info.isBoundTo(e));
    EXPECT_EQ(cursor_info.textArea(), VRect(44, 32, 80, pad ? 48 : 20));
    cursor_info.blink();  // the mark shown
    // As large as the window, 399 - 100 + 1 by 259 - 60 + 1, so a position in this memory is a
    // position in the window.
    WinTarget target(300, 200);
    e->paint(&target);
    int marked = 0;
    int outside = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        if (target.memory.getMemPixel(x, y) == kMark) {
          ++marked;
          if (!r.cell.contains(VPoint(x, y))) ++outside;
        }
    // Both checks are needed: the full area, 160 or 128 pixels, and none outside together mean
    // that the mark covers exactly the expected cell.
    EXPECT_EQ(marked, r.cell.width() * r.cell.height());
    EXPECT_EQ(outside, 0);
    finishInput();
  }
  // The cursor colour is global, so it is put back for the tests that follow.
  glob_append_info = AppendGlobInfo{};
}

// --- keypad codes through the console keyboard -----------------------------------------------------

TEST_F(Entry, ConsoleKeyboardTypesIntoTheActiveEntry) {
  VCmpDigitSet* e = one(lw(100), numeric(0, 3, 1, {1000, 0, 0, 0}));
  pass();
  EXPECT_EQ(VCmpFunction::keyboardInput(VCmpFunction::kChar, '1'), 0) << "no entry active";
  e->dealButtonDown();
  // These keys go through the installed input services, the path of the real keyboard, while the
  // direct calls around them are there for their results: 0 when no entry takes the key and 2 when
  // the active one refuses it.
  for (const char* s = "12.5"; *s; ++s) inputServices().keyboardInput(VCmpFunction::kChar, static_cast<uint32_t>(*s));
  EXPECT_EQ(text(*e), "12.5");
  EXPECT_EQ(VCmpFunction::keyboardInput(VCmpFunction::kChar, 'x'), 2);
  EXPECT_EQ(VCmpFunction::keyboardInput(VCmpFunction::kCursorMove, 2), 2) << "not editing in place";
  inputServices().keyboardInput(VCmpFunction::kEnter, 0);
  EXPECT_EQ(lw16(100), 125);
  EXPECT_FALSE(e->isInputNow());
}

TEST_F(Entry, CapsLockTableAndUpperCase) {
  VLwObj::Instance()->writeLBDat(9140, 1, 1);
  const std::pair<int, int> rows[] = {{'1', '!'}, {'0', ')'}, {'`', '~'}, {'\\', '|'}, {'\'', '"'},
                                      {'.', '>'}, {'a', 'A'}, {'Z', 'Z'}, {'=', '='}};
  // With LB9140 set, digits and signs give their shifted characters and small letters become
  // capitals; a letter that is already a capital stays. With the bit cleared, the characters come
  // back unchanged.
  for (auto [c, want] : rows) EXPECT_EQ(CapsLock(c), want) << static_cast<char>(c);
  VLwObj::Instance()->writeLBDat(9140, 0, 1);
  EXPECT_EQ(CapsLock('a'), 'a');
  EXPECT_EQ(CapsLock('1'), '1');
}

}  // namespace
