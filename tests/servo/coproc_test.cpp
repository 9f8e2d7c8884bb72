// The co-processor frames, its answers and faults, the busy line, both EEPROM
// paths and the record change, against the board's co-processor stand-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/PanelEeprom.h"
#include "board/PanelGpioMmap.h"
#include "board/PanelI2c.h"
#include "core/base/VPanelSleep.h"
#include "servo/ee.h"
#include "servo/i2c.h"
#include "servo/servo.h"
#include "servo/sram.h"
#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;

// Durations passed to the sleep hook, in call order. They sit at file scope because recordSleep is
// a free function with no access to the fixture. SetUp empties the list, and polls() counts
// entries by value, so tests check waits as counts and not as elapsed time.
std::vector<uint32_t> sleeps;

void recordSleep(uint32_t ms) { sleeps.push_back(ms); }

// Holds a line of register set 1 (the co-processor boards) at level.
void holdLine(int line, int level) { ASSERT_EQ(board::presetGpioLine(1, line, level), 0); }

// GPIO register writes of the log.
std::vector<std::pair<uint32_t, uint32_t>> gpioWrites() {
  // Entries with another op are dropped, so a test can compare the exact sequence of writes.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const board::GpioMmapLogEntry& e : board::gpioMmapLog()) {
    if (e.op == 'w') out.emplace_back(e.address, e.value);
  }
  return out;
}

// An EEPROM image whose bytes differ by place: byte i is 7i + 3 modulo 256, so bytes 0, 1 and 36
// are 3, 10 and 255, and byte 37 wraps to 6. As 7 is odd, the 256 values are distinct before the
// model byte is set, and a shifted or swapped block shows up.
std::string pattern(int model) {
  std::string b(256, '\0');
  for (int i = 0; i < 256; ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  b[kEeModel] = static_cast<char>(model);
  return b;
}

// Each test starts as a model 100 board with a free busy line, a hidden EEPROM device, and bus,
// EEPROM and SRAM files under its own root. Tests then change one of these, call servo, and
// compare the files, the bus log, the recorded sleeps and the captured output.
class Coproc : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    reset_for_test();
    sleeps.clear();
    setPanelSleepHook(recordSleep);
    ASSERT_EQ(board::createGpioMmapStandIn(), 0);
    holdLine(8, 0);  // level bits start at 1: busy
    writeFile("dev/i2c", "");
    writeFile("dev/eeprom", pattern(100));
    writeFile("dev/sram-mmap", std::string(4096, '\0'));
    eeprom_shadow[kEeModel] = 100;  // a co-processor board
    board::setEepromHidden(true);
    testing::internal::CaptureStdout();
  }
  // console() runs first because it ends the capture begun in SetUp, whether or not the test
  // already did so. The hook, the hidden flag and a planned answer are then undone, since they
  // would otherwise carry over into the next test.
  void TearDown() override {
    // Failure messages went to the captured stream too.
    const std::string out = console();
    if (HasFailure()) std::fputs(out.c_str(), stderr);
    reset_for_test();
    board::setEepromHidden(false);
    board::setI2cNextAnswer(nullptr, 0);
    setPanelSleepHook(nullptr);
    PanelRootFixture::TearDown();
  }

  // GoogleTest allows one GetCapturedStdout per capture, so the first call ends the capture and
  // keeps the text for later calls. Call it after the last step whose output matters: anything
  // printed later is not in the result.
  std::string console() {
    if (!capturing_) return out_;
    capturing_ = false;
    out_ = testing::internal::GetCapturedStdout();
    return out_;
  }
  // Lines of the bus log starting with prefix ("> " frames, "< " answers).
  std::vector<std::string> logged(const char* prefix) const {
    std::vector<std::string> out;
    std::istringstream in(readFile("board/i2c.log"));
    const std::string p(prefix);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(p, 0) == 0) out.push_back(line.substr(p.size()));
    }
    return out;
  }
  // Counts sleeps of exactly ms; each comparison adds 0 or 1.
  size_t polls(uint32_t ms) const {
    size_t k = 0;
    for (uint32_t s : sleeps) k += s == ms;
    return k;
  }

 private:
  bool capturing_ = true;
  std::string out_;
};

