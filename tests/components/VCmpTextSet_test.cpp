// The text entry: typing in both alignments, the drop table of two-byte
// characters, UTF-16 units, the register length rules, byte and word order
// both ways, the LB9138 filter, Enter, the pinyin candidates and the
// display-only twin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "components/VCmpDigitDisp.h"
#include "components/VCmpTextSet.h"
#include "core/regs/VSysRegs.h"
#include "screen/VCursorInfo.h"
#include "screen/VSpellInfo.h"
#include "tests/components/TextEntryWorld.h"

namespace {

using testkit::ProjectBuilder;
using texttest::lw;
using texttest::textSet;
using texttest::TextWorld;

// GB2312 of U+4E2D, U+6587, U+4F60 (first byte stored first).
const std::string kZhong = "\xD6\xD0";
const std::string kWen = "\xCE\xC4";
// Packs a character as the entry takes it, with the first byte in the low half: CE C4 becomes
// 0xC4CE. The casts to unsigned char keep bytes from 0x80 up from being sign-extended where char
// is signed.
unsigned gbCode(const std::string& c) {
  return static_cast<unsigned char>(c[0]) | static_cast<unsigned char>(c[1]) << 8;
}

class TextEntry : public TextWorld {
 protected:
  // Opens the entry and presses it, so that input is already running when the caller sends keys.
  // Tests that look at the register's text before any press use openText() and pass() instead.
  VCmpTextSet* started(const ProjectBuilder::RegAddrBytes& reg, const ProjectBuilder::CmpTextSet& t) {
    return pressed(openText(reg, t));
  }
  // Takes textLen() bytes instead of stopping at a zero, since UTF-16 units and the front of the
  // field after Backspace hold zero bytes.
  std::string shown(const VCmpTextSet* e) const { return bytesOf(e->text(), e->textLen()); }
  static void type(VCmpTextSet* e, const char* s) {
    for (; *s; ++s) e->inputASC(*s);
  }
};

// Four registers of two bytes give a field of 8. The second argument of textSet() chooses the
// alignment: 0 fills from the left, 1 from the right, with spaces in the rest.
TEST_F(TextEntry, TypingInBothAlignments) {
  VCmpTextSet* e = started(lw(100, 4), textSet(0, 0));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->textLen(), 8);
  type(e, "abc");
  EXPECT_EQ(shown(e), "abc     ");
  EXPECT_EQ(cursor_info.cursorColumn(), 2u) << "the cursor stands on the c";
  type(e, "defgh");
  EXPECT_EQ(shown(e), "abcdefgh");
  type(e, "i");
  EXPECT_EQ(shown(e), "bcdefghi") << "a full field drops its first character";
  finishInput();

  e = started(lw(100, 4), textSet(0, 1));
  ASSERT_NE(e, nullptr);
  type(e, "a");
  EXPECT_EQ(shown(e), "       a");
  type(e, "bc");
  EXPECT_EQ(shown(e), "     abc") << "keys come in at the right end";
}

