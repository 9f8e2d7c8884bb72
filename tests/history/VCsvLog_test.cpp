/*
 * Checks the log, event and sample writers by comparing the files they leave, with the fixture's
 * tree standing for the storage media. A writer is made from a record of flags, name, limit, block
 * size and register address. Lines then pass through the optional block buffer into a daily or a
 * fixed file, and old day files are removed on the way. The folder can come from a name register
 * once a communication group is bound to it. The tests set the shared timer and the mounted bits
 * themselves, and the last ones read the written lines back.
 */
#include "history/VCsvLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "history/VCsvInf.h"
#include "history/VGraphChannel.h"
#include "history/VTmpString.h"
#include "screen/VWinCommBuf.h"
#include "testkit/ChildProcess.h"
#include "tests/history/CsvFixture.h"

namespace {

using namespace csvtest;

class CsvLogTest : public CsvFixture {
 protected:
  // Hides the fixture's template of the same name, so the tests of this class get a VCsvLog
  // without naming the type.
  VCsvLog* make(const Csv& s, int medium = 1) { return CsvFixture::make<VCsvLog>(s, medium); }

  // Works on writer_, the writer made last, so a test needs the pointer from make() only for other
  // calls. The length is in UTF-16 units.
  int append(const std::u16string& text, const timeval& t = at()) {
    return static_cast<VCsvLog*>(writer_.get())
        ->appendItem(&t, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
  }
};

TEST_F(CsvLogTest, DailyFileStartsWithMarkAndHeaderAndHoldsTheLines) {
  make(Csv{0, "ops", 0, 0, {}});
  ASSERT_EQ(append(u"alice\tLog in"), 1);
  // The text starts with its TAB, so the user column is empty but still present.
  ASSERT_EQ(append(u"\tLog out", at(15, 16)), 1);
  // The expected text is written with commas, yet the log file separates with TAB, as the TAB in
  // the appended text shows: wide() stands for both the widening and that change.
  const std::string want = kBom + wide("TIME,USER,CONTENT,\n") + wide("14:05:09,") + wide("alice,Log in,\n") +
                           wide("16:05:09,") + wide(",Log out,\n");
  EXPECT_EQ(readFile("disk/sd/log/ops/20240115.csv"), want);
  struct stat st {};
  ASSERT_EQ(::stat(path("disk/sd/log/ops/20240115.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path("disk/sd/log/ops").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The next day has its own file.
  ASSERT_EQ(append(u"x", at(16)), 1);
  EXPECT_EQ(readFile("disk/sd/log/ops/20240116.csv"),
            kBom + wide("TIME,USER,CONTENT,\n") + wide("14:05:09,") + wide("x,\n"));
}

// The flags act independently: a fixed file adds the date column because its name carries no day,
// and milliseconds lengthen the time by four characters.
TEST_F(CsvLogTest, TimeColumnByFlags) {
  struct Case {
    uint32_t flags;
    const char* want;
  } cases[] = {
      {0, "14:05:09,"},
      {VCsvFile::kMillis, "14:05:09:123,"},
      {VCsvFile::kFixedFile, "2024-01-15,14:05:09,"},
      {VCsvFile::kFixedFile | VCsvFile::kMillis, "2024-01-15,14:05:09:123,"},
  };
  for (const Case& c : cases) {
    VCsvLog* log = make(Csv{c.flags, "t", 0, 0, {}});
    const timeval t = at();
    char col[64] = "";
    log->loadFmtTime(&t, col);
    // The column is built as ASCII with commas even for a log, whose file holds UTF-16 and TABs.
    EXPECT_STREQ(col, c.want) << c.flags;
    char name[64];
    log->loadCsvName(&t, name);
    // A fixed file is named after its folder, a daily file after the date of the given time.
    EXPECT_STREQ(name, (c.flags & VCsvFile::kFixedFile) != 0 ? "t" : "20240115") << c.flags;
  }
}

TEST_F(CsvLogTest, FixedFileCountsLinesAndRefusesPastItsLimit) {
  make(Csv{VCsvFile::kFixedFile, "fix", 3, 0, {}});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(append(u"line"), 1) << i;
  // A full fixed file refuses the line and returns 0. It doesn't drop its oldest line to make
  // room, as the comparison below shows.
  EXPECT_EQ(append(u"fourth"), 0);
  const std::string line = wide("2024-01-15,14:05:09,line,\n");
  // The count line comes before the header, has eight digits and counts data lines only, so 3 and
  // not 5.
  EXPECT_EQ(readFile("disk/sd/log/fix/fix.csv"),
            kBom + wide("00000003,\n") + wide("DATE,TIME,USER,CONTENT,\n") + line + line + line);
}

TEST_F(CsvLogTest, BlockOf100With40ByteLinesFlushesOnTheThird) {
  VCsvLog* log = make(Csv{0, "blk", 0, 100, {}});
  // "14:05:09," + 9 units + TAB LF = 20 units = 40 bytes.
  const std::string file = "disk/sd/log/blk/20240115.csv";
  ASSERT_EQ(append(u"123456781"), 1);
  ASSERT_EQ(append(u"123456782"), 1);
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(log->bytesInBlock(), 80);
  // The block holds 80 bytes and 80 + 40 is more than 100, so the two waiting lines are written
  // first. The third then starts the next block and is not in the file yet.
  ASSERT_EQ(append(u"123456783"), 1);
  EXPECT_EQ(readFile(file),
            kBom + wide("TIME,USER,CONTENT,\n") + wide("14:05:09,123456781,\n") + wide("14:05:09,123456782,\n"));
  EXPECT_EQ(log->bytesInBlock(), 40);
  EXPECT_EQ(log->linesInBlock(), 1);
}

TEST_F(CsvLogTest, UnmountedMediumWritesNothingAndTheBlockIsEmptiedAllTheSame) {
  VCsvLog* log = make(Csv{0, "um", 0, 100, {}});
  VLwObj::Instance()->clrLBDat(VCsvFile::kLbMounted, 3);
  ASSERT_EQ(append(u"123456781"), 1);
  ASSERT_EQ(append(u"123456782"), 1);
  // The 0 reports the lost block, not the new line. The first two lines are gone, while the third
  // is kept, which gives the 40 bytes checked next.
  EXPECT_EQ(append(u"123456783"), 0);  // the flush failed
  EXPECT_EQ(log->bytesInBlock(), 40);
  // The mounted bit is checked before folders are made; otherwise lines would land in a plain
  // folder where the medium should be.
  EXPECT_FALSE(exists("disk/sd/log"));

  // The first USB disk is bit 1.
  make(Csv{0, "usb", 0, 0, {}}, 2);
  mountMedium(2);
  // With block size 0 the line is written at once, so the file can be checked without a flush.
  ASSERT_EQ(append(u"u"), 1);
  EXPECT_TRUE(exists("disk/usb1/log/usb/20240115.csv"));
}

TEST_F(CsvLogTest, NamesAndMediaThatLeaveTheLogFolderAreRefused) {
  // Media 1 to 3 are usable, 0 and 4 are not. A name fails if it holds a slash or is "." or "..",
  // but "..a" is an ordinary folder name here.
  struct Case {
    const char* name;
    int medium;
    bool usable;
  } cases[] = {
      {"ops", 1, true}, {"ops", 3, true},   {"a/b", 1, false}, {"/", 1, false},   {"..", 1, false},
      {".", 1, false},  {"../x", 1, false}, {"..a", 1, true},  {"ops", 0, false}, {"ops", 4, false},
  };
  for (const Case& c : cases) {
    VCsvLog* log = make(Csv{VCsvFile::kFixedFile, c.name, 0, 0, {}}, c.medium);
    EXPECT_EQ(log->usable(), c.usable) << c.name << " medium " << c.medium;
    // The same record goes through the factory, which must agree with usable() and return null
    // instead of an unusable writer.
    void* w = createOperCsvLog(kAt, c.medium);
    EXPECT_EQ(w != nullptr, c.usable) << c.name;
    // Also reached with null in the refused cases, so deleting nothing has to be allowed.
    deleteOperCsvLog(w);
    if (!c.usable) {
      // A writer made from a bad record still exists and can be called; each append must then
      // return 0 without touching the disk.
      EXPECT_EQ(append(u"x"), 0) << c.name;
    }
  }
  EXPECT_FALSE(exists("disk/sd/log/b"));
  EXPECT_FALSE(exists("disk/sd/x.csv"));
  // A record that does not lie in the file.
  EXPECT_EQ(createOperCsvLog(kAt + 1, 1), nullptr);
  EXPECT_EQ(createOperCsvLog(0, 1), nullptr);
}

TEST_F(CsvLogTest, OldDailyFilesBeyondTheLimitGoOnceADay) {
  // For daily files the third value limits the number of files, not lines: at most 2 day files
  // stay after a removal.
  make(Csv{0, "rm", 2, 0, {}});
  for (const char* f : {"20240101.csv", "20240102.csv", "20240103.csv", "notes.txt"})
    writeFile(std::string("disk/sd/log/rm/") + f, "x");
  timer_info.store(100);
  // The folder holds the 1st, 2nd and 3rd, one more than the limit, so the oldest goes. The text
  // file is neither counted nor removed.
  ASSERT_EQ(append(u"a", at(3)), 1);
  EXPECT_FALSE(exists("disk/sd/log/rm/20240101.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/20240102.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/20240103.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/notes.txt"));

  // A new day's file an hour later: no look until 864000 ticks have passed.
  timer_info.store(100 + 38000);
  // This makes a third day file, yet the 2nd stays, because the last look was at tick 100 and the
  // interval has not passed.
  ASSERT_EQ(append(u"b", at(4)), 1);
  EXPECT_TRUE(exists("disk/sd/log/rm/20240102.csv"));
  timer_info.store(100 + VCsvFile::kRmInterval + 1);
  // No new file is begun here, so the look depends on the elapsed ticks and not on a change of
  // day. Of the 2nd, 3rd and 4th the oldest goes.
  ASSERT_EQ(append(u"c", at(4)), 1);
  EXPECT_FALSE(exists("disk/sd/log/rm/20240102.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/20240103.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/20240104.csv"));
}

// ---- Events and samples.

class CsvLinesTest : public CsvFixture {};

TEST_F(CsvLinesTest, EventFilesAreAsciiUpToFormat25AndUtf16Above) {
  const timeval t = at();
  // The action byte 2 becomes the digit "2" in the ACT column; the 8 passed below counts the text
  // without it.
  const std::string item = std::string("\x02") + "Motor on";
  auto* a = make<VCsvEvent>(Csv{0, "ev", 0, 0, {}}, 1, 25);
  ASSERT_EQ(a->appendItem(&t, item.data(), 8), 1);
  EXPECT_EQ(readFile("disk/sd/event/ev/20240115.csv"), "TIME,ACT ,CONTENT,\n14:05:09,2,Motor on\n");

  auto* w = make<VCsvEvent>(Csv{0, "ew", 0, 0, {}}, 1, 26);
  const std::u16string text = u"Motor on";
  std::string wideItem(1, '\x01');
  // The text follows the single action byte as raw UTF-16, so the units are not aligned. The count
  // is 8 units for 16 bytes.
  wideItem.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  ASSERT_EQ(w->appendItem(&t, wideItem.data(), static_cast<int>(text.size())), 1);
  EXPECT_EQ(readFile("disk/sd/event/ew/20240115.csv"),
            kBom + wide("TIME,ACT ,CONTENT,\n") + wide("14:05:09,1,") + wide("Motor on,\n"));

  // An ASCII line keeps to 2047 bytes with its LF; the text stops at a NUL.
  auto* c = make<VCsvEvent>(Csv{0, "cut", 0, 0, {}}, 1, 25);
  // The explicit length 1 is needed: built from a plain C string, the leading zero byte would end
  // the string and be lost.
  const std::string longItem = std::string("\x00", 1) + std::string(5000, 'x');
  ASSERT_EQ(c->appendItem(&t, longItem.data(), 5000), 1);
  const std::string nul = std::string("\x00", 1) + "ab" + std::string("\x00", 1) + "cd";
  ASSERT_EQ(c->appendItem(&t, nul.data(), 5), 1);
  const std::string cut = readFile("disk/sd/event/cut/20240115.csv");
  // Of the 2047 bytes, 9 go to the time, 2 to "0," and 1 to the LF, which leaves 2035 for the
  // text. The LF is kept when the text is cut, so the next line starts cleanly.
  const std::string first = "14:05:09,0," + std::string(2047 - 12, 'x') + "\n";
  EXPECT_EQ(cut, "TIME,ACT ,CONTENT,\n" + first + "14:05:09,0,ab\n");
}

struct ChannelDef {
  uint8_t type;
  bool titled;
  uint8_t decimals;
};

std::vector<VGraphChannel> channels(const std::vector<ChannelDef>& defs) {
  std::vector<VGraphChannel> ch(defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    ch[i].dataType = defs[i].type;
    ch[i].style = defs[i].titled ? VGraphChannel::kStyleTitle : 0;
    // Set for untitled channels too; the style decides whether the decimals are used.
    ch[i].ex.decimals = defs[i].decimals;
  }
  return ch;
}

// Appends the bits of the float low byte first, the order the sample data uses, independent of the
// host.
void putF32(std::vector<unsigned char>& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

TEST_F(CsvLinesTest, SampleLinesByTypeAndShape) {
  struct Case {
    const char* what;
    uint32_t flags;
    std::vector<ChannelDef> ch;
    int v, m;
    std::vector<unsigned char> data;
    const char* header;
    const char* text;
  } cases[] = {
      {"s16 and u16, v 1, m 3",
       0,
       {{kSampS16, false, 0}, {kSampU16, false, 0}},
       1,
       3,
       {0xFF, 0xFF, 2, 0, 3, 0, 0xFF, 0xFF, 5, 0, 6, 0},
       "TIME,CH0,CH1,\n",
       "14:05:09,-1,65535,\n ,2,5,\n ,3,6,\n"},
      {"fixed continuation lines",
       VCsvFile::kFixedFile,
       {{kSampS16, false, 0}},
       1,
       2,
       {1, 0, 2, 0},
       "DATE,TIME,CH0,\n",
       "2024-01-15,14:05:09,1,\n , ,2,\n"},
      {"s32, u32, v 2, milliseconds",
       VCsvFile::kMillis,
       {{kSampS32, false, 0}, {kSampU32, false, 0}},
       2,
       1,
       {0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
       "TIME,CH0, ,CH1, ,\n",
       "14:05:09:123,-1,7,4294967295,0,\n"},
      {"a type outside the table shows 0", 0, {{9, false, 0}}, 1, 1, {}, "TIME,CH0,\n", "14:05:09,0,\n"},
  };
  for (const Case& c : cases) {
    auto* s = make<VCsvSamp>(Csv{c.flags, "s", 0, 0, {}});
    const std::vector<VGraphChannel> ch = channels(c.ch);
    std::vector<unsigned char> data = c.data;
    // formatSample gets no data length, so the buffer must have the full sample size; the added
    // bytes are zero.
    data.resize(VCsvSamp::kSampleBytes);
    const timeval t = at();
    char text[VCsvSamp::kMaxLine + 2], header[VCsvSamp::kMaxLine + 1];
    int lines = 0;
    const int len = s->formatSample(&t, data.data(), c.v, c.m, static_cast<int>(ch.size()), ch.data(), text, &lines);
    // The text is taken by its returned length, because it holds several lines and nothing here
    // relies on an end mark.
    EXPECT_EQ(std::string(text, static_cast<size_t>(len)), c.text) << c.what;
    EXPECT_EQ(lines, c.m) << c.what;
    s->formatHeader(c.v, static_cast<int>(ch.size()), header);
    EXPECT_STREQ(header, c.header) << c.what;
  }

  // Floats: decimals as width and precision for a titled channel, else %f;
  // doubles little-endian.
  auto* s = make<VCsvSamp>(Csv{0, "f", 0, 0, {}});
  const std::vector<VGraphChannel> ch = channels(
      {{kSampFloat, true, 2}, {kSampFloat, false, 0}, {kSampDouble, false, 0}});
  std::vector<unsigned char> data;
  // The three channels differ in width, so each starts where the one before ends: at bytes 0, 4
  // and 8.
  putF32(data, 3.14159f);
  putF32(data, 2.5f);
  double d = -0.125;
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i) data.push_back(static_cast<unsigned char>(u >> (8 * i)));
  data.resize(VCsvSamp::kSampleBytes);
  const timeval t = at();
  char text[VCsvSamp::kMaxLine + 2];
  int lines = 0;
  const int len = s->formatSample(&t, data.data(), 1, 1, 3, ch.data(), text, &lines);
  EXPECT_EQ(std::string(text, static_cast<size_t>(len)), "14:05:09,3.14,2.500000,-0.125000,\n");
}

TEST_F(CsvLinesTest, SamplesKeepToTheLongestLineAndTheSampleBuffer) {
  auto* s = make<VCsvSamp>(Csv{0, "l", 0, 0, {}});
  // 40 u32 channels of 4294967295 ("4294967295," is 11 characters).
  const std::vector<VGraphChannel> ch = channels(std::vector<ChannelDef>(40, {kSampU32, false, 0}));
  // The vector is exactly as long as a sample may be, so a read one byte further is already
  // outside the allocation. All bits set give the longest u32 number.
  std::vector<unsigned char> data(VCsvSamp::kSampleBytes, 0xFF);
  const timeval t = at();
  char text[VCsvSamp::kMaxLine + 2], header[VCsvSamp::kMaxLine + 1];
  int lines = 0;
  const int len = s->formatSample(&t, data.data(), 1, 1, 40, ch.data(), text, &lines);
  EXPECT_LE(len, VCsvSamp::kMaxLine);
  // 9 + 242 + 1 = 252 characters. A 23rd value would make 263, so it is left out whole instead of
  // being cut into a smaller, wrong number.
  EXPECT_EQ(len, 9 + 22 * 11 + 1);  // whole values only, then the LF
  EXPECT_EQ(text[len - 1], '\n');
  s->formatHeader(4, 40, header);
  EXPECT_LE(std::strlen(header), static_cast<size_t>(VCsvSamp::kMaxLine));
  // The header for 40 channels of 4 values is too long as well and must still end in LF, or the
  // first data line would join it.
  EXPECT_EQ(header[std::strlen(header) - 1], '\n');
  // A sample larger than the buffer: the values past it are not read (ASan).
  const std::vector<VGraphChannel> d = channels({{kSampDouble, false, 0}});
  // 4 values on 200 lines of 8 bytes each would take 6400 bytes.
  s->formatSample(&t, data.data(), 4, 200, 1, d.data(), text, &lines);
  EXPECT_GE(lines, 1);
}

TEST_F(CsvLinesTest, ScrambledSampleIsOneLineOfLettersWithItsCheckByte) {
  auto* s = make<VCsvSamp>(Csv{VCsvFile::kScrambled, "x", 0, 0, {}});
  const std::vector<VGraphChannel> ch = channels({{kSampS16, false, 0}, {kSampU16, false, 0}});
  std::vector<unsigned char> data = {0xFF, 0xFF, 2, 0, 3, 0, 0xFF, 0xFF, 5, 0, 6, 0};
  data.resize(VCsvSamp::kSampleBytes);
  const timeval t = at();
  char text[VCsvSamp::kMaxLine + 2];
  int lines = 0;
  const int len = s->formatSample(&t, data.data(), 1, 3, 2, ch.data(), text, &lines);
  // The sample as it would look unscrambled, but without its last LF: that one is written in clear
  // after the check byte.
  const std::string plain = "14:05:09,-1,65535,\n ,2,5,\n ,3,6,";
  // Each plain character becomes one letter, so the length grows only by the check byte and the
  // LF.
  ASSERT_EQ(len, static_cast<int>(plain.size()) + 2);
  // The LFs between the sample's lines are scrambled too, so the file sees a single line.
  EXPECT_EQ(lines, 1);
  unsigned check = 0;
  for (char c : plain) check ^= static_cast<unsigned char>(c);
  // The check byte is the XOR of the plain characters with the top bit set. It can therefore never
  // equal an LF, which would split the line, nor one of the letters.
  EXPECT_EQ(static_cast<unsigned char>(text[len - 2]), (check | 0x80) & 0xFF);
  EXPECT_EQ(text[len - 1], '\n');
  for (int i = 0; i < len - 2; ++i) EXPECT_TRUE(text[i] >= '@' && text[i] <= 'O') << i;
  // Position and length both take part: the same characters scramble apart.
  char a[] = "11", b[] = "111";
  // Scrambles in place. a[0] and a[1] differ only by position, a[0] and b[0] only by the length of
  // the whole text.
  VCsvFile::encryptNums(a, 2);
  VCsvFile::encryptNums(b, 3);
  EXPECT_NE(a[0], a[1]);
  EXPECT_NE(a[0], b[0]);
}

// ---- Block buffer and the day of a block.

TEST_F(CsvLinesTest, BlockBegunBeforeMidnightLandsInTheNextDaysFile) {
  // The block of 100 bytes holds two lines (92 bytes); a third would make 138.
  auto* l = make<VCsvLog>(Csv{0, "mid", 0, 100, {}});
  const timeval late = at(15, 23, 59, 58), early = at(16, 0, 0, 1);
  // 9 + 12 + 2 units: 46 bytes a line, so the third flushes the first two.
  const std::u16string a = u"late shift x";
  for (const timeval* t : {&late, &early})
    ASSERT_EQ(l->appendItem(t, reinterpret_cast<const uint16_t*>(a.data()), 12), 1);
  EXPECT_EQ(l->bytesInBlock(), 92);
  EXPECT_FALSE(exists("disk/sd/log/mid"));
  ASSERT_EQ(l->appendItem(&early, reinterpret_cast<const uint16_t*>(a.data()), 12), 1);
  // The file is chosen when the block is written, from the time of the line that forces the flush.
  // The line of 23:59:58 therefore stands in the file of the 16th, ahead of the one after
  // midnight.
  EXPECT_EQ(readFile("disk/sd/log/mid/20240116.csv"),
            kBom + wide("TIME,USER,CONTENT,\n") + wide("23:59:58,late shift x,\n") + wide("00:00:01,late shift x,\n"));
  EXPECT_FALSE(exists("disk/sd/log/mid/20240115.csv"));
}

TEST_F(CsvLinesTest, OldDayFilesGoByTheNameThatGaveTheirNumber) {
  make<VCsvLog>(Csv{0, "rn", 2, 0, {}});
  // The copy counts as the day file of 1 January because its name begins with that date. It must
  // be removed under its real name, since no 20240101.csv exists.
  for (const char* f : {"20240101-copy.csv", "20240102.csv", "20240103.csv", "notes.csv"})
    writeFile(std::string("disk/sd/log/rn/") + f, "x");
  std::vector<std::string> traced;
  // The hook's lambda captures nothing, so it can reach the test's vector only through a static
  // pointer.
  static std::vector<std::string>* seen = nullptr;
  seen = &traced;
  setTmpStringHook([](const char* line) { seen->emplace_back(line); });
  timer_info.store(100);
  const std::u16string a = u"a";
  const timeval t = at(3);
  ASSERT_EQ(static_cast<VCsvLog*>(writer_.get())->appendItem(&t, reinterpret_cast<const uint16_t*>(a.data()), 1), 1);
  // Must be cleared before traced goes out of scope, or a later trace line would be added to a
  // destroyed vector.
  setTmpStringHook(nullptr);
  EXPECT_FALSE(exists("disk/sd/log/rn/20240101-copy.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rn/20240102.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rn/20240103.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rn/notes.csv"));  // not a day file
  // The trace shows that the line was written and, below, the full name of the file removed.
  EXPECT_NE(std::find(traced.begin(), traced.end(), "writeBlock:/disk/sd/log/rn/20240103.csv"), traced.end());
  EXPECT_NE(std::find(traced.begin(), traced.end(), "rmCsvFiles:/disk/sd/log/rn/20240101-copy.csv"), traced.end());
}

// ---- The name register.

// A group of one address whose data block the test fills.
struct OneGroup {
  VWinCommBuf g;
  VRegAddr slot{};
  std::vector<unsigned char> data;
  explicit OneGroup(int id) {
    g.commServerId = id;
    g.itemCount = 1;
    // g only borrows the slot here, as it later borrows the bytes of data.
    g.addrs = &slot;
  }
  ~OneGroup() {
    // g is declared first and so destroyed last, when slot and data are already gone. Its pointers
    // to them have to be cleared here.
    g.addrs = nullptr;
    g.data = nullptr;
  }
  // Needs the group bound first, because binding sets dataSize; without a size nothing is set.
  // Byte 0 is the status, the text follows, and the rest stays zero. Longer text is cut to
  // dataSize - 1 bytes.
  void set(int status, const std::string& bytes) {
    data.assign(g.dataSize, 0);
    if (data.empty()) return;
    data[0] = static_cast<unsigned char>(status);
    std::memcpy(data.data() + 1, bytes.data(), std::min(bytes.size(), data.size() - 1));
    g.data = data.data();
  }
};

TEST_F(CsvLinesTest, NameRegisterTextNamesTheFolderOrFallsBack) {
  // Only status 1 makes the text count. It ends at a NUL, and blanks at its end are dropped. Empty
  // text, control characters, slashes of either kind, "." alone and ".." anywhere fall back to the
  // configured "ops". This is stricter than for configured names, where "..a" is allowed. Bytes
  // above 0x7F pass.
  struct Case {
    std::string text;
    int status;
    const char* folder;
  } cases[] = {
      {"line2", 1, "line2"},
      {"ok  ", 1, "ok"},
      {std::string("ab\0cd", 5), 1, "ab"},
      {"line2", 2, "ops"},
      {"line2", 0, "ops"},
      {"    ", 1, "ops"},
      {"", 1, "ops"},
      {"../../etc", 1, "ops"},
      {"..", 1, "ops"},
      {".", 1, "ops"},
      {"a/b", 1, "ops"},
      {"a\\b", 1, "ops"},
      {"x\x01y", 1, "ops"},
      {"x\x7fy", 1, "ops"},
      {"a..b", 1, "ops"},
      {"..a", 1, "ops"},
      {".a", 1, ".a"},
      {"\xC4\xE3", 1, "\xC4\xE3"},
      {std::string(16, 'n'), 1, "nnnnnnnnnnnnnnnn"},
  };
  // Eight words of 2 bytes give room for 16 characters, the length of the longest case, which then
  // has no NUL behind it.
  const auto reg = ProjectBuilder::regAddr(0, VRegAddr::kLW, 100, 8, 2);
  // A new writer for each case starts unbound, so no folder name can remain from the case before.
  for (const Case& c : cases) {
    auto* l = make<VCsvLog>(Csv{VCsvFile::kNameReg, "ops", 0, 0, reg});
    ASSERT_NE(l->nameRegister(), nullptr);
    EXPECT_EQ(l->nameRegister()->comBufFlag, static_cast<uint32_t>(VCsvFile::kNameRegFlag));
    char buf[VCsvFile::kSubDirSize];
    // Before a group is bound there is no text to read, and the configured name must do.
    EXPECT_STREQ(l->getSubDir(buf), "ops") << "unbound";
    unsigned id = 999;
    ASSERT_EQ(l->getCommServerID(&id), 1);
    EXPECT_EQ(id, static_cast<unsigned>(VWinCommBuf::kLocalId));
    OneGroup grp(static_cast<int>(id));
    l->setWinComBufIndex(&grp.g, 1);
    // One status byte and 16 bytes of text.
    EXPECT_EQ(grp.g.dataSize, 17u);
    grp.set(c.status, c.text);
    EXPECT_STREQ(l->getSubDir(buf), c.folder) << c.text;
  }
  // Without the flag there is no register and nothing to bind.
  auto* plain = make<VCsvLog>(Csv{0, "ops", 0, 0, reg});
  unsigned id = 0;
  // The address is in the record all the same; the flag alone decides whether it is used.
  EXPECT_EQ(plain->nameRegister(), nullptr);
  EXPECT_EQ(plain->getCommServerID(&id), 0);
}

TEST_F(CsvLinesTest, LinesGoToTheRegisterFolderAndAFixedFileTakesItsName) {
  // Four words hold 8 characters, so of "../../etc" only "../../et" arrives, which is refused just
  // the same.
  const auto reg = ProjectBuilder::regAddr(0, VRegAddr::kLW, 100, 4, 2);
  auto* l = make<VCsvLog>(Csv{VCsvFile::kNameReg | VCsvFile::kFixedFile, "ops", 0, 0, reg});
  unsigned id = 0;
  ASSERT_EQ(l->getCommServerID(&id), 1);
  OneGroup grp(static_cast<int>(id));
  l->setWinComBufIndex(&grp.g, 1);
  const std::u16string a = u"a";
  const timeval t = at();
  // The folder is looked up again for each line, so one writer moves from lineA to ops and on to
  // lineB as the register changes. The append succeeds even for the refused text.
  for (const char* text : {"lineA", "../../etc", "lineB"}) {
    grp.set(1, text);
    ASSERT_EQ(l->appendItem(&t, reinterpret_cast<const uint16_t*>(a.data()), 1), 1) << text;
  }
  EXPECT_TRUE(exists("disk/sd/log/lineA/lineA.csv"));
  EXPECT_TRUE(exists("disk/sd/log/ops/ops.csv"));
  EXPECT_TRUE(exists("disk/sd/log/lineB/lineB.csv"));
  // The complete listing proves that nothing was created elsewhere in the tree, which checks for
  // single files could not.
  EXPECT_EQ(testkit::shellOutput("cd '" + path("disk") + "' && find . | sort"),
            ".\n./sd\n./sd/log\n./sd/log/lineA\n./sd/log/lineA/lineA.csv\n./sd/log/lineB\n./sd/log/lineB/lineB.csv\n"
            "./sd/log/ops\n./sd/log/ops/ops.csv\n");
}

// ---- Reader side on the written files (the reader's own cases: VCsvInf_host_test).

TEST_F(CsvLinesTest, ReaderSeesTheLinesTheWriterAppends) {
  auto* l = make<VCsvLog>(Csv{0, "rd", 0, 0, {}});
  const std::u16string a = u"alice\tLog in", b = u"bob\tLog out";
  const timeval t1 = at(15, 14, 5, 9), t2 = at(15, 15, 0, 0);
  ASSERT_EQ(l->appendItem(&t1, reinterpret_cast<const uint16_t*>(a.data()), static_cast<int>(a.size())), 1);
  short info[7];
  unsigned char dst[64];
  // One more than the appended text, for the TAB that closes the line.
  ASSERT_EQ(l->loadItem(&t1, info, dst, sizeof dst, 0, 0, 0), static_cast<int>(a.size()) + 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dst), a.size() + 1), a + u"\t");
  const short want[7] = {9, 5, 14, 15, 1, 2024, 0};
  EXPECT_TRUE(std::equal(info, info + 7, want));
  EXPECT_EQ(l->nItems(), 1);
  EXPECT_EQ(l->nCols(), 3);
  EXPECT_EQ(l->nContents(), 2);
  EXPECT_EQ(l->isReload(), 0);
  EXPECT_EQ(l->loadItem(&t1, info, dst, sizeof dst, 1, 0, 0), -1);  // line = lines

  ASSERT_EQ(l->appendItem(&t2, reinterpret_cast<const uint16_t*>(b.data()), static_cast<int>(b.size())), 1);
  // An append marks the data as changed for a reader that has already loaded. The new count shows
  // at once, before the next load.
  EXPECT_EQ(l->isReload(), 1);
  EXPECT_EQ(l->nItems(), 2);
  // t1 only selects the day; the 15 in info[2] below comes from the second line itself.
  ASSERT_EQ(l->loadItem(&t1, info, dst, sizeof dst, 1, 0, 0), static_cast<int>(b.size()) + 1);
  EXPECT_EQ(info[2], 15);
  // The load clears the mark, so it tells of appends since the last read.
  EXPECT_EQ(l->isReload(), 0);
  // A buffer too small for the line: cut at a whole unit.
  EXPECT_EQ(l->loadItem(&t1, info, dst, 7, 1, 0, 0), 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dst), 3), u"bob");
}

TEST_F(CsvLinesTest, UnmountedMediumReadsNothing) {
  auto* l = make<VCsvLog>(Csv{0, "um", 0, 0, {}});
  const std::u16string a = u"a";
  const timeval t = at();
  // Written while the medium is still mounted, so the failure below comes from the mounted bit and
  // not from an absent file.
  ASSERT_EQ(l->appendItem(&t, reinterpret_cast<const uint16_t*>(a.data()), 1), 1);
  VLwObj::Instance()->clrLBDat(VCsvFile::kLbMounted, 3);
  // Filled with ones, so that the zero year at the end shows that loadItem cleared it.
  short info[7] = {1, 1, 1, 1, 1, 1, 1};
  unsigned char dst[64];
  EXPECT_EQ(l->loadItem(&t, info, dst, sizeof dst, 0, 0, 0), -1);
  EXPECT_EQ(info[5], 0);
}

}  // namespace