// A frame starts with its own length, checksum included, and ends with the low byte of the sum of
// the bytes before it. For the read of 128 bytes at 0 that is 05 + 01 + 00 + 80 = 86 in hex; for
// the byte write, 06 + 02 + A4 + 01 + 12 = BF, where A4 is address 164.
TEST_F(Coproc, FramesByteForByte) {
  unsigned char buf[256];
  int count = 128;
  ASSERT_TRUE(init_i2c_device());
  ASSERT_EQ(i2c_ee_normal_read(buf, 0, &count), 1);
  EXPECT_EQ(count, 128);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 128), pattern(100).substr(0, 128));
  ASSERT_EQ(i2c_ee_normal_write_byte(0x12, 164), 1);
  EXPECT_EQ(static_cast<unsigned char>(readFile("dev/eeprom")[164]), 0x12);
  EXPECT_EQ(i2c_probe(), 1);
  close_i2c_device();
  // The bus was closed just above, yet both beeper frames are expected in the log: the beeper
  // calls need no init_i2c_device from the caller.
  i2c_beep_enable();
  i2c_beep_disable();
  const std::vector<std::string> frames = logged("> ");
  const std::vector<std::string> want = {"05 01 00 80 86", "06 02 A4 01 12 BF", "03 00 03", "04 81 01 86",
                                         "04 81 00 85"};
  EXPECT_EQ(frames, want);
  const std::vector<std::string> answers = logged("< ");
  ASSERT_FALSE(answers.empty());
  // Length, status, 128 data bytes and checksum make 131, or 83 in hex. The log spends three
  // characters a byte, less the space after the last one.
  EXPECT_EQ(answers[0].size(), 131u * 3 - 1) << "a 131-byte answer";
  EXPECT_EQ(answers[0].substr(0, 6), "83 01 ");
  EXPECT_NE(readFile("board/i2c.log").find("slave 0x10"), std::string::npos);
  EXPECT_NE(console().find("probe success!"), std::string::npos);
}

