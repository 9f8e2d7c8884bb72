// The text entry against glibc iconv: the GB2312 bytes typed come from
// iconv, and the texts the entry leaves are read back with it.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "components/VCmpTextSet.h"
#include "screen/VCursorInfo.h"
#include "screen/VSpellInfo.h"
#include "tests/components/TextEntryWorld.h"

namespace {

using texttest::lw;
using texttest::textSet;
using texttest::TextWorld;

// Characters are converted by iconv, typed into a VCmpTextSet through its input methods, and the
// result is converted back to UTF-8 for comparison, so the expected values don't rest on the
// program's own code tables. started() opens an entry on four local words from LW 100, eight bytes
// in all, and presses it; tests must call it before any input. Results are taken either from the
// text being edited, through shown(), or from the local words after dealEnter(). A failed
// conversion gives a marker text in angle brackets, which matches no expected string.
std::string conv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
  std::string src = in;
  // Four bytes for each input byte plus eight leaves room for these encodings; a two-byte GB2312
  // character, for instance, takes three in UTF-8.
  std::string out(in.size() * 4 + 8, '\0');
  char* ip = src.data();
  char* op = out.data();
  size_t il = src.size(), ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // Half a character left at the end of a text also lands here, so a wrongly split GB2312 pair
  // can't go unnoticed.
  if (r == static_cast<size_t>(-1)) return "<invalid>";
  // iconv lowers ol by what it wrote, so the difference is the length of the result.
  out.resize(out.size() - ol);
  return out;
}
// The first byte goes into the low half: the UTF-16LE bytes 2D 4E give 0x4E2D. The string must
// hold two bytes.
unsigned code(const std::string& gb) {
  return static_cast<unsigned char>(gb[0]) | static_cast<unsigned char>(gb[1]) << 8;
}

class TextIconv : public TextWorld {
 protected:
  VCmpTextSet* started(uint32_t opts, uint8_t align) {
    VCmpTextSet* e = openText(lw(100, 4), textSet(opts, align));
    if (e == nullptr) return nullptr;
    pass();
    e->dealButtonDown();
    return e;
  }
  static std::string shown(const VCmpTextSet* e) { return bytesOf(e->text(), e->textLen()); }
};

TEST_F(TextIconv, DropTableWithIconvBytes) {
  const std::string zhong = conv("GB2312", "UTF-8", "中");
  const std::string wen = conv("GB2312", "UTF-8", "文");
  // Both sizes are checked first because a marker text from conv() would otherwise be copied into
  // the rows as if it were a character.
  ASSERT_EQ(zhong.size(), 2u);
  ASSERT_EQ(wen.size(), 2u);
  struct Row {
    std::string before;
    bool atEnd;
    const char* after;  // UTF-8
  } rows[] = {
      {zhong + "abcdef", true, "abcdef文"},
      {zhong + "abcdef", false, "abcde文 "},
      {"a" + zhong + "bcdef", true, "bcdef文 "},
      {"a" + zhong + "bcdef", false, "中bcde文"},
      {"abcdefgh", true, "cdefgh文"},
      {"abcdefgh", false, "bcdefg文"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.after);
    VCmpTextSet* e = started(0, 1);
    ASSERT_NE(e, nullptr);
    e->inputASC('x');
    // Each row's text is exactly eight bytes, the size of the register, so this replaces
    // everything, the typed x included.
    std::memcpy(cursor_info.text(), r.before.data(), 8);
    cursor_info.movToRight();
    cursor_info.setAtLineEnd(r.atEnd);
    // The new character needs two bytes and a whole character must go at the front. With "a中bcdef"
    // at the line end, dropping only the a frees one byte, so 中 goes too; five letters and 文 make
    // seven bytes and a space fills the eighth. Not at the line end, the last letter is replaced,
    // so dropping the a is enough.
    e->inputOrientChar(code(wen));
    EXPECT_EQ(conv("UTF-8", "GB2312", shown(e)), r.after);
    // Ends this row's input before the next row opens a new window and entry.
    finishInput();
  }
}

TEST_F(TextIconv, Utf16TextReadsBack) {
  VCmpTextSet* e = started(VCmpInput::kOptUnicodeTxt, 0);
  ASSERT_NE(e, nullptr);
  const std::string units = conv("UTF-16LE", "UTF-8", "中文AB");
  for (size_t i = 0; i + 1 < units.size(); i += 2) e->inputUnicode(static_cast<int>(code(units.substr(i, 2))));
  // Four units already fill the four words, so the C pushes out the first character and 文ABC
  // remains.
  e->inputUnicode('C');
  ASSERT_EQ(e->dealEnter(), 1);
  EXPECT_EQ(conv("UTF-8", "UTF-16LE", words(100, 4)), "文ABC");
}

TEST_F(TextIconv, PinyinCandidateIsAGb2312Character) {
  VCmpTextSet* e = started(0, 0);
  ASSERT_NE(e, nullptr);
  hzkSpellInfo.flags |= VSpellInfo::kPinyinOn;
  e->inputHzk('n');
  e->inputHzk('i');
  const uint16_t gb = hzkSpellInfo.candidate(0);
  // The candidate is sent through the entry that the spelling state holds, not through e; the
  // dealEnter() on e then shows that both are the same input.
  hzkSpellInfo.entry()->inputOrientChar(gb);
  ASSERT_EQ(e->dealEnter(), 1);
  // One character of the CJK block, then spaces.
  const std::string utf8 = conv("UTF-8", "GB2312", words(100, 4));
  // One character takes two of the eight bytes and six spaces fill the rest; in UTF-8 the
  // character grows to three bytes, hence 3 + 6.
  EXPECT_EQ(utf8.size(), 3u + 6u) << utf8;
  EXPECT_EQ(conv("UTF-16LE", "UTF-8", utf8.substr(0, 3)).size(), 2u);
  EXPECT_EQ(utf8.substr(3), std::string(6, ' '));
  const std::string u = conv("UTF-16LE", "UTF-8", utf8.substr(0, 3));
  const unsigned cp = static_cast<unsigned char>(u[0]) | static_cast<unsigned char>(u[1]) << 8;
  EXPECT_GE(cp, 0x4E00u);
  EXPECT_LE(cp, 0x9FFFu);
}

}  // namespace
