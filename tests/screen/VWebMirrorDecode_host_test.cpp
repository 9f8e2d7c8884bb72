// The web mirror's pictures as the outside tools read them: the JPEG through
// djpeg, the GIF pair through giftext.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/VSystemInfo.h"
#include "core/regs/VLwObj.h"
#include "screen/VWebMirror.h"
#include "tests/screen/ScreenFixture.h"

namespace {

using namespace screentest;

// Starts from cleared web bits and clears them again before the base fixture goes down, so neither
// depth nor test order leaks into the next picture.
class WebDecodeTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    mapSegment(false);
    setSetting32(AppendGlobInfo::kColorBits, 16);
    resetWebBits();
  }
  void TearDown() override {
    resetWebBits();
    ScreenFixture::TearDown();
  }
  // One picture of a 64 x 40 screen of depth bits, the mirror on.
  void picture(int bits, int lb9911) {
    openScreen(36, 64, 40, bits);
    system_info.width = 64;
    system_info.height = 40;
    system_info.bitsPerPixel = bits;
    VLwObj::Instance()->writeLBDat(9911, lb9911, 1);
    // Solid red as a 5-6-5 value on 16 bits, a single byte value on 8 bits.
    fillFb(bits == 16 ? 0xF800 : 0x80);
    openWeb();
    // A picture is written only when a change is queued.
    dirtRectList.push(VRect(0, 0, 64, 40));
    ASSERT_EQ(writeWebPicture(), 1);
  }
  // Zero means the command line succeeded. With a pipe the shell reports the last command's
  // status.
  static int shell(const std::string& line) { return std::system(line.c_str()); }
};

TEST_F(WebDecodeTest, JpegDecodesWithDjpeg) {
  picture(16, 0);
  ASSERT_EQ(shell("djpeg -pnm '" + path("var/hmi.jpg") + "' > '" + path("hmi.ppm") + "'"), 0);
  const std::string ppm = readFile("hmi.ppm");
  ASSERT_EQ(ppm.rfind("P6\n64 40\n255\n", 0), 0u);
  // Red survives the compression.
  const size_t px = std::string("P6\n64 40\n255\n").size() + 3 * (20 * 64 + 30);
  // The header takes 13 bytes, so pixel (30, 20) starts at 13 + 3 * 1310 = 3943. JPEG is lossy,
  // hence limits instead of exact values.
  ASSERT_GT(ppm.size(), px + 2);
  EXPECT_GT(static_cast<unsigned char>(ppm[px]), 200);
  EXPECT_LT(static_cast<unsigned char>(ppm[px + 1]), 60);
}

TEST_F(WebDecodeTest, GifPairReadsWithGiftext) {
  for (const int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    // A 16-bit screen needs LB9911 set to get a GIF; an 8-bit screen gets one without it.
    picture(bits, bits == 16 ? 1 : 0);
    EXPECT_EQ(shell("giftext '" + path("var/hmi.gif") + "' | grep -q 'Width = 64, Height = 40'"), 0);
    EXPECT_EQ(shell("giftext '" + path("var/tmp.gif") + "' > /dev/null"), 0);
    // Gives the second depth a fresh fixture; the closing SetUp pairs with the TearDown that the
    // framework runs itself.
    TearDown();
    SetUp();
  }
}

}  // namespace
