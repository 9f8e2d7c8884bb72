// Text objects over records written by ProjectBuilder: placeholder expansion
// and marker blanking, the bitmap line layout (alignment, fit, the ".." cut),
// library texts by language, picture texts, and damaged records.
#include "graphics/VText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VBuildConst.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VShareMem.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "testkit/ProjectBuilder.h"

namespace {

using testkit::ProjectBuilder;
using Bytes = ProjectBuilder::Bytes;
using TRect = ProjectBuilder::TextRect;
using TFont = ProjectBuilder::TextFont;

// Widens each char to one 16-bit unit, so the literals passed in must be ASCII. Units beyond that,
// such as 0x8003, are written as char16_t in the tests.
std::u16string u(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// Units of 128 and above come back as '?', which keeps a mismatch readable in a failure message.
std::string narrow(const uint16_t* p, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += p[i] < 128 ? static_cast<char>(p[i]) : '?';
  return s;
}
std::string narrow(const VString& s) { return narrow(s.text, s.length); }

// Must not be 0, because cells(), ink() and inkCount() take pixel value 0 as empty.
constexpr uint32_t kInk = 0xF800;

// Runs text objects against global state: the open project (pfile), the font and string library
// tables, the mapped registers and drawObj. SetUp builds a base project and points drawing at
// mem_. A test then calls load() with one record, constructs the text object at the returned
// offset and reads the pixels back.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registers live in this zeroed buffer while it is mapped, so it is a member and is
    // unmapped in TearDown before the fixture is destroyed.
    seg_.assign(build_const::kShmSize, 0);
    shm::writeHeader(seg_.data(), build_const::kShmInfoSize);
    ASSERT_EQ(VLwObj::Instance()->mapShareMem(seg_.data(), static_cast<uint32_t>(seg_.size())), 1);
    // Format 26 is the default for the tests; those that check other formats overwrite it
    // themselves.
    glob_start_area.version_code = 26;
    std::memset(glob_append_info.raw, 0, sizeof glob_append_info.raw);
    ProjectBuilder b;
    b.setFontSegment({});
    const ProjectBuilder::Image im = b.build();
    base_ = im.bytes();
    const uint32_t tab = im.offsetOf(ProjectBuilder::Part::StrLibTable);
    // The table starts with its entry count. The clamp keeps the loop below inside str_lib_offset,
    // which has kStrLibSlots entries.
    const uint32_t n = std::min<uint32_t>(im.u32At(tab), kStrLibSlots);
    // Entries are 4 bytes each and follow the 4-byte count, so entry 2 is read at tab + 12.
    for (uint32_t i = 0; i < n; ++i) str_lib_offset[i] = im.u32At(tab + 4 + 4 * uint64_t{i});
    str_lib_count = static_cast<int>(n);
    mem_.init(120, 48, 16);
    mem_.clrMemory();
    // Text objects take no target argument; their output() draws into the memory set on the global
    // drawObj.
    drawObj.pMem = &mem_;
  }
  // Resets each global that SetUp or a test changed, so the next test in the process starts from
  // the same state.
  void TearDown() override {
    drawObj.pMem = nullptr;
    delete pfile;
    // load() deletes pfile before it replaces it, so a stale pointer here would be deleted a
    // second time by the next test.
    pfile = nullptr;
    std::memset(str_lib_offset, 0, sizeof str_lib_offset);
    str_lib_count = 0;
    std::memset(VFont::globFontInfTab, 0, sizeof VFont::globFontInfTab);
    VLwObj::Instance()->unmapForTest();
    glob_start_area.version_code = 0;
    std::memset(glob_append_info.raw, 0, sizeof glob_append_info.raw);
    board::unfreezePanelTime();
  }

