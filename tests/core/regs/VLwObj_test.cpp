/*
 * Exercises the LW and LB register store through requests made by addr() and words(), then checks
 * it both by reading back and by looking at the raw bytes underneath. LW0..9999 and the LB bits
 * lie in a shared memory segment, while LW10000..10255 lie in SRAM from byte 512, so many tests
 * probe that seam. LwObjTest sets up SRAM and maps a segment in one of two layouts before the test
 * body runs. ParseCmdInfoTest instead attaches to a real segment and semaphore through command
 * line arguments. Both work on the singleton VLwObj, whose state outlives a single test.
 */
#include "core/regs/VLwObj.h"

#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VBytes.h"
#include "core/base/VPLCErrInfo.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VGlobInfo.h"
#include "core/services/VModeSetReg.h"
#include "testkit/SramFixture.h"

namespace {

constexpr uint8_t kOwn = 0, kOther = 9;

// Builds a request for count items from start. The unit is 2 only for width 2; bits (width 0) and
// width 4 get 1. The count is narrowed to 16 signed bits, so it must stay within 32767, and a
// negative one passes through for the refusal tests.
VRegAddr addr(uint8_t area, uint8_t width, uint32_t start, int count, uint8_t station = kOwn) {
  VRegAddr a{};
  a.station = station;
  a.addr_unit = width == 2 ? 2 : 1;
  a.reg_type = width;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

// Packs words low byte first, the order the store uses: 0x1234 becomes 0x34, 0x12. The cast drops
// the high byte on the first push.
std::vector<unsigned char> words(std::initializer_list<uint16_t> w) {
  std::vector<unsigned char> b;
  for (uint16_t v : w) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  }
  return b;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The same tests on the current and the older segment layout.
class LwObjTest : public LocalRegsFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // The station is set to kOwn so that requests with the default station count as the panel's own
  // and kOther as a foreign one. A failed ASSERT here leaves SetUp early, and gtest then skips the
  // test body.
  void SetUp() override {
    LocalRegsFixture::SetUp();
    local_ip_info.station = kOwn;
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(GetParam());
  }
  VLwObj* lw() { return VLwObj::Instance(); }
  // The areas as the header places them.
  unsigned char* lwArea() { return base() + vbytes::loadU32Le(base() + 12); }
  // The LB offset is read from header byte 20, so the same tests follow the area wherever a layout
  // puts it.
  unsigned char* lbArea() { return base() + vbytes::loadU32Le(base() + 20); }
  std::string commands() { return readFile("board/commands.log"); }
};

TEST_P(LwObjTest, LimitsTable) {
  struct Row {
    uint8_t area, width;
    uint32_t start;
    int count;
    uint8_t station;
    int expect;
  };
  // The rows sit on both sides of an edge. Bit 159999 of area 249 is bit 15 of LW9999 (9999 * 16 +
  // 15), the last one served. Seven words from LW10250 end at LW10256, one too far. Start
  // 0xFFFFFFFF with count 2 wraps to 1 in 32-bit arithmetic, so a check on the plain sum would let
  // it pass.
  const Row rows[] = {
      {254, 0, 9999, 1, kOwn, 1},
      {254, 0, 9999, 2, kOwn, 0},
      {254, 0, 0, 0, kOwn, 0},
      {255, 0, 9999, 2, kOwn, 0},  // bits of area 255 come from LB: LB limit
      {249, 0, 159999, 1, kOwn, 1},
      {249, 0, 159999, 2, kOwn, 0},
      {255, 2, 9999, 1, kOwn, 1},
      {255, 2, 10255, 1, kOwn, 1},
      {255, 2, 10256, 1, kOwn, 0},
      {255, 2, 10250, 7, kOwn, 0},
      {255, 4, 100, 1, kOwn, 1},
      {255, 2, 0, -1, kOwn, 0},
      // Word requests are held to the LW limit whatever the area byte.
      {249, 2, 159000, 1, kOwn, 0},
      {249, 2, 10000, 1, kOwn, 0},
      {254, 2, 9999, 2, kOwn, 0},
      {249, 2, 9999, 1, kOwn, 1},
      // A word request crossing LW9999/LW10000 is split; another panel's
      // LW10000 and up is not ours to serve.
      {255, 2, 9999, 2, kOwn, 1},
      {255, 2, 10000, 1, kOther, 0},
      {255, 2, 9990, 20, kOther, 0},
      {255, 2, 9000, 1, kOther, 1},
      {255, 2, 0xFFFFFFFF, 2, kOwn, 0},
  };
  for (const Row& r : rows) {
    // 64 bytes cover the largest request in the table, 20 words or 40 bytes. An accepted write
    // puts back what the read before it fetched, so rows do not disturb each other.
    std::vector<unsigned char> buf(64);
    const VRegAddr a = addr(r.area, r.width, r.start, r.count, r.station);
    EXPECT_EQ(lw()->readShareMem(a, buf.data()), r.expect) << "read area " << int{r.area} << " start " << r.start;
    EXPECT_EQ(lw()->writeShareMem(a, buf.data()), r.expect) << "write area " << int{r.area} << " start " << r.start;
  }
}

TEST_P(LwObjTest, CrossingWordRequestIsSplitAtLw10000) {
  const auto data = words({0x1111, 0x2222, 0x3333, 0x4444});
  // 1250 bytes hold the 10000 bits LB0..LB9999. Comparing them afterwards shows that the words
  // past LW9999 did not spill into the LB area.
  std::vector<unsigned char> lbBefore(lbArea(), lbArea() + 1250);
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 9998, 4), data.data()), 1);
  EXPECT_EQ(vbytes::loadU16Le(lwArea() + 2 * 9998), 0x1111);
  EXPECT_EQ(vbytes::loadU16Le(lwArea() + 2 * 9999), 0x2222);
  // LW10000 starts at SRAM byte 512, so the last two of the four words land in bytes 512..515.
  EXPECT_EQ(testkit::readSram(512, 4), words({0x3333, 0x4444}));
  EXPECT_EQ(std::vector<unsigned char>(lbArea(), lbArea() + 1250), lbBefore);
  std::vector<unsigned char> back(8);
  ASSERT_EQ(lw()->readShareMem(addr(255, 2, 9998, 4), back.data()), 1);
  EXPECT_EQ(back, data);
}

