// The text entry cursor over a caller's grid: normalising double-byte
// characters at line ends, scrolling with LW9170, selection rectangles, the
// clipboard, drawing with the LW9530 blend and the keyboard commands.
#include "screen/VCursorInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/base/VTimer.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegHooks.h"
#include "core/regs/VSysRegs.h"
#include "graphics/VBitBlt.h"
#include "screen/VFinishInput.h"
#include "screen/VUxHmiScr.h"
#include "testkit/SramFixture.h"

namespace {

constexpr int kLine = 16;  // line height; '0' is 8 wide, CJK cells 16

class CursorTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    VLwObj::mode = 16;
    system_info = VSystemInfo{800, 480, 16, 768000};
    savedRow_[0] = VFont::globFontInfTab[2][0];
    savedRow_[1] = VFont::globFontInfTab[2][1];
    VFont::globFontInfTab[2][0].width = 8;
    VFont::globFontInfTab[2][1].width = 16;
    glob_append_info = AppendGlobInfo{};
    glob_append_info.setU32(AppendGlobInfo::kCursorColor, 0xF800);
    font_.size = kLine;
    cursor_info.resetCursorInfo();
  }
  void TearDown() override {
    cursor_info.resetCursorInfo();
    resetSysRegHooks();
    VUxHmiScr::hooks() = VHmiScrHooks{};
    VFont::globFontInfTab[2][0] = savedRow_[0];
    VFont::globFontInfTab[2][1] = savedRow_[1];
    system_info = VSystemInfo{};
    VLwObj::mode = 0;
    LocalRegsFixture::TearDown();
  }

  // Binds the notepad mode over text_ (lines x perLine, shown lines).
  void bindNotepad(unsigned lines, unsigned perLine, unsigned shown, bool unicode = false) {
    text_.assign(static_cast<size_t>(lines) * perLine, 0);
    cursor_info.setCorsorInfo(nullptr, &cmp_, text_.data(), font_, VRect(0, 0, 8, kLine),
                              VRect(10, 20, 8 * static_cast<int>(perLine), kLine * static_cast<int>(shown)), lines,
                              perLine, shown, 0, 1, 0, text_.size(), unicode);
  }
  void fill(const char* s, int at = 0) { std::memcpy(text_.data() + at, s, std::strlen(s)); }
  std::string textOf(int from, int n) const { return std::string(text_.begin() + from, text_.begin() + from + n); }
  static int lw(int n) { return VLwObj::Instance()->readLwDat(n); }

  struct Cmp : VUxWidget {
    Cmp() : VUxWidget(nullptr) {}
    void initObjMem() override {}
    int scaning() override { return 0; }
    void update() override {}
    void paint(VUxWidget*) override {}
    const VRect* getDirtyRect(int) const override { return nullptr; }
  } cmp_;
  VFont font_{};
  std::vector<unsigned char> text_;
  FontInfo savedRow_[2];
};

TEST_F(CursorTest, DoubleByteCharacterNeverStraddlesALine) {
  bindNotepad(3, 10, 3);
  fill("abcdefghi\xB0\xA1xyz");  // a GB2312 pair typed at column 9
  cursor_info.setCursorOffset(9);
  EXPECT_EQ(textOf(0, 10), "abcdefghi ");
  EXPECT_EQ(textOf(10, 5), "\xB0\xA1xyz");
  EXPECT_EQ(cursor_info.cursorColumn(), 9u);
  // Moving right over the space reaches the character on the next line;
  // its cell is a CJK cell.
  cursor_info.rightMovOneChar();
  EXPECT_EQ(cursor_info.cursorLine(), 1u);
  EXPECT_EQ(cursor_info.cursorColumn(), 0u);
  EXPECT_EQ(cursor_info.cursorRect(), VRect(0, kLine, 16, kLine));
  cursor_info.rightMovOneChar();
  EXPECT_EQ(cursor_info.cursorColumn(), 2u);  // two bytes at once
  EXPECT_EQ(lw(sysreg::kLwCursorPos), 2);
  EXPECT_EQ(lw(sysreg::kLwCursorPos + 1), 1);
  // A column on the second byte falls back to the first.
  cursor_info.setCursorOffset(11);
  EXPECT_EQ(cursor_info.cursorColumn(), 0u);
}

