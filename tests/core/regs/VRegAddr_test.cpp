/*
 * Pins down how a 16-byte register address behaves: its byte layout, size, stepping, element
 * addressing, routing between stations, packet limits and the in-place data conversions. Most
 * tests are tables of cases built with addr() and checked in one loop, with the case name as the
 * trace. Routing and packet limits also depend on process-wide state, the own station and the link
 * table, which the fixture sets before a test and clears after it. Conversions run through
 * runConv, which puts guard bytes behind the data. VRegBuf is tested last as a typed view over a
 * buffer that an address describes.
 */
#include "core/regs/VRegAddr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/VPLCErrInfo.h"
#include "core/project/VGlobInfo.h"

namespace {

// SetUp also stores this number in local_ip_info, so an address built without a station argument
// counts as the panel's own. Cases for another station must pass one explicitly.
constexpr uint8_t kOwnStation = 3;

// The trailing arguments are positional: unit, format, flags, station, link. A case that needs
// only a link number still has to spell out the four before it. Type 0 means bits, and other types
// give the element width in bytes. The reserved field stays 0.
VRegAddr addr(uint8_t type, uint8_t id, uint32_t start, int16_t count, uint8_t unit = 2, uint8_t fmt = 0,
              uint8_t flags = 0, uint8_t station = kOwnStation, uint8_t link = 0) {
  VRegAddr a{};
  a.station = station;
  a.deviceport_id = link;
  a.plc_id = 1;
  a.addr_unit = unit;
  a.reg_type = type;
  a.reg_id = id;
  a.reg_addr_start = start;
  a.reg_data_width = count;
  a.data_format = fmt;
  a.flags = flags;
  return a;
}

// Fields not set here stay zero, so a test sees only the driver number and the two limits.
VComInfo link(uint8_t id, uint16_t driver, uint16_t words, uint16_t bits) {
  VComInfo c{};
  c.link_id = id;
  c.driver_no = driver;
  c.max_words = words;
  c.max_bits = bits;
  return c;
}

// glob_com_info points into links_, so the vector must not be resized in a test without setting
// the pointer and PORT_MAX again.
class VRegAddrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Link 4 sits at index 3 and link 5 at index 4. This tells a lookup by link_id from one by
    // position: by position, link 5 would be unknown and PacketLimit would get 16 instead of 1.
    links_ = {link(0, 7, 64, 1000), link(1, 1001, 0, 0), link(2, 5, 0, 1001), link(4, 5, 0, 0), link(5, 5, 1, 0)};
    glob_com_info = links_.data();
    PORT_MAX = static_cast<int>(links_.size());
    local_ip_info = VLocalIPInfo{};
    local_ip_info.station = kOwnStation;
    VPLCErrInfo::resetAll();
  }
  void TearDown() override {
    // The vector dies with the fixture, so the global pointer is cleared first and no later test
    // can read freed memory through it.
    glob_com_info = nullptr;
    PORT_MAX = 0;
    local_ip_info = VLocalIPInfo{};
    VPLCErrInfo::resetAll();
  }
  std::vector<VComInfo> links_;
};

TEST_F(VRegAddrTest, WireLayoutIsLittleEndian) {
  // Numbers are stored low byte first: 10 27 00 00 is 0x2710, or 10000, and FE FF as a signed
  // 16-bit count is -2.
  const unsigned char wire[16] = {7, 2, 9, 1, 2, 0xFF, 0xAA, 0xBB, 0x10, 0x27, 0, 0, 0xFE, 0xFF, 0x21, 0x80};
  const VRegAddr a = VRegAddr::load(wire);
  EXPECT_EQ(a.station, 7);
  EXPECT_EQ(a.deviceport_id, 2);
  EXPECT_EQ(a.plc_id, 9);
  EXPECT_EQ(a.addr_unit, 1);
  EXPECT_EQ(a.reg_type, 2);
  EXPECT_EQ(a.reg_id, 0xFF);
  EXPECT_EQ(a.reserved, 0xBBAA);
  EXPECT_EQ(a.reg_addr_start, 10000u);
  EXPECT_EQ(a.reg_data_width, -2);
  EXPECT_EQ(a.data_format, 0x21);
  EXPECT_EQ(a.flags, 0x80);
  // The round trip includes the reserved bytes AA BB, so store must write back even what has no
  // meaning to the address.
  unsigned char back[16];
  a.store(back);
  EXPECT_EQ(std::memcmp(wire, back, 16), 0);
  // The first three bytes packed low to high: 7 + (2 << 8) + (9 << 16). The unit in byte 3 stays
  // out. The simulate form puts 0x7F in place of the station and keeps the rest.
  EXPECT_EQ(a.getPLCInfo(), 0x00090207u);
  EXPECT_EQ(a.getSimulatePLCInfo(), 0x0009027Fu);
  EXPECT_EQ(VRegAddr::NullObj(), VRegAddr{});
}