TEST_P(LwObjTest, BitCopiesKeepTheCallersOtherBits) {
  lbArea()[0] = 0b10100000;  // LB5, LB7
  lbArea()[1] = 0b00000011;  // LB8, LB9
  unsigned char buf[2] = {0xFF, 0xFF};
  ASSERT_EQ(lw()->readShareMem(addr(254, 0, 4, 6), buf), 1);
  // LB4..9 read 0, 1, 0, 1, 1, 1, which gives 111010 in the low six bits. The two bits above them
  // stay 1 because the caller had set them.
  EXPECT_EQ(buf[0], 0b11111010);  // bits 0..5 = LB4..9
  // Six bits fit in the first byte, so the second must not be touched.
  EXPECT_EQ(buf[1], 0xFF);

  // The ones in bits 3 to 7 lie beyond the count of 3. LB4 and LB6 staying 0 shows that they are
  // ignored.
  const unsigned char data[1] = {0b11111101};  // LB1 := 1, LB2 := 0, LB3 := 1
  ASSERT_EQ(lw()->writeShareMem(addr(254, 0, 1, 3), data), 1);
  EXPECT_EQ(lbArea()[0], 0b10101010);

  // LW.B bit n is bit n % 16 of LW n / 16.
  const unsigned char one[1] = {1};
  ASSERT_EQ(lw()->writeShareMem(addr(249, 0, 16 * 100 + 9, 1), one), 1);
  EXPECT_EQ(vbytes::loadU16Le(lwArea() + 200), 1u << 9);
  // Unlike the buffer read above, the value comes back with zeros over the six requested bits.
  EXPECT_EQ(lw()->readLBDat(4, 6), 0b111010);
}

