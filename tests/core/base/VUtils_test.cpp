/*
 * Pins down the exact results of the small helpers for fixed-point maths, byte order, BCD, text
 * fields, glyph bits, checksums and patching a file in place. Most tests walk a table of inputs
 * and results that includes the edges: zero and negative lengths, integer limits and positions
 * just outside a buffer. Buffers are often converted in place and compared whole, so a write
 * beyond the intended bytes shows up. The BCD test also looks at the shared error codes and so
 * resets them first.
 */
#include "core/base/VUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "tests/core/base/data/trig_table.h"

namespace {

TEST(VUtilsTrig, KnownValues) {
  // Results are scaled so that 65536 stands for 1. The values are the ones the routines give and
  // not rounded sines, for example VCos(60) is 32765, so a more exact formula would fail here.
  struct Case {
    int deg, sin, cos;
  } cases[] = {
      {0, 0, 65536},      {30, 32768, 56755}, {45, 46340, 46340},   {60, 56755, 32765}, {90, 65525, -58},
      {91, 65516, -1090}, {180, 0, -65536},   {269, -65516, -1090}, {270, -65525, -58}, {271, -65516, 1090},
      {360, 0, 65536},    {-360, 0, 65536},   {-30, -32768, 56755},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VSin(c.deg), c.sin) << "VSin(" << c.deg << ")";
    EXPECT_EQ(VCos(c.deg), c.cos) << "VCos(" << c.deg << ")";
  }
}

TEST(VUtilsTrig, MatchesTheCommittedTable) {
  for (int deg = kTrigFirstDeg; deg <= kTrigLastDeg; ++deg) {
    // The table starts at kTrigFirstDeg, which may be other than 0, so the degree is shifted to
    // get the row. Column 0 is the sine, column 1 the cosine.
    const auto& row = kTrigTable[deg - kTrigFirstDeg];
    ASSERT_EQ(VSin(deg), row[0]) << "VSin(" << deg << ")";
    ASSERT_EQ(VCos(deg), row[1]) << "VCos(" << deg << ")";
  }
}

TEST(VUtilsTrig, EveryIntReducesModulo360) {
  const int degs[] = {-3600, -3601, -100000, 1000003, INT_MIN, INT_MAX, INT_MIN + 1};
  for (int deg : degs) {
    // In C++ the remainder takes the sign of the dividend. -3601 % 360 is -1, and adding 360
    // before the second remainder gives 359.
    const int r = ((deg % 360) + 360) % 360;
    EXPECT_EQ(VSin(deg), VSin(r)) << deg;
    EXPECT_EQ(VCos(deg), VCos(r)) << deg;
  }
}

