/*
 * Runs block reads, writes and read-modify-writes on a shared segment and an SRAM file set up by
 * the fixture, and compares the results byte for byte. The register code picks the area: 254 is LB
 * bits, 255 LW words and 249 the bits of LW, all in the segment; 253 is RW words and 252 their
 * bits, in the file from byte 1024 on. Codes 251 and 250 are the RW and RB forms shifted by the
 * index in LW9000. Refused accesses must change nothing, and access to the areas is held back
 * while another holder has the semaphore.
 */
#include "plcgate/local_access.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/sem.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plcgate/rw_operation.h"
#include "tests/plcgate/LocalAreaFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the fixture known contents whose neighbouring bits and words differ, so that a read off by
// one position returns a different value.
class LocalAccess : public LocalAreaFixture {
 protected:
  // LB5..LB24 = bits of 0x93CB5 (LB4 and LB25 set as neighbours), LB9999;
  // LW1..LW3 around the bit run 30..49; LW9999; the SRAM words named below.
  void prefill() {
    for (uint32_t i = 0; i < 20; ++i) {
      // The shift binds tighter than &, so this tests bit i of the pattern. Bit 0 lands in LB5,
      // and the 20 bits read back low byte first as B5 3C 09.
      if (0x93CB5u >> i & 1)
        set_bit(5 + i);
      else
        clear_bit(5 + i);
    }
    set_bit(4);
    set_bit(25);
    set_bit(9999);
    // Bits 30..49 start at bit 14 of LW1. They take 1 and 0 from LW1, all of 0x1234 from LW2, then
    // 0 and 1 from LW3, which gives 0x848D1, or D1 48 08 in bytes.
    setLw(1, 0x4FFF);
    setLw(2, 0x1234);
    setLw(3, 0xFFFE);
    setLw(9999, 0xA55A);
    // The top bit of RW0 and the lowest bit of RW1 are set, so the two bits from RB15 read as 3
    // only if the run crosses the word border correctly.
    setSramWord(1024, 0x8000);
    setSramWord(1026, 0x0001);
    setSramWord(1024 + 2 * 5, 0x0505);
    // Reached as RW 3 with an index of 0x8000. An index taken as a signed 16-bit number would turn
    // negative and miss this word.
    setSramWord(1024 + 2 * 0x8003, 0xBEEF);
    setSramWord(1024 + 2 * 0x8004, 0xCAFE);
    setSramWord(1024 + 2 * kLastRw, 0x1357);
  }
};

struct ReadCase {
  const char* name;
  uint8_t regId, regType;
  int64_t start;
  int count;
  int32_t index;  // LW9000..LW9001
  Bytes expect;
};

