/*
 * Exercises flash_copy, flash_read and flash_device on partitions that are plain files below a
 * panel root. A test lays down a data file and its ".info" description with partition(), sometimes
 * a ".faults" file as well, and runs the copy through copy(), which also collects the console
 * text. It then judges the return value, that text, the bytes left in the data file and the ".log"
 * list of erases and writes. The hardware model decides which partition is picked and how the data
 * is written, so a test that depends on it sets it before copying.
 */
#include "servo/mtd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dev/VHwInfo.h"
#include "testkit/PanelRootFixture.h"

namespace {

using namespace servo;

// The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd the pattern repeats only after 256
// bytes, so neighbouring bytes differ.
std::vector<uint8_t> image(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

class MtdTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    // A test may leave another model set, so it is put back to 0 on both sides of the test.
    setHwModelForTest(0);
  }
  void TearDown() override {
    setHwModelForTest(0);
    PanelRootFixture::TearDown();
  }
  // A partition of size bytes holding 0x00, with its description.
  void partition(const std::string& name, uint32_t size, uint32_t erasesize, uint32_t writesize) {
    // Starting from 0x00 lets a test tell untouched bytes from erased ones, which read 0xFF.
    writeFile("dev/" + name, std::string(size, '\0'));
    writeFile("dev/" + name + ".info", "size " + std::to_string(size) + "\nerasesize " + std::to_string(erasesize) +
                                           "\nwritesize " + std::to_string(writesize) + "\n");
  }
  int copy(const std::vector<uint8_t>& data, int which, std::string& out) {
    testing::internal::CaptureStdout();
    const int r = flash_copy(data.data(), data.size(), which);
    std::fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    return r;
  }
};

TEST_F(MtdTest, ErasesWholeBlocksWithProgressAndWritesTheImage) {
  // 100000 bytes do not fit one 65536-byte block, so two are erased: 131072 bytes of the
  // four-block partition.
  partition("mtd1", 4 * 65536, 65536, 2048);
  const auto data = image(100000);
  std::string out;
  ASSERT_EQ(copy(data, 1, out), 0);
  EXPECT_EQ(out,
            "device=/dev/mtd1\nblocks=2,length=131072\nErasing blocks: 0/2 (0%)\n"
            "\rErasing blocks: 1/2 (50%)\n\rErasing blocks: 2/2 (100%)\n\rErasing blocks: 2/2 (100%)\n"
            "Erased 65536 / 100000k bytes\n");
  // Model 0 writes the image in one piece with its exact length, not rounded up to the write size
  // of 2048.
  EXPECT_EQ(readFile("dev/mtd1.log"), "erase 0 65536\nerase 65536 65536\nwrite 0 100000\n");
  const std::string flash = readFile("dev/mtd1");
  ASSERT_EQ(flash.size(), 4u * 65536);
  EXPECT_EQ(flash.substr(0, data.size()), std::string(data.begin(), data.end()));
  EXPECT_EQ(flash.substr(100000, 131072 - 100000), std::string(131072 - 100000, '\xFF'));
  EXPECT_EQ(flash.substr(131072), std::string(2 * 65536, '\0'));  // beyond the image: not erased
}

TEST_F(MtdTest, LateModelsWriteWholeUnitsPaddedWithZero) {
  setHwModelForTest(150);
  partition("mtd2", 65536, 16384, 2048);
  const auto data = image(5000);
  std::string out;
  ASSERT_EQ(copy(data, 0, out), 0);
  EXPECT_EQ(out.substr(0, 17), "device=/dev/mtd2\n");
  // 5000 bytes hold two whole units of 2048, written together as 4096. The remaining 904 go out as
  // one more unit filled with 1144 zeros, which ends at 6144.
  EXPECT_EQ(readFile("dev/mtd2.log"), "erase 0 16384\nwrite 0 4096\nwrite 4096 2048\n");
  const std::string flash = readFile("dev/mtd2");
  EXPECT_EQ(flash.substr(0, 5000), std::string(data.begin(), data.end()));
  EXPECT_EQ(flash.substr(5000, 1144), std::string(1144, '\0'));
  EXPECT_EQ(flash.substr(6144, 16384 - 6144), std::string(16384 - 6144, '\xFF'));
}