TEST_F(CursorTest, ScrollingMirrorsLw9170AndFollowsIt) {
  sysRegHooks() = VSysRegHooks{};
  registerTextCursorHooks();
  bindNotepad(10, 4, 3);
  std::memset(text_.data(), 'x', text_.size());
  cursor_info.movToEnd();
  EXPECT_EQ(cursor_info.firstShown(), 7u);
  EXPECT_EQ(cursor_info.cursorLine(), 2u);
  EXPECT_EQ(cursor_info.cursorColumn(), 3u);
  EXPECT_NE(cursor_info.flags() & VCursorInfo::kAtLineEnd, 0u);
  EXPECT_NE(cursor_info.flags() & VCursorInfo::kViewMoved, 0u);
  EXPECT_EQ(lw(sysreg::kLwCursorPage), 7);
  // The operator writes 2: the next pass turns the page; the cursor's line
  // left the view, so it stands on the last shown line.
  cursor_info.clearViewMoved();
  VLwObj::Instance()->writeLwDat(sysreg::kLwCursorPage, 2);
  VLwObj::Instance()->disposeLocalData();
  EXPECT_EQ(cursor_info.firstShown(), 2u);
  EXPECT_EQ(cursor_info.cursorLine(), 2u);
  EXPECT_NE(cursor_info.flags() & VCursorInfo::kViewMoved, 0u);
  // A page past the end shows the last lines and reads back as shown.
  VLwObj::Instance()->writeLwDat(sysreg::kLwCursorPage, 50);
  VLwObj::Instance()->disposeLocalData();
  EXPECT_EQ(cursor_info.firstShown(), 7u);
  EXPECT_EQ(lw(sysreg::kLwCursorPage), 7);
  cursor_info.movToStart();
  EXPECT_EQ(cursor_info.firstShown(), 0u);
  EXPECT_EQ(lw(sysreg::kLwCursorPage), 0);
}

TEST_F(CursorTest, MovementAtLineEnds) {
  bindNotepad(3, 10, 2);
  std::memset(text_.data(), 'x', text_.size());
  struct Step {
    void (VCursorInfo::*op)();
    unsigned first, line, column;
    bool atEnd;
  };
  const Step steps[] = {
      {&VCursorInfo::leftMovOneChar, 0, 0, 0, false},   // nothing before the start
      {&VCursorInfo::movToRight, 0, 0, 9, true},        //
      {&VCursorInfo::rightMovOneChar, 0, 1, 0, false},  // wraps to the next line
      {&VCursorInfo::downMovOneChar, 1, 1, 0, false},   // scrolls at the bottom of the view
      {&VCursorInfo::downMovOneChar, 1, 1, 0, false},   // no line after the last
      {&VCursorInfo::movToRight, 1, 1, 9, true},        //
      {&VCursorInfo::rightMovOneChar, 1, 1, 9, true},   // end of the last line: stays
      {&VCursorInfo::movToLeft, 1, 1, 0, false},        //
      {&VCursorInfo::leftMovOneChar, 1, 0, 9, true},    // previous line's last column
      {&VCursorInfo::leftMovOneChar, 1, 0, 8, false},   //
      {&VCursorInfo::upMovOneChar, 0, 0, 8, false},     // scrolls up at the top of the view
  };
  for (const Step& s : steps) {
    (cursor_info.*s.op)();
    SCOPED_TRACE(testing::Message() << "after first " << s.first << " line " << s.line << " col " << s.column);
    EXPECT_EQ(cursor_info.firstShown(), s.first);
    EXPECT_EQ(cursor_info.cursorLine(), s.line);
    EXPECT_EQ(cursor_info.cursorColumn(), s.column);
    EXPECT_EQ((cursor_info.flags() & VCursorInfo::kAtLineEnd) != 0, s.atEnd);
  }
  // Multi-line: a cursor behind the end of the text goes to its end.
  std::memset(text_.data(), 0, text_.size());
  fill("abcdefghijkl");
  cursor_info.setCursorOffset(25);
  EXPECT_EQ(cursor_info.cursorOffset(), 12);
}

