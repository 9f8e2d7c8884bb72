// The legacy numeric and text displays and the date and time display, in a
// window of the component world.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "components/VCmpDateTimeDisp.h"
#include "components/VCmpDigitDisp.h"
#include "components/VCmpDigitSet.h"
#include "components/VCmpTextSet.h"
#include "components/VCmptInstall.h"
#include "core/regs/VSysRegs.h"
#include "testkit/ChildProcess.h"
#include "tests/components/CmpWorld.h"

namespace {

using cmptest::CmpWorld;
using cmptest::Rec;
using testkit::ProjectBuilder;

// Checks what numeric, text and date displays show by building component records, opening them as
// a window and reading the text back from the widgets. Register or clock words go in first, then
// pass() ticks the world and scans the window, and only then does a widget's text follow them.
// Window, project file and font table are shared state, so tests that open several windows release
// one before opening the next. Date texts are also formatted without a window and compared with
// the system's date command.
constexpr int kFontRow = 2;  // size 16

ProjectBuilder::RegAddrBytes lw(uint32_t n, int16_t count) {
  return ProjectBuilder::regAddr(0, VRegAddr::kLW, n, count);
}

Rec digitRecord(int32_t version, const ProjectBuilder::RegAddrBytes& reg, const ProjectBuilder::CmpDigit& d) {
  Rec r(version);
  r.head(0, 0, 79, 19).regAddr(reg).digitDisp(d);
  return r;
}

Rec textRecord(int32_t version, const ProjectBuilder::RegAddrBytes& reg) {
  Rec r(version);
  r.head(0, 30, 159, 49).regAddr(reg).textDisp({1, 16, 0, 0});
  return r;
}

ProjectBuilder::CmpDigit digit(uint8_t type, uint8_t idig, uint8_t fdig, uint32_t font = 1) {
  ProjectBuilder::CmpDigit d;
  d.type = type;
  d.intDigits = idig;
  d.fracDigits = fdig;
  d.font = {font, 16, 0, 0};
  return d;
}

// Takes an explicit length because the buffer may hold NUL bytes; they come out as '~', so padding
// counts in a comparison: 42 in ten characters reads 42~~~~~~~~.
std::string shown(const unsigned char* b, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += b[i] == 0 ? '~' : static_cast<char>(b[i]);
  return s;
}

class Displays : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    registerComponentRows();
    // The font table is global, so the old width must be kept before it is overwritten; without
    // the restore in TearDown, later tests would measure text with width 8.
    savedWidth = VFont::globFontInfTab[kFontRow][0].width;
    VFont::globFontInfTab[kFontRow][0].width = 8;  // 80 pixels hold 10 characters
  }
  void TearDown() override {
    VFont::globFontInfTab[kFontRow][0].width = savedWidth;
    CmpWorld::TearDown();
  }
  // The tick comes first so that what it refreshes, such as the clock words, is in place when the
  // components are scanned.
  void pass() {
    tick();
    win->scaning();
  }
  // Fills consecutive LW registers from first on. The cast keeps the bits: 0xFFFE goes in as -2,
  // and the display's format decides whether it reads as -2 or 65534.
  static void writeWords(int first, const std::vector<uint16_t>& words) {
    for (size_t i = 0; i < words.size(); ++i)
      VLwObj::Instance()->writeLwDat(first + static_cast<int>(i), static_cast<int16_t>(words[i]));
  }

  uint8_t savedWidth = 0;
};