TEST_F(TextEntry, TwoByteCharacterDropsWholeCharactersFromTheFront) {
  // atEnd tells whether the cursor is behind the last character or on it. Behind it, the new
  // character needs two free bytes; on it, the last byte is overwritten and one more is enough.
  // Characters leave the front whole, so "a", pair, "bcdef" at the end loses three bytes and gets
  // one space back behind the new character, while not at the end only the "a" goes and the f is
  // replaced.
  struct Row {
    const char* what;
    std::string before;
    bool atEnd;
    std::string after;
    bool endAfter;
  } rows[] = {
      {"pair, end", kZhong + "abcdef", true, "abcdef" + kWen, true},
      {"pair, not end", kZhong + "abcdef", false, "abcde" + kWen + " ", false},
      {"single then pair, end", "a" + kZhong + "bcdef", true, "bcdef" + kWen + " ", false},
      {"single then pair, not end", "a" + kZhong + "bcdef", false, kZhong + "bcde" + kWen, false},
      {"two singles, end", "abcdefgh", true, "cdefgh" + kWen, true},
      {"two singles, not end", "abcdefgh", false, "bcdefg" + kWen, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    VCmpTextSet* e = started(lw(100, 4), textSet(0, 1));
    ASSERT_NE(e, nullptr);
    // The first key replaces the whole text, so it is spent here; otherwise the row's text copied
    // in next would be wiped instead of shifted.
    type(e, "x");  // the first key is behind
    // Each row's text is exactly 8 bytes, the length of the field.
    std::memcpy(cursor_info.text(), r.before.data(), 8);
    cursor_info.movToRight();
    // Set after the move, so that the row's value is the one the entry sees whatever the move left
    // behind.
    cursor_info.setAtLineEnd(r.atEnd);
    e->inputOrientChar(gbCode(kWen));
    EXPECT_EQ(shown(e), r.after);
    EXPECT_EQ(cursor_info.atLineEnd(), r.endAfter);
    finishInput();
  }
}

TEST_F(TextEntry, FirstTwoByteKeyReplacesTheText) {
  VCmpTextSet* e = started(lw(100, 4), textSet(0, 0));
  ASSERT_NE(e, nullptr);
  e->inputOrientChar(gbCode(kZhong));
  EXPECT_EQ(shown(e), kZhong + "      ");
  // Columns count bytes: the character fills 0 and 1.
  EXPECT_EQ(cursor_info.cursorColumn(), 2u) << "behind the character";
  finishInput();

  e = started(lw(100, 4), textSet(0, 1));
  ASSERT_NE(e, nullptr);
  e->inputOrientChar(gbCode(kZhong));
  EXPECT_EQ(shown(e), "      " + kZhong);
}

TEST_F(TextEntry, Utf16UnitsFillTheFieldAndDropTheFirst) {
  VCmpTextSet* e = started(lw(100, 4), textSet(VCmpInput::kOptUnicodeTxt, 0));
  ASSERT_NE(e, nullptr);
  // Four units fill the 8 bytes, each stored low byte first, so 0x4E2D becomes 2D 4E. The expected
  // strings carry an explicit length because they contain zero bytes.
  for (int u : {0x4E2D, 0x6587, 0x41, 0x42}) e->inputUnicode(u);
  EXPECT_EQ(shown(e), std::string("\x2D\x4E\x87\x65\x41\x00\x42\x00", 8));
  // No room is left, so the first unit goes and the other three move down by two bytes.
  e->inputUnicode(0x43);
  EXPECT_EQ(shown(e), std::string("\x87\x65\x41\x00\x42\x00\x43\x00", 8));
  ASSERT_EQ(e->dealEnter(), 1);
  EXPECT_EQ(words(100, 4), std::string("\x87\x65\x41\x00\x42\x00\x43\x00", 8));
  // Runs over the whole buffer, beyond the 8 bytes the field uses.
  for (int i = 0; i < VCmpTextSet::kTextBytes; i += 2) {
    EXPECT_EQ(e->text()[i], ' ');
    EXPECT_EQ(e->text()[i + 1], 0) << "UTF-16 spaces after Enter";
  }
}

TEST_F(TextEntry, RegisterLengthRules) {
  // A 40-byte register: read, edited and written in its first 32 bytes.
  std::string reg;
  for (int i = 0; i < 40; ++i) reg += static_cast<char>('A' + i % 26);
  setWords(100, reg);
  VCmpTextSet* e = started(lw(100, 20), textSet());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->textLen(), 32);
  EXPECT_EQ(shown(e), reg.substr(0, 32));
  type(e, "xyz");
  ASSERT_EQ(e->dealEnter(), 1);
  // The first key cleared the old text, so three typed characters and 29 spaces make up the 32
  // bytes written.
  EXPECT_EQ(words(100, 16), "xyz" + std::string(29, ' '));
  // Register 116 is the first one behind the edited part: 100 + 32 / 2.
  EXPECT_EQ(words(116, 4), reg.substr(32)) << "bytes behind the first 32 stay";
  finishInput();

  // One byte: no two-byte character fits.
  e = started(lw(100, 1, 1), textSet());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->textLen(), 1);
  type(e, "q");
  // Neither a GB2312 pair nor a UTF-16 unit fits into one byte, so both are refused and the q
  // stays.
  e->inputOrientChar(gbCode(kZhong));
  e->inputUnicode(0x4E2D);
  EXPECT_EQ(shown(e), "q");
  finishInput();

  // UTF-16 over five bytes counts four.
  e = started(lw(100, 5, 1), textSet(VCmpInput::kOptUnicodeTxt, 1));
  ASSERT_NE(e, nullptr);
  // An odd length is rounded down to whole units: two units in four bytes. The third one typed
  // below therefore pushes out 0x31.
  EXPECT_EQ(e->textLen(), 4);
  for (int u : {0x31, 0x32, 0x33}) e->inputUnicode(u);
  EXPECT_EQ(shown(e), std::string("\x32\x00\x33\x00", 4));
}