TEST_F(CursorTest, MoveToWalksCharacterWidths) {
  bindNotepad(3, 10, 3);
  fill(
      "\xB0\xA1"
      "abc");
  struct Case {
    int x, y;
    int offset;
  };
  const Case cases[] = {
      {0, 0, 0},    // over the double-byte character at column 0
      {15, 0, 0},   // still inside its 16 pixels
      {16, 0, 2},   // the 'a'
      {-5, -9, 0},  // negative as 0
      {30, 17, 3},  // line 1 lies behind the end of the text: the text's line, column 3 kept
      {500, 0, 5},  // beyond the line: the last column, then the text's end
  };
  for (const Case& c : cases) {
    cursor_info.moveTo(VPoint(c.x, c.y));
    EXPECT_EQ(cursor_info.cursorOffset(), c.offset) << c.x << "," << c.y;
  }
  // Single-line: the last column stays.
  text_.assign(8, 'x');
  cursor_info.setCorsorInfo(nullptr, &cmp_, text_.data(), font_, VRect(0, 0, 8, kLine), VRect(0, 0, 64, kLine), 1, 8, 1,
                            0, 0, 0, text_.size());
  cursor_info.moveTo(VPoint(500, 500));
  EXPECT_EQ(cursor_info.cursorColumn(), 7u);
  cursor_info.moveTo(VPoint(20, 0));
  EXPECT_EQ(cursor_info.cursorColumn(), 2u);
}