TEST_P(LwObjTest, ClockWordsSetThePanelClock) {
  board::freezePanelTime(1577836800);  // 2020-01-01
  // The words run second, minute, hour, day, month, year, weekday from LW10000, with Thursday as
  // 4.
  const auto clock = words({30, 15, 10, 3, 3, 2011, 4});
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 10000, 7), clock.data()), 1);
  EXPECT_EQ(board::panelTime(), 1299147330);  // 2011-03-03 10:15:30
  // Seven clock words in one request set the hardware clock once, not once per word.
  EXPECT_EQ(countOf(commands(), "hwclock -w"), 1);

  // One valid field written alone applies the whole clock.
  board::freezePanelTime(1577836800);
  // The panel clock was just put back to 2020, so the March 3rd and 10:15:30 in the result can
  // only come from the clock words stored earlier. The stored weekday no longer fits the 2012
  // date, and that does not stop the update.
  const auto year = words({2012});
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 10005, 1), year.data()), 1);
  EXPECT_EQ(board::panelTime(), 1330769730);  // 2012-03-03 10:15:30
  EXPECT_EQ(countOf(commands(), "hwclock -w"), 2);

  // LW10007 is no clock word; an invalid month is stored but not applied.
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 10007, 1), year.data()), 1);
  const auto month = words({13});
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 10004, 1), month.data()), 1);
  // SRAM byte 520 is 512 + 2 * 4, the month word LW10004. It keeps the 13 although the panel time
  // stays as it was.
  EXPECT_EQ(testkit::readSram(520, 2), month);
  EXPECT_EQ(board::panelTime(), 1330769730);
  EXPECT_EQ(countOf(commands(), "hwclock -w"), 2);
}

// The opposite direction to the test above: the panel time fills the clock words. No hwclock
// command may follow, or copying the time out would set the clock again.
TEST_P(LwObjTest, SetLwRtcTimeWritesTheClockWords) {
  board::freezePanelTime(1299147330);  // Thursday 2011-03-03 10:15:30
  lw()->setLWRtcTime();
  EXPECT_EQ(testkit::readSram(512, 14), words({30, 15, 10, 3, 3, 2011, 4}));
  EXPECT_EQ(commands().find("hwclock"), std::string::npos);
}

// The copy of the system registers serves the thread that took it: its
// reads inside LB9000../LW9000.. see the copy and its own writes, the
// segment and other threads see what is written, and a write of what the
// copy holds takes no section and leaves another writer's value in place.
TEST_P(LwObjTest, SysRegCopyServesItsThreadOnly) {
  // Joining at once makes the other thread's writes complete before the next check, so the test
  // needs no further synchronisation.
  auto otherThread = [](auto f) { std::thread(f).join(); };
  lw()->writeLwDat(9100, 1);
  lw()->writeLwDat(100, 1);
  lw()->writeLBDat(9050, 1, 1);
  {
    // The values 1 must be written before this point, since the copy is taken here and ends with
    // the block.
    const VLwObj::SysRegCopy copy(lw());
    otherThread([this] {
      lw()->writeLwDat(9100, 2);
      lw()->writeLwDat(100, 2);
      lw()->writeLBDat(9050, 0, 1);
    });
    EXPECT_EQ(lw()->readLwDat(9100), 1);
    EXPECT_EQ(lw()->readLBDat(9050, 1), 1);
    EXPECT_EQ(lw()->readLwDat(100), 2);  // outside the copy
    int seen = 0;
    otherThread([&] { seen = lw()->readLwDat(9100); });
    EXPECT_EQ(seen, 2);
    // The low word goes first: LW9101 gets 8 and LW9102 gets 7. The raw read below shows that the
    // write reaches the segment as well as the copy.
    lw()->write2LwDat(9101, 0x00070008);
    EXPECT_EQ(lw()->read2LwDat(9101), 0x00070008);
    EXPECT_EQ(vbytes::loadU16Le(lwArea() + 2 * 9102), 7);
    // The copy still holds 1 in both registers, so writing 1 again is no change for this thread.
    // The counter stays put, and the 2 from the other thread survives in the segment.
    const uint64_t before = VSignal::takes();
    lw()->writeLwDat(9100, 1);
    lw()->writeLBDat(9050, 1, 1);
    EXPECT_EQ(VSignal::takes(), before);
    EXPECT_EQ(vbytes::loadU16Le(lwArea() + 2 * 9100), 2);
  }
  // With the copy gone, this thread sees the other thread's values at last.
  EXPECT_EQ(lw()->readLwDat(9100), 2);
  EXPECT_EQ(lw()->readLBDat(9050, 1), 0);
}