TEST_F(Coproc, BadAnswersGiveZeroAndLeaveTheBuffer) {
  struct Case {
    const char* fault;
    const char* line;
  } cases[] = {{"short 1\n", "ee read error"},
               {"badsum 1\n", "ee read checksum error"},
               {"status0 1\n", "ee read failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The number after the fault's name is how many answers it spoils. One is enough here, and the
    // file must be written again before the VI2cRead below.
    writeFile("dev/i2c.faults", c.fault);
    unsigned char buf[256];
    std::memset(buf, 0xEE, sizeof buf);
    int count = 16;
    ASSERT_TRUE(init_i2c_device());
    EXPECT_EQ(i2c_ee_normal_read(buf, 32, &count), 0);
    close_i2c_device();
    EXPECT_EQ(count, 16);
    for (unsigned char b : buf) ASSERT_EQ(b, 0xEE);
    EXPECT_EQ(readFile("dev/i2c.faults"), "") << "the fault is used up";
    // VI2cRead over the same fault leaves the caller's buffer as well.
    writeFile("dev/i2c.faults", c.fault);
    // One bad answer fails the whole 256-byte call, and not even part of the data may reach the
    // caller.
    EXPECT_EQ(VI2cRead(buf, 0, 256), 0);
    for (unsigned char b : buf) ASSERT_EQ(b, 0xEE);
  }
  const std::string out = console();
  for (const Case& c : cases) EXPECT_NE(out.find(std::string(c.line) + "\n"), std::string::npos) << c.line;
}

TEST_F(Coproc, AnswerLongerThanAskedIsRefused) {
  // 8 data bytes for a read of 4 would overrun the caller's buffer.
  const unsigned char a[] = {11, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  unsigned char f[sizeof a];
  std::memcpy(f, a, sizeof a);
  unsigned s = 0;
  for (size_t i = 0; i + 1 < sizeof f; ++i) s += f[i];
  f[sizeof f - 1] = static_cast<unsigned char>(s);
  board::setI2cNextAnswer(f, sizeof f);
  unsigned char buf[8] = {};
  int count = 4;
  ASSERT_TRUE(init_i2c_device());
  EXPECT_EQ(i2c_ee_normal_read(buf, 0, &count), 0);
  EXPECT_EQ(count, 4);
  for (unsigned char b : buf) EXPECT_EQ(b, 0);
}

TEST_F(Coproc, ReadRetriesThenTimesOut) {
  // No answer: 11 tries of the length byte, 20 ms apart.
  ASSERT_TRUE(init_i2c_device());
  unsigned char buf[kI2cFrameMax];
  int n = -1;
  EXPECT_EQ(i2c_read(buf, &n), 2);
  // Eleven tries have ten gaps between them. The result 2 marks the timeout, and n keeps its -1
  // because no length arrived.
  EXPECT_EQ(polls(20), 10u);
  EXPECT_EQ(n, -1);
  EXPECT_NE(console().find("retry time out\n"), std::string::npos);
}

TEST_F(Coproc, BusyLineHeldHighGivesUpAfter1000Polls) {
  holdLine(8, 1);
  unsigned char buf[256];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(VI2cRead(buf, 0, 16), 0);
  EXPECT_EQ(polls(2), 1000u);
  // The total equals the count of 2 ms polls, so no retry or settling wait was added after giving
  // up.
  EXPECT_EQ(sleeps.size(), 1000u) << "nothing but the polls";
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_TRUE(logged("> ").empty()) << "no frame while busy";
  EXPECT_EQ(i2c_file, -1);
  // Only the line the start-up chose counts.
  sleeps.clear();
  holdLine(105, 0);
  GPIO_I2C_BUSY = 105;
  EXPECT_EQ(VI2cRead(buf, 0, 16), 1);
  // A free line waits 100 ms after each check of VI2cReady.
  EXPECT_EQ(polls(100), 2u);
}

TEST_F(Coproc, BothEepromPathsLoadTheSameImage) {
  ASSERT_EQ(get_ee_shadow(), 1);  // hidden device: co-processor path
  const std::string viaCoproc(reinterpret_cast<char*>(eeprom_shadow), 256);
  // A probe, then the 256 bytes in two halves, at 00 and at 80. The second read's sum is 106 in
  // hex, and its checksum keeps the low byte, 06.
  EXPECT_EQ(logged("> "), (std::vector<std::string>{"03 00 03", "05 01 00 80 86", "05 01 80 80 06"}));
  // Wiped so that the second load has to fill the image itself; the first load's bytes would
  // otherwise pass the check.
  std::memset(eeprom_shadow, 0, sizeof eeprom_shadow);
  board::setEepromHidden(false);
  ASSERT_EQ(get_ee_shadow(), 1);
  const std::string viaDevice(reinterpret_cast<char*>(eeprom_shadow), 256);
  EXPECT_EQ(viaCoproc, pattern(100));
  EXPECT_EQ(viaDevice, pattern(100));
  EXPECT_EQ(logged("> ").size(), 3u) << "the device path sends no frame";
}

TEST_F(Coproc, ShadowProbesUntilTheCoprocessorAnswers) {
  // Three probes go unanswered and the fourth succeeds, so three 1000 ms waits and three messages
  // are expected before the image loads.
  writeFile("dev/i2c.faults", "noprobe 3\n");
  ASSERT_EQ(get_ee_shadow(), 1);
  EXPECT_EQ(polls(1000), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(eeprom_shadow), 256), pattern(100));
  const std::string out = console();
  size_t k = 0;
  for (size_t at = out.find("i2c not probed, reset device\n"); at != std::string::npos;
       at = out.find("i2c not probed, reset device\n", at + 1))
    ++k;
  EXPECT_EQ(k, 3u);
}

TEST_F(Coproc, RecordChangeReachesImageSramAndEeprom) {
  for (int model : {100, 140}) {  // co-processor, then the EEPROM device
    SCOPED_TRACE(model);
    writeFile("dev/eeprom", pattern(model));
    // The device is hidden just for model 100, so the same change runs once over each path.
    board::setEepromHidden(model == 100);
    ASSERT_EQ(get_ee_shadow(), 1);
    const unsigned char ip[4] = {192, 168, 1, 7};
    ASSERT_EQ(ee_change_record(kEeSystemIp, ip, 4), 1);
    std::string want = pattern(model);
    // Four bytes of the image change and the rest must stay as loaded, in the shadow, in the first
    // 256 bytes of SRAM and in the EEPROM.
    std::memcpy(&want[kEeSystemIp], ip, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(eeprom_shadow), 256), want);
    EXPECT_EQ(readFile("dev/sram-mmap").substr(0, 256), want);
    EXPECT_EQ(readFile("dev/eeprom"), want);
  }
  // A probe and four write frames on the co-processor board, none on the device board.
  EXPECT_EQ(logged("> ").size(), 3u + 1u + 4u);
}