  // The offset load() will give the next record. Library and picture records are built with their
  // own position, so it has to be known before the record is loaded.
  uint32_t end() const { return static_cast<uint32_t>(base_.size()); }
  // Opens the project with rec appended; returns its offset.
  int load(const Bytes& rec) {
    // Works on a copy, so repeated calls in one test put each record at the same offset instead of
    // stacking them up.
    Bytes file = base_;
    const uint32_t at = end();
    file.insert(file.end(), rec.begin(), rec.end());
    delete pfile;
    pfile = VHmiFile::fromMemory(file.data(), file.size());
    VFont::initFontTab();
    return static_cast<int>(at);
  }
  static void lw(int n, int v) { VLwObj::Instance()->writeLwDat(n, v); }
  // Call this before constructing a VLibtext: the tests set the language first and build the
  // object afterwards.
  static void languages(int cur, int count) {
    glob_append_info.setCurLanguage(static_cast<int16_t>(cur));
    glob_append_info.setU16(AppendGlobInfo::kLanguageCount, static_cast<uint16_t>(count));
  }

  // The synthetic size-16 Western glyph has its code's low byte as row 0:
  // the cells of a drawn line read back as characters ('_' for an empty cell).
  std::string cells(int x0, int y, int n) const {
    std::string s;
    for (int c = 0; c < n; ++c) {
      int v = 0;
      // Bit b comes from the b-th pixel from the left, so 'A' (0x41) is read from ink in pixels 0
      // and 6 of its cell. The row passed in must be the top row of the glyphs.
      for (int b = 0; b < 8; ++b)
        if (mem_.getMemPixel(x0 + 8 * c + b, y) != 0) v |= 1 << b;
      s += v == 0 ? '_' : static_cast<char>(v);
    }
    return s;
  }
  // Bounding box of the ink.
  VRect ink() const {
    // Starts inverted, so a blank memory returns x1 = 9999 and x2 = -1. An upper limit check alone
    // passes on that box; check inkCount() first where blank is possible.
    VRect r(VPoint(9999, 9999), VPoint(-1, -1));
    for (int y = 0; y < mem_.height(); ++y)
      for (int x = 0; x < mem_.width(); ++x)
        if (mem_.getMemPixel(x, y) != 0) {
          r.x1 = std::min<int16_t>(r.x1, static_cast<int16_t>(x));
          r.y1 = std::min<int16_t>(r.y1, static_cast<int16_t>(y));
          r.x2 = std::max<int16_t>(r.x2, static_cast<int16_t>(x));
          r.y2 = std::max<int16_t>(r.y2, static_cast<int16_t>(y));
        }
    return r;
  }
  int inkCount() const {
    int n = 0;
    for (int y = 0; y < mem_.height(); ++y)
      for (int x = 0; x < mem_.width(); ++x) n += mem_.getMemPixel(x, y) != 0;
    return n;
  }

  std::vector<unsigned char> seg_;
  // The built project without any test record; load() never changes it.
  Bytes base_;
  VMemory mem_;
};

// --- placeholders ----------------------------------------------------------------

struct FmtCase {
  int version;
  const char* in;
  // Pairs of word register number and value, written before the parse and set back to 0 after it.
  std::vector<std::pair<int, int>> regs;
  // As long as the input, since a value takes exactly the units its placeholder occupied.
  const char* out;
  int changed;
};

