// GB2312 text to UTF-16 through a "Gb2Uni.dat" of known entries, the CSV
// comma/tab exchange and the code maps.
#include "graphics/VEncoding.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/project/VHmiTables.h"
#include "testkit/AppDirFixture.h"
#include "testkit/Gb2UniTable.h"

namespace {

using Units = std::vector<uint16_t>;

class Encoding : public testkit::AppDirFixture {
 protected:
  void writeTable() {
    ASSERT_TRUE(testkit::writeGb2UniEntries(appDir().path("Gb2Uni.dat"),
                                            {{0xA1B0, 0x554A}, {0xA1A1, 0x3000}, {0xFEFE, 0x1234}, {0xFFA0, 0x0BAD}}));
  }
  static Units convert(const std::vector<uint8_t>& bytes) {
    Units out(bytes.size() + 1, 0xEEEE);
    const int n = CvtAscs2Unicodes(bytes.data(), out.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(out[bytes.size()], 0xEEEE);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }
};

TEST_F(Encoding, GbTextToUnicode) {
  writeTable();
  struct Case {
    std::vector<uint8_t> in;
    Units out;
  };
  const Case cases[] = {
      {{0x41, 0xB0, 0xA1, 0x42}, {65, 0x554A, 66}},
      {{0x41, 0x00, 0x42}, {65, 32, 66}},  // a 0 byte is a space, not an end
      {{0x20, 0x00}, {32, 32}},
      {{0xB0, 0x41}, {0xB0, 0x41}},  // lead byte before a small byte: alone
      {{0x41, 0xB0}, {0x41, 0xB0}},  // lone lead byte at the end
      {{0xA1, 0xA1, 0xFE, 0xFE}, {0x3000, 0x1234}},
      {{0xA0, 0xFF}, {0x0BAD}},  // both 160 or more: a pair, even 160 and 255
      {{0xB0, 0xA1, 0xB0}, {0x554A, 0xB0}},
      {{0x9F, 0xA1}, {0x9F, 0xA1}},
      {{0xC0, 0xC0}, {0}},  // no mapping: the table's 0
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(convert(c.in), c.out);
  }
  uint16_t u = 0xEEEE;
  EXPECT_EQ(CvtAscs2Unicodes(nullptr, &u, 0), 0);
  EXPECT_EQ(CvtAscs2Unicodes(nullptr, &u, -3), 0);

  EXPECT_EQ(CvtGbcode2Unicode(0xA1B0), 0x554A);
  EXPECT_EQ(CvtGbcode2Unicode(0xFEFE), 0x1234);
  EXPECT_EQ(CvtGbcode2Unicode(0x41B0), 0x41B0);  // no pair: itself, no read before the table
  EXPECT_EQ(CvtGbcode2Unicode(0xB041), 0xB041);
}

TEST_F(Encoding, WithoutTheTablePairsStayBytes) {
  EXPECT_EQ(convert({0x41, 0xB0, 0xA1, 0x42}), (Units{65, 0xA1B0, 66}));
  EXPECT_EQ(CvtGbcode2Unicode(0xA1B0), 0xA1B0);
  // A cut table: entries past its end are the pair itself.
  ASSERT_TRUE(appDir().writeFile("Gb2Uni.dat", std::string(2 * 96, '\x01')));
  EXPECT_EQ(convert({0xA1, 0xA0, 0xA1, 0xA1}), (Units{0x0101, 0xA1A1}));
}

TEST(CsvText, CommasAndTabsTradePlaces) {
  const uint8_t bytes[] = {'a', ',', 'b', '\t', 0xB0, 0};
  uint16_t units[6];
  EXPECT_EQ(CvtCsvAsc2Unic(bytes, units, 6), 6);
  EXPECT_EQ((Units(units, units + 6)), (Units{'a', '\t', 'b', '\t', 0xB0, 0}));
  const uint16_t in[] = {'a', '\t', ',', 0x554A, 0x1FF};
  uint8_t out[5];
  EXPECT_EQ(CvtCsvUnic2Asc(in, out, 5), 5);
  EXPECT_EQ((std::vector<uint8_t>(out, out + 5)), (std::vector<uint8_t>{'a', ',', ',', 0x4A, 0xFF}));
  EXPECT_EQ(CvtCsvUnic2Asc(in, out, -1), 0);
  EXPECT_EQ(CvtCsvAsc2Unic(bytes, units, 0), 0);
}

TEST(CodeMaps, HzkCodeLooksUpTheNamedMap) {
  VCodeMap map0[] = {{0x8001, 0xA1B0}, {0x8002, 0xB0A1}};
  VCodeMap map1[] = {{0x8001, 0x1111}};
  pCodeMap[0] = map0;
  CodeMapLen[0] = 2;
  pCodeMap[1] = map1;
  CodeMapLen[1] = 1;
  struct Case {
    unsigned code;
    int map, result;
    uint16_t out;
  };
  const Case cases[] = {
      {0x8002, 0, 1, 0xB0A1}, {0x8001, 1, 1, 0x1111},  {0x8002, 1, 0, 0x8002},  {0x1234, 0, 0, 0x1234},
      {0x8001, 2, 0, 0x8001}, {0x8001, -1, 0, 0x8001}, {0x18001, 0, 0, 0x8001},  // wider than a code: never in a map
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SCOPED_TRACE(c.map);
    unsigned char dst[2] = {};
    EXPECT_EQ(CvtHzkCode(c.code, dst, c.map), c.result);
    EXPECT_EQ(dst[0] | dst[1] << 8, c.out);
  }
  pCodeMap[0] = pCodeMap[1] = nullptr;
  CodeMapLen[0] = CodeMapLen[1] = 0;
  unsigned char dst[2] = {};
  EXPECT_EQ(CvtHzkCode(0x8002, dst, 0), 0);
}

}  // namespace
