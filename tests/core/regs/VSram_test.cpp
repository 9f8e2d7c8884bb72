/*
 * Tests the battery-backed memory against a device made by the test kit: its size by model,
 * bounds, retries, the check word over the settings, and recipe registers as words, bits and
 * indexed addresses. Recipe words start at byte 1024, two bytes each, and LW10000 starts at byte
 * 512. SramTest needs just the device. RecipeRegsTest also maps a shared segment, because bit
 * writes take its semaphore, indexed addresses read LW9000 from it, and model 150 keeps its clock
 * words there. Results are mostly checked by reading the device directly, not through the code
 * under test.
 */
#include <gtest/gtest.h>
#include <sys/sem.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VPanelSleep.h"
#include "core/dev/VHwInfo.h"
#include "core/dev/VSysInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VRwObj.h"
#include "testkit/SramFixture.h"

namespace {

// Word addresses get unit 2, and other widths get unit 1. The areas used are 253 for recipe words,
// 252 for their bits, and 251 and 250 for the indexed forms of the two. The count is cut to 16
// bits.
VRegAddr recipe(uint8_t area, uint8_t width, uint32_t start, int count) {
  VRegAddr a{};
  a.station = ownStationByte();
  a.addr_unit = width == 2 ? 2 : 1;
  a.reg_type = width;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// Lays the words out low byte first, as they lie in the device, so expected data does not depend
// on the host's byte order.
std::vector<unsigned char> words(std::initializer_list<uint16_t> w) {
  std::vector<unsigned char> b;
  for (uint16_t v : w) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  }
  return b;
}

std::vector<uint32_t> sleeps;
// Notes the pause and returns at once, so retries take no time and their lengths can be compared.
void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

TEST(SysInfo, SramSizeByModel) {
  struct Row {
    uint8_t model;
    // The size stored in the hardware record counts only for some models. Model 150 returns its
    // 65536, while 230 ignores the 99 and keeps its fixed size. A recorded 0xFFFFFFFF is cut to
    // 0x7FFFFFFF so that it still fits a signed int.
    uint32_t record, expect;
  };
  const Row rows[] = {
      {0, 0, 524288},      {15, 0, 524288},  {16, 0, 262144},
      {24, 0, 131072},     {33, 0, 262144},  {35, 0, 524288},
      {52, 0, 32768},      {55, 0, 32768},   {89, 0, 262144},
      {107, 0, 524288},    {110, 0, 131072}, {128, 0, 524288},
      {150, 65536, 65536}, {170, 0, 0},      {229, 131072, 131072},
      {230, 99, 262144},   {231, 0, 524288}, {234, 0, 32768},
      {235, 0, 0},         {255, 0, 0},      {140, 0xFFFFFFFF, 0x7FFFFFFF},
  };
  for (const Row& r : rows) EXPECT_EQ(VSysInfo::sramSizeOfModel(r.model, r.record), r.expect) << int{r.model};
}

class SramTest : public SramFixture {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    // The list is shared by all tests in the process, so pauses of an earlier one must go before
    // the hook is set.
    sleeps.clear();
    setPanelSleepHook(recordSleep);
  }
};

TEST_F(SramTest, HardwareRecordAndGetters) {
  unsigned char rec[VHwInfo::kBytes];
  // Each byte holds 0x40 plus its position, so the model 0x46 shows that it is read from byte 6.
  for (size_t i = 0; i < sizeof rec; ++i) rec[i] = static_cast<unsigned char>(0x40 + i);
  ASSERT_TRUE(testkit::createSram(131072, rec));
  EXPECT_EQ(hwModel(), 0x46);
  EXPECT_EQ(std::vector<unsigned char>(eeHwInfo.raw, eeHwInfo.raw + 28), std::vector<unsigned char>(rec, rec + 28));
  // Five words from byte 64: brightness is the first, contrast the fourth at byte 70, and volume
  // the fifth at byte 72. The volume word 10 is not returned raw but as 60.
  ASSERT_TRUE(testkit::writeSram(64, words({700, 0, 0, 33, 10})));
  EXPECT_EQ(VInComObj::getCurBrightness(), 700);
  EXPECT_EQ(VInComObj::getCurContrast(), 33);
  EXPECT_EQ(VInComObj::getCurAudVol(), 60);
  setHwModelForTest(52);
  EXPECT_EQ(VSysInfo::sysSramSize(), 32768u);
}

