// The notepad: shown lines and band height, the bytes exchanged with a
// register of another size, inserting and deleting across lines, the split
// checked write and its failure, Esc during pinyin, a press moving the
// cursor.
#include <gtest/gtest.h>

#include <string>

#include "components/VCmpNotepad.h"
#include "core/base/VPLCErrInfo.h"
#include "core/regs/VSysRegs.h"
#include "screen/VCursorInfo.h"
#include "screen/VSpellInfo.h"
#include "tests/components/TextEntryWorld.h"

namespace {

using testkit::ProjectBuilder;
using texttest::lw;
using texttest::notepad;
using texttest::plc;
using texttest::TextWorld;

const std::string kZhong = "\xD6\xD0";

class Notepad : public TextWorld {
 protected:
  VCmpNotepad* started(const ProjectBuilder::RegAddrBytes& reg, const ProjectBuilder::CmpNotepad& n) {
    return pressed(openNotepad(reg, n));
  }
  static std::string text(const VCmpNotepad* e) { return bytesOf(e->text(), e->textSize()); }
};

TEST_F(Notepad, ShownLinesAndBandHeight) {
  struct Row {
    uint32_t opts;
    int16_t fontSize;
    int16_t height;
    int lines;
    int band;
  } rows[] = {
      {0, 16, 48, 3, 16},
      {0x02000000, 16, 48, 2, 24},
      {0, 0, 48, 1, 48},   // font size 0
      {0, 16, 10, 1, 10},  // lower than one line
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lines);
    VCmpNotepad* e = openNotepad(lw(100, 20), notepad(4, 10, r.opts, r.fontSize), r.height);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->shownLines(), r.lines);
    EXPECT_EQ(e->bandHeight(), r.band);
    pass();
    ASSERT_EQ(e->dealButtonDown(), 1);
    EXPECT_EQ(cursor_info.linesShown(), static_cast<unsigned>(r.lines));
    finishInput();
  }
}

TEST_F(Notepad, ExchangesOnlyTheBytesBothHold) {
  std::string reg;
  for (int i = 0; i < 60; ++i) reg += static_cast<char>('A' + i % 26);
  // Register of 32 bytes for a text of 40; register of 60 bytes for 40.
  for (const int16_t count : {int16_t{16}, int16_t{30}}) {
    SCOPED_TRACE(count);
    const int n = std::min(2 * count, 40);
    setWords(100, reg);
    VCmpNotepad* e = started(lw(100, count), notepad(4, 10));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->regBytes(), n);
    EXPECT_EQ(text(e), reg.substr(0, n) + std::string(40 - n, '\0'));
    cursor_info.setCursorOffset(0);
    e->inputASC('x');
    ASSERT_EQ(e->dealEnter(), 1);
    EXPECT_FALSE(e->isInputNow());
    EXPECT_EQ(words(100, 30), ("x" + reg).substr(0, n) + reg.substr(n)) << "nothing behind the common bytes";
  }
}

TEST_F(Notepad, InsertAndDeleteAcrossLines) {
  setWords(100, "abcdefgh");
  VCmpNotepad* e = started(lw(100, 4), notepad(2, 4));
  ASSERT_NE(e, nullptr);
  // Backspace at the start does nothing.
  e->dealBackSpace();
  EXPECT_EQ(text(e), "abcdefgh");
  // Inserting pushes d into the next line and loses the last byte.
  e->inputASC('x');
  EXPECT_EQ(text(e), "xabcdefg");
  EXPECT_EQ(cursor_info.cursorOffset(), 1);
  // A GB2312 character on the last byte takes the last two.
  cursor_info.setCursorOffset(7);
  e->inputOrientChar(static_cast<unsigned char>(kZhong[0]) | static_cast<unsigned char>(kZhong[1]) << 8);
  EXPECT_EQ(text(e), "xabcde" + kZhong);
  // Backspace behind a pair removes it whole; the tail becomes 0.
  cursor_info.setCursorOffset(5);
  e->inputOrientChar(static_cast<unsigned char>(kZhong[0]) | static_cast<unsigned char>(kZhong[1]) << 8);
  EXPECT_EQ(text(e), "xabcd" + kZhong + "e");
  EXPECT_EQ(cursor_info.cursorOffset(), 7);
  e->dealBackSpace();
  EXPECT_EQ(text(e), std::string("xabcde\0\0", 8));
  EXPECT_EQ(cursor_info.cursorOffset(), 5);
  // Esc writes nothing.
  e->dealEsc();
  EXPECT_FALSE(e->isInputNow());
  EXPECT_EQ(words(100, 4), "abcdefgh");
}

