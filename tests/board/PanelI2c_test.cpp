// The co-processor stand-in on the host bus: device presence, slave select,
// answers from the EEPROM file, scripted faults and the hidden EEPROM device;
// the video decoders' register files, write log and scripted reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/PanelEeprom.h"
#include "board/PanelI2c.h"
#include "testkit/PanelRootFixture.h"

namespace {

// Gives each test a bus file and an EEPROM whose bytes equal their own offsets, so an answer shows
// directly which address was read. A test calls bus() before ask(), because ask() uses the
// descriptor kept in fd_.
class I2cStandIn : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    writeFile("dev/i2c", "");
    std::string e(256, '\0');
    for (int i = 0; i < 256; ++i) e[i] = static_cast<char>(i);
    writeFile("dev/eeprom", e);
  }
  void TearDown() override {
    if (fd_ >= 0) board::i2cClose(fd_);
    // Hiding the EEPROM is a switch outside the fixture, so it is undone here for the tests that
    // follow.
    board::setEepromHidden(false);
    PanelRootFixture::TearDown();
  }
  // Opens the bus with the co-processor selected.
  int bus() {
    fd_ = board::i2cOpen();
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(board::i2cSetSlave(fd_, board::kCoprocSlave), 0);
    return fd_;
  }
  // Sends the frame (sum appended) and reads up to 64 answer bytes.
  std::vector<uint8_t> ask(std::vector<uint8_t> f) {
    // The sum is the low byte of the total: 5 + 1 + 250 + 4 is 260, so 4 is appended.
    unsigned s = 0;
    for (uint8_t b : f) s += b;
    f.push_back(static_cast<uint8_t>(s));
    EXPECT_EQ(board::i2cWrite(fd_, f.data(), static_cast<int>(f.size())), static_cast<int>(f.size()));
    std::vector<uint8_t> a(64);
    const int n = board::i2cRead(fd_, a.data(), 64);
    // A failed read and an empty answer both become an empty vector.
    a.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return a;
  }

  int fd_ = -1;
};

using Bytes = std::vector<uint8_t>;

TEST_F(I2cStandIn, PresenceAndSlave) {
  std::remove(path("dev/i2c").c_str());
  EXPECT_EQ(board::i2cOpen(), -1);
  writeFile("dev/i2c", "");
  fd_ = board::i2cOpen();
  ASSERT_GE(fd_, 0);
  // A valid frame, 3 + 0 = 3, so the failures below are due to the slave address alone.
  const uint8_t probe[3] = {3, 0, 3};
  EXPECT_EQ(board::i2cWrite(fd_, probe, 3), -1) << "no slave selected";
  ASSERT_EQ(board::i2cSetSlave(fd_, 0x43), 0);
  EXPECT_EQ(board::i2cWrite(fd_, probe, 3), -1) << "nobody at 0x43";
  EXPECT_EQ(board::i2cSetSlave(fd_ + 1000, 0x10), -1);
}

TEST_F(I2cStandIn, AnswersAndRereads) {
  bus();
  EXPECT_EQ(ask({3, 0}), (Bytes{3, 0, 3}));
  // The length byte counts the whole frame with its sum: these three bytes and the sum make 4, not
  // 5.
  EXPECT_EQ(ask({5, 1, 250}), Bytes{}) << "a frame whose length byte is wrong gets no answer";
  EXPECT_EQ(ask({5, 1, 250, 4}), (Bytes{7, 1, 250, 251, 252, 253, 0xF6}));
  // Every read starts at the answer's first byte.
  uint8_t one = 0;
  EXPECT_EQ(board::i2cRead(fd_, &one, 1), 1);
  EXPECT_EQ(one, 7);
  // 253 + 4 would end at 257, past the 256 bytes.
  EXPECT_EQ(ask({5, 1, 253, 4}), (Bytes{3, 0, 3})) << "past the end: status 0";
  // Writes one byte, 0x55, at offset 9. The log line below ends in 0x67, the sum 6 + 2 + 9 + 1 +
  // 85 = 103.
  EXPECT_EQ(ask({6, 2, 9, 1, 0x55}), (Bytes{3, 1, 4}));
  EXPECT_EQ(static_cast<uint8_t>(readFile("dev/eeprom")[9]), 0x55);
  EXPECT_EQ(ask({4, 0x81, 1}), Bytes{}) << "beeper frames are not answered";
  EXPECT_EQ(ask({4, 0x83, 0}), Bytes{});
  const std::string log = readFile("board/i2c.log");
  EXPECT_NE(log.find("> 06 02 09 01 55 67\n< 03 01 04\n"), std::string::npos) << log;
}

TEST_F(I2cStandIn, FaultsAreUsedUp) {
  writeFile("dev/i2c.faults", "noprobe 1\nshort 2\nbadsum\n");
  bus();
  // The noprobe fault swallows this answer and is then used up, so the same frame works the next
  // time.
  EXPECT_EQ(ask({3, 0}), Bytes{});
  EXPECT_EQ(ask({3, 0}), (Bytes{3, 0, 3}));
  // The spent line is gone; the other two wait for EEPROM frames and are not touched by a probe.
  EXPECT_EQ(readFile("dev/i2c.faults"), "short 2\nbadsum\n");
  // Both apply to the first EEPROM answer: wrong sum, then cut short.
  EXPECT_EQ(ask({5, 1, 0, 1}), (Bytes{4, 1, 0}));
  // A fault without a number counts once, so badsum is gone while short has one use left.
  EXPECT_EQ(readFile("dev/i2c.faults"), "short 1\n");
  // The answer loses its last byte, but the write itself is carried out.
  EXPECT_EQ(ask({6, 2, 0, 1, 7}), (Bytes{3, 1}));
  EXPECT_EQ(ask({6, 2, 0, 1, 7}), (Bytes{3, 1, 4}));
  writeFile("dev/i2c.faults", "status0 1\n");
  // The 7 stored by the writes above is still delivered; the sum follows the changed status, 4 + 0
  // + 7 = 11.
  EXPECT_EQ(ask({5, 1, 0, 1}), (Bytes{4, 0, 7, 11})) << "data kept, status 0";
}

