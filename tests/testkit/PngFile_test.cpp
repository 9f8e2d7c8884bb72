// The PNG code the picture checks and tools rely on.
#include "testkit/PngFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "graphics/VMemory.h"

namespace {

TEST(PngFile, SixteenBitChannelsWidenByBitReplication) {
  VMemory m(4, 2, 16);
  // Five bits v widen to v << 3 | v >> 2 and six bits to v << 2 | v >> 4, so full scale reaches
  // 255. 0x1234 has the fields 2, 17 and 20 and becomes 16, 69 and 165.
  const uint16_t px[8] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0841, 0x0000, 0x8410, 0x1234};
  for (int i = 0; i < 8; ++i) m.setMemPixel(i % 4, i / 4, px[i]);
  ASSERT_TRUE(testkit::writePng("png16.png", m));
  testkit::PngImage img;
  std::string err;
  ASSERT_TRUE(testkit::readPng("png16.png", img, &err)) << err;
  ASSERT_EQ(img.channels, 3);
  ASSERT_EQ(img.width, 4);
  ASSERT_EQ(img.height, 2);
  const uint8_t want[8][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0},     {0, 0, 255},
                              {8, 8, 8},       {0, 0, 0},   {132, 130, 132}, {16, 69, 165}};
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(img.pixel(i % 4, i / 4)[c], want[i][c]) << i << " channel " << c;
}

TEST(PngFile, EightBitIsGreyAndOtherDepthsAreRefused) {
  VMemory m(3, 1, 8);
  // The values 0, 100 and 200 have to come back unchanged, as eight bits need no widening.
  for (int x = 0; x < 3; ++x) m.setMemPixel(x, 0, static_cast<uint32_t>(x * 100));
  ASSERT_TRUE(testkit::writePng("png8.png", m));
  testkit::PngImage img;
  ASSERT_TRUE(testkit::readPng("png8.png", img));
  ASSERT_EQ(img.channels, 1);
  EXPECT_EQ(img.samples, (std::vector<uint8_t>{0, 100, 200}));

  VMemory one(8, 8, 1);
  std::string err;
  EXPECT_FALSE(testkit::writePng("png1.png", one, &err));
  EXPECT_NE(err.find("depth 1"), std::string::npos) << err;
}

TEST(PngFile, DamagedFilesGiveAnError) {
  VMemory m(16, 16, 16);
  m.clrMemory();
  ASSERT_TRUE(testkit::writePng("whole.png", m));
  std::ifstream in("whole.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  struct Case {
    const char* name;
    std::string content;
  };
  std::string flipped = bytes;
  // XOR with a nonzero value is certain to change the byte. The length stays the same, so only the
  // content can give the damage away.
  flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x5A);
  for (const Case& c : {Case{"truncated.png", bytes.substr(0, bytes.size() / 2)}, Case{"flipped.png", flipped},
                        Case{"text.png", "not a picture at all"}, Case{"empty.png", ""}}) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // readPng opens it.
    std::ofstream(c.name, std::ios::binary) << c.content;
    testkit::PngImage img;
    std::string err;
    EXPECT_FALSE(testkit::readPng(c.name, img, &err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
  }
  testkit::PngImage img;
  std::string err;
  // The one case with a fixed message, as the file cannot even be opened; the damaged ones above
  // just need some error text.
  EXPECT_FALSE(testkit::readPng("missing-file.png", img, &err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);
}

TEST(PngFile, CompareCountsDifferingPixels) {
  // Four pixels of three channels make the 12 samples.
  testkit::PngImage a{2, 2, 3, std::vector<uint8_t>(12, 0)};
  testkit::PngImage b = a;
  EXPECT_EQ(testkit::comparePng(a, b), 0);
  // Sample 4 belongs to pixel 4 / 3 = 1 and sample 11 to pixel 3, so two pixels differ; the size
  // of a difference does not matter.
  b.samples[4] = 1;
  b.samples[11] = 9;
  EXPECT_EQ(testkit::comparePng(a, b), 2);
  b.width = 1;
  // Images of unequal size give -1, which callers have to tell apart from a count.
  EXPECT_EQ(testkit::comparePng(a, b), -1);
}

}  // namespace
