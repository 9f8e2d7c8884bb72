/*
 * Takes the operation log from a settings record to the CSV file on disk. The fixture's load sets
 * up the settings, queue() hands texts to recOper, and a separate thread writes them, so each test
 * stops that thread before it looks at files or heap use. The frozen clock fixes both the file
 * name and the time column. The cases cover line order, the conditions for having a writer, and a
 * repeated init.
 */
#include "components/VRecOper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board/PanelClock.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/services/VAuthUserInf.h"
#include "tests/components/OperLogFixture.h"

namespace {

// The file's UTF-16 text as bytes (all of it is ASCII here), split at LF.
std::vector<std::string> lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::string cur;
  // Starts behind the two-byte order mark and keeps the low byte of each pair. Empty input gives
  // no lines.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const char c = bytes[i];
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Text after the last LF is dropped, so a line cut short shows up as a wrong line count.
  return out;
}

std::string today() { return "20240115"; }  // the frozen panel clock

int queue(const std::string& s) {
  const std::u16string w(s.begin(), s.end());
  return VAuthUserInf::Instance()->recOper(reinterpret_cast<const uint16_t*>(w.data()), static_cast<int>(w.size()));
}

class OperLog : public OperLogFixture {
 protected:
  void SetUp() override {
    OperLogFixture::SetUp();
    // Read as UTC: the value lies 50709 seconds into the day, which is 14:05:09.
    board::freezePanelTime(1705327509);  // 2024-01-15 14:05:09
  }
  void TearDown() override {
    OperLogFixture::TearDown();
    board::unfreezePanelTime();
  }
};

TEST_F(OperLog, LinesComeOutInOrderOnceEach) {
  ASSERT_EQ(load(26, 1, {.flags = 0, .name = "ops", .limit = 0, .blockSize = 0}), 1);
  ASSERT_TRUE(VRecOper::Instance()->hasLog());
  VUserItem u;
  u.flags = VUserItem::kInUse;
  // The comma comes out as a tab, so "op,1" fills two columns and the rows have one field more
  // than the header.
  std::strcpy(u.name, "op,1");
  VAuthUserInf::Instance()->setItemForTest(33, u);
  VAuthUserInf::Instance()->setCurrentForTest(33);
  constexpr int kLines = 60;  // fewer than the ring holds, so none is dropped
  for (int i = 0; i < kLines; ++i) {
    char t[16];
    std::snprintf(t, sizeof t, "n%02d", i);
    ASSERT_EQ(queue(t), 1) << i;
  }
  VAuthUserInf::stopLogThreadForTest();  // drains the ring first
  const std::vector<std::string> got = lines(readFile("disk/sd/log/ops/" + today() + ".csv"));
  ASSERT_EQ(got.size(), size_t{kLines + 1});
  EXPECT_EQ(got[0], "TIME\tUSER\tCONTENT\t");
  for (int i = 0; i < kLines; ++i) {
    char want[40];
    std::snprintf(want, sizeof want, "14:05:09\top\t1\tn%02d\t", i);
    EXPECT_EQ(got[static_cast<size_t>(i) + 1], want);
  }
}

TEST_F(OperLog, Format25CreatesNoWriterAndQueuedTextsAreFreed) {
  ASSERT_EQ(load(25, 1, {.flags = 0, .name = "ops", .limit = 0, .blockSize = 0}), 1);
  EXPECT_FALSE(VRecOper::Instance()->hasLog());
  // Taken after load, so the comparison covers only what queueing allocates and the stopped thread
  // must have released.
  const int64_t start = VSysHeapRecord::sysHeapUsedSize;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(queue("(probe)"), 1);
  VAuthUserInf::stopLogThreadForTest();
  EXPECT_TRUE(operCsvList.empty());
  EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, start);
  EXPECT_FALSE(exists("disk/sd/log"));
}

TEST_F(OperLog, WriterOnlyAbove25WithMediumAndSettingsAndAPlainName) {
  struct Case {
    int32_t version;
    uint32_t medium;
    const char* name;
    bool log;
  } cases[] = {
      {26, 1, "ops", true},  {26, 3, "ops", true},           {25, 1, "ops", false}, {24, 1, "ops", false},
      {26, 0, "ops", false}, {26, 4, "ops", false},          {26, 1, "a/b", false}, {26, 1, "..", false},
      {26, 1, ".", false},   {26, 0xFFFFFFFF, "ops", false},
  };
  for (const Case& c : cases) {
    // An existing writer survives a later init, so without this reset the cases after the first
    // would still report the first one's writer.
    VRecOper::resetForTest();
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
    ASSERT_EQ(load(c.version, c.medium, {.flags = 0, .name = c.name, .limit = 0, .blockSize = 0}), 1);
    EXPECT_EQ(VRecOper::Instance()->hasLog(), c.log) << c.version << " " << c.medium << " " << c.name;
    // Only cases without a writer queue a text: a written line would create disk/sd/log and break
    // the check after the loop.
    if (!c.log) {
      ASSERT_EQ(queue("x"), 1);
      VAuthUserInf::stopLogThreadForTest();
    }
  }
  EXPECT_FALSE(exists("disk/sd/log"));
  EXPECT_FALSE(exists("disk/sd/a"));
  // No settings offset at all.
  VRecOper::resetForTest();
  VRecOper::init(1, 0);
  EXPECT_FALSE(VRecOper::Instance()->hasLog());
}

TEST_F(OperLog, ASecondInitKeepsTheFirstWriter) {
  ASSERT_EQ(load(26, 1, {.flags = 0, .name = "one", .limit = 0, .blockSize = 0}), 1);
  ASSERT_TRUE(VRecOper::Instance()->hasLog());
  VRecOper::init(1, 1);  // a record that is not a CSV settings record
  // The text must land under "one": the second init neither replaces nor removes the writer.
  ASSERT_EQ(queue("x"), 1);
  VAuthUserInf::stopLogThreadForTest();
  EXPECT_TRUE(exists("disk/sd/log/one/" + today() + ".csv"));
}

}  // namespace
