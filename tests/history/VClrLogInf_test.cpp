// History clearing: the LW9904 code at start (RW words outside the
// registered ranges, files per bit and medium), the range merging, and the
// ClrDisk pass of LB9156..9158.
#include "history/VClrLogInf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "testkit/SramFixture.h"

namespace {

// The 1024 bytes in front of the RW area are left out and a word takes two bytes, so this gives
// 15872 words.
constexpr int kRwWords = (32768 - 1024) / 2;  // model 52

// A clearing run here is start(), then add2() for each range to keep, then finish(); the checks on
// memory and files come after finish().
class ClrLogTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    mapSegment(false);
  }
  // The request word is written before init(), so the code is in place when the run begins. Each
  // caller ends the run with finish(), which leaves the word at 0 for the next start.
  VClrLogInf* start(int code) {
    VLwObj::Instance()->writeLwDat(sysreg::kLwHistClearReq, code);
    VClrLogInf* c = VClrLogInf::Instance();
    c->init();
    return c;
  }
  std::vector<std::pair<int, int>> entries(const VClrLogInf& c) {
    std::vector<std::pair<int, int>> out;
    // Entries without a positive width are skipped here, so a leftover of a merge shows up only in
    // the separate check of count.
    for (int i = 0; i < c.count; ++i)
      if (c.ranges[i][1] > 0) out.emplace_back(c.ranges[i][0], c.ranges[i][1]);
    return out;
  }
  // A card file set under every mount point.
  void writeMediaFiles() {
    for (const char* m : {"sd", "usb1", "usb2"})
      for (const char* f : {"historystore/hevt0000.evt", "historystore/htrd0000.trd", "event/e/20240101.csv",
                            "trend/t/20240101.csv", "log/l/20240101.csv", "scr/s0.bmp", "exmem/r.erp", "top.csv"})
        writeFile(std::string("disk/") + m + "/" + f, "x");
  }
  // One digit per file in the order of writeMediaFiles(), '1' when it still exists: "01011111"
  // means the .evt file and the event folder's file are gone.
  std::string present(const char* medium) {
    std::string out;
    for (const char* f : {"historystore/hevt0000.evt", "historystore/htrd0000.trd", "event/e/20240101.csv",
                          "trend/t/20240101.csv", "log/l/20240101.csv", "scr/s0.bmp", "exmem/r.erp", "top.csv"})
      out += exists(std::string("disk/") + medium + "/" + f) ? '1' : '0';
    return out;
  }
};

TEST_F(ClrLogTest, RangesMergeSortAndReuseTheirEntries) {
  // Ranges are start and width. 100+100 ends at 200, so a range starting at 200 only touches it
  // and stays separate. {105, 400} ends at 505, swallows 300 and reaches into 500..509, which
  // leaves 100 up to 510, width 410. A width of 0 adds nothing, and a negative start is kept as
  // given.
  struct Row {
    std::vector<std::pair<int, int>> adds;
    std::vector<std::pair<int, int>> kept;
  } rows[] = {
      {{{100, 100}, {150, 100}}, {{100, 150}}},
      {{{100, 100}, {200, 100}}, {{100, 100}, {200, 100}}},
      {{{500, 10}, {100, 10}, {300, 10}}, {{100, 10}, {300, 10}, {500, 10}}},
      {{{100, 10}, {300, 10}, {500, 10}, {105, 400}}, {{100, 410}}},
      {{{100, 0}, {-5, 10}}, {{-5, 10}}},
  };
  for (const Row& r : rows) {
    VClrLogInf* c = start(1);
    for (auto [s, w] : r.adds) c->add2(s, w);
    EXPECT_EQ(entries(*c), r.kept) << r.adds.size();
    EXPECT_EQ(c->count, static_cast<int>(r.kept.size())) << "merged entries are reused";
    c->finish();
  }
  // Without bit 0 nothing is recorded.
  VClrLogInf* c = start(4);
  c->add2(100, 10);
  EXPECT_EQ(c->count, 0);
  c->finish();
}

TEST_F(ClrLogTest, MoreThan1024RangesAreRefused) {
  VClrLogInf* c = start(1);
  // Starts 10 apart with width 5 never meet, so each call takes an entry of its own.
  for (int i = 0; i < VClrLogInf::kMaxRanges; ++i) c->add2(i * 10, 5);
  ASSERT_EQ(c->count, VClrLogInf::kMaxRanges);
  testing::internal::CaptureStdout();
  c->add2(20000, 5);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(c->count, VClrLogInf::kMaxRanges);
  EXPECT_NE(out.find("not kept"), std::string::npos) << out;
  c->add2(3, 4);  // joins entry 0: still room
  // 3+4 ends at 7, past the old end 5, so the entry grows without moving its start.
  EXPECT_EQ(c->ranges[0][0], 0);
  EXPECT_EQ(c->ranges[0][1], 7);
  c->finish();
}

