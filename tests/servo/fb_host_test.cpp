// fbshot on servo's 4 and 8 bpp screens: raw pixels, and colours through the
// colour map the palettes kept.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "board/PanelFb.h"
#include "servo/fb.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PngFile.h"

namespace {

using namespace servo;

std::string toolPath(const std::string& name) { return testkit::buildToolPath(name); }

class FbShotTest : public PanelRootFixture {
 protected:
  // Draws colours 0, 1 and the top one at x 0..2 of a 3 x 1 screen.
  void draw(int bits, bool palette) {
    std::string err;
    ASSERT_EQ(board::createFbStandIn(3, 1, bits, &err), 0) << err;
    fb_handle h;
    ASSERT_EQ(fb_open(&h), 1);
    if (palette) {
      ASSERT_EQ(bits == 4 ? init_4bpp_grayscale_palette(h.fd) : init_8bpp_grayscale_palette(h.fd), 1);
    }
    drawPoint(&h, 0, 0, 0);
    drawPoint(&h, 1, 0, 2);
    drawPoint(&h, 2, 0, (1 << bits) - 1);
    board::fbUnmap(h.mem, h.offset + h.fix.smem_len);
    fb_close(&h);
  }
  testkit::PngImage shot() {
    std::string out, err;
    testkit::PngImage img;
    EXPECT_EQ(testkit::runProgram({toolPath("fbshot"), root(), path("f.png")}, &out, &err), 0) << err;
    EXPECT_TRUE(testkit::readPng(path("f.png"), img, &err)) << err;
    return img;
  }
};

TEST_F(FbShotTest, FourAndEightBitThroughTheKeptMap) {
  for (int bits : {4, 8}) {
    SCOPED_TRACE(bits);
    draw(bits, true);
    std::string out, err;
    ASSERT_EQ(testkit::runProgram({toolPath("fbshot"), "--pixel", root(), "2", "0"}, &out, &err), 0) << err;
    EXPECT_EQ(out, bits == 4 ? "15\n" : "255\n");
    const testkit::PngImage img = shot();
    ASSERT_EQ(img.channels, 3);
    ASSERT_EQ(img.width, 3);
    // Entry 0 black, the top entry (31, 63, 31) white; entry 2 by its formula.
    const uint16_t two = bits == 4 ? static_cast<uint16_t>(4 << 11 | 17 << 5 | 2)
                                   : static_cast<uint16_t>(0 << 11 | 16 << 5 | 2);
    uint8_t want[3];
    testkit::rgb565ToRgb8(two, want);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(img.pixel(0, 0)[c], 0);
      EXPECT_EQ(img.pixel(1, 0)[c], want[c]) << c;
      EXPECT_EQ(img.pixel(2, 0)[c], 255);
    }
  }
}

TEST_F(FbShotTest, GreyWithoutAMap) {
  draw(4, true);
  draw(4, false);  // a new stand-in drops the old map
  const testkit::PngImage img = shot();
  ASSERT_EQ(img.channels, 1);
  EXPECT_EQ(img.pixel(1, 0)[0], 34);
  EXPECT_EQ(img.pixel(2, 0)[0], 255);
}

}  // namespace