TEST_F(MtdTest, VerifyCatchesAChangedByteAnywhere) {
  // 5003 bytes: the last three lie after the last whole word.
  const struct {
    const char* fault;
    int result;
  } cases[] = {{"", 0},
               {"readback 2500\n", 1},
               {"readback 0\n", 1},
               {"readback 5000\n", 1},
               {"readback 5002\n", 1},
               {"readback 5003\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    partition("mtd1", 65536, 65536, 512);
    // Written anew each round, so a fault of the previous row does not carry over. Offset 5003 is
    // the first byte behind the image and must not count.
    writeFile("dev/mtd1.faults", c.fault);
    std::string out;
    EXPECT_EQ(copy(image(5003), 1, out), c.result);
    const std::string tail = "Verify Error\r";
    EXPECT_EQ(out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0,
              c.result == 1);
  }
}

TEST_F(MtdTest, EraseFailurePrintsTheBlockAndStops) {
  partition("mtd1", 4 * 65536, 65536, 2048);
  writeFile("dev/mtd1.faults", "erase 1\n");
  std::string out;
  EXPECT_EQ(copy(image(200000), 1, out), 1);
  // Faults count blocks from 0, so "erase 1" hits the second block, bytes 65536 to 131071. Its
  // progress line is already out when the erase fails.
  EXPECT_NE(out.find("\rErasing blocks: 2/4 (50%)\n\nWhile erasing blocks 0x00010000-0x00020000 on /dev/mtd1: "
                     "Input/output error\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Erasing blocks: 3/4"), std::string::npos);
  // The failing erase is logged too, but no write follows it.
  EXPECT_EQ(readFile("dev/mtd1.log"), "erase 0 65536\nerase 65536 65536\n");
}

TEST_F(MtdTest, NoMtdDeviceAndPartitionChoice) {
  std::vector<uint8_t> buf(16);
  std::string out;
  writeFile("dev/mtd1", std::string(64, 'x'));  // no description: no MTD device
  testing::internal::CaptureStdout();
  EXPECT_EQ(flash_read(buf.data(), buf.size(), 1), 1);
  EXPECT_EQ(flash_copy(buf.data(), buf.size(), 0), 1);  // /dev/mtd2 missing
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "This doesn't seem to be a valid MTD flash device!\ndevice=/dev/mtd2\n"
            "This doesn't seem to be a valid MTD flash device!\n");
  EXPECT_EQ(readFile("dev/mtd1"), std::string(64, 'x'));

  // The same choice gives different partitions by model: 1 means mtd2 on model 128 and mtd1 on
  // model 130.
  const struct {
    int model, which;
    const char* device;
  } choice[] = {{128, 1, "/dev/mtd2"}, {129, 2, "/dev/mtd3"}, {130, 1, "/dev/mtd1"}, {0, 7, "/dev/mtd2"}};
  for (const auto& c : choice) {
    setHwModelForTest(static_cast<uint8_t>(c.model));
    EXPECT_STREQ(flash_device(c.which), c.device) << c.model;
  }

  setHwModelForTest(128);
  partition("mtd3", 65536, 65536, 2048);
  // 3001 is a multiple of neither 4 nor 2048, so the round trip includes an incomplete end.
  const auto data = image(3001);
  ASSERT_EQ(copy(data, 0, out), 0);
  std::vector<uint8_t> back(3001);
  ASSERT_EQ(flash_read(back.data(), back.size(), 0), 0);
  EXPECT_EQ(back, data);
  // One byte more than the partition holds, so the read has to fail.
  std::vector<uint8_t> tooMuch(65537);
  EXPECT_EQ(flash_read(tooMuch.data(), tooMuch.size(), 0), 1);
}

}  // namespace
