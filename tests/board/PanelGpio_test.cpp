/*
 * Checks the two memory windows of the board layer, each backed by a file below dev that must
 * already exist in full size. Accesses are bounds-checked and the accepted ones go to a log under
 * board: the GPIO log shows writes, the UART log reads as well. After close, writes fail.
 */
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
  // One byte short of the block is enough to refuse the open.
  writeFile("dev/mem", std::string(board::kGpioRegBytes - 1, '\0'));
  EXPECT_FALSE(regs.open());
  EXPECT_FALSE(regs.write(0, 1));
  // A failed read gives 0, which looks the same as a register holding 0.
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

  const std::string file = readFile("dev/mem");
  uint32_t w = 0;
  std::memcpy(&w, file.data() + 0x14C, 4);
  EXPECT_EQ(w, 0xA5A5A5A5u);
  EXPECT_EQ(readFile("board/gpio.log"), "mem 0x40e0014c = 0xa5a5a5a5\n");
}

TEST_F(PanelGpioTest, UartWindowOnlyAtItsAddressAndLogged) {
  board::MemWindow win;
  EXPECT_FALSE(win.open(board::kXrUartBase, board::kXrUartBytes)) << "no file";
  writeFile("dev/mem-xr", std::string(board::kXrUartBytes, '\x5a'));
  writeFile("dev/mem", std::string(board::kGpioRegBytes, '\0'));
  // Base and length must both match the UART window; the GPIO base is refused although its file
  // exists.
  EXPECT_FALSE(win.open(board::kGpioRegBase, board::kXrUartBytes));
  EXPECT_FALSE(win.open(board::kXrUartBase + 0x1000, board::kXrUartBytes));
  EXPECT_FALSE(win.open(board::kXrUartBase, 4096));
  ASSERT_TRUE(win.open(board::kXrUartBase, board::kXrUartBytes));
  EXPECT_EQ(win.read(63), 0x5a);
  EXPECT_TRUE(win.write(8, 0xBF));
  for (int off : {-1, 64}) {
    EXPECT_FALSE(win.write(off, 1)) << off;
    // Out of range reads give 0xFF here, not 0 as for the GPIO words.
    EXPECT_EQ(win.read(off), 0xFF) << off;
  }
  win.close();
  EXPECT_FALSE(win.write(8, 0)) << "closed";
  EXPECT_EQ(readFile("dev/mem-xr")[8], '\xbf');
  // Addresses are base plus offset: 63 is 0x3f. The refused accesses are missing.
  EXPECT_EQ(readFile("board/mem-xr.log"), "read 0x0800003f = 0x5a\nwrite 0x08000008 = 0xbf\n");
  EXPECT_FALSE(exists("board/gpio.log"));
}

}  // namespace