// The width of a field is the length of its placeholder. "%05d" is register 5 in 4 units, so
// -12345 is cut to "-123" while 12 is padded on the left to "  12". "%10f1d" shifts 1234 by one
// decimal to 123.4 and pads it to 6 units; with 9 decimals only "0.0000" of the result fits.
TEST_F(TextTest, PlaceholderFormsByProjectFormat) {
  // 2026-03-04 05:06:07 UTC
  board::freezePanelTime(1772600767);
  // The "TM#" form reads three successive registers and shows two digits of each: 1230, 45 and 7
  // give "30:45:07". Format 22 takes two digits only, so 65535 in "%12d" prints unsigned and is
  // cut to "6553", where format 23 prints "  -1".
  const FmtCase cases[] = {
      {26, "%05d", {{5, 1234}}, "1234", 1},
      {26, "%05d", {{5, -12345}}, "-123", 1},
      {26, "x%05dy", {{5, 12}}, "x  12y", 1},
      {26, "%123d", {{123, 42}}, "   42", 1},
      {26, "%20s", {{20, 65}, {21, 0}}, "  A ", 1},
      {26, "%10f1d", {{10, 1234}}, " 123.4", 1},
      {26, "%10f0d", {{10, 7}}, "     7", 1},
      {26, "%10f3d", {{10, -32768}}, "-32.76", 1},
      {26, "%10f9d", {{10, 1234}}, "0.0000", 1},
      {26, "%0100TM#", {{100, 1230}, {101, 45}, {102, 7}}, "30:45:07", 1},
      {26, "%9999TM#", {{9999, 1234}}, "34:00:00", 1},  // runs into LW10000.. (SRAM)
      {26, "%h:mm:s#", {}, "05:06:07", 1},
      {26, "%y:mm:d#", {}, "26-03-04", 1},
      {26, "%h:mm:s#%01d", {{1, 9}}, "05:06:07   9", 1},
      {26, "A%01dB%02d", {{1, 5}, {2, -1}}, "A   5B  -1", 1},
      // forms that would run past the end stay
      {26, "ab%12", {}, "ab%12", 0},
      {26, "%123", {}, "%123", 0},
      {26, "%10f1", {}, "%10f1", 0},
      {26, "%0100TM", {}, "%0100TM", 0},
      {26, "%h:mm:s", {}, "%h:mm:s", 0},
      {26, "%1", {}, "%1", 0},
      {26, "", {}, "", 0},
      {26, "%x1d", {}, "%x1d", 0},
      // format 23: the first with the newer forms, the word read signed
      {23, "%12d", {{12, 65535}}, "  -1", 1},
      {23, "%123d", {{123, 42}}, "   42", 1},
      {23, "%20s", {{20, 65}, {21, 66}}, "  AB", 1},
      {23, "%10f1d", {{10, 1234}}, " 123.4", 1},
      {23, "%h:mm:s#", {}, "05:06:07", 1},
      // format 22: one form, the word read unsigned
      {22, "%12d", {{12, 65535}}, "6553", 1},
      {22, "%123d", {{12, 1}}, "%123d", 0},
      {22, "%20s", {{20, 65}}, "%20s", 0},
      {22, "%h:mm:s#", {}, "%h:mm:s#", 0},
      {22, "%5", {}, "%5", 0},
  };
  for (const FmtCase& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " format " + std::to_string(c.version));
    glob_start_area.version_code = c.version;
    for (const auto& [n, v] : c.regs) lw(n, v);
    VString s;
    const std::u16string in = u(c.in);
    ASSERT_EQ(s.setUnits(reinterpret_cast<const uint16_t*>(in.data()), static_cast<int>(in.size())), 1);
    // One unit longer than the text. The extra 0xEEEE is a guard that shows a write past the text,
    // and it also gives the empty input a buffer.
    std::vector<uint16_t> backup(in.size() + 1, 0xEEEE);
    EXPECT_EQ(s.parseFormatStr(backup.data()), c.changed);
    // The expansion happens in place, so the length may not change whatever the value is.
    EXPECT_EQ(s.length, in.size());
    EXPECT_EQ(narrow(s), c.out);
    // The backup holds the original text even when nothing was replaced and the call returned 0.
    EXPECT_EQ(narrow(backup.data(), static_cast<int>(in.size())), c.in);
    EXPECT_EQ(backup[in.size()], 0xEEEE);
    // Without this a value would leak into later cases that use the same register, as several do
    // with register 10.
    for (const auto& [n, v] : c.regs) lw(n, 0);
  }
}