// The type sets the size of an item, not the source of the bits: twelve LB bits read as byte items
// fill 12 bytes, yet the bits stay packed in the first two (B5 0C) and the rest are zero. For RBI
// the index counts words, so bit 16 * 3 + 4 with index 0x8000 is bit 4 of RW 0x8003, and eight
// bits of 0xBEEF from there give 0xEE.
TEST_F(LocalAccess, ReadsEachAreaAtItsElementPosition) {
  prefill();
  const ReadCase cases[] = {
      {"LB 20 bits from LB5", 254, 0, 5, 20, 0, {0xB5, 0x3C, 0x09}},
      {"bit run under an LW code reads LB", 255, 0, 5, 20, 0, {0xB5, 0x3C, 0x09}},
      {"LB bits as byte items: 12 bytes", 254, 1, 5, 12, 0, {0xB5, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"LB9990..LB9999", 254, 0, 9990, 10, 0, {0x00, 0x02}},
      {"LW.B 20 bits from bit 30", 249, 0, 30, 20, 0, {0xD1, 0x48, 0x08}},
      {"LW.B last bit", 249, 0, 159999, 1, 0, {0x01}},
      {"LW1..LW3", 255, 2, 1, 3, 0, {0xFF, 0x4F, 0x34, 0x12, 0xFE, 0xFF}},
      {"LW9999", 255, 2, 9999, 1, 0, {0x5A, 0xA5}},
      {"RB 2 bits from bit 15 span two words", 252, 0, 15, 2, 0, {0x03}},
      {"RW0..RW1", 253, 2, 0, 2, 0, {0x00, 0x80, 0x01, 0x00}},
      {"last RW word", 253, 2, kLastRw, 1, 0, {0x57, 0x13}},
      {"RWI with LW9000 = 0x8000", 251, 2, 3, 2, 0x8000, {0xEF, 0xBE, 0xFE, 0xCA}},
      {"RBI with LW9000 = 0x8000", 250, 0, 16 * 3 + 4, 8, 0x8000, {0xEE}},
      {"RWI with a negative index inside RW", 251, 2, 10, 1, -5, {0x05, 0x05}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every case, zero included, so that no case inherits the index of the one before it.
    setIndex(c.index);
    uint8_t buf[64];
    // The filler makes an overrun visible: the byte just after the expected value must still be
    // 0xCC.
    std::memset(buf, 0xCC, sizeof buf);
    const VRegAddr a = addr(c.regId, c.regType, c.start, c.count);
    ASSERT_EQ(local_read(a, buf, sizeof buf), static_cast<int>(c.expect.size()));
    EXPECT_EQ(Bytes(buf, buf + c.expect.size()), c.expect);
    EXPECT_EQ(buf[c.expect.size()], 0xCC) << "wrote past the value";
  }
}

// One answer carries at most 4080 bytes, that is 2040 words. The 4096-byte buffer could hold 2041
// words, so that refusal comes from the limit and not from the buffer.
TEST_F(LocalAccess, ValueSizeFollowsTheBlockUpToOneAnswer) {
  for (uint32_t n = 0; n < 2040; ++n) setLw(n, static_cast<uint16_t>(n * 7 + 1));
  std::vector<uint8_t> buf(4096, 0xCC);
  ASSERT_EQ(local_read(addr(255, 2, 0, 2040), buf.data(), buf.size()), 4080);
  EXPECT_EQ(0, std::memcmp(buf.data(), local_short, 4080));
  EXPECT_EQ(local_read(addr(255, 2, 0, 2041), buf.data(), buf.size()), kLocalRefused);
  // A caller's buffer smaller than the value is refused, not overrun.
  EXPECT_EQ(local_read(addr(255, 2, 0, 4), buf.data(), 7), kLocalRefused);
  // Nine bits round up to two bytes; an unknown width such as 3 gives a size of 0.
  EXPECT_EQ(local_value_bytes(addr(254, 0, 0, 9)), 2);
  EXPECT_EQ(local_value_bytes(addr(254, 3, 0, 9)), 0);
}

struct RefusedCase {
  const char* name;
  uint8_t regId, regType;
  int64_t start;
  int count;
  int32_t index;
};

// Every block here must be refused by read, write and read-modify-write alike, with the segment,
// the file and the operation left as they were. Several cases catch narrow arithmetic: 16 *
// 0x10000000 is 0 in 32 bits, so a wrapped sum would accept RB5. Others end just below zero, such
// as RWI 3 - 5 = -2 and RBI 15 - 16 = -1.
TEST_F(LocalAccess, BlocksOutsideTheirAreaAreRefusedUntouched) {
  prefill();
  const RefusedCase cases[] = {
      {"negative LW start", 255, 2, -1, 1, 0},
      {"negative LB start", 254, 0, -8, 4, 0},
      {"negative LW.B start", 249, 0, -1, 1, 0},
      {"negative RW start", 253, 2, -1, 1, 0},
      {"RW start 0x80000000", 253, 2, 0x80000000LL, 1, 0},
      {"LW9999 + 2 words", 255, 2, 9999, 2, 0},
      {"LB9999 + 2 bits", 254, 0, 9999, 2, 0},
      {"LW.B past LW9999", 249, 0, 159999, 2, 0},
      {"count 0", 255, 2, 0, 0, 0},
      {"count -1", 254, 0, 0, -1, 0},
      {"width 3", 255, 3, 0, 1, 0},
      {"2041 words", 255, 2, 0, 2041, 0},
      {"bits as double words above one answer", 254, 4, 0, 1021, 0},
      {"RW past the SRAM end", 253, 2, kLastRw, 2, 0},
      {"RB past the SRAM end", 252, 0, 16 * kLastRw + 15, 2, 0},
      {"RWI index overflowing 32 bits", 251, 2, 0x7FFFFFFF, 1, 0x7FFFFFFF},
      {"RBI 16 x index wrapping to 0 in 32 bits", 250, 0, 5, 1, 0x10000000},
      {"RWI below RW0", 251, 2, 3, 1, -5},
      {"RBI below RB0", 250, 0, 15, 1, -1},
  };
  // Longer than any block accepted, so a write is refused for its address or count and not for
  // short data.
  const std::vector<uint8_t> data(4096, 0x5A);
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    setIndex(c.index);
    // Taken after the index is set, because setting it changes the segment itself.
    const auto segBefore = segmentBytes();
    const auto sramBefore = sramBytes();
    const VRegAddr a = addr(c.regId, c.regType, c.start, c.count);
    std::vector<uint8_t> buf(4096, 0xCC);
    EXPECT_EQ(local_read(a, buf.data(), buf.size()), kLocalRefused);
    EXPECT_EQ(local_write(a, data.data(), data.size()), kLocalRefused);
    rw_operation op{1, 1, 10, 0, 1};
    EXPECT_EQ(local_read_modify_write(a, &op), kLocalRefused);
    EXPECT_EQ(op, (rw_operation{1, 1, 10, 0, 1}));
    EXPECT_TRUE(segmentBytes() == segBefore) << "segment changed";
    EXPECT_TRUE(sramBytes() == sramBefore) << "SRAM file changed";
  }
}

// Two words need 4 bytes and get 3; seventeen bits need 3 bytes and get 2. Nothing may be written,
// not even the part for which there is data.
TEST_F(LocalAccess, ShortWriteDataIsRefused) {
  const auto before = segmentBytes();
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(local_write(addr(255, 2, 0, 2), data, sizeof data), kLocalRefused);
  EXPECT_EQ(local_write(addr(254, 0, 0, 17), data, 2), kLocalRefused);
  EXPECT_EQ(local_write(addr(253, 2, 0, 2), data, sizeof data), kLocalRefused);
  EXPECT_TRUE(segmentBytes() == before);
}

// Writes that start and end inside a byte change exactly their bits.
TEST_F(LocalAccess, UnalignedBitWritesChangeOnlyTheirBits) {
  // LB13..LB23 from 11 bits of 0x5A5; the data's bits past the run are ignored.
  const uint8_t lbBefore[4] = {0x0F, 0xF0, 0x0F, 0xF0};
  std::memcpy(local_bit, lbBefore, 4);
  // The low 11 bits of 0xFDA5 are 0x5A5. Shifted to bit 5 of byte 1 they are 0xB4A0, so byte 1
  // keeps its low five bits (0x10) and becomes 0xB0, and byte 2 becomes 0xB4.
  const uint8_t lbData[2] = {0xA5, 0xFD};
  ASSERT_EQ(local_write(addr(254, 0, 13, 11), lbData, 2), kLocalOk);
  EXPECT_EQ(Bytes(local_bit, local_bit + 4), (Bytes{0x0F, 0xB0, 0xB4, 0xF0}));

  // LW.B bits 30..49: LW1 bits 14-15, LW2, LW3 bits 0-1.
  for (uint32_t n = 0; n < 5; ++n) setLw(n, 0xFFFF);
  // Over words of all ones only the cleared bits show: LW1 loses bit 15, LW2 becomes 0x1234 and
  // LW3 loses bit 0. The F in the last data byte lies past the run.
  const uint8_t lwData[3] = {0xD1, 0x48, 0xF8};
  ASSERT_EQ(local_write(addr(249, 0, 30, 20), lwData, 3), kLocalOk);
  EXPECT_EQ(Bytes(local_short, local_short + 10), (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF}));

  // RB 15..16 across the words at 1024 and 1026.
  ASSERT_TRUE(testkit::writeSram(1022, {0xAA, 0xAA, 0xFF, 0xFF, 0x00, 0x00, 0x55, 0x55}));
  // Bit 0 of the data clears RB15 (0xFFFF to 0x7FFF) and bit 1 sets RB16 (0x0000 to 0x0001). The
  // AA and 55 words on either side must survive.
  const uint8_t rbData[1] = {0x02};
  ASSERT_EQ(local_write(addr(252, 0, 15, 2), rbData, 1), kLocalOk);
  EXPECT_EQ(testkit::readSram(1022, 8), (std::vector<unsigned char>{0xAA, 0xAA, 0xFF, 0x7F, 0x01, 0x00, 0x55, 0x55}));

  // RBI bits 4..11 of RW 0x8003 cleared through the index.
  setIndex(0x8000);
  setSramWord(1024 + 2 * 0x8003, 0xBEEF);
  const uint8_t zero[1] = {0};
  // Clearing bits 4..11 of 0xBEEF leaves the top and bottom digits, 0xB00F.
  ASSERT_EQ(local_write(addr(250, 0, 16 * 3 + 4, 8), zero, 1), kLocalOk);
  EXPECT_EQ(sramWord(1024 + 2 * 0x8003), 0xB00F);
  EXPECT_EQ(sramWord(1024 + 2 * 0x8004), 0x0000);
}

