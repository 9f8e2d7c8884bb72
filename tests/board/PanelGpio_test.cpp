#include "board/PanelGpio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

class PanelGpioTest : public PanelRootFixture {};

TEST_F(PanelGpioTest, MissingOrShortDeviceDoesNotOpen) {
  board::GpioRegs regs;
  EXPECT_FALSE(regs.open());
  EXPECT_FALSE(exists("dev/mem")) << "the board layer never creates it";
  writeFile("dev/mem", std::string(board::kGpioRegBytes - 1, '\0'));
  EXPECT_FALSE(regs.open());
  EXPECT_FALSE(regs.write(0, 1));
  EXPECT_EQ(regs.read(0), 0u);
  EXPECT_FALSE(exists("board/gpio.log"));
}

TEST_F(PanelGpioTest, WordsInsideTheBlockAreWrittenAndRecorded) {
  writeFile("dev/mem", std::string(board::kGpioRegBytes, '\x11'));
  board::GpioRegs regs;
  ASSERT_TRUE(regs.open());
  EXPECT_EQ(regs.read(0x14C), 0x11111111u);
  EXPECT_TRUE(regs.write(0x14C, 0xA5A5A5A5u));
  EXPECT_EQ(regs.read(0x14C), 0xA5A5A5A5u);
  // Outside the block or not on a word: refused, nothing recorded.
  for (int off : {0x150, -4, 2, 0x14D}) {
    EXPECT_FALSE(regs.write(off, 0)) << off;
    EXPECT_EQ(regs.read(off), 0u) << off;
  }
  regs.close();
  EXPECT_FALSE(regs.write(0, 0)) << "closed";
  EXPECT_EQ(board::gpioDirOutput(54), 1);

  const std::string file = readFile("dev/mem");
  uint32_t w = 0;
  std::memcpy(&w, file.data() + 0x14C, 4);
  EXPECT_EQ(w, 0xA5A5A5A5u);
  EXPECT_EQ(readFile("board/gpio.log"), "mem 0x40e0014c = 0xa5a5a5a5\ngpio 54 out\n");
}

}  // namespace