TEST_P(LwObjTest, WriteSideEffects) {
  // The first request covers LW9017..9019 and leaves LB9122 clear; the second covers LW9019..9021
  // and sets it. The trigger therefore lies above LW9019, and a request that merely includes it is
  // enough.
  const auto three = words({1, 2, 3});
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 9017, 3), three.data()), 1);
  EXPECT_EQ(lw()->readLBDat(9122, 1), 0);
  EXPECT_EQ(VLwObj::GlobLwStatus.load(), 0u);
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 9019, 3), three.data()), 1);
  EXPECT_EQ(lw()->readLBDat(9122, 1), 1);
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 9041, 1), three.data()), 1);
  EXPECT_EQ(VLwObj::GlobLwStatus.load() & 1u, 1u);
}

TEST_P(LwObjTest, WordOrderSwapOfLw8000) {
  const auto data = words({0xA, 0xB, 0xC, 0xD, 0xE});
  // LW9148 is the switch for the word swap, which sendCommDat and recvCommDat apply to requests
  // from LW8000.
  ASSERT_EQ(lw()->writeLwDat(9148, 1), 1);
  const auto copy = data;
  ASSERT_EQ(lw()->sendCommDat(addr(255, 2, 8000, 5), data.data(), 0, 0), 1);
  EXPECT_EQ(data, copy);
  // Words swap in pairs, and the fifth has no partner, so 0xE keeps its place. Byte 16000 is 2 *
  // 8000.
  EXPECT_EQ(std::vector<unsigned char>(lwArea() + 16000, lwArea() + 16010), words({0xB, 0xA, 0xD, 0xC, 0xE}));
  std::vector<unsigned char> back(10);
  ASSERT_EQ(lw()->recvCommDat(addr(255, 2, 8000, 5), back.data(), 0, 0), 1);
  EXPECT_EQ(back, data);
  // One word, or the switch off: no swap.
  ASSERT_EQ(lw()->sendCommDat(addr(255, 2, 8100, 1), data.data(), 0, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(lwArea() + 16200), 0xA);
  ASSERT_EQ(lw()->writeLwDat(9148, 0), 1);
  ASSERT_EQ(lw()->sendCommDat(addr(255, 2, 8200, 2), data.data(), 0, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(lwArea() + 16400), 0xA);
}

TEST_P(LwObjTest, SwappedWriteLongerThanTheStagingBuffer) {
  ASSERT_EQ(lw()->writeLwDat(9148, 1), 1);
  constexpr int kWords = 2256;  // LW8000..10255
  std::vector<unsigned char> data(2 * kWords);
  for (int i = 0; i < kWords; ++i) vbytes::storeU16Le(&data[2 * i], static_cast<uint16_t>(i));
  // The request covers its own switch. Word 1149 changes places with 1148 and so lands in LW8000 +
  // 1148 = LW9148.
  vbytes::storeU16Le(&data[2 * 1149], 1);  // lands in LW9148 and keeps the swap on
  ASSERT_EQ(lw()->sendCommDat(addr(255, 2, 8000, kWords), data.data(), 0, 0), 1);
  // The indexes cover both ends, the last words before LW10000 and the surroundings of word 2048.
  // Swapping pairs turns index i into i ^ 1, so word 2048 must hold 2049 and word 2049 must hold
  // 2048.
  for (int i : {0, 1, 1998, 1999, 2046, 2047, 2048, 2049, 2254, 2255}) {
    const uint16_t stored = i < 2000 ? vbytes::loadU16Le(lwArea() + 2 * (8000 + i))
                                     : vbytes::loadU16Le(testkit::readSram(512 + 2 * (i - 2000), 2).data());
    EXPECT_EQ(stored, i ^ 1) << i;
  }
  std::vector<unsigned char> back(2 * kWords);
  ASSERT_EQ(lw()->recvCommDat(addr(255, 2, 8000, kWords), back.data(), 0, 0), 1);
  EXPECT_EQ(back, data);
  // A refused request writes no piece.
  ASSERT_EQ(lw()->sendCommDat(addr(255, 2, 8000, kWords + 1), std::vector<unsigned char>(2 * kWords + 2).data(), 0, 0),
            0);
  // LW8000 still holds 1 from the earlier swapped write. The refused buffer is all zeros, so a
  // piece written before the range check would show as 0.
  EXPECT_EQ(vbytes::loadU16Le(lwArea() + 16000), 1);
}

TEST_P(LwObjTest, ChangeRingKeepsSixtyThreeNotices) {
  const auto w = words({7});
  // LW7999 lies just below the watched range, so the first notice popped must be for LW8000.
  ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 7999, 1), w.data()), 1);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(lw()->writeShareMem(addr(255, 2, 8000 + i, 1), w.data()), 1);
  VLwObj::MemWdInf e;
  // Of the 64 writes, LW8000..8062 are reported and the notice for LW8063 is dropped: a full ring
  // keeps the old entries. Bit 16 marks a word write, as real bit numbers end at 15.
  for (int i = 0; i < 63; ++i) {
    ASSERT_TRUE(lw()->popMemWdInf(&e)) << i;
    EXPECT_EQ(e.word, 8000 + i);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.bit, 16u);
  }
  EXPECT_FALSE(lw()->popMemWdInf(&e));
  const unsigned char bits[1] = {3};
  // The emptied ring accepts notices again. For a bit write, count is in bits and bit is the first
  // one within the word.
  ASSERT_EQ(lw()->writeShareMem(addr(249, 0, 16 * 8999 + 4, 2), bits), 1);
  ASSERT_TRUE(lw()->popMemWdInf(&e));
  EXPECT_EQ(e.word, 8999);
  EXPECT_EQ(e.count, 2);
  EXPECT_EQ(e.bit, 4u);
}