TEST_F(ClrLogTest, Code1ZeroesEveryRwWordOutsideTheRanges) {
  for (int code : {1, 5}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(testkit::createSram(32768, 52));
    ASSERT_TRUE(testkit::writeSram(1024, std::vector<unsigned char>(32768 - 1024, 0xAA)));
    VClrLogInf* c = start(code);
    // Code 5 is bit 0 plus bit 2; the words are cleared as with code 1, and bit 2 shows in
    // isClrSamp().
    EXPECT_EQ(c->isClrSamp(), code == 5);
    c->add2(100, 100);
    // This range ends exactly at the last RW word, which checks the upper border of the clearing.
    c->add2(5000, kRwWords - 5000);
    c->finish();
    EXPECT_EQ(VClrLogInf::Current(), nullptr);
    EXPECT_EQ(VLwObj::Instance()->readLwDat(sysreg::kLwHistClearReq), 0);
    const std::vector<unsigned char> rw = testkit::readSram(1024, 32768 - 1024);
    ASSERT_EQ(rw.size(), static_cast<size_t>(2 * kRwWords));
    for (int w : {0, 99, 100, 199, 200, 4999, 5000, kRwWords - 1}) {
      const bool kept = (w >= 100 && w < 200) || w >= 5000;
      EXPECT_EQ(rw[2 * w], kept ? 0xAA : 0) << w;
      EXPECT_EQ(rw[2 * w + 1], kept ? 0xAA : 0) << w;
    }
    // The total covers the words not sampled above: 0..99 and 200..4999 are 4900 words, two zero
    // bytes each.
    int zeros = 0;
    for (unsigned char b : rw) zeros += b == 0;
    EXPECT_EQ(zeros, 2 * (5000 - 100));
  }
}

TEST_F(ClrLogTest, StartCodesDeletePerBitOnEveryMedium) {
  struct Row {
    int code;
    const char* left;  // evt trd event trend log scr erp top
  } rows[] = {
      {0, "11111111"}, {2, "01011111"}, {4, "10101111"}, {8, "11111101"}, {6, "00001111"},
  };
  for (const Row& r : rows) {
    // Written anew for each row, because the row before has deleted some of them.
    writeMediaFiles();
    writeFile("frw0.frp", "x");
    VClrLogInf* c = start(r.code);
    c->finish();
    for (const char* m : {"sd", "usb1", "usb2"}) EXPECT_EQ(present(m), r.left) << r.code << " " << m;
    EXPECT_EQ(VLwObj::Instance()->readLwDat(sysreg::kLwHistClearReq), 0);
  }
  // Bit 4: the flash recipe file (relative: the application directory).
  char cwd[4096];
  // The working directory belongs to the whole process, so it is saved here and restored below for
  // the tests that follow.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root().c_str()), 0);
  writeFile("frw0.frp", "x");
  start(16)->finish();
  EXPECT_FALSE(exists("frw0.frp"));
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ClrLogTest, ClrDiskDeletesTheSelectedMediaAndRaises35) {
  writeMediaFiles();
  // The media mask travels in the pointer value itself: 1 is sd, 2 usb1, 4 usb2, so 5 below
  // selects sd and usb2.
  EXPECT_EQ(VClrLogInf::ClrDisk(reinterpret_cast<void*>(uintptr_t{2})), 0);
  EXPECT_EQ(present("usb1"), "00000011") << "histories and screenshots gone, recipes and top folder kept";
  EXPECT_EQ(present("sd"), "11111111");
  EXPECT_EQ(present("usb2"), "11111111");
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(35));

  // Through the detached thread of the LB9156..9158 hook.
  VPLCErrInfo::resetAll();
  ASSERT_EQ(startClrDisk(5), 1);
  // The thread cannot be joined, so error 35 serves as its end signal, polled for about 5 seconds
  // before the files are checked.
  for (int i = 0; i < 500 && !VPLCErrInfo::isErrorSet(35); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(35));
  EXPECT_EQ(present("sd"), "00000011");
  EXPECT_EQ(present("usb2"), "00000011");
  // An empty mask selects no medium and is answered with 0.
  EXPECT_EQ(startClrDisk(0), 0);
}

}  // namespace