TEST_F(TextTest, LabelBackupCoversLongTextsAndResumeRestores) {
  // Over 256 units: a fixed 512-byte backup would be overrun.
  std::string text(300, 'a');
  // 300 letters plus the 4 units of the placeholder give 304 units.
  text += "%07d";
  const int o = load(ProjectBuilder::labelText({0, 0, 99, 15}, {kInk, 16, 0, 0}, u(text)));
  VLabeltext t(o);
  ASSERT_EQ(t.str.length, 304);
  // Two bytes for each unit: 304 * 2 = 608.
  EXPECT_EQ(t.backupBytes(), 608);
  lw(7, 77);
  std::vector<uint16_t> backup(static_cast<size_t>(t.backupBytes()) / 2);
  EXPECT_EQ(t.parseFormatString(backup.data()), 1);
  // Register 7 holds 77, right-aligned in the last four units; the letters before it are not
  // looked at here.
  EXPECT_EQ(narrow(t.str).substr(300), "  77");
  // Restoring needs the same backup that the parse filled, and gives the placeholder back so it
  // can be expanded again with a new value.
  t.resumeFormatString(backup.data());
  EXPECT_EQ(narrow(t.str), text);
  EXPECT_EQ(t.str.length, 304);
}

// A pair of '^' around text is turned into two spaces, which keeps the length. A lone '^' and an
// empty pair "^^" stay, and so does a pair that starts directly behind a blanked one: "^a^^b^"
// becomes " a ^b^". With a letter in between, as in "a^b^c^d^", both pairs are blanked.
TEST_F(TextTest, MarkerBlanking) {
  const std::pair<const char*, const char*> cases[] = {
      {"^a^^b^", " a ^b^"}, {"^^", "^^"}, {"x^yz^w", "x yz w"}, {"^ab", "^ab"}, {"a^b^c^d^", "a b c d "}, {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    VString s;
    const std::u16string w = u(in);
    s.setUnits(reinterpret_cast<const uint16_t*>(w.data()), static_cast<int>(w.size()));
    // The return value tells whether anything was blanked, so it is derived from comparing input
    // and expected output.
    EXPECT_EQ(s.prsExFmtStr(), std::string(in) != out ? 1 : 0);
    EXPECT_EQ(narrow(s), out);
  }
}

// --- layout ----------------------------------------------------------------------

TEST_F(TextTest, AlignmentsAndLines) {
  struct Case {
    uint8_t align;
    int x;
  };
  // "ABC" is 24 pixels in a 100-pixel area.
  for (const Case c : {Case{0, 0}, Case{1, 76}, Case{2, 38}, Case{3, 0}, Case{7, 0}}) {
    // Cast to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.align));
    mem_.clrMemory();
    // The carriage return splits the text into two rows, and each row is aligned by its own width.
    const int o = load(ProjectBuilder::labelText({0, 0, 99, 47}, {kInk, 16, 0, c.align}, u("ABC\rDE")));
    VLabeltext t(o);
    EXPECT_EQ(t.str.rows, 2);
    EXPECT_EQ(t.output(VRect(0, 0, 100, 48), 4, 0, 0), 40);  // two rows of 16 + 4
    // Right alignment starts at 100 - 24 = 76 and centring at 76 / 2 = 38; the other values fall
    // back to the left edge.
    EXPECT_EQ(cells(c.x, 0, 3), "ABC");
    // "DE" is 16 pixels wide, so the second row starts at 100 - 16 = 84 or at 42.
    const int x2 = c.align == 1 ? 84 : c.align == 2 ? 42 : 0;
    EXPECT_EQ(cells(x2, 20, 2), "DE");
    // The leftmost pixel of 'A' is ink, because bit 0 of its code is set, so this pixel must carry
    // the exact font colour.
    EXPECT_EQ(mem_.getMemPixel(c.x, 0), kInk);
  }
}

TEST_F(TextTest, SizesBetweenMetricsRowsDrawOnlyTheGlyphsRows) {
  struct Case {
    int size;
    int rows;  // of the row's glyph; 0: the size draws nothing
  };
  // 20 uses the 16-row glyphs, 36 the 32-row zoomed ones; 40, 200 and -8
  // have no metrics row.
  for (const Case c : {Case{20, 16}, Case{36, 32}, Case{40, 0}, Case{200, 0}, Case{-8, 0}}) {
    SCOPED_TRACE(c.size);
    // Whatever an earlier glyph left in the buffers must not show below the glyph.
    std::memset(&drawObj.glyphBuf, 0xFF, sizeof drawObj.glyphBuf);
    mem_.clrMemory();
    // One CJK unit followed by two Western ones, so both glyph kinds go through the size lookup in
    // a single line.
    const std::u16string text = {static_cast<char16_t>(0x8003), u'A', u'A'};
    const int o = load(ProjectBuilder::labelText({0, 0, 119, 47}, {kInk, static_cast<int16_t>(c.size), 0, 0}, text));
    VLabeltext t(o);
    t.output(VRect(0, 0, 120, 48), 0, 0, 0);
    if (c.rows == 0) {
      EXPECT_EQ(inkCount(), 0);
      continue;
    }
    // Must come before the box check: on a blank memory ink().y2 is -1 and the limit would pass
    // unnoticed.
    ASSERT_GT(inkCount(), 0);
    EXPECT_LE(ink().y2, c.rows - 1);
    if (c.size == 20) {
      EXPECT_EQ(cells(16, 0, 2), "AA");  // the CJK cell is 16 wide
    }
  }
}

// The last argument of output() switches fit on. The text is then placed in the label's own
// rectangle, whose corners are inclusive: 4 to 43 is 40 rows.
TEST_F(TextTest, FitCentresInsideTheOwnRect) {
  const int o = load(ProjectBuilder::labelText({10, 4, 89, 43}, {kInk, 16, 0, 0}, u("AB")));
  VLabeltext t(o);
  EXPECT_EQ(t.dispHeight(0), 16);
  // Own height 40, one 16-pixel row: 12 above it, counted as used.
  EXPECT_EQ(t.output(VRect(0, 0, 120, 48), 0, 0, 1), 28);
  // The first row is the rectangle's top plus the space above the text: 4 + (40 - 16) / 2 = 16.
  EXPECT_EQ(cells(10, 16, 2), "AB");
  const VRect box = ink();
  EXPECT_GE(box.x1, 10);
  EXPECT_GE(box.y1, 16);
  EXPECT_LE(box.y2, 31);
  // Without fit the block starts at the area's top.
  mem_.clrMemory();
  t.output(VRect(0, 0, 120, 48), 0, 0, 0);
  EXPECT_EQ(cells(0, 0, 2), "AB");
}

TEST_F(TextTest, CutSwitchEndsLongLineWithDots) {
  // 20 characters of 8 pixels need 160 pixels, but the area has only 100.
  const int o = load(ProjectBuilder::labelText({0, 0, 99, 15}, {kInk, 16, 0, 0}, u("ABCDEFGHIJKLMNOPQRST")));
  VLabeltext t(o);
  t.output(VRect(0, 0, 100, 16), 0, 0, 0);
  EXPECT_EQ(cells(0, 0, 12), "ABCDEFGHIJKL");  // switch off: drawn until the budget ends
  mem_.clrMemory();
  VLwObj::Instance()->setLBDat(9102, 1);
  t.output(VRect(0, 0, 100, 16), 0, 0, 0);
  // Ten letters and two dots fill 96 pixels, so the thirteenth cell stays empty.
  EXPECT_EQ(cells(0, 0, 13), "ABCDEFGHIJ.._");
  // The dots belong to the drawing alone, so the same object can be drawn uncut later.
  EXPECT_EQ(narrow(t.str), "ABCDEFGHIJKLMNOPQRST");  // the stored text is kept
  VLwObj::Instance()->clrLBDat(9102, 1);
}

TEST_F(TextTest, StringRegion) {
  VString s;
  const std::u16string a = u("AB\rCDE");
  s.setUnits(reinterpret_cast<const uint16_t*>(a.data()), static_cast<int>(a.size()));
  VFont f;
  f.size = 16;
  // Opens the project without a record; this is done for the font table, which load() initialises
  // and the measuring needs.
  load({});
  // The widest row counts: "CDE" is 3 * (8 + 2) = 30 wide, and two rows are 2 * (16 + 4) = 40
  // high. Both gaps are counted after the last item as well.
  EXPECT_EQ(s.strRegion(f, 4, 2), VRect(0, 0, 30, 40));
  const std::u16string b = u("AB\r");  // a last 13 is measured as a character
  s.setUnits(reinterpret_cast<const uint16_t*>(b.data()), static_cast<int>(b.size()));
  EXPECT_EQ(s.rows, 2);
  // The row count is 2 because of the carriage return, yet the width is 3 * 8 = 24 as that unit is
  // measured too.
  EXPECT_EQ(s.strRegion(f, 0, 0), VRect(0, 0, 24, 32));
  EXPECT_EQ(VString::strRows(nullptr, 0), 0);
}

TEST_F(TextTest, TrueTypeLabelBeforeTheFontsAreLoadedDrawsNothing) {
  // The top byte of the colour word is the TrueType font number; a 0 there, as in the other
  // labels, means a bitmap font.
  const int o = load(ProjectBuilder::labelText({0, 0, 99, 47}, {0x01000000u | kInk, 24, 0, 2}, u("AB\rC")));
  VLabeltext t(o);
  ASSERT_TRUE(t.font.isTtf());
  EXPECT_EQ(t.dispRect(0, 0).width(), 0);
  // Centring and fit are both on, so the layout has to cope with a text that measures zero.
  t.output(VRect(0, 0, 100, 48), 0, 0, 1);
  EXPECT_EQ(inkCount(), 0);
}

// --- library texts -----------------------------------------------------------

TEST_F(TextTest, LibraryTextByLanguageBothForms) {
  // The library record is laid out differently by format, so the builder gets the same version
  // number that the reader sees in version_code.
  for (int version : {24, 26}) {
    SCOPED_TRACE(version);
    glob_start_area.version_code = version;
    ProjectBuilder::LibText lt;
    lt.rect = {0, 0, 99, 15};
    lt.font = {kInk, 16, 0, 0};
    // Each entry holds the bitmap text, the TrueType text and a font. The L and T prefixes show
    // which of the two tables a string came from.
    lt.languages = {{u("L0"), u("T0"), {}}, {u("L1"), u("T1"), {}}, {u("L2"), u("T2"), {}}};
    const uint32_t at = end();
    const int o = load(ProjectBuilder::libraryText(at, version, lt));
    struct Case {
      int cur, count;
      const char* shown;
    };
    // An index outside 0 to count - 1 falls back to language 0. Index 40 of 60 is inside the count
    // but beyond the 32 languages kept, so it falls back as well.
    for (const Case c : {Case{2, 3, "L2"}, Case{1, 3, "L1"}, Case{3, 3, "L0"}, Case{-1, 3, "L0"}, Case{40, 60, "L0"}}) {
      SCOPED_TRACE(c.cur);
      languages(c.cur, c.count);
      VLibtext t(o);
      mem_.clrMemory();
      t.output(VRect(0, 0, 100, 16), 0, 0, 0);
      EXPECT_EQ(cells(0, 0, 2), c.shown);
      EXPECT_EQ(t.getTextFont()->size, 16);  // no font table: the default font
    }
  }
}

TEST_F(TextTest, LibraryFontTableChoosesTheTable) {
  languages(1, 2);
  ProjectBuilder::LibText lt;
  lt.rect = {0, 0, 99, 15};
  lt.font = {kInk, 16, 0, 0};
  lt.fontTable = true;
  // Only language 1 has a font number in its top colour byte, so only its string is taken from the
  // TrueType table.
  lt.languages = {{u("B0"), u("T0"), {kInk, 16, 0, 0}}, {u("B1"), u("T1"), {0x01000000u | kInk, 24, 1, 2}}};
  const int o = load(ProjectBuilder::libraryText(end(), 26, lt));
  VLibtext t(o);
  EXPECT_EQ(narrow(t.strs[0]), "B0");
  EXPECT_EQ(narrow(t.strs[1]), "T1");  // TrueType font: its string from the TrueType table
  EXPECT_EQ(t.getTextFont()->ttfNumber(), 1);
  EXPECT_EQ(t.getTextFont()->size, 24);
  t.setTextFontColor(0x1234);
  // The whole 32-bit word is compared: setting the colour also replaces the font number in the top
  // byte. The other language's font keeps its value.
  EXPECT_EQ(t.fonts[1].color.value, 0x1234u);
  EXPECT_EQ(t.fonts[0].color.value, kInk);
  uint16_t dst[4] = {};
  // Copies the current language's text and returns the number of units.
  EXPECT_EQ(t.loadText(dst), 2);
  EXPECT_EQ(narrow(dst, 2), "T1");
}

// The record holds 40 languages and the project claims 40, but the count is capped at 32. Index 31
// is therefore the last valid one and 32 already selects language 0.
TEST_F(TextTest, LibraryHoldsAtMost32Languages) {
  languages(31, 40);
  ProjectBuilder::LibText lt;
  lt.font = {kInk, 16, 0, 0};
  for (int i = 0; i < 40; ++i) lt.languages.push_back({u("S" + std::to_string(i)), u(""), {}});
  const int o = load(ProjectBuilder::libraryText(end(), 26, lt));
  VLibtext t(o);
  EXPECT_EQ(VLibtext::languageCount(), 32);
  EXPECT_EQ(narrow(t.strs[31]), "S31");
  EXPECT_EQ(VLibtext::curLanguage(), 31);
  languages(32, 40);
  EXPECT_EQ(VLibtext::curLanguage(), 0);
}

// --- picture texts -------------------------------------------------------------

TEST_F(TextTest, PictureTextStaysInsideItsOwnSize) {
  // 20 x 6 at (10, 5): rows of 4 bytes, all ink.
  const TRect r{10, 5, 29, 10};
  // The bits that pad a row are set too, so drawing beyond the 20 pixels would show up as extra
  // ink.
  const Bytes full(24, 0xFF);
  const int o = load(ProjectBuilder::pictureText(end(), r, {kInk, 0, 0, 0}, full));
  VPictext t(o);
  ASSERT_NE(t.bitmap, nullptr);
  // 20 pixels at one bit each need 3 bytes, and rows are padded to a multiple of 4.
  EXPECT_EQ(t.rowBytes(), 4);
  EXPECT_EQ(t.output(VRect(0, 0, 120, 48), 0, 0, 0), 6);
  // Without fit the bitmap goes to the area's corner and its own position is ignored; with fit,
  // below, it lands at (10, 5).
  EXPECT_EQ(ink(), VRect::corners(0, 0, 19, 5));
  mem_.clrMemory();
  t.output(VRect(0, 0, 120, 48), 0, 0, 1);
  EXPECT_EQ(ink(), VRect::corners(10, 5, 29, 10));
  EXPECT_EQ(inkCount(), 120);
  EXPECT_EQ(mem_.getMemPixel(10, 5), kInk);
  // A smaller area cuts the bitmap.
  mem_.clrMemory();
  t.output(VRect(0, 0, 5, 3), 0, 0, 0);
  // The area is given as width and height, 5 by 3, while corners() takes inclusive ends, hence 4
  // and 2.
  EXPECT_EQ(ink(), VRect::corners(0, 0, 4, 2));
}

TEST_F(TextTest, DamagedPictureBlocks) {
  const TRect r{0, 0, 19, 5};
  const Bytes full(24, 0xFF);
  struct Case {
    const char* what;
    // The length written in the block, independent of the 24 bytes that really follow it.
    uint32_t length;
    int rows;  // drawn; -1 no bitmap
  };
  // Only complete rows of 4 bytes are drawn: length 8 gives two rows, and 6 gives one with two
  // bytes left over. A length that reaches past the end of the file drops the bitmap altogether.
  for (const Case c : {Case{"two rows held", 8, 2}, Case{"partial row", 6, 1}, Case{"longer than needed", 24 + 4, 6},
                       Case{"past the file", 1000, -1}, Case{"huge", 0xFFFFFFF0u, -1}, Case{"empty", 0, -1}}) {
    SCOPED_TRACE(c.what);
    Bytes rec = ProjectBuilder::pictureText(end(), r, {kInk, 0, 0, 0}, full, c.length);
    // Adds the 4 bytes the longer length claims, so this case tests surplus data and not a block
    // that runs past the file.
    if (c.length == 28) rec.insert(rec.end(), 4, 0xFF);
    VPictext t(load(rec));
    mem_.clrMemory();
    t.output(VRect(0, 0, 120, 48), 0, 0, 0);
    if (c.rows < 0) {
      EXPECT_EQ(t.bitmap, nullptr);
      EXPECT_EQ(inkCount(), 0);
    } else {
      EXPECT_EQ(inkCount(), 20 * c.rows);
    }
  }
  // Pointer 0, negative, or past the end: no bitmap.
  for (uint32_t ptr : {0u, 0x80000000u, 0x7FFFFFF0u}) {
    Bytes rec = ProjectBuilder::pictureText(end(), r, {kInk, 0, 0, 0}, {});
    // Overwrites the bitmap pointer, which is stored little-endian in bytes 16 to 19 of the
    // record. 0x80000000 is the negative case once it is read as a signed number.
    rec[16] = static_cast<unsigned char>(ptr);
    rec[17] = static_cast<unsigned char>(ptr >> 8);
    rec[18] = static_cast<unsigned char>(ptr >> 16);
    rec[19] = static_cast<unsigned char>(ptr >> 24);
    VPictext t(load(rec));
    EXPECT_EQ(t.bitmap, nullptr);
  }
}

TEST_F(TextTest, DamagedLabelCounts) {
  struct Case {
    const char* what;
    // The count written in the record; units is how many are really stored, and length is what the
    // label must accept.
    uint32_t count;
    size_t units;
    int length;
  };
  // The largest count accepted is 65535. 65536 is refused although all units are present, and a
  // refused count leaves an empty text, not a shortened one.
  for (const Case c :
       {Case{"exact", 5, 5, 5}, Case{"65536 units present", 65536, 65536, 0}, Case{"past the file", 100, 5, 0},
        Case{"all ones", 0xFFFFFFFFu, 5, 0}, Case{"65535 units", 65535, 65535, 65535}}) {
    SCOPED_TRACE(c.what);
    const int o = load(
        ProjectBuilder::labelText({0, 0, 9, 9}, {kInk, 16, 0, 0}, std::u16string(c.units, 'a'), c.count));
    VLabeltext t(o);
    EXPECT_EQ(t.str.length, c.length);
    EXPECT_EQ(t.str.rows, c.length > 0 ? 1 : 0);
    // The row is 16 high but the area only 10, so the height reported as used is limited to the
    // area.
    EXPECT_EQ(t.output(VRect(0, 0, 10, 10), 0, 0, 0), c.length > 0 ? 10 : 0);
  }
  // A record cut inside its fixed part: cleared rect, nothing read.
  VLabeltext t(load(Bytes(10, 0x61)));
  EXPECT_EQ(t.rect, VRect());
  EXPECT_EQ(t.str.length, 0);
  EXPECT_EQ(t.str.text, nullptr);
}

}  // namespace