// Word writes (LW8000..8499) and LW.B writes (LW8500..8999) from two threads
// while the one reader empties the ring. The writers hold back while 62
// notices are unread, so the full ring never drops one: every write's notice
// arrives once, in each writer's order.
TEST_P(LwObjTest, ConcurrentWritersOfLw8000To8999LoseNoNotice) {
  constexpr int kPerWriter = 500;
  // Free places the writers may still claim. A writer takes one before it writes and the reader
  // returns it after a pop, so at most 62 notices are unread, one fewer than the ring holds.
  std::atomic<int> room{62};
  auto take = [&room] {
    for (int r = room.load();;) {
      // A failed exchange reloads r, so the loop retries with the current value; a spurious
      // failure costs only another round.
      if (r > 0 && room.compare_exchange_weak(r, r - 1)) return;
      if (r <= 0) {
        std::this_thread::yield();
        r = room.load();
      }
    }
  };
  std::atomic<int> refused{0};
  std::thread wordWriter([&] {
    for (int i = 0; i < kPerWriter; ++i) {
      take();
      const auto w = words({static_cast<uint16_t>(0x4000 + i)});
      if (lw()->writeShareMem(addr(255, 2, 8000 + i, 1), w.data()) != 1) ++refused;
    }
  });
  std::thread bitWriter([&] {
    for (int i = 0; i < kPerWriter; ++i) {
      take();
      const unsigned char one[1] = {1};
      const uint32_t word = 8500 + i;
      if (lw()->writeShareMem(addr(249, 0, 16 * word + i % 16, 1), one) != 1) ++refused;
    }
  });
  std::vector<VLwObj::MemWdInf> got;
  // The deadline turns a lost notice into a failed size check instead of an endless wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got.size() < 2 * kPerWriter && std::chrono::steady_clock::now() < deadline) {
    VLwObj::MemWdInf e;
    if (lw()->popMemWdInf(&e)) {
      got.push_back(e);
      ++room;
    } else {
      std::this_thread::yield();
    }
  }
  room += 2 * kPerWriter;  // a lost notice must not leave a writer waiting
  wordWriter.join();
  bitWriter.join();
  EXPECT_EQ(refused.load(), 0);
  VLwObj::MemWdInf e;
  EXPECT_FALSE(lw()->popMemWdInf(&e)) << "no notice beyond the writes";
  ASSERT_EQ(got.size(), 2u * kPerWriter);
  // The two writers may interleave freely, so each has its own counter. A notice that is missing,
  // repeated or out of order breaks the match at once.
  int nextWord = 8000, nextBit = 8500;
  for (const VLwObj::MemWdInf& n : got) {
    ASSERT_EQ(n.count, 1);
    if (n.word < 8500) {
      ASSERT_EQ(n.word, nextWord++);
      ASSERT_EQ(n.bit, 16u);
    } else {
      ASSERT_EQ(n.word, nextBit);
      ASSERT_EQ(n.bit, static_cast<uint32_t>((nextBit - 8500) % 16));
      ++nextBit;
    }
  }
  EXPECT_EQ(nextWord, 8500);
  EXPECT_EQ(nextBit, 9000);
  for (int i = 0; i < kPerWriter; ++i) {
    ASSERT_EQ(vbytes::loadU16Le(lwArea() + 2 * (8000 + i)), 0x4000 + i) << i;
    ASSERT_EQ(vbytes::loadU16Le(lwArea() + 2 * (8500 + i)), 1u << (i % 16)) << i;
  }
}

