/*
 * Feeds hand-built bytes to the communication, address and append records and checks what the
 * accessors return, so the expected numbers pin down byte offsets, little-endian order and bounds.
 * Some tests work on local records. Others go through state shared by the whole process: the
 * glob_com_info pointer with its PORT_MAX count, glob_append_info, and the hook table from
 * appendGlobHooks(). Those tests put the state back before they end, because a later test may
 * expect to start with nothing loaded.
 */
#include "core/project/VGlobInfo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(VComInfo, FileBytesMapToFields) {
  unsigned char rec[32];
  // The byte at offset k holds k + 1, so an expected value names its own offset: 0x0403 comes from
  // offsets 2 and 3, low byte first, and 0x18171615 from offsets 20 to 23.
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
  c.store(back);
  EXPECT_EQ(std::memcmp(rec, back, 32), 0);
}

TEST(VComInfo, FindItemAndCount) {
  // Holds only while no table is set, so a test that sets glob_com_info has to clear it again.
  EXPECT_EQ(VComInfo::FindItem(0), nullptr);  // nothing loaded
  EXPECT_EQ(VComInfo::nComs(), 0);

  VComInfo table[4] = {};
  table[0].link_id = 2;
  table[0].driver_no = 7;
  table[1].link_id = 0;
  // kNoDriver takes this record out of the count but not out of the search: FindItem(0) still
  // returns it. nComs() is 2, from the drivers 7 and 9, so a repeated link_id does not reduce the
  // count.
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
  // The low byte of 0x102 is 2, so an id cut to eight bits before the comparison would wrongly
  // match table[0].
  EXPECT_EQ(VComInfo::FindItem(0x102), nullptr);
  EXPECT_EQ(VComInfo::nComs(), 2);
  // The table lives on this test's stack, so the global pointer would dangle once the test
  // returns.
  glob_com_info = nullptr;
  PORT_MAX = 0;
}

TEST(VLocalIPInfo, FileBytesMapToFields) {
  // Addresses are stored low byte first: 1, 0, 168, 192 reads as 0xC0A80001, which is 192.168.0.1.
  // The station is the signed 16-bit value in the last two bytes, so 0xFFFE gives -2.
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
  // The record is 524 bytes long. Four bytes at 521 or two at 523 would end at 525, and a partly
  // fitting write must not store even its first bytes.
  g.setU32(521, 1);
  g.setU16(523, 1);
  g.setU8(524, 1);
  // Adding the width 4 to SIZE_MAX - 1 wraps to 2, which would pass a bounds check written as
  // offset + width <= size.
  g.setU32(SIZE_MAX - 1, 1);
  EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0);
  EXPECT_EQ(g.u32(521), 0u);
  EXPECT_EQ(g.u16(523), 0u);
  EXPECT_EQ(g.u8(524), 0u);
  EXPECT_EQ(g.i32(SIZE_MAX), 0);
}

TEST(AppendGlobInfo, NamedFieldsAtTheirOffsets) {
  AppendGlobInfo g{};
  // Neighbouring bytes differ by 7 and the pattern repeats only after 256 bytes, so an accessor
  // that is a few bytes off returns a different value.
  for (size_t i = 0; i < sizeof g.raw; ++i) g.raw[i] = static_cast<unsigned char>(i * 7 + 1);
  EXPECT_EQ(g.scrSaveTime(), g.i32(4));
  EXPECT_EQ(g.startWin(), g.i32(12));
  EXPECT_EQ(g.popupOrder(), g.raw[25]);
  EXPECT_EQ(g.commonWinOrder(), g.raw[24]);
  EXPECT_EQ(g.startMacro(), g.u16(26));
  EXPECT_EQ(g.touchBeep(), g.i32(116));
  EXPECT_EQ(g.canUpload(), g.raw[132]);
  EXPECT_EQ(g.scrSavWin(), g.i32(236));
  EXPECT_EQ(g.winSaveTime(), g.i32(240));
  EXPECT_EQ(g.prjStamp(2), g.u32(332));
  // Stamps are four bytes apart and index 2 sits at 332, so index 3 would run into the word at
  // 336, which belongs to another field. The index is refused with 0 instead. The account offsets
  // end the same way at 496, just before offset 500.
  EXPECT_EQ(g.prjStamp(3), 0u);
  EXPECT_EQ(g.accountOffset(31), g.u32(372 + 124));
  EXPECT_EQ(g.accountOffset(32), 0u);
  EXPECT_EQ(g.netPrinter(), g.u32(520));
  // Grades 0..2 and 3..15 lie apart.
  EXPECT_EQ(g.gradePassword(2), g.u32(104));
  EXPECT_EQ(g.gradePassword(3), g.u32(260));
  EXPECT_EQ(g.gradePassword(15), g.u32(308));
  EXPECT_EQ(g.gradePassword(16), 0u);
  g.setGradePassword(16, 5);  // nowhere
  g.setGradePassword(-1, 5);
  g.setGradePassword(4, 0xCAFE);
  EXPECT_EQ(g.u32(264), 0xCAFEu);
}

