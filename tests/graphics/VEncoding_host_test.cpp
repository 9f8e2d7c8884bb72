// Every GB2312 pair of rows 0xA1..0xF7 against the C library's iconv: the
// table mkgb2uni writes, as the runtime indexes and reads it. Host only: the
// ARM C library under qemu has no GB2312 module.
#include <iconv.h>

#include <gtest/gtest.h>

#include "graphics/VEncoding.h"
#include "testkit/AppDirFixture.h"
#include "testkit/Gb2UniTable.h"

namespace {

class Gb2312Sweep : public testkit::AppDirFixture {};

// iconv's UTF-16 of one pair; 0 when it has none in one unit.
uint16_t viaIconv(iconv_t cd, unsigned b1, unsigned b2) {
  char in[2] = {static_cast<char>(b1), static_cast<char>(b2)};
  unsigned char out[8];
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 2, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof out - ol != 2) return 0;
  return static_cast<uint16_t>(out[0] | out[1] << 8);
}

TEST_F(Gb2312Sweep, EveryPairMatchesIconv) {
  ASSERT_TRUE(appDir().writeGb2Uni()) << "iconv has no GB2312";
  iconv_t cd = iconv_open("UTF-16LE", "GB2312");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int mismatches = 0;
  for (unsigned b1 = 0xA1; b1 <= 0xF7; ++b1) {
    for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
      const uint16_t want = viaIconv(cd, b1, b2);
      const uint8_t text[2] = {static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)};
      uint16_t unit = 0xEEEE;
      const int n = CvtAscs2Unicodes(text, &unit, 2);
      const uint16_t direct = CvtGbcode2Unicode(static_cast<uint16_t>(b1 | b2 << 8));
      if ((n != 1 || unit != want || direct != want) && ++mismatches <= 5)
        ADD_FAILURE() << std::hex << b1 << " " << b2 << ": iconv " << want << ", units " << n << " " << unit
                      << ", pair " << direct;
    }
  }
  iconv_close(cd);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(CvtGbcode2Unicode(0xA1B0), 0x554A);  // the first hanzi
  EXPECT_EQ(CvtGbcode2Unicode(0xA1A1), 0x3000);  // ideographic space
}

}  // namespace