TEST_P(LwObjTest, ConversionsLeaveTheCallersData) {
  // In BCD the decimal digits become hex digits, so 1234 is stored as 0x1234. The conversion must
  // not happen in the caller's buffer, and a read in the same format gives 1234 again.
  VRegAddr bcd = addr(255, 2, 300, 1);
  bcd.data_format = VRegAddr::kFmtBcd;
  const auto v = words({1234});
  ASSERT_EQ(lw()->writeShareMem(bcd, v.data()), 1);
  EXPECT_EQ(vbytes::loadU16Le(lwArea() + 600), 0x1234);
  EXPECT_EQ(v, words({1234}));
  std::vector<unsigned char> back(2);
  ASSERT_EQ(lw()->readShareMem(bcd, back.data()), 1);
  EXPECT_EQ(back, v);
}

TEST_P(LwObjTest, WordAndBitHelpers) {
  ASSERT_EQ(lw()->writeLwDat(10, -2), 1);
  EXPECT_EQ(lw()->readLwDat(10), -2);
  ASSERT_EQ(lw()->write2LwDat(20, 0x12345678), 1);
  EXPECT_EQ(lw()->readLwDat(20), 0x5678);
  EXPECT_EQ(lw()->read2LwDat(20), 0x12345678);
  ASSERT_EQ(lw()->writeLBDat(100, 0b1011, 4), 1);
  EXPECT_EQ(lw()->readLBDat(100, 4), 0b1011);
  // Sets LB200..327, the longest run accepted; 129 bits are refused below. Thirty-two set bits
  // read as -1 because the result is a signed int.
  ASSERT_EQ(lw()->setLBDat(200, 128), 1);
  EXPECT_EQ(lw()->readLBDat(200, 32), -1);
  EXPECT_EQ(lw()->readLBDat(327, 2), 1);  // LB327 set, LB328 not
  ASSERT_EQ(lw()->clrLBDat(201, 126), 1);
  // Clearing LB201..326 leaves LB200 and LB327 set. Reading LB199..202 gives 0, 1, 0, 0 from the
  // lowest bit up, which is 0b0010.
  EXPECT_EQ(lw()->readLBDat(199, 4), 0b0010);
  EXPECT_EQ(lw()->setLBDat(0, 129), 0);
  EXPECT_EQ(lw()->readLBDat(0, 33), 0);

  const auto name = words({'a', 'b'});
  std::vector<unsigned char> user(32, 0);
  std::memcpy(user.data(), name.data(), 4);
  ASSERT_EQ(lw()->writeLwRegion(9486, 16, user.data()), 1);
  std::vector<unsigned char> back(32);
  ASSERT_EQ(lw()->readUserName(back.data()), 1);
  EXPECT_EQ(back, user);
  ASSERT_EQ(lw()->writeHmiMaskStore(user.data()), 1);
  // The offset is that of LW10150, so this block goes to SRAM, not to the segment.
  EXPECT_EQ(testkit::readSram(512 + 2 * 150, 32), user);
}

