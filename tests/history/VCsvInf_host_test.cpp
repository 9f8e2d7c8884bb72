// The CSV reader over files made from their layout by mkcsvfix.py (ASCII and
// UTF-16 through iconv), and its counts beside Python's csv module.
#include "history/VCsvInf.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "history/VCsvLog.h"
#include "testkit/ChildProcess.h"
#include "testkit/SceneCheck.h"
#include "tests/history/CsvFixture.h"

namespace {

using namespace csvtest;

// Reads prepared CSV files through the writers' loadItem and checks the returned text, the time
// fields and the counts. SetUp fills the medium's folder with generated files, reader() makes a
// writer for one folder, and read() loads one line into buf_ and info_, which text(), units() and
// info() then present. Each read() overwrites both, so results must be checked before the next
// one. The cases cover stated and counted lines, choice of the day file, UTF-16, damaged data and
// the way the file is opened.
constexpr int kDst = 4096;
constexpr unsigned char kCanary = 0xA5;

class CsvReaderTest : public CsvFixture {
 protected:
  void SetUp() override {
    CsvFixture::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so it has to be asked for here
    // before the generator runs on a tree that may not exist.
    if (HasFatalFailure()) return;
    std::string err;
    const int st = testkit::runProgram({"/usr/bin/python3", testkit::sourcePath("tests/history/mkcsvfix.py"), "reader",
                                        path("disk/sd")},
                                       nullptr, &err);
    ASSERT_EQ(testkit::exitCode(st), 0) << err;
  }

  // A writer of kind W for the folder name; fixed file when fixed.
  template <class W>
  W* reader(const char* name, bool fixed = false) {
    return make<W>(Csv{fixed ? VCsvFile::kFixedFile : 0u, name, 0, 0, {}});
  }

  // loadItem into a buffer of size bytes followed by canaries, which must stay.
  int read(int line, int page = 0, int flag = 0, int size = kDst) {
    // The buffer is 64 bytes longer than the size told to loadItem. A write beyond that size
    // changes a canary and fails the check below.
    buf_.assign(static_cast<size_t>(size) + 64, kCanary);
    // 99 is no result a test expects, so zeros found after a failed read were written by loadItem
    // and not left over.
    std::fill(info_, info_ + 7, 99);
    const timeval t = at();
    const int r = writer_->loadItem(&t, info_, buf_.data(), size, static_cast<unsigned>(line), page, flag);
    for (size_t i = static_cast<size_t>(size); i < buf_.size(); ++i) EXPECT_EQ(buf_[i], kCanary) << "past the buffer";
    return r;
  }
  // Stops at the first NUL, so it also checks that loadItem ends ASCII text: the buffer was full
  // of canaries before.
  std::string text() const { return reinterpret_cast<const char*>(buf_.data()); }
  // UTF-16 results are taken by their returned count, since a line may fill the buffer to its last
  // unit and leave no room for an end mark.
  std::u16string units(int n) const { return std::u16string(reinterpret_cast<const char16_t*>(buf_.data()), n); }
  std::vector<short> info() const { return std::vector<short>(info_, info_ + 7); }