TEST_F(TextEntry, ByteAndWordOrderBothWays) {
  // The text option reverses the bytes within a register: AB becomes BA at width 2, ABCD becomes
  // DCBA at width 4. The word option swaps the two-byte halves of each four bytes, ABCD to CDAB,
  // at either width. The system bit acts on width 2 as the text option does.
  struct Row {
    uint32_t opts;
    uint8_t width;
    bool lb9137;
    const char* text;
  } rows[] = {
      {0, 2, false, "ABCDEFGH"},
      {VCmpInput::kOptRevsTxt, 2, false, "BADCFEHG"},
      {0, 2, true, "BADCFEHG"},
      {VCmpInput::kOptRevsTxt, 4, false, "DCBAHGFE"},
      {VCmpInput::kOptRevsWord, 2, false, "CDABGHEF"},
      {VCmpInput::kOptRevsWord, 4, false, "CDABGHEF"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text));
    // Written for each row, also as 0, so that the bit set for the third row does not reach the
    // fourth.
    VLwObj::Instance()->writeLBDat(sysreg::kLbTextByteSwap, r.lb9137 ? 1 : 0, 1);
    plcBytes.put(0, "ABCDEFGH");
    // The register count follows from the width, 4 of two bytes or 2 of four, so the length stays
    // 8.
    VCmpTextSet* e = openText(texttest::plc(0, static_cast<int16_t>(8 / r.width), r.width), textSet(r.opts));
    ASSERT_NE(e, nullptr);
    pass();
    EXPECT_EQ(shown(e), r.text) << "reading";
    // Register order again on the way out.
    std::string out = r.text;
    // Converts in place. Each of these swaps is its own inverse, so applying it to the shown text
    // gives back the register's bytes.
    e->toRegOrder(reinterpret_cast<unsigned char*>(out.data()), 8);
    EXPECT_EQ(out, "ABCDEFGH") << "writing";
  }
  // Enter writes the typed text in register order, then shows spaces.
  VLwObj::Instance()->writeLBDat(sysreg::kLbTextByteSwap, 0, 1);
  VCmpTextSet* e = openText(lw(100, 4), textSet(VCmpInput::kOptRevsTxt | VCmpInput::kOptRevsWord));
  ASSERT_NE(e, nullptr);
  pass();
  ASSERT_EQ(e->dealButtonDown(), 1);
  type(e, "12345678");
  ASSERT_EQ(e->dealEnter(), 1);
  // Both options together: swapping bytes turns 1234 into 2143, and swapping the words then gives
  // 4321.
  EXPECT_EQ(words(100, 4), "43218765");
  EXPECT_EQ(shown(e), "        ");
}

TEST_F(TextEntry, Lb9138FiltersOnReadingOnly) {
  VLwObj::Instance()->writeLBDat(sysreg::kLbTextAsciiOnly, 1, 1);
  setWords(100, "A\tB\x01" + kZhong + "C ");
  VCmpTextSet* e = started(lw(100, 4), textSet());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(shown(e), "A B " + kZhong + "C ") << "controls become spaces, GB2312 stays";
  type(e, "x\ty");
  ASSERT_EQ(e->dealEnter(), 1);
  // The typed tab reaches the register unchanged, although the same byte would be shown as a space
  // when read.
  EXPECT_EQ(words(100, 4), "x\ty     ");
  VLwObj::Instance()->writeLBDat(sysreg::kLbTextAsciiOnly, 0, 1);
}

TEST_F(TextEntry, BackspaceAndEsc) {
  VCmpTextSet* e = started(lw(100, 4), textSet(0, 1));
  ASSERT_NE(e, nullptr);
  type(e, "ab");
  e->inputOrientChar(gbCode(kZhong));
  e->dealBackSpace();
  // In right alignment the text moves right by the bytes removed, and the freed front is filled
  // with zeros, not spaces.
  EXPECT_EQ(shown(e), std::string("\0\0    ab", 8)) << "the last pair goes whole";
  e->dealBackSpace();
  EXPECT_EQ(shown(e), std::string("\0\0\0    a", 8));
  // Changed while input is running, so that a write by Esc would show up as a difference.
  setWords(100, "zzzzzzzz");
  e->dealEsc();
  EXPECT_FALSE(e->isInputNow());
  EXPECT_EQ(words(100, 4), "zzzzzzzz") << "Esc writes nothing";
  pass();
  EXPECT_EQ(shown(e), "zzzzzzzz") << "the register shows again";
}