// The text across the component: the format of the record, widened by the
// major register's size; a value that does not fit gives ten '*' with '.'
// at the integer digits.
TEST_F(Displays, NumericDisplayShowsItsRegisterOrTheRowOfStars) {
  // One word 0xFFFE is signed: -2 with one decimal gives -0.2. Two words go low word first, so
  // 0xFFFE, 0 is 65534; with one decimal that is 6553.4, whose four integer digits exceed three,
  // hence stars with the point at index 3. 0xFFF4 is -12, too long for one digit, and without
  // decimals the stars carry no point.
  struct Row {
    int16_t count;
    std::vector<uint16_t> words;
    ProjectBuilder::CmpDigit d;
    std::string text;
  } rows[] = {
      {1, {0xFFFE}, digit(0, 3, 1), "-0.2~~~~~~"},
      {2, {0xFFFE, 0}, digit(0, 3, 1), "***.******"},
      {2, {0xFFFE, 0}, digit(0, 5, 0), "65534~~~~~"},
      {1, {0xFFF4}, digit(0, 1, 0), "**********"},
      {1,
       {0x1A2B},
       [] {
         auto d = digit(2, 0, 0);
         d.font.align = 2;
         return d;
       }(),
       "0000001A2B"},
      {1, {5}, digit(3, 0, 0), "0000000101"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    writeWords(100, row.words);
    openRecords(7, {{VCmpDigitDisp::kType, digitRecord(7, lw(100, row.count), row.d)}});
    pass();
    auto* c = dynamic_cast<VCmpDigitDisp*>(widgetAt(0));
    ASSERT_NE(c, nullptr);
    unsigned char b[VCmpDigitDisp::kMaxChars];
    EXPECT_EQ(shown(b, c->shownText(b)), row.text);
    // Each row opens its own project, so the previous one is released here. The pointers are
    // cleared because the fixture's TearDown still runs after the last row and must not meet
    // deleted objects.
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

TEST_F(Displays, NumericDisplayFollowsItsRegisterAndShowsNothingInAFontWithoutWidth) {
  writeWords(100, {42});
  openRecords(7, {{VCmpDigitDisp::kType, digitRecord(7, lw(100, 1), digit(0, 5, 0))},
                  {VCmpDigitDisp::kType, digitRecord(7, lw(100, 1), digit(0, 5, 0, 0x01000001))}});
  pass();
  auto* c = dynamic_cast<VCmpDigitDisp*>(widgetAt(0));
  auto* ttf = dynamic_cast<VCmpDigitDisp*>(widgetAt(1));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(ttf, nullptr);
  unsigned char b[VCmpDigitDisp::kMaxChars];
  EXPECT_EQ(shown(b, c->shownText(b)), "42~~~~~~~~");
  writeWords(100, {43});
  pass();
  EXPECT_EQ(shown(b, c->shownText(b)), "43~~~~~~~~");
  EXPECT_EQ(ttf->charCount(), 0);
  EXPECT_EQ(ttf->shownText(b), 0);
}

// A 40-byte register shows its first 32 bytes; LB9137 swaps each byte pair,
// LB9138 blanks the bytes outside 33..126.
TEST_F(Displays, TextDisplayShowsThirtyTwoBytesSwappedAndFiltered) {
  // The literal is split because a hexadecimal escape swallows every hex digit after it: \x07
  // directly before DEF would become one oversized escape. The 32-byte cut falls right after the 5
  // at index 31, with \x80 just before it.
  std::string text =
      "AB\x07"
      "DEFGHIJKLMNOPQRSTUVWXYZ0123\x80"
      "56789abcd";
  ASSERT_EQ(text.size(), 40u);
  std::vector<uint16_t> words;
  // Low byte first: A and B become 0x4241. Without the unsigned char casts a signed \x80 would
  // extend to 0xFF80 and wipe out the 5 packed above it.
  for (size_t i = 0; i < text.size(); i += 2)
    words.push_back(
        static_cast<uint16_t>(static_cast<unsigned char>(text[i]) | static_cast<unsigned char>(text[i + 1]) << 8));
  writeWords(200, words);
  struct Row {
    int swap, filter;
    std::string shown;
  } rows[] = {
      {0, 0, text.substr(0, 32)},
      {1, 0,
       "BAD\x07"
       "FEHGJILKNMPORQTSVUXWZY1032"
       "5\x80"},
      {0, 1, "AB DEFGHIJKLMNOPQRSTUVWXYZ0123 5"},
      {1, 1, "BAD FEHGJILKNMPORQTSVUXWZY10325 "},
  };
  // Opened once for all rows: only the two LB bits change in between, so each row also shows that
  // a pass takes up a changed setting.
  openRecords(7, {{VCmpTextDisp::kType, textRecord(7, lw(200, 20))}});
  auto* c = dynamic_cast<VCmpTextDisp*>(widgetAt(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->textBytes(), 32);
  for (const Row& row : rows) {
    VLwObj::Instance()->writeLBDat(sysreg::kLbTextByteSwap, row.swap, 1);
    VLwObj::Instance()->writeLBDat(sysreg::kLbTextAsciiOnly, row.filter, 1);
    pass();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->last), 32), row.shown) << row.swap << row.filter;
  }
}

TEST_F(Displays, TextDisplayCopiesItsRegisterWhateverTheReadStatus) {
  link.status = 0;  // every PLC read fails
  link.value = 0x4241;
  openRecords(7, {{VCmpTextDisp::kType, textRecord(7, ProjectBuilder::regAddr(0, 0, 7, 1))}});
  auto* c = dynamic_cast<VCmpTextDisp*>(widgetAt(0));
  ASSERT_NE(c, nullptr);
  pass();
  pass();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->last)), "AB");
}