TEST_F(SramTest, BoundsOfA32KDevice) {
  ASSERT_TRUE(testkit::createSram(32768, 52));
  std::vector<unsigned char> buf(100);
  // A read that starts inside the device is cut at its end: 10 bytes are left, and that is no
  // error. Starting at the end gives 0 and sets error 14.
  EXPECT_EQ(VInComObj::readingSRamData(buf.data(), 32768 - 10, 100), 10);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(14));
  EXPECT_EQ(VInComObj::readingSRamData(buf.data(), 32768, 100), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(14));
  VPLCErrInfo::resetAll();
  EXPECT_EQ(VInComObj::writingSRamData(buf.data(), -4, 8), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(14));
  VPLCErrInfo::resetAll();

  const auto v = words({0xBEEF});
  // (32768 - 1024) / 2 = 15872 recipe words fit, so the last is RW15871 at byte 1024 + 2 * 15871 =
  // 32766.
  EXPECT_EQ(VRwObj::writeRecipeMem(recipe(253, 2, 15871, 1), v.data()), 1);
  EXPECT_EQ(testkit::readSram(32766, 2), v);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(14));
  EXPECT_EQ(VRwObj::readRecipeMem(recipe(253, 2, 15872, 1), buf.data()), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(14));
  // The two words end exactly at the limit. The 1 means success and is not a word count.
  EXPECT_EQ(VRwObj::readRecipeMem(recipe(253, 2, 15870, 2), buf.data()), 1);
  // In 32 bits 2 * 0x7FFFFFF0 + 1024 wraps to 992, which looks like a valid offset. The range has
  // to be checked without that wrap.
  EXPECT_EQ(VRwObj::readRecipeMem(recipe(253, 2, 0x7FFFFFF0, 2), buf.data()), 0);

  // Bits near the end touch no byte past the device.
  const uint32_t lastBit = (32768 - 1024) * 8 - 1;
  ASSERT_TRUE(testkit::writeSram(32766, {0, 0}));
  const unsigned char one[1] = {1};
  EXPECT_EQ(VRwObj::writeRecipeMem(recipe(252, 0, lastBit, 1), one), 1);
  // The last bit is bit 7 of byte 32767. One more bit would need a byte behind the device, so the
  // next write is refused as a whole.
  EXPECT_EQ(testkit::readSram(32767, 1), std::vector<unsigned char>{0x80});
  EXPECT_EQ(VRwObj::writeRecipeMem(recipe(252, 0, lastBit, 2), one), 0);
  EXPECT_EQ(VRwObj::readRecipeMem(recipe(252, 0, lastBit - 1, 2), buf.data()), 1);
  // The lower bit was never set and the last one was, which gives binary 10. The mask leaves out
  // bits that were not asked for.
  EXPECT_EQ(buf[0] & 3, 2);
  // Other widths are refused without a status.
  VPLCErrInfo::resetAll();
  EXPECT_EQ(VRwObj::readRecipeMem(recipe(253, 4, 0, 1), buf.data()), 0);
  EXPECT_FALSE(VPLCErrInfo::isErrorSet(14));
}

TEST_F(SramTest, MissingDeviceAfterFiveOpens) {
  ASSERT_TRUE(testkit::createSram(32768, 52));
  ASSERT_TRUE(testkit::removeSram());
  unsigned char buf[4];
  EXPECT_EQ(VInComObj::readSRAM(buf, 600, 4), -1);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(20));
  // Five attempts have four pauses between them, and none after the last.
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{10, 10, 10, 10}));
  // The recipe functions report the same failure as 0, where readSRAM returns -1.
  EXPECT_EQ(VRwObj::readRecipeMem(recipe(253, 2, 0, 1), buf), 0);
  EXPECT_EQ(VRwObj::writeRecipeMem(recipe(252, 0, 0, 1), buf), 0);
}

