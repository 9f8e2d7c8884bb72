// The written files, read back by independent decoders: Pillow for BMP,
// giflib's giftext for GIF, djpeg for JPEG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "graphics/VGeometry.h"
#include "testkit/ChildProcess.h"
#include "testkit/PanelRootFixture.h"
#include "tests/screen/WidgetDoubles.h"

namespace {

std::string run(const std::string& cmd) { return testkit::shellOutput(cmd); }

// "W H" then one "r g b" line per pixel, rows from the top.
std::vector<int> pillowRgb(const std::string& file, int& w, int& h) {
  // The shell gets the script in double quotes, so the Python code uses single quotes only.
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()\n"
      "rgb = im.convert('RGB')\nprint(im.size[0], im.size[1])\n"
      "for y in range(im.size[1]):\n  for x in range(im.size[0]):\n    print(*rgb.getpixel((x, y)))\n";
  std::istringstream in(run("/usr/bin/python3 -c \"" + script + "\" '" + file + "'"));
  std::vector<int> v;
  // If the decoder prints nothing, both stay -1 and the caller's size check fails.
  w = h = -1;
  in >> w >> h;
  // Stops at the end of the output or at the first word that is no number; callers check the count
  // before they index.
  for (int c; in >> c;) v.push_back(c);
  return v;
}

// Sets the global screen depth to 16 bits for each test. The whole structure is saved after the
// base SetUp and restored before the base TearDown, so the base finds its own values again.
class ScreenDepth16 : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    saved_ = system_info;
    system_info.bitsPerPixel = 16;
  }
  void TearDown() override {
    system_info = saved_;
    PanelRootFixture::TearDown();
  }
  VSystemInfo saved_;
};

// Neighbouring pixels differ in all three fields, so swapped channels or flipped rows show up.
// Pixel (1, 2) has red 8, green 19 and blue 28, which is 0x427C. At x = 6 red would be 33; the
// cast drops the bit above 16 and leaves 1.
uint16_t colourAt(int x, int y) { return static_cast<uint16_t>((x * 5 + 3) << 11 | (y * 9 + x) << 5 | (31 - x - y)); }

TEST_F(ScreenDepth16, SixteenBitBmpDecodesToThePixels) {
  // Even width keeps rows of 4-byte multiples; odd width needs the padding.
  for (int width : {6, 3}) {
    // Six pixels take 12 bytes a row; three take 6 and are padded to 8.
    TestWidget w(VRect(0, 0, width, 4));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < width; ++x) w.setPixel16(x, y, colourAt(x, y));
    const std::string p = path("c" + std::to_string(width) + ".bmp");
    ASSERT_EQ(w.save2Bmp(p.c_str(), VRect(), 0), 1);
    int dw = 0;
    int dh = 0;
    const std::vector<int> px = pillowRgb(p, dw, dh);
    ASSERT_EQ(dw, width);
    ASSERT_EQ(dh, 4);
    // Must hold before the loop below takes pointers into px.
    ASSERT_EQ(px.size(), static_cast<size_t>(width * 4 * 3));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < width; ++x) {
        // Red 8 may be widened to 64 or 66; shifted right by 3, both give 8 again.
        const uint16_t c = colourAt(x, y);
        const int* got = &px[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        // However the decoder widens 5 and 6 bits, the top bits are the fields.
        EXPECT_EQ(got[0] >> 3, c >> 11) << width << ": " << x << "," << y;
        EXPECT_EQ(got[1] >> 2, (c >> 5) & 0x3F) << width << ": " << x << "," << y;
        EXPECT_EQ(got[2] >> 3, c & 0x1F) << width << ": " << x << "," << y;
      }
    }
  }
}

