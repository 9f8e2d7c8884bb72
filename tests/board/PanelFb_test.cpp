// The frame-buffer stand-in's 4 bpp mode and its kept colour map.
#include "board/PanelFb.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/PanelRootFixture.h"

namespace {

class PanelFbTest : public PanelRootFixture {};

TEST_F(PanelFbTest, FourBitModeHasWholeByteLines) {
  std::string err;
  // Nine pixels of 4 bits are 36 bits, rounded up to 5 bytes a line; three lines make 15 bytes.
  ASSERT_EQ(board::createFbStandIn(9, 3, 4, &err), 0) << err;
  EXPECT_EQ(readFile("dev/fb0.mode"), "9 3 4 5 0xa0000a00\n");
  const int fd = board::fbOpen("/dev/fb0");
  ASSERT_GE(fd, 0);
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  ASSERT_EQ(board::fbGetVarInfo(fd, &var), 0);
  ASSERT_EQ(board::fbGetFixInfo(fd, &fix), 0);
  EXPECT_EQ(var.bits_per_pixel, 4u);
  EXPECT_EQ(fix.line_length, 5u);
  EXPECT_EQ(fix.smem_len, 15u);
  EXPECT_EQ(fix.visual, uint32_t{FB_VISUAL_PSEUDOCOLOR});
  board::fbClose(fd);
  EXPECT_NE(board::createFbStandIn(9, 3, 2, &err), 0);
}

TEST_F(PanelFbTest, PutCmapKeepsEntriesAcrossCalls) {
  ASSERT_EQ(board::createFbStandIn(4, 4, 8), 0);
  const int fd = board::fbOpen("/dev/fb0");
  ASSERT_GE(fd, 0);
  uint16_t r[2] = {1, 2}, g[2] = {3, 4}, b[2] = {5, 0xFFFF};
  fb_cmap cmap{};
  cmap.start = 10;
  cmap.len = 2;
  cmap.red = r;
  cmap.green = g;
  cmap.blue = b;
  ASSERT_EQ(board::fbPutCmap(fd, &cmap), 0);
  // The colour pointers still start at index 0, so entry 11 now gets 1 3 5 in place of 2 4 65535,
  // while entry 10 keeps its value from the first call.
  cmap.start = 11;
  cmap.len = 1;
  ASSERT_EQ(board::fbPutCmap(fd, &cmap), 0);
  const std::string kept = readFile("dev/fb0.cmap");
  EXPECT_NE(kept.find("\n9 0 0 0\n10 1 3 5\n11 1 3 5\n12 0 0 0\n"), std::string::npos) << kept;
  // The last line is 10 characters long, newline included, so this position proves that the map
  // ends with entry 255.
  EXPECT_EQ(kept.rfind("255 0 0 0\n"), kept.size() - 10);
  // Past entry 255, no colours, or no open device: refused, the map unchanged.
  cmap.start = 255;
  // 255 + 2 would reach entry 256, one past the end; the whole call is refused, not just the part
  // that does not fit.
  cmap.len = 2;
  EXPECT_EQ(board::fbPutCmap(fd, &cmap), -1);
  cmap.start = 0;
  cmap.len = 1;
  cmap.green = nullptr;
  EXPECT_EQ(board::fbPutCmap(fd, &cmap), -1);
  cmap.green = g;
  EXPECT_EQ(board::fbPutCmap(fd + 100, &cmap), -1);
  EXPECT_EQ(readFile("dev/fb0.cmap"), kept);
  board::fbClose(fd);
}

}  // namespace