TEST_F(I2cStandIn, HiddenEepromStaysBehindTheCoprocessor) {
  EXPECT_EQ(board::eepromPresent(), 1);
  // Hides the device from the direct eeprom calls, while the co-processor goes on answering from
  // the same file.
  board::setEepromHidden(true);
  uint8_t b[4];
  EXPECT_EQ(board::eepromPresent(), 0);
  EXPECT_EQ(board::eepromRead(b, 0, 4), 0);
  EXPECT_EQ(board::eepromWrite(b, 0, 4), 0);
  bus();
  EXPECT_EQ(ask({5, 1, 16, 1}), (Bytes{4, 1, 16, 0x15}));
  board::setEepromHidden(false);
  // With the switch off again, the missing file alone makes the device absent.
  std::remove(path("dev/eeprom").c_str());
  EXPECT_EQ(board::eepromPresent(), 0);
}

// One decoder access on its own descriptor, as the runtime makes them.
class DecoderStandIn : public I2cStandIn {
 protected:
  int write(int slave, Bytes b) {
    const int fd = board::i2cOpen();
    EXPECT_EQ(board::i2cSetSlave(fd, slave), 0);
    const int n = board::i2cWrite(fd, b.data(), static_cast<int>(b.size()));
    board::i2cClose(fd);
    return n;
  }
  // The byte at the address bytes given, or -1.
  int read(int slave, Bytes address) {
    const int fd = board::i2cOpen();
    EXPECT_EQ(board::i2cSetSlave(fd, slave), 0);
    int v = 0;
    for (uint8_t a : address)
      if (board::i2cWrite(fd, &a, 1) != 1) v = -1;
    uint8_t b = 0;
    if (v == 0) v = board::i2cRead(fd, &b, 1) == 1 ? b : -1;
    board::i2cClose(fd);
    return v;
  }
};

using W = board::I2cRegWrite;

// Slave 0x42 takes page, register and value; 0x5C has no pages and takes register and value. A
// write of another length is refused and not logged.
TEST_F(DecoderStandIn, RegisterFilesAndWriteLog) {
  EXPECT_EQ(write(0x42, {1, 0x10, 0x80}), 3);
  EXPECT_EQ(write(0x42, {0, 0x10, 0x22}), 3);
  EXPECT_EQ(write(0x5C, {0x09, 0xE0}), 2);
  EXPECT_EQ(read(0x42, {1, 0x10}), 0x80) << "a file per page";
  EXPECT_EQ(read(0x42, {0, 0x10}), 0x22);
  EXPECT_EQ(read(0x42, {2, 0x10}), 0);
  EXPECT_EQ(read(0x5C, {0x09}), 0xE0);
  // A single byte just selects the page here.
  EXPECT_EQ(read(0x42, {1}), -1) << "no register addressed";
  EXPECT_EQ(write(0x42, {1, 2}), -1);
  EXPECT_EQ(write(0x5C, {1, 2, 3}), -1);
  // Page -1 stands for a slave without pages and is printed as "--" in the file.
  EXPECT_EQ(board::i2cRegWriteLog(),
            (std::vector<W>{{0x42, 1, 0x10, 0x80}, {0x42, 0, 0x10, 0x22}, {0x5C, -1, 0x09, 0xE0}}));
  EXPECT_EQ(readFile("board/i2c-regs.log"), "42 01 10 80\n42 00 10 22\n5c -- 09 e0\n");
  // A new root starts with empty register files.
  I2cStandIn::TearDown();
  // Runs the fixture's steps by hand to get a second root inside one test; the framework's own
  // TearDown later ends this one.
  I2cStandIn::SetUp();
  EXPECT_EQ(read(0x42, {1, 0x10}), 0);
  EXPECT_TRUE(board::i2cRegWriteLog().empty());
}

TEST_F(DecoderStandIn, ScriptedReadsAndASilentSlave) {
  write(0x42, {1, 0x04, 0x30});
  writeFile("dev/i2c.faults", "busy 2\n");
  // While busy, the read gives 0x0F instead of the stored 0x30.
  EXPECT_EQ(read(0x42, {1, 0x04}), 0x0F);
  // This read does not use up the fault: the second busy answer is still to come below.
  EXPECT_EQ(read(0x42, {0, 0x04}), 0) << "only page 1 register 0x04";
  EXPECT_EQ(read(0x42, {1, 0x04}), 0x0F);
  EXPECT_EQ(read(0x42, {1, 0x04}), 0x30);
  writeFile("dev/i2c.faults", "busy always\n");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read(0x42, {1, 0x04}), 0x0F);
  // Replaces the file, so the endless busy fault ends here.
  writeFile("dev/i2c.faults", "mute 0x42\n");
  EXPECT_EQ(read(0x42, {1, 0x04}), -1);
  EXPECT_EQ(write(0x42, {1, 0x04, 0}), -1);
  EXPECT_EQ(write(0x5C, {1, 0}), 2) << "the other decoder still answers";
}

}  // namespace