TEST_F(TextEntry, PinyinCandidateInsertsGb2312) {
  VCmpTextSet* e = started(lw(100, 4), textSet());
  ASSERT_NE(e, nullptr);
  hzkSpellInfo.flags |= VSpellInfo::kPinyinOn;
  ASSERT_EQ(hzkSpellInfo.entry(), e);
  e->inputHzk('n');
  e->inputHzk('i');
  ASSERT_GT(hzkSpellInfo.candidateCount(), 0);
  // Same layout as gbCode(): first byte in the low half. Both bytes are checked to be in the
  // two-byte range, not ASCII.
  const uint16_t gb = hzkSpellInfo.candidate(0);
  ASSERT_GE(gb & 0xFF, 0xA0);
  ASSERT_GE(gb >> 8, 0xA0);
  // What a pressed candidate field does.
  hzkSpellInfo.entry()->inputOrientChar(gb);
  ASSERT_EQ(e->dealEnter(), 1);
  std::string want = "  " + std::string(6, ' ');
  want[0] = static_cast<char>(gb & 0xFF);
  want[1] = static_cast<char>(gb >> 8);
  EXPECT_EQ(words(100, 4), want);
}

// 0x204 is the legacy text display up to format 7 and the display-only
// text entry from 8: it shows the register as the entry does, takes no
// press and the window's Next key passes it.
TEST_F(TextEntry, Type204ByFormatAndTheDisplayOnlyTwin) {
  // Takes down the previous world before opening the next: the window first, then the global data,
  // and last the file they were read from. On the first call there is no window and nothing to
  // release.
  auto reopen = [this](int32_t version, const std::vector<std::pair<int32_t, cmptest::Rec>>& recs) {
    if (win != nullptr) {
      delete win;
      win = nullptr;
      VUxHmiScr::releaseGlobalData();
      delete pfile;
      pfile = nullptr;
    }
    openRecords(version, recs);
  };
  setWords(100, "ab cd 12");
  cmptest::Rec legacy(7);
  legacy.head(10, 10, 89, 29).regAddr(lw(100, 4)).textDisp({1, 16, 0, 0});
  reopen(7, {{VCmpTextDispEx::kType, legacy}});
  EXPECT_NE(widgetAt<VCmpTextDisp>(0), nullptr);
  EXPECT_EQ(widgetAt<VCmpTextDispEx>(0), nullptr);

  for (int32_t version : {8, texttest::kVersion}) {
    SCOPED_TRACE(version);
    // Builds the same record for both types, 80 x 20 at the given x, so that only the type number
    // separates the entry from its twin.
    auto rec = [version](int16_t x) {
      cmptest::Rec r(version);
      r.head(x, 10, static_cast<int16_t>(x + 79), 29).regAddr(lw(100, 4)).twoState(ProjectBuilder::CmpTwoState{});
      r.entryPart({{}, 0, 0, 79, 19});
      auto t = textSet();
      t.opts = VCmpInput::kOptSeq;
      r.textSet(t);
      return r;
    };
    // An entry, the display-only twin, an entry.
    reopen(version, {{VCmpTextSet::kType, rec(0)}, {VCmpTextDispEx::kType, rec(100)}, {VCmpTextSet::kType, rec(200)}});
    auto* first = widgetAt<VCmpTextSet>(0);
    auto* ex = widgetAt<VCmpTextDispEx>(1);
    auto* last = widgetAt<VCmpTextSet>(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(ex, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ex->slotReg(vcmp::kSlotEnable), nullptr);
    EXPECT_EQ(ex->flags & vcmp::kFlagCanFocus, 0u);
    pass();
    EXPECT_EQ(shown(ex), "ab cd 12") << "shown as the entry shows it";
    EXPECT_EQ(ex->dealButtonDown(), 0);
    EXPECT_EQ(ex->dealButtonUp(), 0);
    // No input message was left behind, and the cursor was not bound to the twin.
    EXPECT_EQ(oldInputMsg.code, 0u);
    EXPECT_FALSE(cursor_info.isBound());
    VRect hot[4];
    EXPECT_EQ(ex->hotRects(hot), 0);
    // The entry order holds the two entries only.
    int listed = 0;
    for (VListHead* n = win->inputList.next; n != &win->inputList; n = n->next) {
      EXPECT_NE(VUxWidget::ofCmpNode(n), ex);
      ++listed;
    }
    // Below format 22 the record's sequence option does not put the entries on the list, yet Next
    // still has to find both in the checks that follow.
    EXPECT_EQ(listed, version >= 22 ? 2 : 0) << "option words from format 22";
    ASSERT_EQ(win->doNext(), 1);
    EXPECT_EQ(win->keyFocus, first);
    ASSERT_EQ(win->doNext(), 1);
    EXPECT_EQ(win->keyFocus, last) << "Next passes the display-only twin";
    // Keys meant for an entry leave it alone.
    EXPECT_EQ(ex->doEsc(), 1);
    EXPECT_EQ(ex->doExe(), 1);
    pass();
    EXPECT_EQ(shown(ex), "ab cd 12");
  }
}

}  // namespace