TEST(VUtilsTrig, AtanQuadrants) {
  // The angle runs from 0 up to 2 pi instead of turning negative, so y = -1, x = 1 gives 7 pi / 4.
  // The origin gives pi / 2, like the other points with x = 0 and y not negative.
  struct Case {
    float y, x;
    double want;
  } cases[] = {
      {1, 1, M_PI / 4},      {1, -1, 3 * M_PI / 4}, {-1, -1, 5 * M_PI / 4},
      {-1, 1, 7 * M_PI / 4}, {1, 0, M_PI / 2},      {-1, 0, 3 * M_PI / 2},
      {0, 0, M_PI / 2},      {0, -2, M_PI},         {0, 3, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(VAtan(c.y, c.x), c.want, 2e-6) << c.y << "," << c.x;
}

TEST(VUtilsArith, SqrtIsTheFloor) {
  EXPECT_EQ(VSqrt(0), 0u);
  EXPECT_EQ(VSqrt(1), 1u);
  EXPECT_EQ(VSqrt(99), 9u);
  EXPECT_EQ(VSqrt(65535u * 65535u), 65535u);
  EXPECT_EQ(VSqrt(65535u * 65535u - 1), 65534u);
  EXPECT_EQ(VSqrt(UINT_MAX), 65535u);
  auto holds = [](unsigned v) {
    // The check needs 64 bits: for the root 65535 the next square is 65536 * 65536 = 2^32, which
    // would wrap to 0 in 32 bits and fail the test.
    const uint64_t r = VSqrt(v);
    return r * r <= v && (r + 1) * (r + 1) > v;
  };
  // Every value up to 2^22 is tried in turn; the random ones below reach over the full 32 bits.
  for (unsigned v = 0; v <= (1u << 22); ++v) ASSERT_TRUE(holds(v)) << v;
  std::mt19937 gen(20240521);
  for (int i = 0; i < 200000; ++i) {
    const unsigned v = static_cast<unsigned>(gen());
    ASSERT_TRUE(holds(v)) << v;
  }
}

TEST(VUtilsArith, PowWrapsWithoutOverflow) {
  // Results are the low 32 bits of the true power: 2^31 reads as INT_MIN and 2^32 as 0. An
  // exponent of 0 gives 1 even for base 0, and a negative exponent gives 0.
  struct Case {
    int b, e, want;
  } cases[] = {
      {2, 10, 1024},    {7, 0, 1},       {0, 0, 1},
      {0, 5, 0},        {-3, 3, -27},    {-1, 1001, -1},
      {2, 31, INT_MIN}, {2, 32, 0},      {3, 40, static_cast<int>(0x291FE821u)},
      {10, -2, 0},      {INT_MIN, 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(VPow(c.b, c.e), c.want) << c.b << "^" << c.e;
}

TEST(VUtilsArith, CompareSignAndDigits) {
  const int pairs[][2] = {{1, 2}, {2, 1}, {5, 5}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {INT_MIN, 1}};
  for (const auto& p : pairs) {
    // Worked out by comparing, because a plain subtraction overflows for pairs such as INT_MIN and
    // INT_MAX.
    const int want = (p[0] > p[1]) - (p[0] < p[1]);
    EXPECT_EQ(CmpInt(&p[0], &p[1]), want) << p[0] << " vs " << p[1];
  }
  int v[] = {3, INT_MIN, INT_MAX, -1, 0, INT_MIN + 1};
  std::qsort(v, 6, sizeof(int), CmpInt);
  EXPECT_TRUE(std::is_sorted(std::begin(v), std::end(v)));

  EXPECT_EQ(Sign(-5), -1);
  // Zero counts as positive, so there is no third result.
  EXPECT_EQ(Sign(0), 1);
  EXPECT_EQ(Sign(INT_MIN), -1);

  const std::pair<unsigned, int> ints[] = {{0, 1}, {9, 1}, {10, 2}, {999999999, 9}, {1000000000, 10}, {UINT_MAX, 10}};
  for (auto [v, n] : ints) EXPECT_EQ(getDigitsOfInt(v), n) << v;
  // Only the digits before the point count, and at most 10 are reported, as for 1e12. Negative
  // values and NaN give 1.
  const std::pair<double, int> reals[] = {{9.99, 1}, {10.0, 2}, {123456.7, 6}, {-500.0, 1}, {1e12, 10}, {NAN, 1}};
  for (auto [v, n] : reals) {
    EXPECT_EQ(getDigitsOfDouble(v), n) << v;
    EXPECT_EQ(getDigitsOfFloat(static_cast<float>(v)), n) << v;
  }

  EXPECT_EQ(VNtzeros(0), 32);
  EXPECT_EQ(VNtzeros(1), 0);
  EXPECT_EQ(VNtzeros(0x80000000u), 31);
  EXPECT_EQ(VNtzeros(0x00000C00u), 10);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(BitMask[k], 1u << k);
}

TEST(VUtilsOrder, BitsBytesAndWords) {
  EXPECT_EQ(FlipByte(0x01), 0x80);
  // 0xC4 is 11000100 in binary; read from the other end it is 00100011, which is 0x23.
  EXPECT_EQ(FlipByte(0xC4), 0x23);
  EXPECT_EQ(ShiftLittleBig(0x11223344u), 0x44332211u);

  unsigned char b[7] = {1, 2, 3, 4, 5, 6, 7};
  ReverseBytes(b, 7);  // the odd last byte stays
  const unsigned char wb[7] = {2, 1, 4, 3, 6, 5, 7};
  EXPECT_EQ(std::memcmp(b, wb, 7), 0);
  ReverseBytes(b, 0);
  ReverseBytes(b, -4);
  EXPECT_EQ(std::memcmp(b, wb, 7), 0);

  unsigned char w[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  ReverseWords(w, 11);  // five words: 0<->1, 2<->3, word 4 and the odd byte stay
  const unsigned char ww[11] = {3, 4, 1, 2, 7, 8, 5, 6, 9, 10, 11};
  EXPECT_EQ(std::memcmp(w, ww, 11), 0);
  // Three bytes hold one whole word, which has no partner to swap with, so nothing changes.
  ReverseWords(w, 3);
  EXPECT_EQ(std::memcmp(w, ww, 11), 0);

  double d = 0;
  const uint64_t bits = 0x0123456789ABCDEFull;
  // The pattern goes in and out by memcpy since only the bits matter: the two 32-bit halves trade
  // places and the bytes within each keep their order.
  std::memcpy(&d, &bits, 8);
  const double s = Swap2DWords(d);
  uint64_t sb;
  std::memcpy(&sb, &s, 8);
  EXPECT_EQ(sb, 0x89ABCDEF01234567ull);

  // Each word carries one byte in its low half, lowest first. The 0x12 and 0xFF in the high halves
  // are there to show that they are ignored.
  const short words[4] = {0x1278, static_cast<short>(0xFF56), 0x34, 0x0012};
  EXPECT_EQ(Cvt4Words2Int(words), 0x12345678u);
  // Filled with ones beforehand, so each word must be written whole: leaving the high byte alone
  // would give 0xFF98 instead of 0x98.
  short out[4] = {-1, -1, -1, -1};
  CvtInt2Words4(0xFEDCBA98u, out);
  EXPECT_EQ(out[0], 0x98);
  EXPECT_EQ(out[1], 0xBA);
  EXPECT_EQ(out[2], 0xDC);
  EXPECT_EQ(out[3], 0xFE);
}

TEST(VUtilsBcd, WidthsAndOverflow) {
  // Both forms are stored lowest byte first in the same width. In the second row 0x0F, 0x27 is
  // 0x270F = 9999 and becomes 0x99, 0x99. The rows for widths 1 to 3 include the largest value
  // that fits, which must not raise code 10.
  struct Case {
    int width, count;
    std::vector<uint8_t> bin, bcd;
  } cases[] = {
      {1, 3, {0, 42, 99}, {0x00, 0x42, 0x99}},
      {2, 2, {0x0F, 0x27, 0xD2, 0x04}, {0x99, 0x99, 0x34, 0x12}},
      {3, 1, {0x3F, 0x42, 0x0F}, {0x99, 0x99, 0x99}},
      {4, 1, {0x4E, 0x61, 0xBC, 0x00}, {0x78, 0x56, 0x34, 0x12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    VPLCErrInfo::resetAll();
    std::vector<uint8_t> buf = c.bin;
    CvtBins2Bcds(buf.data(), c.count, c.width);
    EXPECT_EQ(buf, c.bcd);
    EXPECT_FALSE(VPLCErrInfo::isErrorSet(10));
    CvtBcds2Bins(buf.data(), c.count, c.width);
    EXPECT_EQ(buf, c.bin);
  }

  // A value too large keeps its low digits, raises code 10 and the next value is still converted.
  VPLCErrInfo::resetAll();
  uint8_t two[4] = {0x39, 0x30, 0x07, 0x00};  // 12345, 7
  // 12345 has five digits and two bytes hold four, so 2345 is stored, as 0x45, 0x23.
  CvtBins2Bcds(two, 2, 2);
  const uint8_t want[4] = {0x45, 0x23, 0x07, 0x00};
  EXPECT_EQ(std::memcmp(two, want, 4), 0);
  EXPECT_TRUE(VPLCErrInfo::isErrorSet(10));

  // Nibbles above 9 are weighted as they are.
  uint8_t odd[1] = {0xFF};
  CvtBcds2Bins(odd, 1, 1);
  // Both nibbles are 15, which gives 15 * 10 + 15 = 165.
  EXPECT_EQ(odd[0], 165);

  // Widths outside 1..4 and counts <= 0 do nothing.
  uint8_t keep[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  const std::vector<uint8_t> before(keep, keep + 8);
  for (int width : {0, 5, 8, -1}) {
    CvtBcds2Bins(keep, 1, width);
    CvtBins2Bcds(keep, 1, width);
  }
  CvtBcds2Bins(keep, 0, 2);
  CvtBins2Bcds(keep, -1, 2);
  EXPECT_EQ(std::vector<uint8_t>(keep, keep + 8), before);
}

TEST(VUtilsText, FieldCleanUp) {
  unsigned char f[] = {'!', '~', ' ', 0x7F, 0xA1, 0x00, 'a', 0x1F};
  FilterAscii(f, sizeof f);
  // Bytes from space to the tilde are kept, and '!' and '~' test both ends. All others become
  // spaces, including the zero byte, so the field no longer ends at it.
  const unsigned char wf[] = {'!', '~', ' ', ' ', ' ', ' ', 'a', ' '};
  EXPECT_EQ(std::memcmp(f, wf, sizeof f), 0);

  char d[] = {'a', ' ', 'b', ' ', 0, ' ', 0, ' '};
  DelEndSpace(d, sizeof d);
  // Works back from the end of the field over spaces and zero bytes alike, zeroing them until it
  // meets the 'b'. The space between the letters stays.
  const char wd[] = {'a', ' ', 'b', 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(d, wd, sizeof d), 0);
  DelEndSpace(d, 0);

  const unsigned char s1[] = {' ', 0, ' ', 'x', ' '};
  // Spaces and zero bytes are skipped, so the first hit is the 'x'. With a length of 3 it lies
  // outside and the answer is -1.
  EXPECT_EQ(FstValidChIdx(s1, 5), 3);
  EXPECT_EQ(FstValidChIdx(s1, 3), -1);
  EXPECT_EQ(FstValidChIdx(s1, 0), -1);

  unsigned char m[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The last argument is how many bytes at the end are kept and moved to the front. Keeping all 8,
  // none, or a negative number leaves the buffer as it is.
  LeftMoveBuf(m, 8, 8);
  LeftMoveBuf(m, 8, 0);
  LeftMoveBuf(m, 8, -3);
  const unsigned char m0[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(m, m0, 8), 0);
  // Bytes 6, 7 and 8 move to the front and the other five places are zeroed.
  LeftMoveBuf(m, 8, 3);
  const unsigned char m1[8] = {6, 7, 8, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(m, m1, 8), 0);
  unsigned char big[32];
  for (int i = 0; i < 32; ++i) big[i] = static_cast<unsigned char>(i);
  // Keeping 31 of 32 moves everything by one place, so source and target overlap and the copy must
  // not overwrite bytes still to be read.
  LeftMoveBuf(big, 32, 31);  // overlapping move
  EXPECT_EQ(big[0], 1);
  EXPECT_EQ(big[30], 31);
  EXPECT_EQ(big[31], 0);
}

TEST(VUtilsText, DecimalPointAndSign) {
  // pos is the number of digits ahead of the point. At 0 a leading zero is added, and at the full
  // length the point comes last. Outside 0 to the length there is no point, but the minus sign is
  // still written.
  struct Case {
    const char* digits;
    int pos, negative;
    const char* want;
  } cases[] = {
      {"12345", 3, 0, "123.45"}, {"12345", 0, 0, "0.12345"}, {"12345", 3, 1, "-123.45"},
      {"5", 0, 1, "-0.5"},       {"12345", 5, 0, "12345."},  {"12345", 1, 0, "1.2345"},
      {"12345", 6, 0, "12345"},  {"12345", -1, 1, "-12345"}, {"", 0, 0, "0."},
  };
  for (const auto& c : cases) {
    // The text grows in place by up to three characters, as in "-0.", so the buffer is larger than
    // the longest digit string.
    unsigned char buf[16] = {};
    std::memcpy(buf, c.digits, std::strlen(c.digits));
    reviseString(buf, c.pos, c.negative);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), c.want) << c.digits << " pos " << c.pos;
  }
}

TEST(VUtilsText, DottedAddress) {
  char buf[64] = "IP:";
  // The address is appended to the text already there, highest byte first, so the buffer must hold
  // a terminated string; setting buf[0] to 0 starts afresh.
  tranToStrIP(0xC0A80001u, buf);
  EXPECT_STREQ(buf, "IP:192.168.0.1");
  buf[0] = 0;
  tranToStrIP(0xFFFFFFFFu, buf);
  EXPECT_STREQ(buf, "255.255.255.255");
  buf[0] = 0;
  tranToStrIP(0, buf);
  EXPECT_STREQ(buf, "0.0.0.0");
}

TEST(VUtilsGlyph, BitsInsideTheBuffersOnly) {
  std::memset(src_text_arr, 0, sizeof src_text_arr);
  src_text_arr[71] = 0x80;
  src_text_arr[0] = 0x01;
  // The result is the bit in its place, here 0x80, and not 1.
  EXPECT_EQ(getScrBit(23, 23, 3), 0x80);  // byte 2 + 23 * 3 = 71, bit 7
  EXPECT_EQ(getScrBit(0, 0, 3), 1);
  EXPECT_EQ(getScrBit(0, 1, 3), 0);
  // The first two reach byte 72, one past the last, by row and by column (576 / 8 = 72). The
  // extreme values make row times rowBytes overflow an int, so the range check has to be done in a
  // wider type.
  struct Pos {
    int row, col, rowBytes;
  } outside[] = {{24, 0, 3}, {0, 576, 0}, {-1, 0, 3}, {0, -1, 3}, {INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, 8, INT_MAX}};
  for (const auto& p : outside) EXPECT_EQ(getScrBit(p.row, p.col, p.rowBytes), 0) << p.row << "," << p.col;

  std::memset(dst_text_arr, 0, sizeof dst_text_arr);
  setDstBit(2, 13, 4);  // byte 1 + 8, bit 5
  EXPECT_EQ(dst_text_arr[9], 0x20);
  setDstBit(2047, 31, 4);  // the last byte
  EXPECT_EQ(dst_text_arr[8191], 0x80);
  // Compared as a whole afterwards, so a bit set anywhere by an outside position would be found.
  std::vector<unsigned char> before(dst_text_arr, dst_text_arr + sizeof dst_text_arr);
  const Pos dstOutside[] = {{2048, 0, 4},         {0, 65536, 0}, {-1, 0, 4}, {0, -1, 4}, {INT_MAX, INT_MAX, INT_MAX},
                            {INT_MIN, 8, INT_MAX}};
  for (const auto& p : dstOutside) setDstBit(p.row, p.col, p.rowBytes);
  EXPECT_EQ(std::vector<unsigned char>(dst_text_arr, dst_text_arr + sizeof dst_text_arr), before);
}

TEST(VUtilsChecksum, Sums) {
  const unsigned char p[] = {0xFF, 0x02, 0x10};
  // 0xFF + 0x02 + 0x10 is 0x111, of which the low byte is kept.
  EXPECT_EQ(getCheckSum(p, 3), 0x11);
  EXPECT_EQ(getCheckSum(p, 0), 0);
  EXPECT_EQ(getCheckSum(p, -1), 0);
}

TEST(VUtilsChecksum, FramesAndShortBuffers) {
  // Head of 10 bytes, L = 3: command 19, one body byte, the sum of both.
  const std::vector<unsigned char> good = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 19, 2, 21};
  // Bytes 8 and 9 hold L, low byte first, and a frame takes 10 + L bytes. L includes the sum byte,
  // so L = 1 means nothing to add up and a sum of 0. The bytes 0xFF, 0xFF read as -1, and 0xFF,
  // 0x7F as 32767, far more than is held.
  struct Case {
    const char* what;
    std::vector<unsigned char> frame;
    int held;
    int want;
  } cases[] = {
      {"good", good, 13, 1},
      {"more bytes held than the frame", {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 19, 2, 21, 99}, 14, 1},
      {"bad sum", {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 19, 2, 22}, 13, 0},
      {"one byte short", good, 12, 0},
      {"head only", good, 10, 0},
      {"head cut", good, 9, 0},
      {"L = 1, empty sum", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 11, 1},
      {"L = 0", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 11, 0},
      {"negative L", {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0}, 11, 0},
      {"huge L", {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F, 0}, 11, 0},
  };
  for (const auto& c : cases) {
    // Exactly held bytes on the heap, so a read past them is reported.
    std::vector<unsigned char> held(c.frame.begin(), c.frame.begin() + c.held);
    EXPECT_EQ(CheckPackSum(held.data(), c.held), c.want) << c.what;
  }
  EXPECT_EQ(CheckPackSum(nullptr, 100), 0);
}

TEST(VUtilsChecksum, BlockReadRecordLength) {
  // A first byte of 1 is followed by a two-byte length, low byte first, and that many data bytes:
  // 3 + 5 = 8. Other first bytes mean a record of 2 bytes. The result is 0 when fewer bytes are
  // held than the record needs.
  struct Case {
    std::vector<unsigned char> rec;
    int want;
  } cases[] = {
      {{0, 0x55}, 2},
      {{0}, 0},
      {{7, 0, 0, 0}, 2},
      {{1, 5, 0, 1, 2, 3, 4, 5}, 8},
      {{1, 5, 0, 1, 2, 3, 4}, 0},
      {{1, 5}, 0},
      {{1, 0, 0}, 3},
      {{1, 0xFF, 0xFF}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> held = c.rec;
    EXPECT_EQ(CalSubPackLen(held.data(), static_cast<int>(held.size())), c.want) << "size " << held.size();
  }
}

// Gives each test its own directory, which is kept after a failure so that the files can be looked
// at.
class ReplaceFileDatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, because mkdtemp puts the chosen name in place of the X
    // characters.
    char tmpl[] = "replace_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::filesystem::absolute(tmpl);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone else opens it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The lowest free descriptor; unchanged by a call that closes what it opens.
  static int nextFd() {
    const int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
  }
  std::filesystem::path dir_;
};

TEST_F(ReplaceFileDatTest, PatchesInPlace) {
  const std::string page = "<html><img src=\"snap.jpg\"></html>";
  const std::string path = write("page.html", page);
  const int fd = nextFd();
  EXPECT_EQ(ReplaceFileDat(path.c_str(), "jpg", "gif"), 1);
  EXPECT_EQ(read(path), "<html><img src=\"snap.gif\"></html>");
  // Patching back must restore the page byte for byte, so the first call changed nothing but the
  // three letters.
  EXPECT_EQ(ReplaceFileDat(path.c_str(), "gif", "jpg"), 1);
  EXPECT_EQ(read(path), page);
  EXPECT_EQ(nextFd(), fd);
}

TEST_F(ReplaceFileDatTest, OnlyTheFirstKilobyteBeforeAZeroByte) {
  // The text has to lie wholly in the first 1024 bytes: 1021 + 3 = 1024 still fits and 1022 + 3
  // does not. The search also ends at the first zero byte.
  struct Case {
    const char* what;
    std::string content;
    int want;
  } cases[] = {
      {"ends at byte 1024", std::string(1021, 'x') + "jpg" + "tail", 1},
      {"across byte 1024", std::string(1022, 'x') + "jpg", 0},
      {"after byte 1024", std::string(1100, 'x') + "jpg", 0},
      {"after a zero byte", std::string("abc") + '\0' + "jpg", 0},
      {"absent", "no picture here", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("f.txt", c.content);
    const int fd = nextFd();
    EXPECT_EQ(ReplaceFileDat(path.c_str(), "jpg", "gif"), c.want);
    std::string want = c.content;
    // Only the first match changes, and the bytes behind it must survive, so the whole file is
    // compared.
    if (c.want) want.replace(want.find("jpg"), 3, "gif");
    EXPECT_EQ(read(path), want);
    EXPECT_EQ(nextFd(), fd);
  }
  EXPECT_EQ(ReplaceFileDat((dir_ / "missing").c_str(), "jpg", "gif"), 0);
  const std::string path = write("e.txt", "abc");
  EXPECT_EQ(ReplaceFileDat(path.c_str(), "", "gif"), 0);
  EXPECT_EQ(read(path), "abc");
}

TEST_F(ReplaceFileDatTest, DescriptorZeroIsAValidOpen) {
  const std::string path = write("zero.html", "a.jpg");
  // Keeps standard input reachable while descriptor 0 is freed. The next open then gets 0, which
  // code taking 0 for a failure would mishandle.
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  const int got = ReplaceFileDat(path.c_str(), "jpg", "gif");
  const int reopened = open("/dev/null", O_RDONLY);  // takes 0 again only if it was closed
  dup2(saved, 0);
  close(saved);
  // Descriptor 0 is standard input again by now, so it must not be closed here. The checks wait
  // until it is restored, so a failure cannot leave it closed.
  if (reopened != 0) close(reopened);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(reopened, 0);
  EXPECT_EQ(read(path), "a.gif");
}

}  // namespace
