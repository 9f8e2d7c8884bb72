// The offline image of the PLCs: zeros until written, bit ranges inside and
// across bytes, page ends, aliasing area codes, and concurrent writers.
#include "core/link/VOffLineObj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/base/VBytes.h"
#include "core/regs/VLwObj.h"

namespace {

// Each test uses PLC stations of its own, so the process-wide image of one
// test never shows in another.
VRegAddr word(uint8_t plc, uint32_t start, int count = 1, uint8_t unit = 2, uint8_t area = 3) {
  VRegAddr a{};
  a.station = 2;
  a.deviceport_id = 1;
  a.plc_id = plc;
  a.addr_unit = unit;
  a.reg_type = 2;
  a.reg_id = area;
  a.reg_addr_start = start;
  a.reg_data_width = static_cast<int16_t>(count);
  return a;
}

VRegAddr bits(uint8_t plc, uint32_t start, int count) {
  VRegAddr a = word(plc, start, count, 0, 1);
  a.reg_type = 0;
  return a;
}

VOffLineObj* off() { return VOffLineObj::Instance(); }

// The image byte at a byte position, read as a one-byte element.
uint8_t imageByte(uint8_t plc, uint32_t pos, uint8_t area = 1) {
  VRegAddr a = word(plc, pos, 1, 1, area);
  a.reg_type = 1;
  uint8_t b = 0xEE;
  EXPECT_EQ(off()->recvCommDat(a, &b, 4, 0), 1);
  return b;
}

TEST(OffLine, NeverWrittenReadsZero) {
  unsigned char buf[8];
  std::memset(buf, 0xAA, sizeof buf);
  ASSERT_EQ(off()->recvCommDat(word(10, 123456, 4), buf, 4, 0), 1);
  for (unsigned char b : buf) EXPECT_EQ(b, 0);
  // Offline mode serves every link address.
  const int saved = VLwObj::mode;
  VLwObj::mode = 16;
  EXPECT_EQ(VComObj::TheComObj(word(10, 0)), off());
  VLwObj::mode = saved;
}

TEST(OffLine, BitRanges) {
  const unsigned char ones = 0x03;
  ASSERT_EQ(off()->sendCommDat(bits(20, 3, 2), &ones, 5, 0), 1);
  EXPECT_EQ(imageByte(20, 0), 0x18);
  EXPECT_EQ(imageByte(20, 1), 0x00);
  unsigned char got = 0xFF;
  ASSERT_EQ(off()->recvCommDat(bits(20, 2, 4), &got, 4, 0), 1);
  EXPECT_EQ(got, 0b0110);

  // Unused high bits of the caller's last byte never reach the image, and
  // the bits around a range stay.
  struct Case {
    uint32_t start;
    int count;
    std::vector<unsigned char> data;
    std::vector<unsigned char> image;  // bytes 0.. after the write over 0xFF..
  } cases[] = {
      {0, 8, {0x00}, {0x00, 0xFF}},
      {4, 8, {0x00}, {0x0F, 0xF0, 0xFF}},
      {6, 12, {0x00, 0xF0}, {0x3F, 0x00, 0xFC}},
      {5, 3, {0xF8}, {0x1F, 0xFF}},
      {1, 30, {0, 0, 0, 0}, {0x01, 0, 0, 0x80}},
  };
  uint8_t plc = 30;
  for (const Case& c : cases) {
    const std::vector<unsigned char> full(8, 0xFF);
    ASSERT_EQ(off()->sendCommDat(bits(plc, 0, 64), full.data(), 5, 0), 1);
    ASSERT_EQ(off()->sendCommDat(bits(plc, c.start, c.count), c.data.data(), 5, 0), 1);
    for (size_t i = 0; i < c.image.size(); ++i)
      EXPECT_EQ(imageByte(plc, static_cast<uint32_t>(i)), c.image[i]) << "start " << c.start << " byte " << i;
    // Reading the range back gives zeros with the unused bits clear.
    std::vector<unsigned char> back(c.data.size(), 0xAA);
    ASSERT_EQ(off()->recvCommDat(bits(plc, c.start, c.count), back.data(), 4, 0), 1);
    for (unsigned char b : back) EXPECT_EQ(b, 0);
    ++plc;
  }
}

TEST(OffLine, WordAcrossThePageEnd) {
  // Start 2047 is byte 2047 at unit 1 and byte 4094 at unit 2; the last two
  // cross the page end 4095/4096.
  struct Case {
    uint8_t plc, unit;
    uint32_t start, first;
  } cases[] = {{40, 1, 2047, 2047}, {41, 2, 2047, 4094}, {42, 1, 4094, 4094}};
  for (const Case& c : cases) {
    const VRegAddr a = word(c.plc, c.start, 2, c.unit);
    unsigned char v[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(off()->sendCommDat(a, v, 5, 0), 1);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(imageByte(c.plc, c.first + i, 3), v[i]) << int{c.plc} << " byte " << i;
    EXPECT_EQ(imageByte(c.plc, c.first - 1, 3), 0);
    EXPECT_EQ(imageByte(c.plc, c.first + 4, 3), 0);
    unsigned char back[4] = {};
    ASSERT_EQ(off()->recvCommDat(a, back, 4, 0), 1);
    EXPECT_EQ(std::memcmp(back, v, 4), 0);
  }
}

TEST(OffLine, CodingAndAliases) {
  // Areas 5 and 133 share one image.
  unsigned char v[2];
  vbytes::storeU16Le(v, 0x5A5A);
  ASSERT_EQ(off()->sendCommDat(word(50, 8, 1, 2, 5), v, 5, 0), 1);
  unsigned char got[2] = {};
  ASSERT_EQ(off()->recvCommDat(word(50, 8, 1, 2, 133), got, 4, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(got), 0x5A5A);
  ASSERT_EQ(off()->recvCommDat(word(50, 8, 1, 2, 6), got, 4, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(got), 0);

  // BCD is kept coded in the image and read back binary.
  VRegAddr bcd = word(51, 0);
  bcd.data_format = VRegAddr::kFmtBcd;
  vbytes::storeU16Le(v, 1234);
  ASSERT_EQ(off()->sendCommDat(bcd, v, 5, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(v), 1234);  // the caller's data stays
  ASSERT_EQ(off()->recvCommDat(word(51, 0), got, 4, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(got), 0x1234);
  ASSERT_EQ(off()->recvCommDat(bcd, got, 4, 0), 1);
  EXPECT_EQ(vbytes::loadU16Le(got), 1234);
}

TEST(OffLine, PositionsBeyondThirtyTwoBits) {
  unsigned char v[4] = {1, 2, 3, 4};
  // Unit 4 at start 2^30 is byte 2^32.
  EXPECT_EQ(off()->sendCommDat(word(60, 0x40000000u, 1, 4), v, 5, 0), 0);
  EXPECT_EQ(off()->recvCommDat(word(60, 0x40000000u, 1, 4), v, 4, 0), 0);
  // The last two bytes of the image are still there; one more is not.
  ASSERT_EQ(off()->sendCommDat(word(60, 0x7FFFFFFFu, 1, 2), v, 5, 0), 1);
  EXPECT_EQ(off()->sendCommDat(word(60, 0x7FFFFFFFu, 2, 2), v, 5, 0), 0);
  unsigned char got[2] = {};
  ASSERT_EQ(off()->recvCommDat(word(60, 0x7FFFFFFFu, 1, 2), got, 4, 0), 1);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 2);
  // The highest bits are reachable.
  const unsigned char one = 1;
  ASSERT_EQ(off()->sendCommDat(bits(60, 0xFFFFFFFFu, 1), &one, 5, 0), 1);
  EXPECT_EQ(off()->recvCommDat(word(60, 0, 0), got, 4, 0), 0);  // no data
}

TEST(OffLine, TwoThreadsWritingNewPagesLoseNothing) {
  // Each round both threads write into the same fresh page at once; a page
  // allocated twice would lose one thread's word.
  constexpr int kPages = 400;
  std::atomic<int> ready{0};
  auto writer = [&](int t) {
    ++ready;
    while (ready.load() < 2) {
    }
    for (int p = 0; p < kPages; ++p) {
      unsigned char v[2];
      vbytes::storeU16Le(v, static_cast<uint16_t>(p * 2 + t + 1));
      const uint32_t start = static_cast<uint32_t>(p) * 4096u / 2u * 1024u + static_cast<uint32_t>(t);
      off()->sendCommDat(word(70, start, 1, 2, 7), v, 5, 0);
    }
  };
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  for (int p = 0; p < kPages; ++p)
    for (int t = 0; t < 2; ++t) {
      unsigned char got[2] = {};
      const uint32_t start = static_cast<uint32_t>(p) * 4096u / 2u * 1024u + static_cast<uint32_t>(t);
      ASSERT_EQ(off()->recvCommDat(word(70, start, 1, 2, 7), got, 4, 0), 1);
      ASSERT_EQ(vbytes::loadU16Le(got), p * 2 + t + 1) << "page " << p << " thread " << t;
    }
}

}  // namespace