TEST_F(Coproc, FailedByteWriteReportsFailure) {
  ASSERT_EQ(get_ee_shadow(), 1);
  const unsigned char ip[4] = {10, 0, 0, 9};
  for (const char* fault : {"short 1\n", "badsum 1\n", "status0 1\n"}) {
    SCOPED_TRACE(fault);
    // The fault hits the first byte's answer; the later bytes still go.
    writeFile("dev/i2c.faults", fault);
    const unsigned char three[3] = {1, 2, 3};
    ASSERT_TRUE(init_i2c_device());
    // The bytes go out in separate frames and one failure makes the whole result 0. Repeating the
    // call without a fault returns 1 and leaves 1, 2, 3 at addresses 200 to 202.
    EXPECT_EQ(i2c_ee_normal_write(three, 200, 3), 0);
    EXPECT_EQ(i2c_ee_normal_write(three, 200, 3), 1) << "fault used up";
    close_i2c_device();
    EXPECT_EQ(readFile("dev/eeprom").substr(200, 3), std::string("\x01\x02\x03", 3));
  }
  writeFile("dev/i2c.faults", "status0 1\n");
  EXPECT_EQ(ee_change_record(kEeSystemIp, ip, 4), 0);
  std::string after = readFile("dev/eeprom");
  // The comparison starts one past the faulted byte, so that byte's value in the EEPROM is left
  // open. The explicit length keeps the zero bytes, which would otherwise end the literal.
  EXPECT_EQ(after.substr(kEeSystemIp + 1, 3), std::string("\0\0\x09", 3)) << "the other bytes still go";
  EXPECT_EQ(eeprom_shadow[kEeSystemIp], 10) << "image keeps the change";
  EXPECT_EQ(readFile("dev/sram-mmap").substr(kEeSystemIp, 4), std::string("\x0a\0\0\x09", 4));
  EXPECT_NE(console().find("eeprom write error"), std::string::npos);
}

TEST_F(Coproc, RangesOutsideTheEepromFail) {
  unsigned char buf[300] = {};
  // 200 + 57, 255 + 2 and 250 + 7 each come to 257, one past the 256 bytes. The read of 56 at 200
  // below ends exactly at 256 and must work.
  EXPECT_EQ(VI2cRead(buf, 200, 57), 0);
  EXPECT_EQ(VI2cRead(buf, -1, 4), 0);
  EXPECT_EQ(VI2cWrite(buf, 255, 2), 0);
  EXPECT_EQ(ee_change_record(250, buf, 7), 0);
  // An answer carries three bytes besides its data, so 253 would need a length of 256, which does
  // not fit in one byte; 252 is the largest count that does.
  int count = 253;
  EXPECT_EQ(i2c_ee_normal_read(buf, 0, &count), 0) << "length byte would wrap";
  EXPECT_TRUE(logged("> ").empty());
  EXPECT_EQ(VI2cRead(buf, 200, 56), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 56), pattern(100).substr(200, 56));
}

TEST_F(Coproc, LateBoardsBeepByLineAndReachTheDevice) {
  eeprom_shadow[kEeModel] = 140;
  board::setEepromHidden(false);
  // Lines come in banks of 32: 85 = 2 x 32 + 21, hence bit 21. The beeper call makes this one
  // register write and sends no frame.
  i2c_beep_enable();
  // GPIO 85: set register of bank 2 in register set 2.
  EXPECT_EQ(gpioWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{0xD4019020u, 1u << 21}}));
  unsigned char buf[16];
  EXPECT_EQ(VI2cRead(buf, 0, 16), 1);
  EXPECT_TRUE(logged("> ").empty());
  // Busy line high: no beeper frame on the co-processor boards.
  eeprom_shadow[kEeModel] = 100;
  holdLine(8, 1);
  i2c_beep_enable();
  i2c_beep_disable();
  EXPECT_TRUE(logged("> ").empty());
  // Drops the beeper's earlier write, so the list below holds just what reset_avr writes: bit 11
  // in two registers, in this order. The 100 ms count covers the whole test, so the refused beeper
  // calls added no such wait.
  board::clearGpioMmapLog();
  reset_avr();
  EXPECT_EQ(gpioWrites(),
            (std::vector<std::pair<uint32_t, uint32_t>>{{0x40E00024u, 1u << 11}, {0x40E00018u, 1u << 11}}));
  EXPECT_EQ(polls(100), 1u);
}

TEST_F(Coproc, SramWithoutDevice) {
  // With the file gone the open fails, and both directions must return 0. The expected text
  // includes the space before its newline.
  std::remove(path("dev/sram-mmap").c_str());
  unsigned char b[4] = {};
  EXPECT_EQ(read_sram(b, 0, 4), 0);
  EXPECT_EQ(write_sram(b, 0, 4), 0);
  EXPECT_NE(console().find("Cann't open file sram-mmap \n"), std::string::npos);
}

TEST_F(Coproc, NoBusMeansNoDevice) {
  std::remove(path("dev/i2c").c_str());
  EXPECT_EQ(init_i2c_device(), 0);
  unsigned char buf[16];
  // The busy line is free here, so this failure comes from opening the bus and not from the polls.
  EXPECT_EQ(VI2cRead(buf, 0, 16), 0);
  EXPECT_NE(console().find("err,can't open the i2c file!\n"), std::string::npos);
}

}  // namespace