  std::vector<unsigned char> buf_;
  // Second, minute, hour, day, month, year, milliseconds: 14:05:09.250 on 15 January 2024 is {9,
  // 5, 14, 15, 1, 2024, 250}.
  short info_[7] = {};
};

using Info = std::vector<short>;

TEST_F(CsvReaderTest, CountLineIsTakenAsIsUnlessZero) {
  reader<VCsvEvent>("fix5", true);
  EXPECT_EQ(read(0), 10);
  EXPECT_EQ(text(), "0,Motor on");
  EXPECT_EQ(info(), (Info{9, 5, 14, 15, 1, 2024, 0}));
  EXPECT_EQ(writer_->nItems(), 5);  // not counted
  EXPECT_EQ(writer_->nCols(), 4);
  // Columns without DATE and TIME: 4 - 2 = 2.
  EXPECT_EQ(writer_->nContents(), 2);
  EXPECT_EQ(read(2), -1);  // stated, not there

  reader<VCsvEvent>("fix0", true);
  EXPECT_EQ(read(2), 9);
  EXPECT_EQ(text(), "0,Valve 2");
  // The day is 16 although read() asks with the 15th: in a fixed file the date comes from the line
  // itself.
  EXPECT_EQ(info(), (Info{2, 0, 8, 16, 1, 2024, 0}));
  // The count line holds 0, so the lines are counted instead.
  EXPECT_EQ(writer_->nItems(), 3);

  // A count past 32 bits saturates.
  reader<VCsvEvent>("over", true);
  EXPECT_EQ(read(0), 3);
  EXPECT_EQ(writer_->nItems(), INT_MAX);
}

TEST_F(CsvReaderTest, DailyLinesGiveTimeAndText) {
  reader<VCsvSamp>("line1");
  // Lines are numbered from 0. The result is the number of characters after the time field without
  // the closing comma, so "12,13" gives 5.
  struct Case {
    int line;
    int result;
    const char* text;
    Info info;
  } cases[] = {
      {0, 5, "12,13", {9, 5, 14, 15, 1, 2024, 0}}, {1, 5, "12,13", {9, 5, 14, 15, 1, 2024, 250}},
      {2, 3, "1,2", {0, 6, 14, 15, 1, 2024, 0}},   {3, -1, "", {0, 0, 0, 0, 0, 0, 0}},  // a continuation line " ,"
      {4, -1, "", {0, 0, 0, 0, 0, 0, 0}},                                               // line = lines
      {INT_MAX, -1, "", {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.line), c.result) << c.line;
    if (c.result >= 0) {
      EXPECT_EQ(text(), c.text) << c.line;
    }
    // A line that can't be given must also clear the time fields, so that no caller shows the time
    // of an earlier line.
    EXPECT_EQ(info(), c.info) << c.line;
  }
  // The continuation line is counted although reading it gives -1, so a caller stepping up to
  // nItems() must expect failures in between.
  EXPECT_EQ(writer_->nItems(), 4);
  EXPECT_EQ(writer_->nCols(), 3);
  EXPECT_EQ(writer_->nContents(), 2);
  EXPECT_EQ(writer_->maxChs(), 12);  // "14:05:09:250"
}

TEST_F(CsvReaderTest, PageAndFlagChooseTheDayFile) {
  reader<VCsvSamp>("line1");
  // With flag 0 the page steps back through the day files that exist: page 2 goes from the 14th to
  // the 10th. Pages beyond either end stay at the end, so 7 gives the 10th and -3 the 15th. With
  // flag 1 the page is a date that must match exactly.
  struct Case {
    int page, flag;
    int result;
    short hour, day;
  } cases[] = {
      {0, 0, 5, 14, 15},  {1, 0, 3, 23, 14},        {2, 0, 4, 0, 10},        {7, 0, 4, 0, 10},
      {-3, 0, 5, 14, 15}, {20240114, 1, 3, 23, 14}, {20240113, 1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(0, c.page, c.flag), c.result) << c.page;
    EXPECT_EQ(info_[2], c.hour) << c.page;
    EXPECT_EQ(info_[3], c.day) << c.page;
  }
  // A folder without day files, and a missing folder on the medium.
  reader<VCsvSamp>("empty");
  EXPECT_EQ(read(0), -1);
}

TEST_F(CsvReaderTest, Utf16FilesGiveUnitsWithTab) {
  reader<VCsvEvent>("wide");
  // Unlike ASCII text, which loses its last comma, a UTF-16 line keeps its closing TAB and counts
  // it: 1 + 1 + 16 + 1 = 19 units.
  const std::u16string first = u"0\tFörderband läuft\t";
  ASSERT_EQ(read(0), static_cast<int>(first.size()));
  EXPECT_EQ(units(static_cast<int>(first.size())), first);
  EXPECT_EQ(info(), (Info{9, 5, 14, 15, 1, 2024, 0}));
  ASSERT_EQ(read(1), static_cast<int>(first.size()));
  EXPECT_EQ(info_[6], 500);
  EXPECT_EQ(writer_->csvInf()->isUtf16(), true);
  EXPECT_EQ(writer_->nItems(), 2);
  EXPECT_EQ(writer_->maxChs(), 16);  // "Förderband läuft"
  // A buffer of 9 bytes holds 4 whole units.
  EXPECT_EQ(read(0, 0, 0, 9), 4);
  EXPECT_EQ(units(4), u"0\tFö");

  reader<VCsvLog>("ops");
  const std::u16string log = u"bob\tSet 温度\t";
  ASSERT_EQ(read(1), static_cast<int>(log.size()));
  EXPECT_EQ(units(static_cast<int>(log.size())), log);
}

TEST_F(CsvReaderTest, DamagedFilesStayWithinTheirData) {
  struct Case {
    const char* folder;
    bool wide;
    int line;
    int result;
    int items;
  } cases[] = {
      {"cut", false, 0, 3, 1},                                        // the line before the cut
      {"cut", false, 1, -1, 1},                                       // a last line without its LF
      {"headcut", false, 0, -1, 0},                                   // shorter than its header: empty
      {"headonly", false, 0, -1, 0}, {"big", false, 0, 255 - 9, 2},   // cut at 255 characters
      {"big", false, 1, 3, 2},       {"bigw", true, 0, kDst / 2, 2},  // cut at the buffer
      {"bigw", true, 1, 4, 2},       {"nul", false, 0, -1, 3},        // a NUL inside the line
      {"nul", false, 1, 3, 3},       {"nul", false, 2, -1, 3},
      {"crlf", false, 0, 3, 1},      {"notext", false, 0, -1, 1},  // a time field without text after it
      {"notextw", true, 0, -1, 1},
  };
  for (const Case& c : cases) {
    // The writer's type decides the folder on the medium: the wide files lie under event, the
    // others under trend.
    if (c.wide)
      reader<VCsvEvent>(c.folder);
    else
      reader<VCsvSamp>(c.folder);
    EXPECT_EQ(read(c.line), c.result) << c.folder << " " << c.line;
    EXPECT_EQ(writer_->nItems(), c.items) << c.folder;
    if (c.result < 0) {
      EXPECT_EQ(info(), (Info{0, 0, 0, 0, 0, 0, 0})) << c.folder << " " << c.line;
    }
  }
  reader<VCsvSamp>("big");
  EXPECT_EQ(read(0), 246);
  EXPECT_EQ(text(), std::string(246, '7'));
  // The longest field is measured over the whole line, not over the 255 characters that loading
  // keeps.
  EXPECT_EQ(writer_->maxChs(), 100000);
  reader<VCsvSamp>("crlf");
  EXPECT_EQ(read(0), 3);
  // Only the LF ends a line. The CR counts as text, and the comma before it is no longer the last
  // character, so it stays too.
  EXPECT_EQ(text(), "1,\r");
}

TEST_F(CsvReaderTest, TheFileIsOpenedReadOnlyAsOnAReadOnlyMount) {
  // On a medium mounted read-only a read-write open fails; the reader's open
  // is seen closing without a write.
  const std::string file = path("disk/sd/trend/line1/20240115.csv");
  // The mode alone proves little when the tests run as root, which may write anyway; the events
  // watched below tell the two kinds of open apart.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  reader<VCsvSamp>("line1");
  // Non-blocking, so the loop below ends once the queue is empty instead of waiting for another
  // event.
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  // The kernel reports IN_CLOSE_WRITE for a file that was open for writing even if nothing was
  // written to it.
  ASSERT_GE(::inotify_add_watch(in, file.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
  EXPECT_EQ(read(0), 5);
  EXPECT_EQ(text(), "12,13");
  alignas(inotify_event) char ev[4096];
  int closedRead = 0, closedWrite = 0;
  // The global read() has to be named with ::, because the fixture's own read() hides it here.
  for (ssize_t n; (n = ::read(in, ev, sizeof ev)) > 0;) {
    for (char* p = ev; p < ev + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      closedRead += (e->mask & IN_CLOSE_NOWRITE) != 0;
      closedWrite += (e->mask & IN_CLOSE_WRITE) != 0;
      // Events vary in length: a name of e->len bytes may follow the fixed part and must be
      // skipped as well.
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(in);
  EXPECT_EQ(closedWrite, 0);
  EXPECT_GE(closedRead, 1);
}

TEST_F(CsvReaderTest, CountsAgreeWithPythonCsv) {
  struct Case {
    const char* sub;
    const char* folder;
  } cases[] = {{"trend", "line1"}, {"event", "wide"}, {"log", "ops"}, {"trend", "big"}, {"event", "bigw"}};
  for (const Case& c : cases) {
    if (std::strcmp(c.sub, "trend") == 0)
      reader<VCsvSamp>(c.folder);
    else if (std::strcmp(c.sub, "event") == 0)
      reader<VCsvEvent>(c.folder);
    else
      reader<VCsvLog>(c.folder);
    // The result doesn't matter here; the call is needed because it opens the file and fills the
    // counts.
    read(0);
    EXPECT_EQ(pythonCounts(std::string("disk/sd/") + c.sub + "/" + c.folder + "/20240115.csv"), countsOf(*writer_))
        << c.folder;
  }
}

}  // namespace