TEST_P(LwObjTest, LanguageIndexAndHeapMirrors) {
  // With 3 stored here, index 2 is the last one accepted; 3 and -1 fall back to 0. The value is
  // global, so it is put back to 0 afterwards.
  glob_append_info.setU16(30, 3);
  lw()->writeLwDat(9130, 2);
  EXPECT_EQ(lw()->getLibTxtLang(), 2);
  lw()->writeLwDat(9130, 3);
  EXPECT_EQ(lw()->getLibTxtLang(), 0);
  lw()->writeLwDat(9130, -1);
  EXPECT_EQ(lw()->getLibTxtLang(), 0);
  glob_append_info.setU16(30, 0);

  // 70000 does not fit in 16 bits and takes two words: 0x1170 in LW9136 and 1 in LW9137.
  VSysHeapRecord::mirrorLw(VSysHeapRecord::kLwHeapUsed, 70000);
  EXPECT_EQ(lw()->read2LwDat(9136), 70000);
  // 2^40 is held at the 32-bit maximum. Plain truncation would give 0 and report no free memory.
  VSysHeapRecord::mirrorLw(VSysHeapRecord::kLwMemFree, int64_t{1} << 40);
  EXPECT_EQ(static_cast<uint32_t>(lw()->read2LwDat(9134)), 0xFFFFFFFFu);
}

TEST_P(LwObjTest, ReadModifyWriteAndBlockRead) {
  ASSERT_EQ(lw()->writeLwDat(100, 15), 1);
  VModeSetReg m;
  m.target = addr(255, 2, 100, 1);
  // 15 + 5 equals the limit of 20 and is kept; reaching the limit does not yet wrap.
  m.kind = VModeSetReg::kIncWrapZero;
  m.step = 5;
  m.limit = 20;
  EXPECT_EQ(lw()->readChangeWriteCommDat(m, 9, 0), 1);
  EXPECT_EQ(lw()->readLwDat(100), 20);
  m.target = addr(254, 0, 50, 1);
  m.kind = VModeSetReg::kToggle;
  EXPECT_EQ(lw()->readChangeWriteCommDat(m, 9, 0), 1);
  EXPECT_EQ(lw()->readLBDat(50, 1), 1);
  // A refused read or write is a failure.
  m.target = addr(255, 2, 10256, 1);
  EXPECT_EQ(lw()->readChangeWriteCommDat(m, 9, 0), 0);
  m.target = addr(255, 2, 100, 3);
  EXPECT_EQ(lw()->readChangeWriteCommDat(m, 9, 0), 0);

  ASSERT_EQ(lw()->write2LwDat(10, 0x00020001), 1);
  const VRegAddr list[3] = {addr(255, 2, 10, 2), addr(254, 0, 50, 3), addr(254, 0, 9999, 2)};
  // The output holds a status byte and then the data for each request: 1 + 4 bytes for two words,
  // 1 + 1 for three bits, 1 + 1 for two bits. The last request runs past LB9999 and gets status 0,
  // yet the call returns 1 and the earlier results stand.
  unsigned char out[5 + 2 + 2] = {};
  EXPECT_EQ(lw()->recvBlockCommDat(list, 3, out, 0), 1);
  const unsigned char expect[] = {1, 1, 0, 2, 0, 1, 1, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(out, out + 9), std::vector<unsigned char>(expect, expect + 9));
}

TEST_P(LwObjTest, MacroEntriesServeOwnAreas) {
  const auto v = words({42});
  // The final argument 1 selects BCD here, so 42 is stored as 0x42.
  EXPECT_EQ(VInComObj::LocalWrite(255, 2, 500, 1, v.data(), 1), 1);
  EXPECT_EQ(vbytes::loadU16Le(lwArea() + 1000), 0x42);
  std::vector<unsigned char> back(2);
  EXPECT_EQ(VInComObj::LocalRead(255, 2, 500, 1, back.data(), 1), 1);
  EXPECT_EQ(back, v);
  EXPECT_EQ(VInComObj::LocalRead(253, 2, 0, 1, back.data(), 0), 1);
}

