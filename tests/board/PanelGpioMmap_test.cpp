#include "board/PanelGpioMmap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/PanelPwm.h"
#include "testkit/PanelRootFixture.h"

namespace {

using board::GpioMmapReg;

class GpioMmapStandIn : public PanelRootFixture {
 protected:
  // Returns -2 when the device does not open, to keep that apart from the -1 of a refused request.
  // The value goes both ways: it is sent with a write and replaced by the answer of a read.
  int req(unsigned long r, uint32_t address, uint32_t* value) {
    const int fd = board::gpioMmapOpen();
    if (fd < 0) return -2;
    GpioMmapReg reg{address, *value};
    const int rc = board::gpioMmapIoctl(fd, r, &reg);
    *value = reg.value;
    board::gpioMmapClose(fd);
    return rc;
  }
};

TEST_F(GpioMmapStandIn, MissingOrBrokenFileIsNoDevice) {
  EXPECT_LT(board::gpioMmapOpen(), 0);
  EXPECT_EQ(board::presetGpioLine(1, 3, 0), -1);
  EXPECT_EQ(board::gpioLineLevel(1, 3), -1);
  writeFile("dev/gpio-mmap", "abc");  // not whole records
  EXPECT_LT(board::gpioMmapOpen(), 0);
  std::remove(path("dev/gpio-mmap").c_str());
  // A directory in the file's place must count as no device too.
  ASSERT_EQ(mkdir(path("dev/gpio-mmap").c_str(), 0755), 0);
  EXPECT_LT(board::gpioMmapOpen(), 0);
}

TEST_F(GpioMmapStandIn, SetAndClearMoveOutputLevelsOnly) {
  ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  uint32_t v = 0;
  // Both sets start with levels 1 and directions 0.
  for (uint32_t a : {0x40E00000u, 0x40E00100u, 0xD4019008u, 0xD4019100u}) {
    EXPECT_EQ(req(board::kGpioMmapRead, a, &v), 0);
    EXPECT_EQ(v, 0xFFFFFFFFu) << std::hex << a;
  }
  for (uint32_t a : {0x40E0000Cu, 0xD401910Cu}) {
    EXPECT_EQ(req(board::kGpioMmapRead, a, &v), 0);
    EXPECT_EQ(v, 0u) << std::hex << a;
  }
  // Lines 96 and 97 (bank 3 bit 0, 1) of set 2; only 96 is an output.
  v = 1;
  // Line numbers run on across banks of 32, so bank 3 bit 0 is 3*32 + 0 = 96. A 1 in the direction
  // register makes the line an output.
  ASSERT_EQ(req(board::kGpioMmapWrite, 0xD401910C, &v), 0);
  v = 3;
  ASSERT_EQ(req(board::kGpioMmapWrite, 0xD4019124, &v), 0);  // clear both
  EXPECT_EQ(board::gpioLineLevel(2, 96), 0);
  EXPECT_EQ(board::gpioLineLevel(2, 97), 1);
  EXPECT_EQ(board::gpioLineLevel(1, 96), 1);
  // A preset acts from outside and can change an input. The set request below must then leave the
  // line at 0.
  ASSERT_EQ(board::presetGpioLine(2, 97, 0), 0);
  v = 3;
  ASSERT_EQ(req(board::kGpioMmapWrite, 0xD4019118, &v), 0);  // set both
  EXPECT_EQ(board::gpioLineLevel(2, 96), 1);
  EXPECT_EQ(board::gpioLineLevel(2, 97), 0);
  // A level register does not take writes.
  v = 0;
  ASSERT_EQ(req(board::kGpioMmapWrite, 0xD4019100, &v), 0);
  EXPECT_EQ(board::gpioLineLevel(2, 96), 1);
  // Only requests are logged, each with its value.
  const std::vector<board::GpioMmapLogEntry> want = {{'r', 0x40E00000, 0xFFFFFFFF}, {'r', 0x40E00100, 0xFFFFFFFF},
                                                     {'r', 0xD4019008, 0xFFFFFFFF}, {'r', 0xD4019100, 0xFFFFFFFF},
                                                     {'r', 0x40E0000C, 0},          {'r', 0xD401910C, 0},
                                                     {'w', 0xD401910C, 1},          {'w', 0xD4019124, 3},
                                                     {'w', 0xD4019118, 3},          {'w', 0xD4019100, 0}};
  // Presets and level queries made by the test are missing here, because they are not device
  // requests.
  EXPECT_TRUE(board::gpioMmapLog() == want);
  // Other requests fail; a new stand-in starts again.
  EXPECT_EQ(req(3, 0x40E00000, &v), -1);
  EXPECT_EQ(board::presetGpioLine(3, 1, 0), -1);
  EXPECT_EQ(board::presetGpioLine(1, 128, 0), -1);
  ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  EXPECT_EQ(board::gpioLineLevel(2, 96), 1);
  EXPECT_EQ(board::gpioLineDirection(2, 96), 0);
  EXPECT_TRUE(board::gpioMmapLog().empty());
}

// A line read every pass logs again only when its value changes, after a
// write, once the log was cleared or after the log was looked at.
TEST_F(GpioMmapStandIn, RepeatedReadsLogOnlyChanges) {
  ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  uint32_t v = 0;
  // Three equal reads leave one entry.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(req(board::kGpioMmapRead, 0x40E00000, &v), 0);
  ASSERT_EQ(req(board::kGpioMmapRead, 0x40E0000C, &v), 0);
  // Clearing bit 3 turns 0xFFFFFFFF into 0xFFFFFFF7, so the next read differs and is logged.
  ASSERT_EQ(board::presetGpioLine(1, 3, 0), 0);
  ASSERT_EQ(req(board::kGpioMmapRead, 0x40E00000, &v), 0);
  v = 0;
  // Writes the value the register already has; the read after it is logged all the same, since a
  // write came between.
  ASSERT_EQ(req(board::kGpioMmapWrite, 0x40E0000C, &v), 0);
  ASSERT_EQ(req(board::kGpioMmapRead, 0x40E0000C, &v), 0);
  const std::vector<board::GpioMmapLogEntry> want = {{'r', 0x40E00000, 0xFFFFFFFF},
                                                     {'r', 0x40E0000C, 0},
                                                     {'r', 0x40E00000, 0xFFFFFFF7},
                                                     {'w', 0x40E0000C, 0},
                                                     {'r', 0x40E0000C, 0}};
  EXPECT_TRUE(board::gpioMmapLog() == want);
  ASSERT_EQ(req(board::kGpioMmapRead, 0x40E0000C, &v), 0);
  // The comparison above looked at the log, so the unchanged read was entered again.
  EXPECT_EQ(board::gpioMmapLog().size(), want.size() + 1);
  board::clearGpioMmapLog();
  ASSERT_EQ(req(board::kGpioMmapRead, 0x40E00000, &v), 0);
  EXPECT_EQ(board::gpioMmapLog().size(), 1u);
}

// Returns -2 when the channel does not open, otherwise what the request returned.
int pwmReq(int index, unsigned long r, unsigned long arg) {
  const int fd = board::pwmOpen(index);
  if (fd < 0) return -2;
  const int rc = board::pwmIoctl(fd, r, arg);
  board::pwmClose(fd);
  return rc;
}

// Gives the level, or -1 for a refused request and -2 for no device; the level is unsigned 16 bit,
// so it cannot be mistaken for either.
int pwmRead(int index, unsigned long r) {
  const int fd = board::pwmOpen(index);
  if (fd < 0) return -2;
  uint16_t v = 0xFFFF;
  const int rc = board::pwmReadIoctl(fd, r, &v);
  board::pwmClose(fd);
  return rc < 0 ? -1 : v;
}

TEST_F(GpioMmapStandIn, PwmSetReadAndStep) {
  EXPECT_EQ(board::pwmOpen(0), -1);
  // Creates channels 0 to 2, all starting at level 500.
  ASSERT_EQ(board::createPwmStandIns(500), 0);
  EXPECT_EQ(board::pwmOpen(3), -1);
  // Set requests of both programs store the level; reads give it.
  for (unsigned long r : {3ul, 0x4002EF03ul, 0x4002F003ul, 0x40040203ul, 0x40040303ul}) {
    // The level is passed as the argument; here it is the low byte of the request, which is 3 in
    // all five.
    EXPECT_EQ(pwmReq(2, r, r & 0xFF), 0);
    EXPECT_EQ(board::pwmLevel(2), static_cast<int>(r & 0xFF));
  }
  for (unsigned long r : {2ul, 0x8002EF02ul, 0x8002F002ul}) EXPECT_EQ(pwmRead(2, r), 3);
  // Steps move by a fixed amount and stop at 0 and 511.
  EXPECT_EQ(pwmReq(0, 0xEF01, 0), 0);
  EXPECT_EQ(board::pwmLevel(0), 500 + board::kPwmStandInStep > 511 ? 511 : 500 + board::kPwmStandInStep);
  EXPECT_EQ(pwmReq(0, 0xF000, 0), 0);
  // Counts down from 511, so the step up before must have been cut off there: from 500 that takes
  // a step of at least 11.
  EXPECT_EQ(board::pwmLevel(0), 511 - board::kPwmStandInStep);
  // Twenty steps down from 500 reach 0 if a step is 25 or more; further ones must not go below it.
  for (int i = 0; i < 20; ++i) pwmReq(1, 0, 0);
  EXPECT_EQ(board::pwmLevel(1), 0);
  // A read request needs the read call and a read call a read request.
  EXPECT_EQ(pwmReq(0, 2, 0), -1);
  EXPECT_EQ(pwmRead(0, 3), -1);
  EXPECT_EQ(board::pwmLevel(0), 511 - board::kPwmStandInStep);
  // The two refused requests leave no entry.
  const std::vector<board::PwmLogEntry> want = {{0xEF01, 0}, {0xF000, 0}};
  EXPECT_TRUE(board::pwmLog(0) == want);
  // Five sets and three reads make eight entries, so index 5 is the first read, logged with the
  // level it returned.
  EXPECT_EQ(board::pwmLog(2).size(), 8u);
  EXPECT_TRUE(board::pwmLog(2)[5] == (board::PwmLogEntry{2, 3}));
}

}  // namespace