TEST(AppendGlobInfo, VersionGates) {
  AppendGlobInfo g{};
  // The gated fields get nonzero values first, so a 0 in the table below shows that the version
  // withheld the field, not that it was empty.
  g.setU32(216, 3);
  g.setU32(244, 1);
  g.setU32(256, 8);
  g.setU32(320, 1);
  g.setU32(340, 0x1000);
  g.setU32(344, 3);
  g.setU32(348, 0x07E0);
  struct Case {
    int version;
    int printPort;
    bool serial;
    uint32_t alarmLight;
    int grades;
    uint32_t rtc, texts, flags;
  };
  // Fields open step by step: the printer at version 23, the alarm light at 24, the stored grade
  // count and the clock at 25, the texts and flags at 26. Before 25 the grade count is a fixed 3,
  // although the record holds 8.
  const Case cases[] = {
      {22, 0, false, 0, 3, 0, 0, 0}, {23, 3, true, 0, 3, 0, 0, 0},      {24, 3, true, 1, 3, 0, 0, 0},
      {25, 3, true, 1, 8, 1, 0, 0},  {26, 3, true, 1, 8, 1, 0x1000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(g.printPort(c.version), c.printPort);
    EXPECT_EQ(g.printSerial(c.version) != nullptr, c.serial);
    EXPECT_EQ(g.alarmBackLight(c.version), c.alarmLight);
    EXPECT_EQ(g.gradeCount(c.version), c.grades);
    EXPECT_EQ(g.exRtc(c.version), c.rtc);
    EXPECT_EQ(g.statusTexts(c.version), c.texts);
    EXPECT_EQ(g.startFlags(c.version), c.flags);
  }
  EXPECT_EQ(g.forbidColor(26, 8), 0x07E0u);
  // Before version 26 the stored 0x07E0 is ignored and the second argument picks the default: 16
  // gives 0xF800 and 8 gives 0xFFFF.
  EXPECT_EQ(g.forbidColor(25, 16), 0xF800u);
  EXPECT_EQ(g.forbidColor(25, 8), 0xFFFFu);
  // A damaged grade count stays within the 16 grades.
  g.setU32(256, 1000);
  EXPECT_EQ(g.gradeCount(25), 16);
  // As a signed number this word is -1 and is held at 0; read as unsigned it would be limited to
  // 16 like the 1000 above.
  g.setU32(256, 0xFFFFFFFF);
  EXPECT_EQ(g.gradeCount(25), 0);
}

TEST(AppendGlobInfo, TaggedFields) {
  struct Case {
    const char* tag;
    unsigned char value;
    int width, height;
  };
  // A value counts only behind its complete three-letter tag: 30 after "swd" gives width 30, but
  // after "sw" and a zero byte the width stays 20. Small values do not shrink the result either:
  // 12 still gives 20, and 16 still gives height 24.
  const Case cases[] = {{"swd", 12, 20, 24}, {"swd", 30, 30, 24}, {"sw\0", 30, 20, 24},
                        {"iht", 30, 20, 30}, {"iht", 16, 20, 24}, {"", 40, 20, 24}};
  for (const Case& c : cases) {
    glob_append_info = {};
    // The bar tag lies at 508 with its value at 511, the input tag at 512 with its value at 515.
    const bool bar = c.tag[0] == 's';
    std::memcpy(glob_append_info.raw + (bar ? 508 : 512), c.tag, std::strlen(c.tag));
    glob_append_info.raw[bar ? 511 : 515] = c.value;
    EXPECT_EQ(AppendGlobInfo::loadSysScrBarWd(), c.width) << c.tag << int{c.value};
    EXPECT_EQ(AppendGlobInfo::loadInputHzkHt(), c.height) << c.tag << int{c.value};
  }
  std::memcpy(glob_append_info.raw + 336, "alph", 4);
  // Three letters are copied and the fourth byte is still zero from the last reset, so the
  // incomplete tag must not switch the feature on.
  std::memcpy(glob_append_info.raw + 500, "ioc", 3);
  EXPECT_TRUE(glob_append_info.textAlpha());
  EXPECT_FALSE(glob_append_info.hasIoct());
  EXPECT_FALSE(glob_append_info.ftpOn());
  // Room for the eight stored bytes plus a terminator. The copy stops at the first zero byte, so
  // the letters after "ab" are left out and the length is 2.
  char pw[9];
  std::memcpy(glob_append_info.raw + 356, "ab\0cdefg", 8);
  EXPECT_EQ(glob_append_info.ftpPassword(pw), 2u);
  EXPECT_STREQ(pw, "ab");
  glob_append_info = {};
}

TEST(VComInfo, SerialLinkBetweenPanels) {
  // Static storage lets the lambda below count calls without a capture.
  static int opened = 0;
  appendGlobHooks().serialLinkHmis = [](const VComInfo&) { ++opened; };
  VComInfo c{};
  c.work_mode = 32;
  c.slave = 1;
  EXPECT_EQ(c.doSerialLinkHmis(), 1);
  c.slave = 2;
  EXPECT_EQ(c.doSerialLinkHmis(), 0);
  c.slave = 1;
  c.work_mode = 0;
  EXPECT_EQ(c.doSerialLinkHmis(), 0);
  // The two refused calls returned 0 without reaching the hook; it ran once, for work_mode 32 with
  // slave 1.
  EXPECT_EQ(opened, 1);
  appendGlobHooks() = AppendGlobHooks{};
}

TEST(VLocalIPInfo, DottedQuad) {
  // The longest address has 15 characters, so 16 bytes just hold it with its terminator.
  char s[16];
  VLocalIPInfo::dottedQuad(0xFFFFFFFF, s);
  EXPECT_STREQ(s, "255.255.255.255");
  VLocalIPInfo::dottedQuad(0x7F000001, s);
  EXPECT_STREQ(s, "127.0.0.1");
}

}  // namespace

