/*
 * Checks how project settings are reconciled with their battery-backed SRAM copy and passed on to
 * the network, FTP, EEPROM, savers and start window. The usual path is to fill glob_append_info
 * and local_ip_info, run init(), change SRAM words as an operator would, and run update() or
 * init() again. The stored project checksum and the check word decide whether init() keeps the
 * copy or rebuilds it, so a test that wants the changed words kept across init() calls checkSram()
 * first. Settings, mode, timers and hooks are global, and the fixtures reset them around each
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/PanelCommand.h"
#include "board/PanelEeprom.h"
#include "board/PanelGpioMmap.h"
#include "core/base/VBytes.h"
#include "core/base/VMd5.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSettings.h"
#include "core/base/VTimer.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VAppendGlobInfoSRAM.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "testkit/SramFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The project's checksum, by which a copy is recognised as belonging to it. It is stored at SRAM
// offset 526, low byte first: 78 56 34 12.
constexpr uint32_t kSum = 0x12345678;
// Two fields stand directly before the copy: the project checksum at 526, four bytes, and the
// check word at 530, two bytes.
constexpr int kRec = 532;                                                      // SRAM offset of the settings copy
constexpr uint32_t kIpA = 0xC0A80114, kGwA = 0xC0A801FE, kMaskA = 0xFFFFFF00;  // 192.168.1.20/.254
constexpr uint32_t kIpB = 0x0A000205;                                          // 10.0.2.5

// Kept at namespace scope because the hook lambdas capture nothing. The entries are in call order,
// so a test can compare whole sequences as well as look for one.
std::vector<std::string> events;
int curBaseWin = 3;

void put16(Bytes& b, size_t off, uint16_t v) { vbytes::storeU16Le(b.data() + off, v); }
void put32(Bytes& b, size_t off, uint32_t v) { vbytes::storeU32Le(b.data() + off, v); }
// The two byte orders in use: SRAM words are low byte first, while addresses in the EEPROM and its
// SRAM mirror have the first octet first, so be32(kIpA) is C0 A8 01 14.
Bytes le16(uint16_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
Bytes be32(uint32_t v) {
  return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v)};
}
// An address as the four SRAM words, last octet first.
Bytes addrWords(uint32_t a) {
  // Each octet takes the low byte of its own word and the high byte stays 0. For kIpA, 0xC0A80114,
  // that makes 14 00 01 00 A8 00 C0 00.
  Bytes b(8, 0);
  for (int k = 0; k < 4; ++k) b[2 * k] = static_cast<unsigned char>(a >> (8 * k));
  return b;
}

// Start area, segment table, system segment and the settings record: what
// the record reader follows.
Bytes projectFile(const AppendGlobInfo& rec) {
  // The record is found through three pointers: offset 20 leads to the segment table at 24, its
  // first entry to the system segment at 44, and the word 16 bytes into that, at 60, to the record
  // at 64. The record is the last thing in the file, so dropping one byte cuts it short.
  Bytes f(64 + AppendGlobInfo::kSize, 0);
  put32(f, 8, 26);
  put32(f, 16, kSum);
  put32(f, 20, 24);       // segment table
  put32(f, 24, 44);       // system segment
  put32(f, 44 + 16, 64);  // settings record
  std::memcpy(f.data() + 64, rec.raw, AppendGlobInfo::kSize);
  return f;
}

// Fixture with a working SRAM, a blank EEPROM, one link record and hooks that only note their
// calls. No case depends on what another left behind.
class SettingsTest : public LocalRegsFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first, because the files and the SRAM below are made in the
    // surroundings it sets up.
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 150));
    mapSegment(false);
    writeFile("dev/eeprom", std::string(board::kEepromBytes, '\0'));
    savedMode_ = VLwObj::mode;
    VLwObj::mode = 0;
    glob_start_area = {};
    // Version 26 is the ordinary case; tests about older formats change it. The checksum must
    // equal kSum, or the stored-checksum comparisons in the tests lose their meaning.
    glob_start_area.version_code = 26;
    glob_start_area.check_sum = kSum;
    glob_append_info = {};
    local_ip_info = {kIpA, kGwA, kMaskA, {0, 0}, 0};
    // The countdowns and the remembered window are static and outlive a test, so they are reset
    // before and after each one.
    AppendGlobInfo::resetStateForTest();
    events.clear();
    curBaseWin = 3;
    AppendGlobHooks& h = appendGlobHooks();
    h.clearPlcMask = [] { events.push_back("clearPlcMask"); };
    h.loadPlcMask = [] { events.push_back("loadPlcMask"); };
    h.clearUserFile = [] { events.push_back("clearUserFile"); };
    h.loadAccounts = [](const uint32_t* off, unsigned n) {
      // The first offset is read only when there is an account, so an empty list is recorded as
      // "accounts 0 0" without touching the pointer.
      events.push_back("accounts " + std::to_string(n) + " " + std::to_string(n ? off[0] : 0));
    };
    h.backLight = [](int on) {
      events.push_back("backLight " + std::to_string(on));
      return 1;
    };
    h.curBaseWin = [] { return curBaseWin; };
    h.switchBaseWin = [](int w) { events.push_back("switch " + std::to_string(w)); };
    h.setTxtAlpha = [] { events.push_back("alpha"); };

    // Mostly distinct values, two of them negative, so that a field stored at the wrong place or
    // with the wrong sign shows in the byte comparison.
    link0_ = {};
    link0_.link_id = 0;
    link0_.work_mode = 1;
    link0_.data_bits = 8;
    link0_.parity = 2;
    link0_.baud_or_ip = 115200;
    link0_.stop_bits = 1;
    link0_.driver_no = 4;
    link0_.drv_param[0] = 1;
    link0_.drv_param[1] = 2;
    link0_.drv_param[2] = -3;
    link0_.slave_station = -2;
    // The global points into the fixture object, so TearDown has to null it before the object
    // goes. PORT_MAX 1 makes link 0 the one link with a record.
    glob_com_info = &link0_;
    PORT_MAX = 1;
  }
  // Undoes the globals in any order but leaves the base fixture for last, since the surroundings
  // have to exist while the rest is reset. The timer steps are removed because init() installs
  // them and they would otherwise stay armed.
  void TearDown() override {
    appendGlobHooks() = AppendGlobHooks{};
    board::setEepromDropWrites(false);
    setBfTimerStep(kBfSaveScreen, nullptr);
    setBfTimerStep(kBfSaveWin, nullptr);
    setBfTimerI2cWrite(nullptr);
    glob_com_info = nullptr;
    PORT_MAX = 0;
    VLwObj::mode = savedMode_;
    glob_start_area = {};
    glob_append_info = {};
    local_ip_info = {};
    AppendGlobInfo::resetStateForTest();
    LocalRegsFixture::TearDown();
  }

  // Project values of the worked case.
  static void fillProject(AppendGlobInfo& g) {
    // The zeroing matters for the FTP password: seven characters are copied without a terminator,
    // and the zero after them ends the string.
    g = {};
    g.setStartWin(7);
    g.setScrSaveTime(3);
    g.setI32(AppendGlobInfo::kWinSaveTime, 2);
    g.setTouchBeep(-1);
    g.setPopupOrder(1);
    g.setCommonWinOrder(2);
    g.setExRtc(1);
    g.setCurLanguage(2);
    g.setU16(AppendGlobInfo::kLanguageCount, 3);
    for (int gr = 0; gr < 16; ++gr) g.setGradePassword(gr, 1000u + gr);
    std::memcpy(g.raw + AppendGlobInfo::kFtpTag, "ftp1", 4);
    // Quotes, a semicolon and a space are characters a shell would act on. The tests expect them
    // to reach the command unchanged, as a single argument.
    std::memcpy(g.raw + AppendGlobInfo::kFtpPassword, "p'w; x\"", 7);
    // The record has room for 32 accounts, so the hook must be told 32 and not 40. The first
    // offset, 0x1234, appears as 4660 in the event text.
    g.setU32(AppendGlobInfo::kAccountCount, 40);  // more than the record holds
    g.setU32(AppendGlobInfo::kAccountOffsets, 0x1234);
  }

  // Splits the command log into one entry per executed command. The log grows over repeated init()
  // calls, so tests either empty the file or count from the earlier entries.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile("board/commands.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  Bytes eeprom(int off, int n) const {
    const std::string e = readFile("dev/eeprom");
    return Bytes(e.begin() + off, e.begin() + off + n);
  }
  // Replaces a few bytes and writes the whole file back, so the other EEPROM contents stay. The
  // range must lie inside the image.
  void setEeprom(int off, const Bytes& b) {
    std::string e = readFile("dev/eeprom");
    std::memcpy(e.data() + off, b.data(), b.size());
    writeFile("dev/eeprom", e);
  }
  bool has(const std::string& ev) const {
    for (const std::string& e : events)
      if (e == ev) return true;
    return false;
  }

  VComInfo link0_{};

 private:
  int savedMode_ = 0;
};

// A stored checksum of another project makes init() build the copy anew from the project. The
// expected image is put together field by field, so the test also fixes the layout of the copy.
TEST_F(SettingsTest, NewProjectRebuildsTheCopy) {
  // Leftovers of another project.
  ASSERT_TRUE(testkit::writeSram(kRec, Bytes(AppendGlobInfoSRAM::kSize, 0x77)));
  ASSERT_TRUE(testkit::writeSram(kRec + 48, le16(4000)));
  // 0x11111111 differs from kSum; this alone makes the copy a foreign one. The 0x77 fill then
  // tells fields that init() writes from those it leaves.
  ASSERT_TRUE(testkit::writeSram(526, {0x11, 0x11, 0x11, 0x11}));
  fillProject(glob_append_info);
  std::vector<std::vector<std::string>> seen;
  static std::vector<std::vector<std::string>>* seenPtr;
  seenPtr = &seen;
  // A lambda without captures cannot reach a local vector, hence the static pointer. The hook sees
  // the real arguments, while the log file gets a masked password; both are compared below.
  board::setCommandHook([](const std::vector<std::string>& w) { seenPtr->push_back(w); });

  ASSERT_EQ(AppendGlobInfo::init(), 1);

  Bytes want(AppendGlobInfoSRAM::kSize, 0);
  put16(want, 0, 7);
  put16(want, 2, 3);
  // The touch beep -1 is stored as a signed word, so its expected image is 0xFFFF.
  put16(want, 4, 0xFFFF);
  want[6] = 1;
  want[8] = 2;
  put16(want, 12, 1);
  put16(want, 14, 2);
  // The sixteen grade passwords are split: grades 0 to 2 at offsets 24 to 35, grades 3 to 15 from
  // 216 on. Grade 15 thus lies at 216 + 4 * 12 = 264.
  for (int gr = 0; gr < 3; ++gr) put32(want, 24 + 4 * gr, 1000u + gr);
  for (int gr = 3; gr < 16; ++gr) put32(want, 216 + 4 * (gr - 3), 1000u + gr);
  const Bytes ip = addrWords(kIpA), gw = addrWords(kGwA), mask = addrWords(kMaskA);
  std::copy(ip.begin(), ip.end(), want.begin() + 40);
  std::copy(gw.begin(), gw.end(), want.begin() + 200);
  std::copy(mask.begin(), mask.end(), want.begin() + 208);
  EXPECT_EQ(ip, Bytes({0x14, 0, 0x01, 0, 0xA8, 0, 0xC0, 0}));  // LW10030 holds the last octet
  // Not taken from the project: 4000 was in the copy before init() and has to survive the rebuild.
  put16(want, 48, 4000);                                       // the supervisor's port stays
  // Link 0 from its record (mode, baud, data bits, parity, stop bits, slave
  // station, driver parameters); link 1 has no record and keeps its slot.
  const unsigned char link0[26] = {1,    0, 0x00, 0xC2, 0x01, 0x00, 8, 0, 2, 0,    1,    0,    0xFE,
                                   0xFF, 1, 0,    0,    0,    2,    0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF};
  // The slot of link 0 runs from 52 to 91, 40 bytes. The record fills the first 26 and the other
  // 14 are expected to be 0. The baud rate 115200 is 0x0001C200, stored as 00 C2 01 00.
  std::memcpy(want.data() + 52, link0, sizeof link0);
  std::fill(want.begin() + 92, want.begin() + 132, 0x77);

  EXPECT_EQ(testkit::readSram(kRec, AppendGlobInfoSRAM::kSize), want);
  EXPECT_EQ(testkit::readSram(526, 4), Bytes({0x78, 0x56, 0x34, 0x12}));
  // Computed over the expected image, not over what was read, so a wrong copy with a matching
  // check word would still fail.
  const uint16_t check = VInComObj::sramCheckWord(want.data());
  EXPECT_EQ(testkit::readSram(530, 2), le16(check));

  // A new project drops the PLC mask and the user file of the old one. Loading the mask belongs to
  // the known-project path and must not happen here.
  EXPECT_TRUE(has("clearPlcMask"));
  EXPECT_TRUE(has("clearUserFile"));
  EXPECT_FALSE(has("loadPlcMask"));
  EXPECT_TRUE(has("accounts 32 4660"));
  const std::vector<std::string> want_log = {"/etc/ftp/ftpd on", "/etc/ftp/chgftppwd ***",
                                             "/sbin/ifconfig eth0 192.168.1.20 netmask 255.255.255.0",
                                             "route add default gw 192.168.1.254"};
  EXPECT_EQ(logLines(), want_log);
  // Four commands in log order. Entry 1 is the password change, with the password whole as the
  // second argument; the log must not contain it.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], (std::vector<std::string>{"/etc/ftp/chgftppwd", "p'w; x\""}));
  EXPECT_EQ(readFile("board/commands.log").find("p'w"), std::string::npos);
  // One minute is 600 timer steps: 3 minutes give 1800 and the window saver's 2 minutes give 1200.
  EXPECT_EQ(AppendGlobInfo::cur_screen_save_time, 1800);
  EXPECT_EQ(AppendGlobInfo::cur_win_save_time, 1200);
  EXPECT_EQ(getBfTimerStep(kBfSaveScreen), &AppendGlobInfo::saveScreen);
  EXPECT_EQ(getBfTimerStep(kBfSaveWin), &AppendGlobInfo::saveWin);
}

// Runs init() on a copy that already belongs to the project: the operator's words win over the
// project's values. Two exceptions follow, start mode 1 and a stale check word.
TEST_F(SettingsTest, KnownProjectKeepsTheCopy) {
  fillProject(glob_append_info);
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  // The operator changed words since.
  ASSERT_TRUE(testkit::writeSram(kRec + 0, le16(9)));
  ASSERT_TRUE(testkit::writeSram(kRec + 2, le16(4)));
  // With 3 languages the valid numbers are 0 to 2. The stored 3 is out of range and becomes
  // language 0, not the project's 2.
  ASSERT_TRUE(testkit::writeSram(kRec + 14, le16(3)));  // not below the 3 languages
  ASSERT_TRUE(testkit::writeSram(kRec + 40, addrWords(kIpB)));
  // The result 0 says the check word did not match; the call also renews it. Without this step the
  // next init() would take the copy for damaged and overwrite the operator's words.
  ASSERT_EQ(VInComObj::checkSram(), 0);  // the word writes left the check word behind; now fixed

  events.clear();
  // Filled again with the project's values, so that 9, 4 and the new address can have come only
  // from SRAM.
  fillProject(glob_append_info);
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  EXPECT_EQ(glob_append_info.startWin(), 9);
  EXPECT_EQ(glob_append_info.scrSaveTime(), 4);
  EXPECT_EQ(glob_append_info.curLanguage(), 0);
  EXPECT_EQ(glob_append_info.touchBeep(), -1);
  EXPECT_EQ(local_ip_info.ip, kIpB);
  EXPECT_EQ(AppendGlobInfo::cur_screen_save_time, 2400);
  EXPECT_TRUE(has("loadPlcMask"));
  EXPECT_FALSE(has("clearUserFile"));
  EXPECT_FALSE(has("clearPlcMask"));
  // The first init() logged four commands, and the second adds just ifconfig and route, with no
  // FTP commands. Index 4 is therefore the new ifconfig line.
  EXPECT_EQ(logLines().size(), 6u);  // only the network set-up ran again
  EXPECT_EQ(logLines()[4], "/sbin/ifconfig eth0 10.0.2.5 netmask 255.255.255.0");

  // Start mode 1 takes the copy but keeps the project's start window.
  VLwObj::mode = 1;
  fillProject(glob_append_info);
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  EXPECT_EQ(glob_append_info.startWin(), 7);
  EXPECT_EQ(glob_append_info.scrSaveTime(), 4);

  // A bad check word rebuilds even for the same project.
  VLwObj::mode = 0;
  // Here the check word is left stale on purpose. The rebuild returns minutes to 3 and also loses
  // the operator's start window 9, which becomes 7 again.
  ASSERT_TRUE(testkit::writeSram(kRec + 2, le16(44)));
  events.clear();
  fillProject(glob_append_info);
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  EXPECT_TRUE(has("clearUserFile"));
  EXPECT_EQ(testkit::readSram(kRec + 2, 2), le16(3));
  EXPECT_EQ(testkit::readSram(kRec + 0, 2), le16(7));
}

// Writing the project's values back must renew the check word together with the words. Otherwise
// the next start would see a damaged copy and clear the user's data.
TEST_F(SettingsTest, ResetToProjectValuesKeepsTheCheckWord) {
  fillProject(glob_append_info);
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  ASSERT_TRUE(testkit::writeSram(kRec + 0, le16(9)));
  AppendGlobInfo::saveInitCopy();  // (the loader's copy was never taken here)
  // storeToSRam() works on the initial copy, not on glob_append_info, so the value expected in
  // SRAM is set there.
  glob_append_info_init.setStartWin(7);
  ASSERT_EQ(glob_append_info_init.storeToSRam(), 1);
  EXPECT_EQ(testkit::readSram(kRec + 0, 2), le16(7));
  EXPECT_EQ(VInComObj::checkSram(), 1);  // the next start sees a valid copy
}

// update() takes changed words while the program runs and, unlike init(), does so although the
// test has not renewed the check word.
TEST_F(SettingsTest, UpdateTakesChangedWordsAtOnce) {
  fillProject(glob_append_info);
  glob_append_info.setScrSaveTime(0);
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  // Minutes 0 never switch the backlight off.
  for (int i = 0; i < 5; ++i) AppendGlobInfo::saveScreen();
  EXPECT_FALSE(has("backLight 0"));

  ASSERT_TRUE(testkit::writeSram(kRec + 2, le16(5)));
  // 0xFFFE is read as a signed word and arrives as -2. The last password, grade 15, is written low
  // byte first, so 44 33 22 11 reads as 0x11223344.
  ASSERT_TRUE(testkit::writeSram(kRec + 4, le16(0xFFFE)));
  ASSERT_TRUE(testkit::writeSram(kRec + 216 + 4 * 12, {0x44, 0x33, 0x22, 0x11}));
  ASSERT_EQ(AppendGlobInfo::update(), 1);
  EXPECT_EQ(glob_append_info.scrSaveTime(), 5);
  EXPECT_EQ(AppendGlobInfo::cur_screen_save_time, 3000);
  EXPECT_EQ(glob_append_info.touchBeep(), -2);
  EXPECT_EQ(glob_append_info.gradePassword(15), 0x11223344u);

  // Shortens the countdown to two steps. The first call leaves the light on, and the next two
  // switch it off once in total, so an expired countdown does not keep calling the hook.
  AppendGlobInfo::cur_screen_save_time = 2;
  AppendGlobInfo::saveScreen();
  EXPECT_FALSE(has("backLight 0"));
  AppendGlobInfo::saveScreen();
  AppendGlobInfo::saveScreen();
  EXPECT_EQ(std::count(events.begin(), events.end(), "backLight 0"), 1);
  // Stands for operator activity: the countdown starts again at the full 5 * 600 = 3000 steps.
  AppendGlobInfo::initCurScrSaveTime();
  EXPECT_EQ(AppendGlobInfo::cur_screen_save_time, 3000);
}

// The window saver works from format version 24 on. With 23 the same countdown runs out without a
// switch, and no window is remembered for return.
TEST_F(SettingsTest, WindowSaverSwitchesAndReturns) {
  for (int version : {23, 24}) {
    SCOPED_TRACE(version);
    glob_start_area.version_code = version;
    events.clear();
    fillProject(glob_append_info);
    glob_append_info.setI32(AppendGlobInfo::kScrSavWin, 12);
    glob_append_info.setU32(AppendGlobInfo::kWinSaveReturn, 1);
    // Takes the saver window from the record just filled; without the call getScrSavWin() would
    // not give the 12 that the switch needs.
    AppendGlobInfo::storeScrSavWin();
    EXPECT_EQ(AppendGlobInfo::getScrSavWin(), 12);
    ASSERT_EQ(AppendGlobInfo::init(), 1);
    events.clear();
    AppendGlobInfo::cur_win_save_time = 2;
    AppendGlobInfo::saveWin();
    EXPECT_TRUE(events.empty());
    // The second of two steps ends the countdown. The window then showing, 3 from the curBaseWin
    // hook, is kept in srcret_basewin_no so that it can come back.
    AppendGlobInfo::saveWin();
    if (version == 23) {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(AppendGlobInfo::srcret_basewin_no, -1);
      continue;
    }
    EXPECT_EQ(events, std::vector<std::string>{"switch 12"});
    EXPECT_EQ(AppendGlobInfo::srcret_basewin_no, 3);
    // Activity restores the replaced window and restarts the countdown at 2 * 600. The remembered
    // number goes back to -1, which is why the second call switches nothing.
    AppendGlobInfo::initCurWinSaveTime();
    EXPECT_EQ(events, (std::vector<std::string>{"switch 12", "switch 3"}));
    EXPECT_EQ(AppendGlobInfo::srcret_basewin_no, -1);
    EXPECT_EQ(AppendGlobInfo::cur_win_save_time, 1200);
    AppendGlobInfo::initCurWinSaveTime();  // nothing replaced: no switch
    EXPECT_EQ(events.size(), 2u);
  }
}

// The address is set for all the listed models, but the default route only for some of them: 150,
// 36 and 76 get it, 99, 16 and 112 do not.
TEST_F(SettingsTest, NetworkSetUpByModelAndFormat) {
  struct Case {
    uint8_t model;
    int version;
    bool route;
  };
  const Case cases[] = {{150, 26, true}, {99, 26, false},  {16, 26, false},
                        {36, 26, true},  {112, 26, false}, {76, 26, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.model});
    writeFile("board/commands.log", "");
    setHwModelForTest(c.model);
    glob_start_area.version_code = c.version;
    EXPECT_EQ(local_ip_info.setNet(), 1);
    std::vector<std::string> want = {"/sbin/ifconfig eth0 192.168.1.20 netmask 255.255.255.0"};
    if (c.route) want.push_back("route add default gw 192.168.1.254");
    EXPECT_EQ(logLines(), want);
  }
  writeFile("board/commands.log", "");
  // With format version 2 neither the address nor the route command is run, whatever the address
  // values are.
  glob_start_area.version_code = 2;
  local_ip_info.setNet();
  EXPECT_TRUE(logLines().empty());
}

TEST_F(SettingsTest, FtpSwitch) {
  // An empty record has no "ftp1" tag, so the first call switches the FTP server off and sets no
  // password.
  glob_append_info = {};
  EXPECT_EQ(AppendGlobInfo::exeFtpCmd(), 1);
  // An eight-character password has no NUL in the record.
  std::memcpy(glob_append_info.raw + AppendGlobInfo::kFtpTag, "ftp1", 4);
  std::memcpy(glob_append_info.raw + AppendGlobInfo::kFtpPassword, "a b;c'd$", 8);
  // A byte directly behind the full eight characters. Were the password read up to the next NUL,
  // the argument would end in Z or more.
  glob_append_info.raw[AppendGlobInfo::kFtpPassword + 8] = 'Z';
  static std::vector<std::string> last;
  board::setCommandHook([](const std::vector<std::string>& w) { last = w; });
  EXPECT_EQ(AppendGlobInfo::exeFtpCmd(), 1);
  EXPECT_EQ(last, (std::vector<std::string>{"/etc/ftp/chgftppwd", "a b;c'd$"}));
  EXPECT_EQ(logLines(), (std::vector<std::string>{"/etc/ftp/ftpd off", "/etc/ftp/ftpd on", "/etc/ftp/chgftppwd ***"}));
}

// Each case changes the IP and the gateway words in SRAM and runs a pass.
TEST_F(SettingsTest, AddressChangeAndEepromReadBack) {
  enum Kind { kAccepted, kDropped, kMissing, kCoprocessor };
  for (Kind k : {kAccepted, kDropped, kMissing, kCoprocessor}) {
    SCOPED_TRACE(int{k});
    // The model and the EEPROM file are set up anew for each kind, because the missing-file case
    // deletes the file and the co-processor case changes the model.
    setHwModelForTest(150);
    writeFile("dev/eeprom", std::string(board::kEepromBytes, '\0'));
    setEeprom(164, be32(kIpA));
    setEeprom(168, be32(kGwA));
    local_ip_info = {kIpA, kGwA, kMaskA, {0, 0}, 0};
    fillProject(glob_append_info);
    // A stored checksum of 0 differs from kSum, so init() rebuilds the copy with the old address.
    // Each kind thereby starts from the same state, whatever the one before left in SRAM.
    ASSERT_TRUE(testkit::writeSram(526, {0, 0, 0, 0}));  // new project
    ASSERT_EQ(AppendGlobInfo::init(), 1);

    const uint32_t gwB = 0x0A000201;
    ASSERT_TRUE(testkit::writeSram(kRec + 40, addrWords(kIpB)));
    ASSERT_TRUE(testkit::writeSram(kRec + 200, addrWords(gwB)));
    if (k == kDropped) board::setEepromDropWrites(true);
    if (k == kMissing) {
      ASSERT_EQ(std::remove(path("dev/eeprom").c_str()), 0);
    }
    // Changed only now, so that init() still ran as on the ordinary board and the update alone
    // meets the other model.
    if (k == kCoprocessor) setHwModelForTest(10);
    ASSERT_EQ(AppendGlobInfo::update(), 1);
    board::setEepromDropWrites(false);

    // After writing, the address is read back and the answer counts. If the writes were dropped,
    // the old address returns and replaces the operator's words in SRAM and in memory. If nothing
    // can be read back, the new address stays.
    const bool kept = k == kDropped;  // the EEPROM still answers the old address
    const uint32_t ip = kept ? kIpA : kIpB, gw = kept ? kGwA : gwB;
    EXPECT_EQ(local_ip_info.ip, ip);
    EXPECT_EQ(local_ip_info.gateway, gw);
    EXPECT_EQ(testkit::readSram(kRec + 40, 8), addrWords(ip));
    EXPECT_EQ(testkit::readSram(kRec + 200, 8), addrWords(gw));
    // The mirror uses the same offsets as the EEPROM, 164 and 168, and must agree with the address
    // in force, not with the one that was asked for.
    EXPECT_EQ(testkit::readSram(164, 4), be32(ip));  // the network block's mirror
    EXPECT_EQ(testkit::readSram(168, 4), be32(gw));
    if (k == kAccepted) {
      EXPECT_EQ(eeprom(164, 4), be32(kIpB));  // first octet first
      EXPECT_EQ(eeprom(168, 4), be32(gwB));
    }
    if (k == kDropped || k == kCoprocessor) {
      EXPECT_EQ(eeprom(164, 4), be32(kIpA));
    }
  }
}

// On a co-processor board whose EEPROM refuses the new address's bytes, the
// address stays in memory and SRAM only, as with a busy co-processor, and is
// not read back; an address it takes is read back and kept.
TEST_F(SettingsTest, AddressRefusedByTheCoprocessorStaysInSram) {
  setHwModelForTest(10);
  ASSERT_EQ(board::createGpioMmapStandIn(), 0);
  // The busy line has to read free, or the co-processor would count as busy and the refused byte
  // below would never be reached.
  ASSERT_EQ(board::presetGpioLine(1, 8, 0), 0);  // busy line free
  writeFile("dev/i2c", "");
  setEeprom(164, be32(kIpA));
  setEeprom(168, be32(kGwA));
  local_ip_info = {kIpA, kGwA, kMaskA, {0, 0}, 0};
  fillProject(glob_append_info);
  ASSERT_TRUE(testkit::writeSram(526, {0, 0, 0, 0}));
  ASSERT_EQ(AppendGlobInfo::init(), 1);

  const uint32_t gwB = 0x0A000201;
  ASSERT_TRUE(testkit::writeSram(kRec + 40, addrWords(kIpB)));
  ASSERT_TRUE(testkit::writeSram(kRec + 200, addrWords(gwB)));
  // Written after init(), so the fault meets the update. The log is emptied at the same point, so
  // it shows the update's traffic alone.
  writeFile("dev/i2c.faults", "status0 1\n");  // the IP's first byte
  writeFile("board/i2c.log", "");
  ASSERT_EQ(AppendGlobInfo::update(), 1);

  EXPECT_EQ(local_ip_info.ip, kIpB);
  EXPECT_EQ(local_ip_info.gateway, gwB);
  EXPECT_EQ(testkit::readSram(kRec + 40, 8), addrWords(kIpB));
  EXPECT_EQ(testkit::readSram(164, 4), be32(kIpB));
  EXPECT_EQ(testkit::readSram(168, 4), be32(gwB));
  // The two addresses are handled apart: the IP is refused, yet the gateway is written and read
  // back.
  EXPECT_EQ(eeprom(168, 4), be32(gwB));
  const std::string log = readFile("board/i2c.log");
  // In the log, A4 is 164, the IP's EEPROM offset, and A8 is 168, the gateway's. The first must be
  // absent and the second present.
  EXPECT_EQ(log.find("> 05 01 A4 04"), std::string::npos) << "the refused address is not read back";
  EXPECT_NE(log.find("> 05 01 A8 04"), std::string::npos);
}

// The port has three places that must agree: the settings copy at offset 48, EEPROM offset 178 and
// the mirror at SRAM 178.
TEST_F(SettingsTest, SupervisorPortGoesToEeprom) {
  setEeprom(178, le16(4000));
  ASSERT_TRUE(testkit::writeSram(kRec + 48, le16(4000)));
  fillProject(glob_append_info);
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  ASSERT_EQ(AppendGlobInfo::update(), 1);
  EXPECT_EQ(eeprom(178, 2), le16(4000));
  EXPECT_EQ(testkit::readSram(178, 2), le16(4000));

  // LW10034 is the same word as offset 48 of the copy: the copy starts at LW10010, and 24 words
  // further are 48 bytes.
  ASSERT_TRUE(VLwObj::Instance()->writeLwDat(10034, 5000));
  ASSERT_EQ(AppendGlobInfo::update(), 1);
  EXPECT_EQ(eeprom(178, 2), le16(5000));
  EXPECT_EQ(VLwObj::Instance()->readLwDat(10034), 5000);
  EXPECT_EQ(testkit::readSram(178, 2), le16(5000));
}

// "Empty" means that the block holds the digest of the default password, not that it is zero. The
// same block then gets the digest of another password and no longer counts as empty.
TEST_F(SettingsTest, UploadPasswordEmptyOrSet) {
  unsigned char digest[16];
  get_md5_hash(reinterpret_cast<const unsigned char*>(settings::kDefaultUpLdPasWd), settings::kDefaultUpLdPasWdLen,
               digest);
  // A varied filling, since encrypt_hash() works on the existing block and the digest must be
  // recognisable whatever bytes surround it.
  for (int i = 0; i < 64; ++i) glob_append_info.upLdPasWd()[i] = static_cast<unsigned char>(i * 37 + 5);
  encrypt_hash(glob_append_info.upLdPasWd(), digest);
  EXPECT_TRUE(AppendGlobInfo::isUpLdPasWdEmpty());
  const char pw[] = "secret";
  get_md5_hash(reinterpret_cast<const unsigned char*>(pw), 6, digest);
  encrypt_hash(glob_append_info.upLdPasWd(), digest);
  EXPECT_FALSE(AppendGlobInfo::isUpLdPasWdEmpty());
}

// In start mode 1 the loaded project is not the one the panel runs, so init() takes the 64-byte
// upload password block, raw bytes 32 to 95, from the run project's file.
TEST_F(SettingsTest, SetupModeTakesTheRunProjectsUploadPassword) {
  AppendGlobInfo run{};
  for (int i = 0; i < 64; ++i) run.upLdPasWd()[i] = static_cast<unsigned char>(0xC0 + i);
  run.setU8(AppendGlobInfo::kCanUpload, 1);
  const Bytes file = projectFile(run);
  writeFile("disk/sd/HMI0.hmi", std::string(file.begin(), file.end()));
  ASSERT_TRUE(VLwObj::Instance()->writeLwDat(10255, 1));
  // The answer comes from the record in the file, where kCanUpload is 1; glob_append_info was not
  // given that flag.
  EXPECT_EQ(CanPrjUpload(), 1);

  VLwObj::mode = 1;
  fillProject(glob_append_info);
  for (int i = 0; i < 64; ++i) glob_append_info.upLdPasWd()[i] = 0x11;
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  EXPECT_EQ(Bytes(glob_append_info.raw + 32, glob_append_info.raw + 96), Bytes(run.raw + 32, run.raw + 96));
  EXPECT_EQ(glob_append_info.languageCount(), 3);  // only the block moved

  // A run project cut short, or none: the block stays as read.
  writeFile("disk/sd/HMI0.hmi", std::string(file.begin(), file.end() - 1));
  // One missing byte makes the record incomplete, and the answer is then no, the same as without a
  // file.
  EXPECT_EQ(CanPrjUpload(), 0);
  for (bool present : {true, false}) {
    if (!present) {
      ASSERT_EQ(std::remove(path("disk/sd/HMI0.hmi").c_str()), 0);
    }
    fillProject(glob_append_info);
    for (int i = 0; i < 64; ++i) glob_append_info.upLdPasWd()[i] = 0x11;
    ASSERT_EQ(AppendGlobInfo::init(), 1);
    EXPECT_EQ(Bytes(glob_append_info.raw + 32, glob_append_info.raw + 96), Bytes(64, 0x11));
  }
  EXPECT_EQ(CanPrjUpload(), 0);
  AppendGlobInfo out{};
  // With the file removed there is no record to load, and the call reports 0.
  EXPECT_EQ(LoadHmiGlibInf(&out), 0);
}

TEST_F(SettingsTest, LinkFormByModel) {
  VComInfoSRAM form{};
  // PORT_MAX is 1, so link 0 is the only valid index.
  EXPECT_EQ(form.loadComInf(1), 0);  // no such link
  // These models yield no form even for the existing link; model 36 serves as the counter-example,
  // with the baud rate at offset 2 and the slave station at 12.
  for (uint8_t m : {32, 35, 230, 231}) {
    setHwModelForTest(m);
    EXPECT_EQ(form.loadComInf(0), 0) << int{m};
  }
  setHwModelForTest(36);
  ASSERT_EQ(form.loadComInf(0), 1);
  EXPECT_EQ(vbytes::loadU32Le(form.raw + 2), 115200u);
  EXPECT_EQ(vbytes::loadI16Le(form.raw + 12), -2);
}

// Values a project gives the battery-backed copies are range-checked first.
// The project file here has a window table: window 0 none, 1 and 2 whole, 3
// past the end of the file, 4 with a component list longer than the file.
class ProjectWindowsTest : public SettingsTest {
 protected:
  // The open project file is closed before the base fixture takes its surroundings down. The
  // segment table and the refusal text are global and would mislead later tests.
  void TearDown() override {
    delete pfile;
    pfile = nullptr;
    std::memset(glob_seg_tab, 0, sizeof glob_seg_tab);
    clearHmiRefusal();
    SettingsTest::TearDown();
  }
  // The project with its own start window start, opened as pfile, and its
  // record as glob_append_info.
  void openProject(int32_t start) {
    delete pfile;
    AppendGlobInfo rec;
    fillProject(rec);
    rec.setStartWin(start);
    rec.setU32(AppendGlobInfo::kWinCount, 5);
    Bytes f = projectFile(rec);
    // The window table follows the record: five entries of 4 bytes, then window 1 with 36 bytes,
    // window 2 with 36 plus one component entry of 8, then window 4. The component count is the
    // word at offset 34 of a window.
    const uint32_t table = static_cast<uint32_t>(f.size()), w1 = table + 20, w2 = w1 + 36, w4 = w2 + 44;
    f.resize(w4 + 36, 0);
    // Entry 0 has offset 0 and so names no window. Entry 3 points far beyond the file, and entry 4
    // points to a header that is in the file although its list is not.
    const uint32_t entries[5] = {0, w1, w2, 0x7FFFFF00u, w4};
    for (int i = 0; i < 5; ++i) put32(f, table + 4 * i, entries[i]);
    put16(f, w2 + 34, 1);       // one component entry, in the file
    put16(f, w4 + 34, 0xFFFF);  // a list far past the end
    put32(f, 32, table);
    writeFile("HMI0.hmi", std::string(f.begin(), f.end()));
    pfile = VHmiFile::open(path("HMI0.hmi").c_str());
    ASSERT_NE(pfile, nullptr);
    // No loader runs in this test, so the window segment's offset is set by hand to the value the
    // file holds at offset 32.
    glob_seg_tab[kSegWindows] = table;
    glob_append_info = rec;
  }
};

TEST_F(ProjectWindowsTest, OnlyWindowsWholeInTheFileCount) {
  openProject(1);
  // Indexed by n + 1 because the loop begins at -1. Number 5 is outside, as the count of 5 covers
  // windows 0 to 4.
  const bool want[] = {false, false, true, true, false, false, false};
  for (int n = -1; n <= 5; ++n) EXPECT_EQ(AppendGlobInfo::projectHasWindow(n), want[n + 1]) << n;
  EXPECT_EQ(AppendGlobInfo::firstProjectWindow(), 1);
  // An existing window is returned as it is; a number the project lacks, 65 or -1, becomes the
  // first whole window, 1.
  EXPECT_EQ(AppendGlobInfo::usableStartWin(2), 2);
  EXPECT_EQ(AppendGlobInfo::usableStartWin(65), 1);
  EXPECT_EQ(AppendGlobInfo::usableStartWin(-1), 1);
  // Without a window the value stays (nothing better to give).
  glob_append_info.setU32(AppendGlobInfo::kWinCount, 1);
  EXPECT_EQ(AppendGlobInfo::firstProjectWindow(), -1);
  EXPECT_EQ(AppendGlobInfo::usableStartWin(65), 65);
  glob_append_info.setU32(AppendGlobInfo::kWinCount, 0xFFFFFFFFu);  // entries past the file end name nothing
  EXPECT_EQ(AppendGlobInfo::firstProjectWindow(), 1);
}

// A start window the project lacks, in the project or in the copy, never
// opens: the project's own (when it has it) or its first window does.
TEST_F(ProjectWindowsTest, StartWindowTheProjectLacksFallsBack) {
  // Each row gives the two candidates, the project's number and the saved one, and what must come
  // of them: the window opened, the word left in SRAM and whether the project's value was refused.
  struct Row {
    int mode;
    int32_t own;    // the project's start window
    int32_t saved;  // the copy's, for the same project; -1: a new project
    int32_t opens;
    uint16_t kept;  // LW10010 afterwards
    bool refused;   // the project's value was refused (status 0)
  };
  // In row 4 the saved 65 is not a window, so the project's 2 opens while the word stays 65. In
  // the last row mode 1 passes over the saved 2, the project's 65 is refused and window 1 opens;
  // the saved 2 still stays in SRAM.
  const Row rows[] = {
      {0, 65, -1, 1, 1, true}, {0, 4, -1, 1, 1, true}, {0, 3, -1, 1, 1, true}, {0, 2, 65, 2, 65, false},
      {0, 2, 3, 2, 3, false},  {0, 1, 2, 2, 2, false}, {0, 65, 2, 2, 2, true}, {1, 65, 2, 1, 2, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " own " << r.own << " saved " << r.saved);
    VLwObj::mode = 0;
    ASSERT_TRUE(testkit::writeSram(526, {0, 0, 0, 0}));
    // Builds a valid copy for the same project in mode 0, then puts in the saved number. With -1
    // this is skipped, and the zero checksum makes init() treat the project as new.
    if (r.saved >= 0) {
      openProject(1);
      ASSERT_EQ(AppendGlobInfo::init(), 1);
      ASSERT_TRUE(testkit::writeSram(kRec + 0, le16(static_cast<uint16_t>(r.saved))));
      VInComObj::checkSram();  // the operator's word write, check word renewed
    }
    VLwObj::mode = r.mode;
    openProject(r.own);
    // Status 0 and the refusal text may be left from the preceding row, so both are cleared right
    // before the call they are checked for.
    VPLCErrInfo::clearErrorInfo(0);
    clearHmiRefusal();
    testing::internal::CaptureStderr();
    ASSERT_EQ(AppendGlobInfo::init(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(glob_append_info.startWin(), r.opens);
    EXPECT_EQ(testkit::readSram(kRec + 0, 2), le16(r.kept));
    EXPECT_EQ(VPLCErrInfo::isErrorSet(0), r.refused);
    EXPECT_EQ(std::string(hmiRefusalReason()), r.refused ? "no start window" : "");
    if (r.refused) {
      EXPECT_NE(err.find("HMI0.hmi: start window " + std::to_string(r.own) + " is not in the project"),
                std::string::npos)
          << err;
    } else if (r.kept != r.opens) {
      EXPECT_NE(err.find("the saved start window " + std::to_string(r.saved) + " is not in the project"),
                std::string::npos)
          << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// The reset path checks ranges as the start does: window 65 becomes the first window, 1, and
// language 5 of 3 becomes 0.
TEST_F(ProjectWindowsTest, ResetToProjectValuesHoldsTheStartWindow) {
  openProject(65);
  glob_append_info.setCurLanguage(5);  // not one of the 3 languages
  AppendGlobInfo::saveInitCopy();
  ASSERT_EQ(glob_append_info_init.storeToSRam(), 1);
  EXPECT_EQ(testkit::readSram(kRec + 0, 2), le16(1));
  EXPECT_EQ(testkit::readSram(kRec + 14, 2), le16(0));
}

// Addresses that cannot be the interface's are not taken into the copy or
// the EEPROM; the usable ones on the other side stay.
TEST_F(SettingsTest, UnusableAddressesAreNotKept) {
  constexpr uint32_t kMulticast = 0xE0000001, kBroadcast = 0xFFFFFFFF;
  // A new project whose network record is unusable: the stored ones stay,
  // and the interface takes them.
  ASSERT_TRUE(testkit::writeSram(kRec + 40, addrWords(kIpB)));
  ASSERT_TRUE(testkit::writeSram(kRec + 200, addrWords(0x0A000201)));
  ASSERT_TRUE(testkit::writeSram(kRec + 208, addrWords(kMaskA)));
  ASSERT_TRUE(testkit::writeSram(526, {0, 0, 0, 0}));
  fillProject(glob_append_info);
  local_ip_info = {kMulticast, kGwA, kMaskA, {0, 0}, 0};
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  EXPECT_EQ(testkit::readSram(kRec + 40, 8), addrWords(kIpB));
  EXPECT_EQ(testkit::readSram(kRec + 208, 8), addrWords(kMaskA));
  EXPECT_EQ(local_ip_info.ip, kIpB);
  EXPECT_EQ(local_ip_info.gateway, 0x0A000201u);
  EXPECT_EQ(logLines().back(), "route add default gw 10.0.2.1");

  // The same project known: stored addresses that are unusable leave the
  // project's.
  ASSERT_TRUE(testkit::writeSram(kRec + 40, addrWords(0)));
  VInComObj::checkSram();
  local_ip_info = {kIpA, kGwA, kMaskA, {0, 0}, 0};
  fillProject(glob_append_info);
  testing::internal::CaptureStderr();
  ASSERT_EQ(AppendGlobInfo::init(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(local_ip_info.ip, kIpA);
  EXPECT_NE(err.find("stored address 0.0.0.0 netmask 255.255.255.0 gateway 10.0.2.1 is not usable; the project's kept"),
            std::string::npos)
      << err;

  // A pass with unusable words writes no EEPROM byte; usable ones go there.
  setHwModelForTest(150);
  setEeprom(164, be32(kIpA));
  for (const uint32_t bad : {kBroadcast, kMulticast, uint32_t{0}, 0xC0A80100u, 0xC0A801FFu}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(testkit::writeSram(kRec + 40, addrWords(bad)));
    ASSERT_EQ(AppendGlobInfo::update(), 1);
    EXPECT_EQ(local_ip_info.ip, kIpA);
    EXPECT_EQ(eeprom(164, 4), be32(kIpA));
  }
  ASSERT_TRUE(testkit::writeSram(kRec + 40, addrWords(0xC0A80121)));
  ASSERT_EQ(AppendGlobInfo::update(), 1);
  EXPECT_EQ(local_ip_info.ip, 0xC0A80121u);
  EXPECT_EQ(eeprom(164, 4), be32(0xC0A80121));
}

TEST(RtOper, RingIndexWrapsWithTheCount) {
  RtOper(0);  // starts the period count
  for (auto& d : rt_oper_log.deviation) d.store(0);
  // With the count at its maximum, the next entry belongs at 0xFFFFFFFF modulo 256 = 255, and the
  // one after the wrap to 0 belongs at index 0.
  rt_oper_log.count.store(0xFFFFFFFFu);
  // Two periods, each stored unless it happens to last 9..11 ms; a stored
  // deviation is never 0. A loaded machine may make either period long.
  RtOper(0);
  RtOper(0);
  const uint32_t n = rt_oper_log.count.load();
  // Unsigned subtraction counts across the wrap: a count of 0xFFFFFFFF gives 0 entries, 0 gives 1
  // and 1 gives 2. More than two cannot come from two calls.
  ASSERT_LE(n - 0xFFFFFFFFu, 2u);
  // The slots are checked only if both periods were stored; otherwise at least one of them may
  // rightly still be 0.
  if (n == 1u) {
    EXPECT_NE(rt_oper_log.deviation[255].load(), 0);
    EXPECT_NE(rt_oper_log.deviation[0].load(), 0);
  }
  // Two entries from index 255 reach index 0 at most, so slot 1 must keep the 0 written at the
  // start.
  EXPECT_EQ(rt_oper_log.deviation[1].load(), 0);
}

}  // namespace