TEST_F(SramTest, CheckWordAgainstReference) {
  ASSERT_TRUE(testkit::createSram(32768, 52));
  const std::filesystem::path ref = std::filesystem::path(__FILE__).parent_path() / "data/sram_check_word.txt";
  std::ifstream in(ref);
  ASSERT_TRUE(in) << ref;
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    // A line holds the ten settings words, which fill bytes 532 to 551, followed by the expected
    // check word, all in hex.
    std::vector<unsigned char> w(20);
    unsigned v;
    for (int i = 0; i < 10; ++i) {
      s >> std::hex >> v;
      vbytes::storeU16Le(&w[2 * i], static_cast<uint16_t>(v));
    }
    s >> std::hex >> v;
    EXPECT_EQ(VInComObj::sramCheckWord(w.data()), v) << line;
    // A write wholly inside 532..551 keeps LW10009 up to date.
    ASSERT_EQ(VInComObj::writeSRAM(w.data(), 532, 20), 20);
    // LW10009 lies at 512 + 2 * 9 = 530, just before the words it covers.
    EXPECT_EQ(vbytes::loadU16Le(testkit::readSram(530, 2).data()), v) << line;
    EXPECT_EQ(VInComObj::checkSram(), 1);
    ++lines;
  }
  // Without this an empty vector file would pass, since the loop would never run.
  EXPECT_GT(lines, 10);

  // A changed settings word makes the test fail once and stores the new word.
  ASSERT_TRUE(testkit::writeSram(540, words({0x1234})));
  EXPECT_EQ(VInComObj::checkSram(), 0);
  EXPECT_EQ(VInComObj::checkSram(), 1);
  // Writing LW10009 itself, or past 551, recomputes nothing.
  ASSERT_EQ(VInComObj::writeSRAM(words({0xAAAA}).data(), 530, 2), 2);
  EXPECT_EQ(testkit::readSram(530, 2), words({0xAAAA}));
  // Bytes 550 to 553 are only partly inside the checked range, so the marker 0xAAAA must survive.
  ASSERT_EQ(VInComObj::writeSRAM(words({1, 2}).data(), 550, 4), 4);
  EXPECT_EQ(testkit::readSram(530, 2), words({0xAAAA}));
  // A write inside the range computes the word over all ten settings again, which replaces the
  // marker and makes the next check succeed.
  ASSERT_EQ(VInComObj::writeSRAM(words({7}).data(), 540, 2), 2);
  EXPECT_EQ(VInComObj::checkSram(), 1);
}

TEST_F(SramTest, ClearRwInPieces) {
  ASSERT_TRUE(testkit::createSram(524288, 10));
  // Records the start and count of each write and then passes it on, so both the splitting and the
  // effect on the device can be checked.
  struct Recorder : VRwObj {
    std::vector<std::pair<uint32_t, int>> pieces;
    int sendCommDat(const VRegAddr& a, const void* d, int cmd, int slot) override {
      pieces.emplace_back(a.reg_addr_start, a.reg_data_width);
      EXPECT_EQ(a.reg_id, VRegAddr::kRW);
      return VRwObj::sendCommDat(a, d, cmd, slot);
    }
  } rec;
  // RW4999 is the last word to clear and RW5000 the first to keep, so an error of one in either
  // direction shows.
  ASSERT_TRUE(testkit::writeSram(1024 + 2 * 4999, words({0xFFFF, 0xFFFF})));
  rec.clrRw(0, 5000);
  // Pieces are at most 2048 words, with the rest last: 2048 + 2048 + 904 = 5000.
  EXPECT_EQ(rec.pieces, (std::vector<std::pair<uint32_t, int>>{{0, 2048}, {2048, 2048}, {4096, 904}}));
  EXPECT_EQ(testkit::readSram(1024 + 2 * 4999, 4), words({0, 0xFFFF}));

  setHwModelForTest(52);  // 32768 bytes: RW0..15871
  rec.pieces.clear();
  // Here the limit comes from the model, as the device itself is still 524288 bytes long. The
  // count is cut to 15872 - 15000 = 872. The three calls after it have no valid range and must
  // send nothing.
  rec.clrRw(15000, 5000);
  rec.clrRw(15872, 1);
  rec.clrRw(10, 0);
  rec.clrRw(-1, 10);
  EXPECT_EQ(rec.pieces, (std::vector<std::pair<uint32_t, int>>{{15000, 872}}));
}

