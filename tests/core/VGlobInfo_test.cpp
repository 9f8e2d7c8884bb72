/*
 * Checks how raw configuration records turn into fields: communication records and local IP
 * records loaded from little-endian bytes, and a record read and written through byte offsets. The
 * lookup test points the globals glob_com_info and PORT_MAX at a local table and clears them
 * again, since other code reads the same globals.
 */
#include "core/VGlobInfo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(VComInfo, FileBytesMapToFields) {
  unsigned char rec[32];
  // Every byte differs, so a value reveals the offsets it came from: tcpPort 0x0403 is bytes 2 and
  // 3, low byte first.
  for (int i = 0; i < 32; ++i) rec[i] = static_cast<unsigned char>(i + 1);
  const VComInfo c = VComInfo::load(rec);
  EXPECT_EQ(c.link_id, 1);
  EXPECT_EQ(c.work_mode, 2);
  EXPECT_EQ(c.tcpPort(), 0x0403);
  EXPECT_EQ(c.baud_or_ip, 0x08070605u);
  EXPECT_EQ(c.stop_bits, 9);
  EXPECT_EQ(c.slave, 10);
  EXPECT_EQ(c.driver_no, 0x0C0B);
  EXPECT_EQ(c.drv_param[0], 0x100F0E0D);
  EXPECT_EQ(c.drv_param[2], 0x18171615);
  EXPECT_EQ(c.slave_station, 0x1A19);
  EXPECT_EQ(c.max_words, 0x1C1B);
  EXPECT_EQ(c.max_bits, 0x1E1D);
  EXPECT_EQ(c.word_gap, 31);
  EXPECT_EQ(c.bit_gap, 32);
  unsigned char back[32];
  // Storing must give back all 32 bytes, so no byte of the record may be lost in loading.
  c.store(back);
  EXPECT_EQ(std::memcmp(rec, back, 32), 0);
}

TEST(VComInfo, FindItemAndCount) {
  EXPECT_EQ(VComInfo::FindItem(0), nullptr);  // nothing loaded
  EXPECT_EQ(VComInfo::nComs(), 0);

  VComInfo table[4] = {};
  table[0].link_id = 2;
  table[0].driver_no = 7;
  table[1].link_id = 0;
  table[1].driver_no = VComInfo::kNoDriver;
  table[2].link_id = 2;  // a second record with the same id is never found
  table[2].driver_no = 9;
  table[3].link_id = 0xFF;
  table[3].driver_no = 0;
  glob_com_info = table;
  PORT_MAX = 3;  // the fourth record lies beyond the table
  EXPECT_EQ(VComInfo::FindItem(2), &table[0]);
  EXPECT_EQ(VComInfo::FindItem(0), &table[1]);
  EXPECT_EQ(VComInfo::FindItem(0xFF), nullptr);
  // The low byte of 0x102 is 2, so this would find table[0] if the id were cut to 8 bits.
  EXPECT_EQ(VComInfo::FindItem(0x102), nullptr);
  // Of the three records within PORT_MAX, the one with kNoDriver is not counted, while the
  // duplicate id is.
  EXPECT_EQ(VComInfo::nComs(), 2);
  // The table is a local array, so the global must not point to it after the test returns.
  glob_com_info = nullptr;
  PORT_MAX = 0;
}

TEST(VLocalIPInfo, FileBytesMapToFields) {
  // Addresses are stored low byte first: 1, 0, 168, 192 is 192.168.0.1. The last two bytes, 0xFE
  // 0xFF, make 0xFFFE, which is -2 as a signed station.
  const unsigned char rec[16] = {1, 0, 168, 192, 254, 0, 168, 192, 0, 255, 255, 255, 0, 0, 0xFE, 0xFF};
  const VLocalIPInfo r = VLocalIPInfo::load(rec);
  EXPECT_EQ(r.ip, 0xC0A80001u);
  EXPECT_EQ(r.gateway, 0xC0A800FEu);
  EXPECT_EQ(r.netmask, 0xFFFFFF00u);
  EXPECT_EQ(r.station, -2);
}

TEST(AppendGlobInfo, FieldAccessorsStayInsideTheRecord) {
  AppendGlobInfo g{};
  g.setU32(0, 16);
  g.setU16(26, 0xBEEF);
  g.setU32(520, 0xA1B2C3D4);  // the last field
  g.setU8(AppendGlobInfo::kUpLdPasWdOffset, 0x5A);
  EXPECT_EQ(g.raw[0], 16);
  EXPECT_EQ(g.u32(0), 16u);
  EXPECT_EQ(g.u16(26), 0xBEEF);
  EXPECT_EQ(g.i16(26), static_cast<int16_t>(0xBEEF));
  EXPECT_EQ(g.u32(520), 0xA1B2C3D4u);
  EXPECT_EQ(g.i32(520), static_cast<int32_t>(0xA1B2C3D4u));
  EXPECT_EQ(g.upLdPasWd()[0], 0x5A);
  EXPECT_EQ(g.u8(523), 0xA1);

  // Offsets past the end read 0 and write nothing.
  const AppendGlobInfo before = g;
  // Each of these starts inside the record or far beyond it but ends outside: 521 + 4 is 525 for a
  // record of 524 bytes. With SIZE_MAX - 1 the sum offset + 4 wraps to 2, so a bounds check that
  // adds first would let it through.
  g.setU32(521, 1);
  g.setU16(523, 1);
  g.setU8(524, 1);
  g.setU32(SIZE_MAX - 1, 1);
  EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0);
  EXPECT_EQ(g.u32(521), 0u);
  EXPECT_EQ(g.u16(523), 0u);
  EXPECT_EQ(g.u8(524), 0u);
  EXPECT_EQ(g.i32(SIZE_MAX), 0);
}

}  // namespace