TEST_F(LocalAccess, WordWritesReachTheLastWordOfEachArea) {
  // Remembered to show that a write ending at LW9999 does not spill or wrap into the LB area.
  const uint8_t lbFirst = local_bit[0];
  const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
  ASSERT_EQ(local_write(addr(255, 2, 9998, 2), data, 4), kLocalOk);
  EXPECT_EQ(lw(9998), 0x2211);
  EXPECT_EQ(lw(9999), 0x4433);
  EXPECT_EQ(local_bit[0], lbFirst);

  ASSERT_EQ(local_write(addr(253, 2, kLastRw - 1, 2), data, 4), kLocalOk);
  EXPECT_EQ(testkit::readSram(1024 + 2 * (kLastRw - 1), 4), (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44}));
  // Asks for 16 bytes more than the file should hold, so a write that extended it would return a
  // larger size.
  EXPECT_EQ(testkit::readSram(0, kSramBytes + 16).size(), kSramBytes) << "the SRAM file grew";

  setIndex(0x8000);
  ASSERT_EQ(local_write(addr(251, 2, 4, 1), data, 2), kLocalOk);
  EXPECT_EQ(sramWord(1024 + 2 * 0x8004), 0x2211);
}

TEST_F(LocalAccess, ReadModifyWriteChangesTheValueInPlace) {
  setLw(10, 10);
  // LW10 already stands at the operation's limit of 10, so instead of going to 11 it returns to 0
  // and the state becomes 2.
  rw_operation wrap{2, 1, 10, 0, 0};
  ASSERT_EQ(local_read_modify_write(addr(255, 2, 10, 1), &wrap), kLocalOk);
  EXPECT_EQ(lw(10), 0);
  EXPECT_EQ(wrap.state, 2);

  // Toggling a set LW.B bit clears it and leaves its neighbours.
  setLw(5, 0xFFFF);
  rw_operation toggle{1, 0, 0, 0, 0};
  ASSERT_EQ(local_read_modify_write(addr(249, 0, 5 * 16 + 3, 1), &toggle), kLocalOk);
  EXPECT_EQ(lw(5), 0xFFF7);

  // A 4-bit LB run: only bit 0 of its value byte toggles.
  std::memset(local_bit, 0, 2);
  set_bit(4);
  set_bit(5);
  // LB3..LB6 read as 0110, that is 6. Toggling bit 0 gives 7, which puts LB3..LB5 at one: 0x38.
  ASSERT_EQ(local_read_modify_write(addr(254, 0, 3, 4), &toggle), kLocalOk);
  EXPECT_EQ(local_bit[0], 0x38);

  VRegAddr bcd = addr(253, 2, 7, 1);
  // Makes the word BCD: 0x0099 means 99, and adding 1 gives 0x0100, where binary counting would
  // give 0x009A.
  bcd.data_format = 0x01;
  setSramWord(1024 + 14, 0x0099);
  rw_operation clamp{8, 1, 100, 0, 5};
  ASSERT_EQ(local_read_modify_write(bcd, &clamp), kLocalOk);
  EXPECT_EQ(sramWord(1024 + 14), 0x0100);
  EXPECT_EQ(clamp.state, 5);

  setSramWord(1024 + 2, 0x0001);
  rw_operation swing{4, 4, 10, 0, 1};
  // Eight bits from RB16 are the low byte of RW1, so 1 plus a step of 4 gives 5 there.
  ASSERT_EQ(local_read_modify_write(addr(252, 0, 16, 8), &swing), kLocalOk);
  EXPECT_EQ(sramWord(1024 + 2), 0x0005);
  EXPECT_EQ(swing.state, 1);
}