// The flag goes to mapSegment() in SetUp, and the suffix tells which layout a failure belongs to.
INSTANTIATE_TEST_SUITE_P(Layouts, LwObjTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Older" : "Current"; });

// Start-up from the command line, on a segment made the way the supervisor does.
class ParseCmdInfoTest : public SramFixture {
 protected:
  // The singleton and the static mode outlive the test, so the mapping and the mode are dropped
  // here before the base fixture cleans up.
  void TearDown() override {
    VLwObj::Instance()->unmapForTest();
    VLwObj::mode = 0;
    SramFixture::TearDown();
  }
  static int semValue(int semid) { return semctl(semid, 0, GETVAL); }
};

TEST_F(ParseCmdInfoTest, AttachesAndRecordsThePid) {
  testkit::ScopedSegment seg(true);
  ASSERT_TRUE(seg.ok()) << seg.error();
  std::string m = "5", shm = std::to_string(seg.shmid()), sem = std::to_string(seg.semid());
  // The order is program name, mode, segment id, semaphore id. No count is passed, so the closing
  // nullptr marks the end. The strings must outlive the call because argv points into them.
  char* argv[] = {const_cast<char*>("gui"), m.data(), shm.data(), sem.data(), nullptr};
  ASSERT_EQ(VLwObj::Instance()->parseCmdInfo(argv), 1);
  EXPECT_EQ(VLwObj::mode, 5);
  // A value of 1 means the semaphore is free again after the start.
  EXPECT_EQ(semValue(seg.semid()), 1);
  EXPECT_EQ(VLwObj::Instance()->view().guiPid(), getpid());
  EXPECT_EQ(VLwObj::Instance()->view().infoSize, 264u);
  shmdt(VLwObj::Instance()->view().base);
}

TEST_F(ParseCmdInfoTest, FailuresLeaveTheSemaphoreFree) {
  testkit::ScopedSegment seg;
  ASSERT_TRUE(seg.ok()) << seg.error();
  std::string sem = std::to_string(seg.semid()), shm = std::to_string(seg.shmid());
  std::string m = "0", bad = "-1", word = "12x";
  // A segment that cannot be attached gives 0, whereas arguments that are malformed or too few
  // give -1. In the first case the semaphore must be back at 1, or another process would wait on
  // it.
  char* noSegment[] = {const_cast<char*>("gui"), m.data(), bad.data(), sem.data(), nullptr};
  EXPECT_EQ(VLwObj::Instance()->parseCmdInfo(noSegment), 0);
  EXPECT_EQ(semValue(seg.semid()), 1);
  char* notANumber[] = {const_cast<char*>("gui"), m.data(), word.data(), sem.data(), nullptr};
  EXPECT_EQ(VLwObj::Instance()->parseCmdInfo(notANumber), -1);
  char* tooFew[] = {const_cast<char*>("gui"), m.data(), nullptr};
  EXPECT_EQ(VLwObj::Instance()->parseCmdInfo(tooFew), -1);

  // A header whose areas do not fit the segment is refused (status 0).
  void* p = shmat(seg.shmid(), nullptr, 0);
  ASSERT_NE(p, reinterpret_cast<void*>(-1));
  vbytes::storeU32Le(static_cast<unsigned char*>(p) + 20, 25000);  // LB area past the end
  char* damaged[] = {const_cast<char*>("gui"), m.data(), shm.data(), sem.data(), nullptr};
  EXPECT_EQ(VLwObj::Instance()->parseCmdInfo(damaged), 0);
  EXPECT_EQ(semValue(seg.semid()), 1);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(0));
  EXPECT_EQ(vbytes::loadU32Le(static_cast<unsigned char*>(p) + 40), 0u);
  shmdt(p);
}

}  // namespace