// Format 7 builds the legacy classes; format 8 the display-only numeric and
// text entries.
TEST_F(Displays, FactoryRowsBuildTheLegacyClassesUpToFormatSeven) {
  for (int32_t version : {7, 8}) {
    SCOPED_TRACE(version);
    openRecords(version, {{VCmpDigitDisp::kType, digitRecord(version, lw(100, 1), digit(0, 5, 0))},
                          {VCmpTextDisp::kType, textRecord(version, lw(200, 2))}});
    const bool legacy = version == 7;
    // Testing both casts in both formats catches more than a wrong choice by the factory: it also
    // fails if one class of a pair becomes a base of the other.
    EXPECT_EQ(dynamic_cast<VCmpDigitDisp*>(widgetAt(0)) != nullptr, legacy);
    EXPECT_EQ(dynamic_cast<VCmpTextDisp*>(widgetAt(1)) != nullptr, legacy);
    EXPECT_EQ(dynamic_cast<VCmpDigitDispEx*>(widgetAt(0)) != nullptr, !legacy);
    EXPECT_EQ(dynamic_cast<VCmpTextDispEx*>(widgetAt(1)) != nullptr, !legacy);
    delete win;
    win = nullptr;
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

// --- date and time ------------------------------------------------------------------

using Words = std::vector<uint16_t>;  // s, min, h, day, month, year, weekday

// Packs seven words low byte first, so 2021 (0x07E5) is stored as E5 07. w must hold at least
// seven elements. A failed ASSERT_EQ leaves only this helper, not the calling test.
void writeClock(const Words& w) {
  unsigned char b[14];
  for (int i = 0; i < 7; ++i) {
    b[2 * i] = static_cast<unsigned char>(w[static_cast<size_t>(i)]);
    b[2 * i + 1] = static_cast<unsigned char>(w[static_cast<size_t>(i)] >> 8);
  }
  ASSERT_EQ(VInComObj::writeSRAM(b, VCmpDateTimeDisp::kClockSramByte, sizeof b), 14);
}

Rec dateRecord(int32_t version, uint32_t dateMode, uint32_t timeMode, uint32_t options, uint16_t states = 2) {
  ProjectBuilder::CmpDateTime d;
  d.states = states;
  d.textIds.assign(states, 0);
  d.textRect = {2, 2, 197, 21};
  d.font = {1, 16, 0, 0};
  d.dateMode = dateMode;
  d.timeMode = timeMode;
  d.options = options;
  Rec r(version);
  r.head(0, 100, 199, 123).regAddr(lw(0, 1)).dateTime(d);
  return r;
}

std::string clock(const Words& w, uint32_t dateMode, int16_t sep, uint32_t timeMode, uint32_t options) {
  char out[VCmpDateTimeDisp::kTextBytes];
  VCmpDateTimeDisp::clockText(w.data(), dateMode, sep, timeMode, options, out);
  return out;
}

TEST_F(Displays, DateDisplayShowsThePanelClockEveryFourTicks) {
  // The tick fills the clock words from the panel clock: frozen at Sunday
  // 7 March 2021 13:05:00.
  board::freezePanelTime(1615122300);
  writeClock({0, 5, 13, 7, 3, 2021, 0});
  openRecords(26, {{VCmpDateTimeDisp::kType, dateRecord(26, 3, 2, 0x1 | 0x8 | 0x4)}});
  auto* c = dynamic_cast<VCmpDateTimeDisp*>(widgetAt(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->separator, '/');
  EXPECT_NE(c->flags & vcmp::kFlagShown, 0u);
  // Stops on the pass that writes the first text, so the count below starts right at a refresh;
  // starting anywhere else would measure less than a full interval.
  for (int i = 0; i < 8 && c->last[0] == 0; ++i) pass();
  EXPECT_STREQ(c->last, "2021/03/07 (SUN) 01:05 PM");
  board::freezePanelTime(1615122360);
  writeClock({0, 6, 13, 7, 3, 2021, 0});
  int ticks = 0;
  while (std::strcmp(c->last, "2021/03/07 (SUN) 01:06 PM") != 0 && ticks < 10) {
    pass();
    ++ticks;
  }
  board::unfreezePanelTime();
  EXPECT_EQ(ticks, VCmpDateTimeDisp::kRefreshTicks);
}

// Hours 0 and 12 on the 12-hour clock, a weekday word above 6, and clock
// words out of range cut to the 32-byte text.
TEST_F(Displays, DateTextEdges) {
  EXPECT_EQ(clock({0, 5, 0, 1, 1, 2024, 1}, 0, '/', 2, 0x4), "00:05 AM");
  EXPECT_EQ(clock({0, 30, 12, 1, 1, 2024, 1}, 0, '/', 2, 0x4), "12:30 PM");
  EXPECT_EQ(clock({0, 0, 0, 1, 1, 2024, 9}, 0, '/', 0, 0x8), "(TUE)");
  EXPECT_EQ(clock({0, 0, 0, 1, 1, 2024, 9}, 0, '/', 0, 0), "");
  // The weekday is taken modulo 7, and 65535 leaves 1, MON; the 12-hour clock turns the hour into
  // 65535 - 12 = 65523. The buffer holds 31 characters and a NUL, so the text is cut after the
  // first 6 of the minutes, and removing the final character, normally a blank, takes that 6.
  const std::string cut = clock({65535, 65535, 65535, 65535, 65535, 65535, 65535}, 1, '-', 1, 0xF);
  // The last character goes whatever it is.
  EXPECT_EQ(cut, "65535-65535-65535 (MON) 65523:");
}

// Every date mode, option set and time mode at instants whose fields `date`
// prints; the 12-hour clock keeps hour 0 where `date` says 12.
TEST_F(Displays, DateTextsMatchTheFieldsOfDate) {
  // In UTC these fall at 13:05, 00:05, 12:30, 23:59:59 and 23:31:30, which covers midnight, noon
  // and both halves of the day. The years 1999 and 2009 give the two-digit forms 99 and 09.
  const long long instants[] = {1615122300, 1704067500, 1718886600, 946684799, 1234567890};
  for (long long t : instants) {
    SCOPED_TRACE(t);
    const std::string f = testkit::shellOutput("date -u -d @" + std::to_string(t) + " '+%Y %m %d %w %H %I %M %S'");
    std::istringstream in(f);
    std::string Y, m, d, w, H, I, M, S;
    in >> Y >> m >> d >> w >> H >> I >> M >> S;
    ASSERT_TRUE(in) << "date printed: " << f;
    const Words words = {static_cast<uint16_t>(std::stoi(S)), static_cast<uint16_t>(std::stoi(M)),
                         static_cast<uint16_t>(std::stoi(H)), static_cast<uint16_t>(std::stoi(d)),
                         static_cast<uint16_t>(std::stoi(m)), static_cast<uint16_t>(std::stoi(Y)),
                         static_cast<uint16_t>(std::stoi(w))};
    const char* days[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    for (uint32_t dm = 0; dm <= 4; ++dm) {
      for (uint32_t tm = 0; tm <= 2; ++tm) {
        for (uint32_t opt = 0; opt < 16; ++opt) {
          // Bit 0x1 selects the four-digit year and 0x2 drops a leading zero from day and month,
          // but not from a short year: 2009 stays 09. With all four bits, date mode 1 and time
          // mode 1, the last instant gives 13.2.2009 (FRI) 11:31:30 PM.
          const std::string yy = (opt & 0x1) != 0 ? Y : Y.substr(2);
          const auto strip = [&](const std::string& s) { return (opt & 0x2) != 0 && s[0] == '0' ? s.substr(1) : s; };
          const std::string mm = strip(m), dd = strip(d);
          std::string want;
          if (dm == 1) want = dd + "." + mm + "." + yy + " ";
          if (dm == 2) want = mm + "." + dd + "." + yy + " ";
          if (dm == 3) want = yy + "." + mm + "." + dd + " ";
          if (dm == 4) want = mm + "." + dd + " ";
          if ((opt & 0x8) != 0) want += std::string("(") + days[std::stoi(w)] + ") ";
          if (tm != 0) {
            const bool twelve = (opt & 0x4) != 0;
            const std::string hh = twelve ? (H == "00" ? "00" : I) : H;
            want += hh + ":" + M + (tm == 1 ? ":" + S : "");
            if (twelve) want += std::stoi(H) < 12 ? " AM" : " PM";
            want += " ";
          }
          // Every part above ends in a blank, so one is left over, except when all parts are off.
          if (!want.empty()) want.pop_back();
          EXPECT_EQ(clock(words, dm, '.', tm, opt), want) << "date " << dm << " time " << tm << " options " << opt;
        }
      }
    }
  }
}

}  // namespace