TEST_F(SramTest, RwConversionsLeaveTheCallersData) {
  ASSERT_TRUE(testkit::createSram(32768, 52));
  VRegAddr a = recipe(253, 2, 3, 1);
  a.data_format = VRegAddr::kFmtBcd;
  const auto v = words({4321});
  ASSERT_EQ(VRwObj::writeRecipeMem(a, v.data()), 1);
  // The conversion to BCD has to work on a copy, because the caller's buffer is const and must
  // still hold 4321.
  EXPECT_EQ(v, words({4321}));
  EXPECT_EQ(testkit::readSram(1030, 2), words({0x4321}));
  std::vector<unsigned char> back(2);
  ASSERT_EQ(VRwObj::readRecipeMem(a, back.data()), 1);
  EXPECT_EQ(back, v);
}

class RecipeRegsTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    sleeps.clear();
    setPanelSleepHook(recordSleep);
  }
};

TEST_F(RecipeRegsTest, BitWriteAcrossTwo32BitWords) {
  ASSERT_TRUE(testkit::createSram(32768, 52));
  mapSegment(false);
  // The pattern has ones and zeros around the target bits, so a write that touches a neighbour
  // changes a byte.
  ASSERT_TRUE(testkit::writeSram(1024, std::vector<unsigned char>(8, 0xA5)));
  const unsigned char data[1] = {0b1001};  // RB30 := 1, RB31 := 0, RB32 := 0, RB33 := 1
  ASSERT_EQ(VRwObj::Instance()->sendCommDat(recipe(252, 0, 30, 4), data, 0, 0), 1);
  // Bits 30, 31 of the first word (byte 1027), bits 0, 1 of the second (byte 1028).
  EXPECT_EQ(testkit::readSram(1024, 8), (std::vector<unsigned char>{0xA5, 0xA5, 0xA5, 0x65, 0xA6, 0xA5, 0xA5, 0xA5}));
  // The read fills the four requested bits and leaves the upper four of the buffer as they were:
  // 0xF0 becomes 0xF9.
  unsigned char back[1] = {0xF0};
  ASSERT_EQ(VRwObj::Instance()->recvCommDat(recipe(252, 0, 30, 4), back, 0, 0), 1);
  EXPECT_EQ(back[0], 0xF9);
}

// A bit write reads the old byte and stores it changed, so it must hold the semaphore or it could
// undo another writer's bit. The test takes the semaphore first and shows that the device stays
// unchanged until it is given back.
TEST_F(RecipeRegsTest, BitWriteWaitsForTheSegmentSemaphore) {
  ASSERT_TRUE(testkit::createSram(32768, 52));
  mapSegment(false);
  const int semid = segment().semid();
  sembuf take{0, -1, 0};
  ASSERT_EQ(semop(semid, &take, 1), 0);
  int result = -1;
  std::thread writer([&result] {
    const unsigned char one[1] = {1};
    result = VRwObj::Instance()->sendCommDat(recipe(252, 0, 9, 1), one, 0, 0);
  });
  // GETNCNT counts those waiting for the value to rise, so 1 means the writer is blocked. The
  // deadline stops a writer that never waits from hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (semctl(semid, 0, GETNCNT) != 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(semctl(semid, 0, GETNCNT), 1);
  EXPECT_EQ(testkit::readSram(1025, 1), std::vector<unsigned char>{0});
  sembuf give{0, 1, 0};
  ASSERT_EQ(semop(semid, &give, 1), 0);
  writer.join();
  // Read only after join, which makes the thread's write to it visible here. RB9 is bit 1 of byte
  // 1025, hence the 2.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(testkit::readSram(1025, 1), std::vector<unsigned char>{2});
}

