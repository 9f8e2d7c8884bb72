#include "history/VCsvLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/base/VTimer.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VHmiFile.h"
#include "core/regs/VLwObj.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace {

using testkit::ProjectBuilder;
using Csv = ProjectBuilder::CsvSettings;
constexpr int kAt = 64;  // where the settings record lies in the test file

// 2024-01-15 14:05:09.123456 on the panel clock.
timeval at(int day = 15, int hour = 14) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  return timeval{timegm(&tm), 123456};
}

// The UTF-16LE bytes of an ASCII text, commas as TAB (the file's own form).
std::string wide(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c == ',' ? '\t' : c;
    out += '\0';
  }
  return out;
}

const std::string kBom = "\xFF\xFE";

class CsvLogTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
    VLwObj::Instance()->setLBDat(VCsvFile::kLbMounted, 1);  // the SD card
    savedFile_ = pfile;
    heapBefore_ = VSysHeapRecord::sysHeapUsedSize;
  }
  void TearDown() override {
    log_.reset();
    pfile = savedFile_;
    file_.reset();
    timerResetForTest();
    EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, heapBefore_);
    LocalRegsFixture::TearDown();
  }

  // A project file holding the settings record at kAt.
  VCsvLog* make(const Csv& s, int medium = 1) {
    ProjectBuilder::Bytes b(kAt, 0);
    const ProjectBuilder::Bytes r = ProjectBuilder::csvSettings(26, s);
    b.insert(b.end(), r.begin(), r.end());
    log_.reset();
    file_.reset(VHmiFile::fromMemory(b.data(), b.size()));
    pfile = file_.get();
    log_ = std::make_unique<VCsvLog>(kAt, medium);
    return log_.get();
  }

  int append(const std::u16string& text, const timeval& t = at()) {
    return log_->appendItem(&t, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
  }

  std::unique_ptr<VHmiFile> file_;
  std::unique_ptr<VCsvLog> log_;
  VHmiFile* savedFile_ = nullptr;
  int64_t heapBefore_ = 0;
};

TEST_F(CsvLogTest, DailyFileStartsWithMarkAndHeaderAndHoldsTheLines) {
  make(Csv{0, "ops", 0, 0, {}});
  ASSERT_EQ(append(u"alice\tLog in"), 1);
  ASSERT_EQ(append(u"\tLog out", at(15, 16)), 1);
  const std::string want = kBom + wide("TIME,USER,CONTENT,\n") + wide("14:05:09,") + wide("alice,Log in,\n") +
                           wide("16:05:09,") + wide(",Log out,\n");
  EXPECT_EQ(readFile("disk/sd/log/ops/20240115.csv"), want);
  struct stat st {};
  ASSERT_EQ(::stat(path("disk/sd/log/ops/20240115.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The next day has its own file.
  ASSERT_EQ(append(u"x", at(16)), 1);
  EXPECT_EQ(readFile("disk/sd/log/ops/20240116.csv"),
            kBom + wide("TIME,USER,CONTENT,\n") + wide("14:05:09,") + wide("x,\n"));
}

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
    EXPECT_STREQ(col, c.want) << c.flags;
    char name[64];
    log->loadCsvName(&t, name);
    EXPECT_STREQ(name, (c.flags & VCsvFile::kFixedFile) != 0 ? "t" : "20240115") << c.flags;
  }
}

TEST_F(CsvLogTest, FixedFileCountsLinesAndRefusesPastItsLimit) {
  make(Csv{VCsvFile::kFixedFile, "fix", 3, 0, {}});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(append(u"line"), 1) << i;
  EXPECT_EQ(append(u"fourth"), 0);
  const std::string line = wide("2024-01-15,14:05:09,line,\n");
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
  EXPECT_EQ(append(u"123456783"), 0);  // the flush failed
  EXPECT_EQ(log->bytesInBlock(), 40);
  EXPECT_FALSE(exists("disk/sd/log"));

  // The first USB disk is bit 1.
  make(Csv{0, "usb", 0, 0, {}}, 2);
  VLwObj::Instance()->setLBDat(VCsvFile::kLbMounted + 1, 1);
  ASSERT_EQ(append(u"u"), 1);
  EXPECT_TRUE(exists("disk/usb1/log/usb/20240115.csv"));
}

TEST_F(CsvLogTest, NamesAndMediaThatLeaveTheLogFolderAreRefused) {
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
    void* w = createOperCsvLog(kAt, c.medium);
    EXPECT_EQ(w != nullptr, c.usable) << c.name;
    deleteOperCsvLog(w);
    if (!c.usable) {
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
  make(Csv{0, "rm", 2, 0, {}});
  for (const char* f : {"20240101.csv", "20240102.csv", "20240103.csv", "notes.txt"})
    writeFile(std::string("disk/sd/log/rm/") + f, "x");
  timer_info.store(100);
  ASSERT_EQ(append(u"a", at(3)), 1);
  EXPECT_FALSE(exists("disk/sd/log/rm/20240101.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/20240102.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/20240103.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/notes.txt"));

  // A new day's file an hour later: no look until 864000 ticks have passed.
  timer_info.store(100 + 38000);
  ASSERT_EQ(append(u"b", at(4)), 1);
  EXPECT_TRUE(exists("disk/sd/log/rm/20240102.csv"));
  timer_info.store(100 + VCsvFile::kRmInterval + 1);
  ASSERT_EQ(append(u"c", at(4)), 1);
  EXPECT_FALSE(exists("disk/sd/log/rm/20240102.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/20240103.csv"));
  EXPECT_TRUE(exists("disk/sd/log/rm/20240104.csv"));
}

}  // namespace