// Atomic because the handler runs on the reader's thread while the test thread polls the count.
std::atomic<int> signalsSeen{0};
void countSignal(int) { signalsSeen.fetch_add(1); }

// Waits (bounded) until n processes wait on the semaphore.
bool waitersReach(int semid, int n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // GETNCNT counts those blocked until the semaphore's value rises, so the test sees the reader
  // really waiting instead of guessing with a sleep.
  while (semctl(semid, 0, GETNCNT) != n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A read waits while another holder has the semaphore, also across a signal
// that interrupts its wait, and goes on once V is done.
TEST_F(LocalAccess, ReadWaitsWhileAnotherHolderHasTheSemaphore) {
  setLw(7, 0x1234);
  struct sigaction sa {
  }, old{};
  // semop is not restarted after a handler has run, whatever the flags; it returns EINTR, so the
  // read has to take up the wait again by itself.
  sa.sa_handler = countSignal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  signalsSeen.store(0);

  // The test itself is the other holder. The flags are 0, without SEM_UNDO, so the semaphore stays
  // taken until the explicit V further down.
  sembuf p{0, -1, 0};
  ASSERT_EQ(semop(seg_->semid(), &p, 1), 0);
  // INT_MIN stands for "not finished yet".
  std::atomic<int> result{INT_MIN};
  uint8_t buf[2] = {};
  std::thread reader([&] { result.store(local_read(addr(255, 2, 7, 1), buf, sizeof buf)); });

  // These checks report and carry on, since returning while the thread is still joinable would
  // terminate the whole program.
  EXPECT_TRUE(waitersReach(seg_->semid(), 1)) << "the reader never waited on the semaphore";
  EXPECT_EQ(result.load(), INT_MIN) << "the reader did not wait";
  // Aimed at the reader's own thread; a signal sent to the process could be handled by another
  // thread and leave the wait undisturbed.
  pthread_kill(reader.native_handle(), SIGUSR1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (signalsSeen.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(signalsSeen.load(), 1);
  EXPECT_TRUE(waitersReach(seg_->semid(), 1)) << "the interrupted wait was not taken up again";
  EXPECT_EQ(result.load(), INT_MIN) << "the reader gave up on a signal";

  sembuf v{0, +1, 0};
  ASSERT_EQ(semop(seg_->semid(), &v, 1), 0);
  reader.join();
  // The old handler comes back only after the reader has ended, so a late signal still meets the
  // counting one.
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(result.load(), 2);
  EXPECT_EQ(vbytes::loadU16Le(buf), 0x1234);
}

// With the file gone each access prints one message and returns the SRAM error. The semaphore must
// be free again afterwards, the operation unchanged, and the file must not be created by an
// access.
TEST_F(LocalAccess, MissingSramFileGivesNoDataAndFreesTheSemaphore) {
  ASSERT_TRUE(testkit::removeSram());
  uint8_t buf[8];
  std::memset(buf, 0xCC, sizeof buf);
  const uint8_t data[2] = {1, 2};
  rw_operation op{2, 1, 10, 0, 0};

  testing::internal::CaptureStdout();
  const int read = local_read(addr(253, 2, 0, 1), buf, sizeof buf);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(read, kLocalSramError);
  EXPECT_EQ(out, "SRAM open error\r");
  EXPECT_EQ(buf[0], 0x00) << "the value was not left zeroed";
  EXPECT_EQ(semValue(), 1);

  testing::internal::CaptureStdout();
  EXPECT_EQ(local_write(addr(252, 0, 3, 2), data, sizeof data), kLocalSramError);
  EXPECT_EQ(local_read_modify_write(addr(251, 2, 0, 1), &op), kLocalSramError);
  EXPECT_FALSE(read_sram_change_uart());
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "SRAM open error\rSRAM open error\rSRAM open error\r");
  EXPECT_EQ(op, (rw_operation{2, 1, 10, 0, 0}));
  EXPECT_FALSE(testkit::readSram(0, 1).size()) << "an access created the SRAM file";
}

// The whole word at byte 550 has to equal 1: 0x0101 has the same low byte but does not count.
TEST_F(LocalAccess, SerialSwapWordIsReadFromSram) {
  EXPECT_FALSE(read_sram_change_uart());
  setSramWord(550, 1);
  EXPECT_TRUE(read_sram_change_uart());
  setSramWord(550, 0x0101);
  EXPECT_FALSE(read_sram_change_uart());
}

// Each area function accepts only its own register codes, and the common entry refuses a code that
// belongs to no area.
TEST_F(LocalAccess, AreaFunctionsRefuseEachOthersAreasAndWorkOnlyAttached) {
  uint8_t buf[4];
  EXPECT_EQ(read_local_mem_rw(addr(253, 2, 0, 1), buf, sizeof buf), kLocalRefused);
  EXPECT_EQ(read_sram_rw(addr(255, 2, 0, 1), buf, sizeof buf), kLocalRefused);
  EXPECT_EQ(local_read(addr(200, 2, 0, 1), buf, sizeof buf), kLocalRefused);
  EXPECT_FALSE(set_bit(10000 * 8));
  local_mem_detach();
  EXPECT_EQ(local_read(addr(255, 2, 0, 1), buf, sizeof buf), kLocalNotAttached);
  // The failed attach must leave the area pointers null, so later accesses go on reporting "not
  // attached" instead of using a bad address.
  EXPECT_FALSE(local_mem_attach(base_, 100, seg_->semid())) << "a segment smaller than its header was taken";
  EXPECT_EQ(local_short, nullptr);
}

}  // namespace