TEST(VLocalIPInfo, UsableAddresses) {
  struct Row {
    uint32_t ip, gateway, netmask;
    bool usable;
  };
  // The network and broadcast checks look at the host bits under the mask: 0xC0A80100 has none set
  // and 0xC0A801FF has all eight set, so both fail. With /31 and /32 masks this test is dropped,
  // which is why 0x0A000200 passes. A gateway of 0 means none and is accepted.
  const Row rows[] = {
      {0xC0A80114, 0xC0A801FE, 0xFFFFFF00, true},  // 192.168.1.20/24 via .254
      {0x7F000001, 0x7F000001, 0xFF000000, true},  // the host stand-in's loopback
      {0x0A000205, 0, 0xFFFF0000, true},           // no gateway
      {0x0A000205, 0, 0xFFFFFFFF, true},           // /32
      {0x0A000200, 0, 0xFFFFFFFE, true},           // /31: both are hosts
      {0, 0, 0, false},
      {0x00000001, 0, 0xFF000000, false},  // 0.x
      {0xE0000001, 0, 0xFFFFFF00, false},  // multicast
      {0xFFFFFFFF, 0, 0xFFFFFF00, false},
      {0xC0A80100, 0, 0xFFFFFF00, false},           // the network itself
      {0xC0A801FF, 0, 0xFFFFFF00, false},           // its broadcast
      {0xC0A80114, 0, 0, false},                    // no netmask
      {0xC0A80114, 0, 0xFF00FF00, false},           // not leading ones
      {0xC0A80114, 0xF0000001, 0xFFFFFF00, false},  // gateway of class E
  };
  for (const Row& r : rows) {
    EXPECT_EQ(VLocalIPInfo::usableAddresses(r.ip, r.gateway, r.netmask), r.usable)
        << std::hex << r.ip << " " << r.netmask;
  }
  // Compiles only if the check can be evaluated at compile time.
  static_assert(VLocalIPInfo::usableAddresses(0xC0A80114, 0, 0xFFFFFF00));
}