TEST_F(ScreenDepth16, EightBitBmpDecodesToTheGreyLevels) {
  // Rows of 5 one-byte pixels are no multiple of 4 either, so this covers the padding at 8 bits.
  TestWidget w(VRect(0, 0, 5, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) w.setPixel16(x, y, colourAt(x, y));
  const std::string p = path("g.bmp");
  ASSERT_EQ(w.save2Bmp(p.c_str(), VRect(), 8), 1);
  int dw = 0;
  int dh = 0;
  const std::vector<int> px = pillowRgb(p, dw, dh);
  ASSERT_EQ(dw, 5);
  ASSERT_EQ(dh, 3);
  // 5 x 3 pixels with three channels each; a grey pixel must have the same level in all three.
  ASSERT_EQ(px.size(), 45u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(px[static_cast<size_t>((y * 5 + x) * 3 + k)], rgb565ToGrey(colourAt(x, y)));
}

TEST_F(ScreenDepth16, GifDecodesToTheGreyIndexes) {
  TestWidget w(VRect(0, 0, 7, 5));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) w.setPixel16(x, y, colourAt(x, y));
  const std::string p = path("s.gif");
  // Keeps whatever the writer prints to stdout out of the test's output; the text is dropped.
  testing::internal::CaptureStdout();
  ASSERT_EQ(w.save2Gif(p.c_str()), 1);
  testing::internal::GetCapturedStdout();
  // giftext -r writes the image's raw index bytes, rows from the top.
  const std::string raw = run("giftext -r '" + p + "'");
  // One index byte for each of the 7 x 5 pixels.
  ASSERT_EQ(raw.size(), 35u);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(static_cast<unsigned char>(raw[static_cast<size_t>(y * 7 + x)]), rgb565ToGrey(colourAt(x, y)))
          << x << "," << y;
  // The colour map is the grey ramp.
  const std::string info = run("giftext -c '" + p + "'");
  EXPECT_NE(info.find("Width = 7, Height = 5"), std::string::npos) << info;
  EXPECT_NE(info.find("ColorResolution = 8, BitsPerPixel = 8"), std::string::npos) << info.substr(0, 400);
  // With white at entry 255 of the ramp, an index is itself the grey level, which is why the raw
  // bytes compare directly with rgb565ToGrey.
  EXPECT_NE(info.find("255: ffh ffh ffh"), std::string::npos) << info.substr(0, 400);
}

TEST_F(ScreenDepth16, JpegDecodesToTheSizeWithASmallMeanDifference) {
  const int width = 64;
  const int height = 48;
  // A smooth gradient suits a lossy format. The channels stay within 8 bits: red up to 252, green
  // up to 235, blue from 255 down to 129.
  TestWidget w(VRect(0, 0, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      w.setPixel16(x, y, static_cast<uint16_t>(VColor::pack565(x * 4, y * 5, 255 - x * 2)));
  const std::string p = path("s.jpg");
  ASSERT_EQ(w.save2Jpg(p.c_str()), 1);
  const std::string ppm = run("djpeg -pnm '" + p + "'");
  std::istringstream in(ppm);
  std::string magic;
  int dw = 0;
  int dh = 0;
  int maxval = 0;
  in >> magic >> dw >> dh >> maxval;
  // Exactly one whitespace byte separates the P6 header from the pixels. Skipping more would
  // swallow pixel bytes that happen to look like spaces.
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(dw, width);
  ASSERT_EQ(dh, height);
  const size_t start = static_cast<size_t>(in.tellg());
  // Proves that the raster is complete, so the indexing below stays inside ppm.
  ASSERT_EQ(ppm.size() - start, static_cast<size_t>(width * height * 3));
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The source is read back from the widget's 16-bit memory, so the loss from packing to 565
      // is not blamed on the JPEG.
      const uint32_t c = w.memory.getMemPixel(x, y);
      const int src[3] = {VColor::red8(c), VColor::green8(c), VColor::blue8(c)};
      for (int k = 0; k < 3; ++k)
        sum += std::abs(static_cast<unsigned char>(ppm[start + static_cast<size_t>((y * width + x) * 3 + k)]) - src[k]);
    }
  }
  // The mean runs over 9216 samples, so the summed difference has to stay below 55296.
  EXPECT_LT(sum / (width * height * 3), 6.0);
}

}  // namespace