TEST_F(Notepad, Utf16InsertionKeepsUnitsWhole) {
  VCmpNotepad* e = started(lw(100, 4), notepad(2, 4, VCmpInput::kOptUnicodeTxt));
  ASSERT_NE(e, nullptr);
  for (int u : {0x4E2D, 0x41, 0x42}) e->inputUnicode(u);
  EXPECT_EQ(text(e), std::string("\x2D\x4E\x41\x00\x42\x00\x00\x00", 8));
  e->dealBackSpace();
  EXPECT_EQ(text(e), std::string("\x2D\x4E\x41\x00\x00\x00\x00\x00", 8));
  ASSERT_EQ(e->dealEnter(), 1);
  EXPECT_EQ(words(100, 4), std::string("\x2D\x4E\x41\x00\x00\x00\x00\x00", 8));
}

TEST_F(Notepad, WriteIsSplitIntoPacketsAndChecked) {
  // 40 bytes over 20 words: one packet of 16 words, one of 4.
  std::string block;
  for (int i = 0; i < 40; ++i) block += static_cast<char>('a' + i % 26);
  plcBytes.put(0, block);
  VCmpNotepad* e = started(plc(0, 20), notepad(4, 10, VCmpInput::kOptRevsTxt));
  ASSERT_NE(e, nullptr);
  std::string swapped = block;
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  EXPECT_EQ(text(e), swapped);
  e->inputASC('Z');
  plcBytes.put(0, std::string(40, '\0'));
  plcBytes.packets.clear();
  ASSERT_EQ(e->dealEnter(), 1);
  ASSERT_EQ(plcBytes.packets.size(), 2u);
  EXPECT_EQ(plcBytes.packets[0].start, 0u);
  EXPECT_EQ(plcBytes.packets[0].bytes, 32);
  EXPECT_EQ(plcBytes.packets[1].start, 16u);
  EXPECT_EQ(plcBytes.packets[1].bytes, 8);
  std::string typed = "Z" + swapped.substr(0, 39);
  for (size_t i = 0; i + 1 < typed.size(); i += 2) std::swap(typed[i], typed[i + 1]);
  EXPECT_EQ(plcBytes.bytes(0, 40), typed) << "the whole block in register order";
  EXPECT_FALSE(e->isInputNow());
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(VCmpNotepad::kStatusInputFailed));

  // A refused write raises status 19 and keeps the operator's text.
  plcBytes.put(0, block);
  pass();
  ASSERT_EQ(e->dealButtonDown(), 1);
  e->inputASC('Q');
  const std::string kept = text(e);
  plcBytes.writeResult = VComObj::kError;
  ASSERT_EQ(e->dealEnter(), 1);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(VCmpNotepad::kStatusInputFailed));
  EXPECT_TRUE(e->isInputNow());
  EXPECT_EQ(text(e), kept);
  EXPECT_EQ(plcBytes.bytes(0, 40), block);
}

TEST_F(Notepad, EscDuringPinyinOnlyTurnsTheSpellingOff) {
  VCmpNotepad* e = started(lw(100, 4), notepad(2, 4));
  ASSERT_NE(e, nullptr);
  e->inputASC('k');
  VLwObj::Instance()->writeLBDat(sysreg::kLbPinyin, 1, 1);
  hzkSpellInfo.flags |= VSpellInfo::kPinyinOn;
  e->dealEsc();
  EXPECT_TRUE(e->isInputNow());
  EXPECT_EQ(VLwObj::Instance()->readLBDat(sysreg::kLbPinyin, 1) & 1, 0);
  EXPECT_EQ(text(e).substr(0, 1), "k");
  // The pass turns the spelling off on LB9100 = 0; the next Esc ends the entry.
  hzkSpellInfo.flags &= ~VSpellInfo::kPinyinOn;
  e->dealEsc();
  EXPECT_FALSE(e->isInputNow());
  EXPECT_EQ(words(100, 4), std::string(8, '\0'));
}

TEST_F(Notepad, PressOnTheActiveEntryMovesTheCursor) {
  setWords(100, "abcdefghijklmnopqrst");
  VCmpNotepad* e = started(lw(100, 10), notepad(2, 10));
  ASSERT_NE(e, nullptr);
  // Window at (0, 0), component at (10, 10): column 3 of line 1.
  curMsg.pos = VMsg::pack(10 + 3 * 8 + 2, 10 + 16 + 4);
  ASSERT_EQ(e->dealButtonDown(), 1);
  EXPECT_EQ(cursor_info.cursorLine(), 1u);
  EXPECT_EQ(cursor_info.cursorColumn(), 3u);
  EXPECT_EQ(cursor_info.cursorOffset(), 13);
}

TEST_F(Notepad, NoTextTakesNoKeys) {
  VCmpNotepad* e = started(lw(100, 4), notepad(0, 10));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->textSize(), 0);
  e->inputASC('a');
  e->inputUnicode(0x41);
  e->dealBackSpace();
  EXPECT_EQ(e->dealEnter(), 1);
  EXPECT_EQ(words(100, 4), std::string(8, '\0'));
}

}  // namespace