// Bit addresses round up to whole bytes, (count + 7) / 8, so 9 bits take 2. The division truncates
// toward zero: -1 gives 0 bytes and -32768 gives -32761 / 8 = -4095. A negative size is therefore
// a possible result, and callers have to expect it before using it as a length.
TEST_F(VRegAddrTest, SizesIncludingBadCounts) {
  struct Case {
    VRegAddr a;
    int bytes, bits;
  } cases[] = {
      {addr(0, 254, 0, 9), 2, 9},                                    // bit, count 9
      {addr(2, 255, 0, 3), 6, 48},                                   // word, count 3
      {addr(4, 255, 0, 2), 8, 64},  {addr(3, 5, 0, 2), 6, 48},       // width 3
      {addr(2, 255, 0, 0), 0, 0},   {addr(2, 255, 0, -3), -6, -48},  // negative count: nothing to size
      {addr(0, 254, 0, -1), 0, -1}, {addr(0, 254, 0, -32768), -4095, -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int{c.a.reg_type} << " count " << c.a.reg_data_width);
    EXPECT_EQ(c.a.getBytes(), c.bytes);
    EXPECT_EQ(c.a.getBits(), c.bits);
  }
}

// The step is count * width / unit, so 5 words at unit 1 move 10 and 3 words at unit 4 move 6 / 4
// = 1. The local word areas 255, 253 and 251 are word-addressed, so stepping first turns their
// unit 1 into 2 and moves 5. Bit areas move by the count itself.
TEST_F(VRegAddrTest, Stepping) {
  struct Case {
    const char* what;
    VRegAddr a;
    uint32_t next, prev;
    // Checked after the increment. Unit 0 is treated as 1 for the step but is left as 0 in the
    // address.
    uint8_t unitAfter;
  } cases[] = {
      {"LW unit 1 is word-addressed", addr(2, 255, 100, 5, 1), 105, 95, 2},
      {"RW unit 1", addr(2, 253, 100, 5, 1), 105, 95, 2},
      {"RWI unit 1", addr(2, 251, 100, 5, 1), 105, 95, 2},
      {"byte-addressed PLC words", addr(2, 3, 100, 5, 1), 110, 90, 1},
      {"bit area moves by count", addr(0, 254, 10, 9, 1), 19, 1, 1},
      {"unit 0 steps as unit 1", addr(2, 3, 100, 4, 0), 108, 92, 0},
      {"unit 4 divides", addr(2, 3, 100, 3, 4), 101, 99, 4},
      {"negative count steps back", addr(2, 3, 10, -2, 1), 6, 14, 1},
      {"start wraps unsigned", addr(2, 3, 0, 1, 1), 2, 0xFFFFFFFE, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VRegAddr up = c.a;
    EXPECT_EQ((++up).reg_addr_start, c.next);
    EXPECT_EQ(up.addr_unit, c.unitAfter);
    // Starts again from the case's own address, because the increment may have changed the unit as
    // well as the start.
    VRegAddr down = c.a;
    EXPECT_EQ((--down).reg_addr_start, c.prev);
  }
}

TEST_F(VRegAddrTest, ElementAddressesAndRanges) {
  VRegAddr a = addr(2, 255, 100, 4, 2, 0x01, 0x80);
  // Indexing gives the address of one element: the start moves by the index, the count becomes 1,
  // and format and flags are carried over so that the element converts like the whole. The index
  // is not checked against the count, as a[-1] shows.
  const VRegAddr e = a[3];
  EXPECT_EQ(e.reg_addr_start, 103u);
  EXPECT_EQ(e.reg_data_width, 1);
  EXPECT_EQ(e.data_format, 0x01);
  EXPECT_EQ(e.flags, 0x80);
  EXPECT_EQ(a[-1].reg_addr_start, 99u);

  // The range is half open: start 100 with count 4 covers 100 to 103. A negative count covers
  // nothing.
  EXPECT_FALSE(a.isInclude(99));
  EXPECT_TRUE(a.isInclude(100));
  EXPECT_TRUE(a.isInclude(103));
  EXPECT_FALSE(a.isInclude(104));
  EXPECT_FALSE(addr(2, 255, 100, -4).isInclude(100));
  EXPECT_TRUE(addr(2, 255, 0xFFFFFFFE, 4).isInclude(0xFFFFFFFF));  // no 32-bit wrap of start + count

  // The signed change is added with unsigned wrap: 100 - 101 ends at 0xFFFFFFFF and is not held at
  // 0.
  a.chgPlcAddr(-101);
  EXPECT_EQ(a.reg_addr_start, 0xFFFFFFFFu);
}

// A local area of another station goes over the socket only below a limit: 9000 for LW and LB, and
// 9000 * 16 = 144000 for the bits of LW words. From the limit on, the address means this panel's
// own registers. PLC areas, such as codes 0 and 231, use the socket even for the own station.
TEST_F(VRegAddrTest, NetworkRule) {
  struct Case {
    const char* what;
    VRegAddr a;
    bool socket;
    // The station number when the socket is used, otherwise 256. A station is one byte, so 256 can
    // never be mistaken for one.
    int tag;
  } cases[] = {
      {"other LW 8999", addr(2, 255, 8999, 1, 2, 0, 0, 7), true, 7},
      {"other LW 9000 is ours", addr(2, 255, 9000, 1, 2, 0, 0, 7), false, 256},
      {"other LB 8999", addr(0, 254, 8999, 1, 2, 0, 0, 7), true, 7},
      {"other LB 9000", addr(0, 254, 9000, 1, 2, 0, 0, 7), false, 256},
      {"other LW.B 143999", addr(0, 249, 143999, 1, 2, 0, 0, 7), true, 7},
      {"other LW.B 144000", addr(0, 249, 144000, 1, 2, 0, 0, 7), false, 256},
      {"other RW 0", addr(2, 253, 0, 1, 2, 0, 0, 7), true, 7},
      {"other RW at the limit", addr(2, 253, 0xFFFFFFFF, 1, 2, 0, 0, 7), false, 256},
      {"other code 232", addr(2, 232, 5, 1, 2, 0, 0, 7), true, 7},
      {"own LW 0", addr(2, 255, 0, 1), false, 256},
      {"own PLC area", addr(2, 231, 0, 1), true, kOwnStation},
      {"other PLC area", addr(2, 0, 0, 1, 2, 0, 0, 200), true, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a.useSocked(), c.socket);
    EXPECT_EQ(c.a.getCommServerIDTag(), c.tag);
  }
  // The station number is compared as a signed 16-bit value, not its low byte.
  local_ip_info.station = 256 + kOwnStation;
  // 259 has the low byte 3, so a comparison cut to one byte would wrongly take station 3 as the
  // own one.
  EXPECT_FALSE(addr(2, 255, 0, 1).isNativeCommserver());
  EXPECT_TRUE(addr(2, 255, 0, 1).useSocked());
  // With -1 as the configured station, byte 0xFF must not match: it widens to 255, not to -1.
  local_ip_info.station = -1;
  EXPECT_FALSE(addr(2, 255, 0, 1, 2, 0, 0, 0xFF).isNativeCommserver());
}

// Word limits count 16-bit words and are converted to elements, so 64 words are 64 * 2 / 4 = 32
// elements of width 4. Bit limits round up to a multiple of 8, so 1001 becomes 1008. Drivers above
// 1000 get 32 bytes whatever the link's limits say, which is 8 elements of width 4. One word
// cannot hold a 4-byte element, and that 0 is raised to 1 so that a transfer still makes progress.
TEST_F(VRegAddrTest, PacketLimit) {
  struct Case {
    const char* what;
    VRegAddr a;
    int max;
  } cases[] = {
      {"unknown link", addr(2, 0, 0, 1, 2, 0, 0, kOwnStation, 9), 16},
      {"driver above 1000, width 4", addr(4, 0, 0, 1, 2, 0, 0, kOwnStation, 1), 8},
      {"driver above 1000, width 2", addr(2, 0, 0, 1, 2, 0, 0, kOwnStation, 1), 16},
      {"word limit, width 2", addr(2, 0, 0, 1, 2, 0, 0, kOwnStation, 0), 64},
      {"word limit, width 4", addr(4, 0, 0, 1, 2, 0, 0, kOwnStation, 0), 32},
      {"bit limit 1000", addr(0, 0, 0, 1, 2, 0, 0, kOwnStation, 0), 1000},
      {"bit limit 1001", addr(0, 0, 0, 1, 2, 0, 0, kOwnStation, 2), 1008},
      {"word limit 0", addr(2, 0, 0, 1, 2, 0, 0, kOwnStation, 4), 1},
      {"bit limit 0", addr(0, 0, 0, 1, 2, 0, 0, kOwnStation, 4), 1},
      {"below 2 becomes 1", addr(4, 0, 0, 1, 2, 0, 0, kOwnStation, 5), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both argument values must give the same limit.
    EXPECT_EQ(c.a.writePackMaxRegs(0), c.max);
    EXPECT_EQ(c.a.writePackMaxRegs(1), c.max);
  }
  // PORT_MAX still says 5 here, so the null pointer itself must lead to the default of 16, as for
  // an unknown link.
  glob_com_info = nullptr;  // no project loaded yet
  EXPECT_EQ(addr(2, 0, 0, 1).writePackMaxRegs(0), 16);
}

// The high nibble of data_format holds the bytes per BCD element, and 0 there means the register
// width. Setting 3 on 0x09 gives 0x39, so the low nibble survives. Values above 4 are stored as 4,
// and a negative one clears the nibble. Binary formats and bit addresses ignore the setter.
TEST_F(VRegAddrTest, BcdBytesPerElement) {
  struct Case {
    const char* what;
    VRegAddr a;
    int set;
    uint8_t fmtAfter;
    int bytesAfter;
  } cases[] = {
      {"BCD word, 6 is stored as 4", addr(2, 255, 0, 1, 2, 0x01), 6, 0x41, 4},
      {"BCD word, 1", addr(2, 255, 0, 1, 2, 0x01), 1, 0x11, 1},
      {"BCD word keeps the macro-skip bit", addr(2, 255, 0, 1, 2, 0x09), 3, 0x39, 3},
      {"BCD word, negative clears", addr(2, 255, 0, 1, 2, 0x31), -1, 0x01, 2},
      {"binary word unchanged", addr(2, 255, 0, 1, 2, 0x00), 3, 0x00, 2},
      {"BCD bit unchanged", addr(0, 254, 0, 1, 2, 0x01), 3, 0x01, 0},
      {"damaged nibble 15 reads as 4", addr(2, 255, 0, 1, 2, 0xF1), 0xF1 >> 4, 0x41, 4},
      {"width 8 reads as 4", addr(8, 5, 0, 1, 2, 0x01), 0, 0x01, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VRegAddr a = c.a;
    // Checked before the setter runs, so that a stored nibble of 15 or a width of 8 is already cut
    // to 4 when it is only read.
    EXPECT_LE(a.getDataTypeBytes(), 4);
    a.setDataTypeBytes(c.set);
    EXPECT_EQ(a.data_format, c.fmtAfter);
    EXPECT_EQ(a.getDataTypeBytes(), c.bytesAfter);
  }
}

// Data conversions on a buffer with guard bytes after the address's own bytes.
struct Conv {
  const char* what;
  VRegAddr a;
  bool toWire;  // write direction (one-hot encode / binary to BCD)
  // Just the bytes that belong to the address. runConv appends the guards to both.
  std::vector<uint8_t> in, out;
  // Whether error 10 must be set afterwards. A case with false also proves that the conversion
  // raised nothing.
  bool status10;
};

// Both conversions of one direction run on the same buffer, and data_format decides which one
// acts: 2 for one-hot, 1 for BCD. The other must leave the bytes alone. A one-hot word of 0
// becomes 0x10, and a BCD step that also ran would turn it into 10.
void runConv(const Conv& c, void (VRegAddr::*oneHot)(void*) const, void (VRegAddr::*bcd)(void*) const) {
  SCOPED_TRACE(c.what);
  // Errors stay set until they are reset, so one left by the previous case would spoil the check
  // at the end.
  VPLCErrInfo::resetAll();
  std::vector<uint8_t> buf = c.in;
  // The guards catch writes past the address. They also give the empty cases a real buffer, since
  // data() of an empty vector may be null.
  buf.insert(buf.end(), {0xA5, 0xA5, 0xA5, 0xA5});
  (c.a.*oneHot)(buf.data());
  (c.a.*bcd)(buf.data());
  std::vector<uint8_t> want = c.out;
  want.insert(want.end(), {0xA5, 0xA5, 0xA5, 0xA5});
  EXPECT_EQ(buf, want);
  EXPECT_EQ(VPLCErrInfo::isErrorSet(10), c.status10);
}

// Reading turns a single set bit into its number, and no bit at all into the width in bits: 16 for
// a word, 9 for nine bit registers. That value is one past the last valid bit number, so it cannot
// be confused with bit 0.
TEST_F(VRegAddrTest, OneHotConversions) {
  const Conv reads[] = {
      {"word 0x0008", addr(2, 255, 0, 1, 2, 2), false, {0x08, 0x00}, {0x03, 0x00}, false},
      {"word 0 gives its bits", addr(2, 255, 0, 1, 2, 2), false, {0x00, 0x00}, {0x10, 0x00}, false},
      {"byte 0x80", addr(1, 5, 0, 1, 1, 2), false, {0x80}, {0x07}, false},
      {"byte 0", addr(1, 5, 0, 1, 1, 2), false, {0x00}, {0x08}, false},
      {"dword top bit", addr(4, 5, 0, 1, 1, 2), false, {0, 0, 0, 0x80}, {31, 0, 0, 0}, false},
      {"dword 0", addr(4, 5, 0, 1, 1, 2), false, {0, 0, 0, 0}, {32, 0, 0, 0}, false},
      {"only the first 4 bytes",
       addr(2, 255, 0, 4, 2, 2),
       false,
       {0, 0, 1, 0, 0xAA, 0xBB, 0xCC, 0xDD},
       {16, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD},
       false},
      {"bit address count 9, 0", addr(0, 254, 0, 9, 2, 2), false, {0, 0}, {9, 0}, false},
      {"binary format untouched", addr(2, 255, 0, 1, 2, 0), false, {0x08, 0x00}, {0x08, 0x00}, false},
      {"count 0 untouched", addr(2, 255, 0, 0, 2, 2), false, {}, {}, false},
      {"negative count untouched", addr(2, 255, 0, -1, 2, 2), false, {}, {}, false},
  };
  for (const auto& c : reads) runConv(c, &VRegAddr::cvtDataBins2Lsbs, &VRegAddr::cvtDataBcds2Bins);

  // Writing is the reverse, 1 << n. A number at or above the width gives 0 rather than a wrapped
  // shift. Only the low byte is used as the number, so 0x1F05 still means bit 5.
  const Conv writes[] = {
      {"word 5", addr(2, 255, 0, 1, 2, 2), true, {5, 0}, {0x20, 0x00}, false},
      {"word 40", addr(2, 255, 0, 1, 2, 2), true, {40, 0}, {0, 0}, false},
      {"word uses the low byte", addr(2, 255, 0, 1, 2, 2), true, {5, 0x1F}, {0x20, 0x00}, false},
      {"byte 7", addr(1, 5, 0, 1, 1, 2), true, {7}, {0x80}, false},
      {"byte 8 does not fit", addr(1, 5, 0, 1, 1, 2), true, {8}, {0}, false},
      {"dword 31", addr(4, 5, 0, 1, 1, 2), true, {31, 0, 0, 0}, {0, 0, 0, 0x80}, false},
      {"dword 32", addr(4, 5, 0, 1, 1, 2), true, {32, 0, 0, 0}, {0, 0, 0, 0}, false},
      {"count 0 untouched", addr(4, 5, 0, 0, 1, 2), true, {}, {}, false},
  };
  for (const auto& c : writes) runConv(c, &VRegAddr::cvtDataLsbs2Bins, &VRegAddr::cvtDataBins2Bcds);
}

// Digits are converted one element at a time: 0x2345 is read as 2345, which is 0x0929 and lies in
// memory as 29 09. A size nibble of 15 counts as 4 bytes, so two words form one element, while a
// single word is too short for one and stays as it is.
TEST_F(VRegAddrTest, BcdConversions) {
  const Conv reads[] = {
      {"byte 0x45", addr(1, 5, 0, 1, 1, 1), false, {0x45}, {45}, false},
      {"word 0x2345", addr(2, 255, 0, 1, 2, 1), false, {0x45, 0x23}, {0x29, 0x09}, false},
      {"dword 0x12345678", addr(4, 5, 0, 1, 1, 1), false, {0x78, 0x56, 0x34, 0x12}, {0x4E, 0x61, 0xBC, 0x00}, false},
      {"width 3 0x123456", addr(3, 5, 0, 1, 1, 1), false, {0x56, 0x34, 0x12}, {0x40, 0xE2, 0x01}, false},
      {"two words with 1-byte elements",
       addr(2, 255, 0, 2, 2, 0x11),
       false,
       {0x12, 0x34, 0x56, 0x78},
       {12, 34, 56, 78},
       false},
      {"nibble 15 on 4 bytes is one dword",
       addr(2, 255, 0, 2, 2, 0xF1),
       false,
       {0x78, 0x56, 0x34, 0x12},
       {0x4E, 0x61, 0xBC, 0x00},
       false},
      {"nibble 15 on a single word stays inside it",
       addr(2, 255, 0, 1, 2, 0xF1),
       false,
       {0x45, 0x23},
       {0x45, 0x23},
       false},
      {"bit address untouched", addr(0, 254, 0, 16, 2, 1), false, {0x45, 0x23}, {0x45, 0x23}, false},
      {"negative count untouched", addr(2, 255, 0, -2, 2, 1), false, {}, {}, false},
  };
  for (const auto& c : reads) runConv(c, &VRegAddr::cvtDataBins2Lsbs, &VRegAddr::cvtDataBcds2Bins);

  // A value with too many digits keeps the low ones and sets error 10: 12345 in a word becomes
  // 0x2345. The largest values that fit, 99, 9999 and 99999999, must not set it.
  const Conv writes[] = {
      {"byte 99", addr(1, 5, 0, 1, 1, 1), true, {99}, {0x99}, false},
      {"byte 100 overflows", addr(1, 5, 0, 1, 1, 1), true, {100}, {0x00}, true},
      {"word 12345 keeps the low digits", addr(2, 255, 0, 1, 2, 1), true, {0x39, 0x30}, {0x45, 0x23}, true},
      {"word 9999", addr(2, 255, 0, 1, 2, 1), true, {0x0F, 0x27}, {0x99, 0x99}, false},
      {"dword 99999999", addr(4, 5, 0, 1, 1, 1), true, {0xFF, 0xE0, 0xF5, 0x05}, {0x99, 0x99, 0x99, 0x99}, false},
      {"dword 100000000", addr(4, 5, 0, 1, 1, 1), true, {0x00, 0xE1, 0xF5, 0x05}, {0, 0, 0, 0}, true},
      {"count 0 untouched", addr(2, 255, 0, 0, 2, 1), true, {}, {}, false},
  };
  for (const auto& c : writes) runConv(c, &VRegAddr::cvtDataLsbs2Bins, &VRegAddr::cvtDataBins2Bcds);
}

TEST_F(VRegAddrTest, RegBufElements) {
  // As little-endian words these are 0xFFFF, 0x8000 and 1, chosen so that signed and unsigned
  // reading differ.
  const uint8_t words[6] = {0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00};
  struct Case {
    const char* what;
    VRegAddr a;
    // Element size in bytes, with 0 for the width of the address. Size 1 on three words gives six
    // elements.
    int size;
    std::vector<int> elems;  // elements 0..count-1
  } cases[] = {
      {"signed words", addr(2, 255, 0, 3), 0, {-1, -32768, 1}},
      {"unsigned words", addr(2, 255, 0, 3, 2, 0, 0x80), 0, {65535, 32768, 1}},
      {"bytes of a word address", addr(2, 255, 0, 3), 1, {0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00}},
      {"width 3 zero-extends", addr(3, 5, 0, 2), 0, {0x00FFFF, 0x000180}},
      {"dword bit pattern", addr(4, 5, 0, 1), 0, {static_cast<int>(0x8000FFFFu)}},
      {"bits count 9 are bytes", addr(0, 254, 0, 9), 0, {0xFF, 0xFF}},
      {"negative count has none", addr(2, 255, 0, -3), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for every case, so the final comparison with words shows any stray write by
    // this view.
    uint8_t buf[6];
    std::memcpy(buf, words, 6);
    VRegBuf view(&c.a, buf, c.size);
    ASSERT_EQ(view.count(), static_cast<int>(c.elems.size()));
    for (int i = 0; i < view.count(); ++i) EXPECT_EQ(view[i], c.elems[i]) << "element " << i;
    // One below and one past the end must both read as 0. The same two positions are then tried
    // with set.
    EXPECT_EQ(view[-1], 0);
    EXPECT_EQ(view[view.count()], 0);
    EXPECT_EQ(view.set(0x1234, -1), 0);
    EXPECT_EQ(view.set(0x1234, view.count()), 0);
    EXPECT_EQ(std::memcmp(buf, words, 6), 0) << "out-of-range set wrote";
  }
}

TEST_F(VRegAddrTest, RegBufSetWritesOnlyItsElement) {
  const VRegAddr a = addr(2, 255, 0, 2);
  uint8_t buf[6] = {1, 2, 3, 4, 0xEE, 0xEE};  // two guard bytes past the address's 4
  VRegBuf view(&a, buf, 0);
  // The value comes first and the index second, and the result is the old element: bytes 3 and 4
  // read as 0x0403.
  EXPECT_EQ(view.set(-2, 1), 0x0403);
  EXPECT_EQ(view[1], -2);
  // Only the low 16 bits fit into a word element, so 0x12345678 is stored as 0x5678 and the upper
  // half must not spill into element 1.
  EXPECT_EQ(view.set(0x12345678, 0), 0x0201);
  EXPECT_EQ(view[0], 0x5678);
  const uint8_t want[6] = {0x78, 0x56, 0xFE, 0xFF, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(buf, want, 6), 0);

  // A view without a buffer has no elements, even though the address asks for two, so set returns
  // before it touches memory.
  VRegBuf none(&a, nullptr, 0);
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(none.set(1, 0), 0);
}

TEST_F(VRegAddrTest, ArraysOnTheRuntimeHeap) {
  VRegAddr* arr = new VRegAddr[5];
  ASSERT_NE(arr, nullptr);
  // Filling all five entries touches the whole block before it is given back with the matching
  // array form of delete.
  for (int i = 0; i < 5; ++i) arr[i] = addr(2, 255, static_cast<uint32_t>(i), 1);
  EXPECT_EQ(arr[4].reg_addr_start, 4u);
  delete[] arr;
}

}  // namespace