TEST_F(CursorTest, SelectionRectangles) {
  bindNotepad(5, 10, 3);
  std::memset(text_.data(), 'x', text_.size());
  struct Case {
    int start, end;
    std::vector<VRect> rects;
  };
  const Case cases[] = {
      {5, 25, {VRect(40, 0, 40, kLine), VRect(0, 2 * kLine, 48, kLine), VRect(0, kLine, 80, kLine)}},
      {25, 5, {VRect(40, 0, 40, kLine), VRect(0, 2 * kLine, 48, kLine), VRect(0, kLine, 80, kLine)}},
      {2, 6, {VRect(16, 0, 32, kLine)}},
      {8, 12, {VRect(64, 0, 16, kLine), VRect(0, kLine, 24, kLine)}},
      // The end's line scrolled the view to lines 2..4: the start above it counts from line 2.
      {5, 45, {VRect(0, 0, 80, kLine), VRect(0, 2 * kLine, 48, kLine), VRect(0, kLine, 80, kLine)}},
  };
  for (const Case& c : cases) {
    cursor_info.setCursorOffset(c.start);
    cursor_info.openSelection();
    cursor_info.setCursorOffset(c.end);
    VRect out[VCursorInfo::kMaxSelectRects];
    const int n = cursor_info.loadSelectRect(out);
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    EXPECT_EQ(cursor_info.selEnd(), c.end);
    ASSERT_EQ(n, static_cast<int>(c.rects.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.rects[static_cast<size_t>(i)]) << i;
    cursor_info.closeSelection();
  }
}

TEST_F(CursorTest, ClipboardCopiesAtMost256AndCutRemovesAll) {
  bindNotepad(40, 10, 3);
  for (size_t i = 0; i < text_.size(); ++i) text_[i] = static_cast<unsigned char>('A' + i % 26);
  // Nothing selected, nothing held: nothing happens.
  EXPECT_EQ(cursor_info.copyTextToBuf(), 0);
  EXPECT_EQ(cursor_info.cutTextToBuf(), 0);
  EXPECT_EQ(cursor_info.pasteTextFromBuf(), 0);
  const std::vector<unsigned char> before = text_;
  cursor_info.setCursorOffset(350);
  cursor_info.openSelection();
  cursor_info.setCursorOffset(50);
  ASSERT_EQ(cursor_info.cutTextToBuf(), 1);
  EXPECT_EQ(cursor_info.clipLength(), 256);
  EXPECT_EQ(0, std::memcmp(cursor_info.clipboard(), before.data() + 50, 256));
  EXPECT_EQ(0, std::memcmp(text_.data() + 50, before.data() + 350, 50));  // 300 removed
  for (size_t i = 100; i < text_.size(); ++i) ASSERT_EQ(text_[i], 0) << i;
  EXPECT_EQ(cursor_info.cursorOffset(), 50);
  EXPECT_FALSE(cursor_info.hasSelection());
  EXPECT_EQ(cursor_info.firstShown(), 5u);  // the view followed the cursor up to the start's line
}

TEST_F(CursorTest, PasteNearTheEndKeepsWhatFits) {
  bindNotepad(10, 10, 3);
  std::memset(text_.data(), '.', text_.size());
  fill("12345678");
  cursor_info.openSelection();
  cursor_info.setCursorOffset(8);
  ASSERT_EQ(cursor_info.copyTextToBuf(), 1);
  cursor_info.closeSelection();
  cursor_info.setCursorOffset(95);
  ASSERT_EQ(cursor_info.pasteTextFromBuf(), 1);
  EXPECT_EQ(textOf(90, 10), ".....12345");
  EXPECT_EQ(cursor_info.cursorOffset(), 95);
  // Pasting over a selection replaces it.
  cursor_info.setCursorOffset(10);
  cursor_info.openSelection();
  cursor_info.setCursorOffset(20);
  ASSERT_EQ(cursor_info.pasteTextFromBuf(), 1);
  EXPECT_EQ(textOf(8, 12), "..12345678..");
}

TEST_F(CursorTest, Utf16OddLinesLeaveTheLastByteUnused) {
  bindNotepad(3, 5, 3, true);
  // Units at columns 0 and 2 of each line, byte 4 unused.
  const unsigned char units[] = {'a', 0, 'b', 0, 'c', 0, 'd', 0};
  ASSERT_EQ(cursor_info.insertText(0, units, 8), 8);
  EXPECT_EQ(textOf(0, 10), std::string("a\0b\0\0c\0d\0\0", 10));
  // A unit inserted at the front pushes one across the unused byte.
  const unsigned char z[] = {'z', 0};
  cursor_info.insertText(0, z, 2);
  EXPECT_EQ(textOf(0, 10), std::string("z\0a\0\0b\0c\0\0", 10));
  EXPECT_EQ(cursor_info.validChars(), 10 + 2);  // 'd' on line 2, then the end
  cursor_info.removeText(0, 2);
  EXPECT_EQ(textOf(0, 10), std::string("a\0b\0\0c\0d\0\0", 10));
  cursor_info.movToRight();
  EXPECT_EQ(cursor_info.cursorColumn(), 2u);  // the last unit's column
  cursor_info.rightMovOneChar();
  EXPECT_EQ(cursor_info.cursorLine(), 1u);
}

TEST_F(CursorTest, BlendFromLw9530) {
  cursor_info.initCursor();
  bindNotepad(1, 4, 1);
  VMemory dst(40, 40, 16);
  struct Case {
    int lw9530;
    int rop;
  };
  const Case cases[] = {{10, 20}, {0, kRopCopy}, {-3, kRopCopy}, {60, 60}, {150, 100}};
  for (const Case& c : cases) {
    for (int y = 0; y < 40; ++y) dst.setMemPixel(0, y, 0x001F, 40);
    VLwObj::Instance()->writeLwDat(sysreg::kLwCursorBlend, c.lw9530);
    cursor_info.blink();  // shown
    ASSERT_NE(cursor_info.flags() & VCursorInfo::kShown, 0u);
    cursor_info.copyCursorBufTo(dst, VRect(0, 0, 40, 40));
    VMemory want(40, 40, 16);
    for (int y = 0; y < 40; ++y) want.setMemPixel(0, y, 0x001F, 40);
    bitBlt(cursor_info.cursorBitmap(), want, VPoint(0, 0), VPoint(10, 20), 8, kLine, c.rop);
    SCOPED_TRACE(c.lw9530);
    EXPECT_EQ(0, std::memcmp(dst.data(), want.data(), static_cast<size_t>(dst.bufferSize())));
    if (c.rop == kRopCopy) {
      EXPECT_EQ(dst.getMemPixel(10, 20), 0xF800u);
    }
    EXPECT_EQ(dst.getMemPixel(9, 20), 0x001Fu);
    cursor_info.blink();  // hidden: nothing drawn
    EXPECT_TRUE(cursor_info.getCursorCutRect().isEmpty());
  }
  // Clipped to the given rectangle.
  for (int y = 0; y < 40; ++y) dst.setMemPixel(0, y, 0x001F, 40);
  VLwObj::Instance()->writeLwDat(sysreg::kLwCursorBlend, 0);
  cursor_info.blink();
  // A picture covering (5, 15)..(16, 54) only: drawn at its own (5, 5).., cut at 12 wide.
  cursor_info.copyCursorBufTo(dst, VRect(5, 15, 12, 40));
  EXPECT_EQ(dst.getMemPixel(5, 5), 0xF800u);
  EXPECT_EQ(dst.getMemPixel(11, 5), 0xF800u);
  EXPECT_EQ(dst.getMemPixel(12, 5), 0x001Fu);
  EXPECT_EQ(dst.getMemPixel(4, 5), 0x001Fu);
}

TEST_F(CursorTest, KeyboardCommands) {
  // Single-line entries: no moves, no selection.
  text_.assign(8, ' ');
  cursor_info.setCorsorInfo(nullptr, &cmp_, text_.data(), font_, VRect(0, 0, 8, kLine), VRect(0, 0, 64, kLine), 1, 8, 1,
                            0, 0, 0, text_.size());
  EXPECT_EQ(cursor_info.dealKeyCmd(VCursorInfo::kMsgMove, VCursorInfo::kRight), 0);
  EXPECT_EQ(cursor_info.dealKeyCmd(VCursorInfo::kMsgSelect, 0), 0);
  EXPECT_EQ(cursor_info.dealKeyCmd(VCursorInfo::kMsgClipboard, VCursorInfo::kCopy), 0);
  bindNotepad(4, 10, 2);
  fill("hello world");
  struct Cmd {
    int msg, code, result, offset;
  };
  const Cmd cmds[] = {
      {262, 3, 1, 1},                    // right
      {262, 5, 1, 9},                    // line end
      {262, 1, 1, 11},                   // down: behind the text's end, so at its end
      {263, 0, 1, 11},                   // open a selection
      {262, 2, 1, 10},                   // left: the selection follows
      {264, 1, 1, 10},                   // cut the "d"
      {263, 0, 1, 10}, {263, 1, 1, 10},  // open and close
      {264, 0, 0, 10},                   // no selection: no copy
      {262, 6, 1, 0},                    // text start
      {264, 2, 1, 0},                    // paste the "d"
      {262, 7, 1, 11},                   // text end, then the text's end
      {262, 9, 0, 11}, {270, 0, 0, 11},
  };
  for (const Cmd& c : cmds) {
    SCOPED_TRACE(testing::Message() << c.msg << "/" << c.code);
    EXPECT_EQ(cursor_info.dealKeyCmd(c.msg, c.code), c.result);
    EXPECT_EQ(cursor_info.cursorOffset(), c.offset);
  }
  EXPECT_EQ(textOf(0, 12), std::string("dhello worl\0", 12));
  // Unbound: nothing acts.
  cursor_info.resetCursorInfo();
  EXPECT_EQ(cursor_info.dealKeyCmd(262, 0), 0);
}

TEST_F(CursorTest, EndOfEntryCancelsAndStartUpInstallsTheBlink) {
  const BfTimerStep saved = getBfTimerStep(kBfCursorBlink);
  sysRegHooks() = VSysRegHooks{};
  registerTextCursorHooks();
  ASSERT_NE(VUxHmiScr::hooks().initTextCursor, nullptr);
  VUxHmiScr::hooks().initTextCursor();
  EXPECT_NE(cursor_info.cursorBitmap().data(), nullptr);
  EXPECT_EQ(cursor_info.cursorBitmap().getMemPixel(143, 143), 0xF800u);
  bindNotepad(2, 10, 2);
  ASSERT_TRUE(cursor_info.isBoundTo(&cmp_));
  // The blink step of every eighth tick flips the phase while bound.
  const BfTimerStep step = getBfTimerStep(kBfCursorBlink);
  ASSERT_NE(step, nullptr);
  step();
  EXPECT_NE(cursor_info.flags() & VCursorInfo::kShown, 0u);
  EXPECT_FALSE(cursor_info.getCursorCutRect().isEmpty());
  step();
  EXPECT_EQ(cursor_info.flags() & VCursorInfo::kShown, 0u);
  step();
  finishInput();
  EXPECT_FALSE(cursor_info.isBound());
  EXPECT_TRUE(cursor_info.getCursorCutRect().isEmpty());
  EXPECT_EQ(cursor_info.updateCursor(), 0);
  step();  // unbound: the phase stays
  EXPECT_EQ(cursor_info.flags() & VCursorInfo::kShown, 0u);
  setBfTimerStep(kBfCursorBlink, saved);
}

}  // namespace