TEST_F(RecipeRegsTest, IndexRegisters) {
  ASSERT_TRUE(testkit::createSram(32768, 52));
  mapSegment(false);
  // LW9000 holds the index. It is added in words: RW 10 + 5 = 15 lies at byte 1024 + 30. For bits
  // it counts 16 each, so 3 + 5 * 16 = 83.
  ASSERT_EQ(VLwObj::Instance()->write2LwDat(9000, 5), 1);
  const auto v = words({77});
  ASSERT_EQ(VRwiObj::Instance()->sendCommDat(recipe(251, 2, 10, 1), v.data(), 0, 0), 1);
  EXPECT_EQ(testkit::readSram(1024 + 30, 2), v);
  const unsigned char one[1] = {1};
  ASSERT_EQ(VRwiObj::Instance()->sendCommDat(recipe(250, 0, 3, 1), one, 0, 0), 1);
  EXPECT_EQ(testkit::readSram(1024 + 83 / 8, 1), std::vector<unsigned char>{1 << (83 % 8)});
  EXPECT_EQ(VRwiObj::calRealAddr(recipe(250, 0, 3, 1)).reg_addr_start, 83u);

  // The index is signed: 17 - 2 reaches the same RW15 as before, while 1 - 2 would be -1.
  ASSERT_EQ(VLwObj::Instance()->write2LwDat(9000, -2), 1);
  std::vector<unsigned char> back(2);
  ASSERT_EQ(VRwiObj::Instance()->recvCommDat(recipe(251, 2, 17, 1), back.data(), 0, 0), 1);
  EXPECT_EQ(back, v);
  // An index that takes the address below RW0 is refused.
  EXPECT_EQ(VRwiObj::Instance()->recvCommDat(recipe(251, 2, 1, 1), back.data(), 0, 0), 0);
}

TEST_F(RecipeRegsTest, ClockWordsOfModel150LiveInTheSegment) {
  ASSERT_TRUE(testkit::createSram(524288, 150));
  mapSegment(false);
  VLwObj* lw = VLwObj::Instance();
  // Second, minute, hour, day, month, year and weekday, in LW9950 to LW9956. On this model a read
  // of bytes 512 to 525 is answered from these words.
  const auto clock = words({30, 15, 10, 3, 3, 2011, 4});
  ASSERT_EQ(lw->writeLwRegion(9950, 7, clock.data()), 1);
  ASSERT_TRUE(testkit::writeSram(510, {0x11, 0x22}));
  std::vector<unsigned char> buf(14);
  EXPECT_EQ(VInComObj::readSRAM(buf.data(), 512, 14), 14);
  EXPECT_EQ(buf, clock);
  // The device's own bytes are still zero, so the clock values above can only have come from the
  // segment.
  EXPECT_EQ(testkit::readSram(512, 14), std::vector<unsigned char>(14, 0));
  // A request that runs over the clock words takes the rest from the device.
  std::vector<unsigned char> edge(6);
  EXPECT_EQ(VInComObj::readSRAM(edge.data(), 510, 6), 6);
  EXPECT_EQ(edge, (std::vector<unsigned char>{0x11, 0x22, 30, 0, 15, 0}));

  // A clock write through LW10000 goes to LW9950 and sets the clock.
  board::freezePanelTime(0);
  const auto year = words({2012});
  ASSERT_EQ(lw->writeShareMem(recipe(255, 2, 10005, 1), year.data()), 1);
  EXPECT_EQ(lw->readLwDat(9955), 2012);
  // 3 March 2012, 10:15:30 UTC: the new year combined with the other clock words already in the
  // segment.
  EXPECT_EQ(board::panelTime(), 1330769730);
  EXPECT_EQ(testkit::readSram(522, 2), words({0}));
  // An odd byte keeps the other half of its word.
  const unsigned char b[1] = {0x7F};
  // Byte 513 is the high half of LW10000, which maps to LW9950. The low half keeps the seconds,
  // 30.
  EXPECT_EQ(VInComObj::writeSRAM(b, 513, 1), 1);
  EXPECT_EQ(lw->readLwDat(9950), 0x7F00 | 30);

  // With another model the same range is read from the device again, where nothing was written.
  setHwModelForTest(10);
  EXPECT_EQ(VInComObj::readSRAM(buf.data(), 512, 14), 14);
  EXPECT_EQ(buf, std::vector<unsigned char>(14, 0));
}

}  // namespace
