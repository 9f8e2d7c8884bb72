// What ProjectBuilder writes is what the runtime's loader reads, across the
// format versions on both sides of every gate. The expected values are the
// ones the test gave the builder, not the builder's own bytes, so a layout
// slip on either side fails here.
#include "testkit/ProjectBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VEmiMap.h"
#include "core/regs/VLwObj.h"
#include "graphics/VPicture.h"
#include "screen/VServices.h"
#include "screen/VUxHmiScr.h"
#include "testkit/SramFixture.h"
#include "tests/testkit/FullProject.h"

namespace {

using testkit::ProjectBuilder;
namespace pi = fullproject;

// Installed as the sleep hook, so that runtime code which sleeps through it returns at once.
void noSleep(uint32_t) {}

// Sets up the runtime's global state around each test and loads built images into it. The TEST_P
// case runs once per format version; the TEST_F cases share the fixture but must not call
// GetParam, which has no value there.
class BuilderRoundTrip : public SramFixture, public testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    SramFixture::SetUp();
    // A failed assertion leaves SetUp here, before the hook, mode and screen data are set, and the
    // test body is then not run.
    ASSERT_TRUE(testkit::createSram(524288, 150));
    setPanelSleepHook(noSleep);
    VLwObj::mode = 16;
    // The last value agrees with the others: 800 x 480 pixels at 2 bytes each is 768000.
    system_info = VSystemInfo{800, 480, 16, 768000};
  }
  void TearDown() override {
    // Tests that load more than once, or clean up themselves, have already called this, so it has
    // to bear a second call. They also set pfile to null, which makes the delete below do nothing.
    VUxHmiScr::releaseGlobalData();
    resetServices();
    delete pfile;
    pfile = nullptr;
    VLwObj::mode = 0;
    system_info = VSystemInfo{};
    SramFixture::TearDown();
  }
  // Loads the image as the project; the loader's console output.
  std::string load(const ProjectBuilder::Image& im, int* result) {
    pfile = VHmiFile::fromMemory(im.bytes().data(), im.bytes().size());
    // Capturing starts just before the read and ends in the return statement. Only one capture of
    // a stream can be active at a time, so a caller must not have its own running.
    testing::internal::CaptureStderr();
    *result = VUxHmiScr::readGlobalData();
    return testing::internal::GetCapturedStderr();
  }
};

// The file bytes at an offset the loader handed on.
std::vector<unsigned char> at(const ProjectBuilder::Image& im, uint32_t off, size_t n) {
  // The offset is tested first so that the subtraction cannot wrap. With a size of 100, offset 90
  // and n = 16, 16 > 10 gives an empty vector, which fails the caller's comparison instead of
  // reading past the image.
  if (off > im.size() || n > im.size() - off) return {};
  return {im.bytes().begin() + off, im.bytes().begin() + off + static_cast<long>(n)};
}

TEST_P(BuilderRoundTrip, LoaderReadsWhatTheBuilderWrote) {
  const int32_t v = GetParam();
  // The same project is built for every version; the expectations below differ only where a gate
  // decides whether a part is written or read.
  const ProjectBuilder::Image im = pi::build(v).build();
  int r = 0;
  const std::string err = load(im, &r);
  // Nothing below means anything after a failed load, so the test stops here and shows what the
  // loader printed.
  ASSERT_EQ(r, 1) << err;

  // Start area, segment table, system segment.
  EXPECT_EQ(std::memcmp(glob_start_area.start_code, "RNDTRIP1", 8), 0);
  EXPECT_EQ(glob_start_area.version_code, v);
  EXPECT_EQ(glob_start_area.reserved, 0x01020304u);
  EXPECT_EQ(glob_start_area.check_sum, 0xCAFEF00Du);
  using P = ProjectBuilder::Part;
  EXPECT_EQ(glob_start_area.seg_tab, im.offsetOf(P::SegmentTable));
  // The order of both arrays is the slot order of the loaded tables: slot i of the segment table
  // must hold the offset of segs[i], and slot i of the system segment that of sys[i].
  const P segs[5] = {P::SystemSegment, P::StrLibTable, P::WindowTable, P::MacroTable, P::MapTable};
  const P sys[5] = {P::Network, P::LinkTable, P::CountBlock, P::TaskBar, P::Settings};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(glob_seg_tab[i], im.offsetOf(segs[i])) << i;
    EXPECT_EQ(globe_data_sub_table[i], im.offsetOf(sys[i])) << i;
  }

  // Network record: first octet in the most significant byte.
  EXPECT_EQ(local_ip_info.ip, 0x7F000005u);
  EXPECT_EQ(local_ip_info.gateway, 0x7F000001u);
  EXPECT_EQ(local_ip_info.netmask, 0xFF000000u);
  EXPECT_EQ(local_ip_info.station, 3);

  // Links, every field.
  ASSERT_EQ(PORT_MAX, 2);
  const VComInfo& e = glob_com_info[0];
  EXPECT_EQ(e.link_id, 0);
  EXPECT_EQ(e.work_mode, 85);
  EXPECT_EQ(e.tcpPort(), 8502);
  // One field serves both kinds of link: an IP address for this one, the baud rate 115200 for the
  // serial link that follows.
  EXPECT_EQ(e.baud_or_ip, 0x7F000002u);
  EXPECT_EQ(e.stop_bits, 0);
  EXPECT_EQ(e.slave, 0);
  EXPECT_EQ(e.driver_no, 7);
  EXPECT_EQ(e.drv_param[0], 1);
  EXPECT_EQ(e.drv_param[1], -2);
  EXPECT_EQ(e.drv_param[2], 300000);
  EXPECT_EQ(e.slave_station, -1);
  EXPECT_EQ(e.max_words, 64);
  EXPECT_EQ(e.max_bits, 256);
  EXPECT_EQ(e.word_gap, 4);
  EXPECT_EQ(e.bit_gap, 16);
  const VComInfo& s = glob_com_info[1];
  EXPECT_EQ(s.link_id, 1);
  EXPECT_EQ(s.work_mode, 2);
  EXPECT_EQ(s.data_bits, 8);
  EXPECT_EQ(s.parity, 2);
  EXPECT_EQ(s.baud_or_ip, 115200u);
  EXPECT_EQ(s.stop_bits, 1);
  EXPECT_EQ(s.slave, 1);
  EXPECT_EQ(s.driver_no, 3);
  EXPECT_EQ(s.slave_station, 5);
  EXPECT_EQ(s.max_words, 32);
  EXPECT_EQ(s.max_bits, 128);
  EXPECT_EQ(s.word_gap, 1);
  EXPECT_EQ(s.bit_gap, 2);

  // Count block and task bar.
  EXPECT_EQ(glob_count_block.skipped, 0xDEADu);
  const uint32_t words[6] = {4, 5, 6, 0, 0, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(glob_count_block.counts[i], words[i]) << i;
  for (size_t i = 0; i < VTaskBarInfo::kSize; ++i) EXPECT_EQ(taskbar_info.raw[i], pi::taskBarByte(i)) << i;

  // Settings: the file bytes, then each field through the runtime's
  // accessors, the gated ones read for this version.
  const AppendGlobInfo& g = glob_append_info_init;
  // Equal bytes show that the record was copied whole; the accessor checks after it show that each
  // value is read from the right place, which a bytewise comparison alone cannot tell.
  EXPECT_EQ(std::memcmp(g.raw, im.settingsBytes(), AppendGlobInfo::kSize), 0);
  EXPECT_EQ(g.colorBits(), 16u);
  EXPECT_EQ(g.scrSaveTime(), 5);
  EXPECT_EQ(g.winCount(), 3u);
  EXPECT_EQ(g.startWin(), 1);
  EXPECT_EQ(g.quickWin(), -1);
  EXPECT_EQ(g.commonWin(), 2);
  EXPECT_EQ(g.commonWinOrder(), 1);
  EXPECT_EQ(g.popupOrder(), 1);
  EXPECT_EQ(g.startMacro(), 1);
  EXPECT_EQ(g.curLanguage(), 1);
  EXPECT_EQ(g.languageCount(), 2);
  for (int grade = 0; grade < 16; ++grade) EXPECT_EQ(g.gradePassword(grade), 1000u + grade) << grade;
  EXPECT_EQ(g.printerModel(), -1);
  EXPECT_EQ(g.cursorColor(), 0xF800u);
  EXPECT_EQ(g.touchBeep(), 1);
  EXPECT_EQ(g.eventMax(), 500);
  EXPECT_EQ(g.eventRwAddr(), 6000);
  EXPECT_EQ(g.portrait(), 0u);
  EXPECT_EQ(g.canUpload(), 1);
  EXPECT_EQ(g.evtExData()[0], 0xE0);
  EXPECT_EQ(g.evtExData()[7], 0xE7);
  EXPECT_EQ(g.fileBrowserWin(), 7);
  EXPECT_EQ(g.scrSavWin(), 2);
  EXPECT_EQ(g.winSaveTime(), 10);
  EXPECT_EQ(g.winSaveReturn(), 1u);
  EXPECT_EQ(g.confirmWin(), 4);
  EXPECT_EQ(g.recOperA(), 11u);
  EXPECT_EQ(g.recOperB(), 12u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g.prjStamp(i), 91u + i);
  EXPECT_TRUE(g.textAlpha());
  EXPECT_TRUE(g.ftpOn());
  // One byte longer than the stored field, leaving room for a terminator after a password that
  // fills it.
  char ftp[AppendGlobInfo::kFtpPasswordSize + 1];
  g.ftpPassword(ftp);
  EXPECT_STREQ(ftp, "a b;c'd");
  EXPECT_EQ(g.shotStorage(), 2u);
  EXPECT_TRUE(g.hasIoct());
  EXPECT_EQ(g.ioctPeriod(), 3);
  EXPECT_EQ(g.raw[508], 's');
  EXPECT_EQ(g.raw[511], 30);
  EXPECT_EQ(g.raw[512], 'i');
  EXPECT_EQ(g.raw[515], 28);
  EXPECT_EQ(g.passwordWin(), 8);
  ASSERT_EQ(g.accountCount(), 2u);
  // The settings hold offsets, not the accounts themselves, so each is followed into the image and
  // its 48 bytes compared with the record the project was given.
  for (int a = 0; a < 2; ++a) EXPECT_EQ(at(im, g.accountOffset(a), 48), pi::account(a)) << a;
  EXPECT_EQ(at(im, g.netPrinter(), 8), pi::record("ntpt", 8));

  // The gated accessors take the version and fall back to a default below their gate: 0 or null
  // for most, but 3 for the grade count and 0xF800 for the forbid colour.
  EXPECT_EQ(g.printPort(v), v >= 23 ? 3 : 0);
  if (v >= 23) {
    ASSERT_NE(g.printSerial(v), nullptr);
    EXPECT_EQ(g.printSerial(v)[0], 0xC0);
    EXPECT_EQ(g.printSerial(v)[15], 0xCF);
  } else {
    EXPECT_EQ(g.printSerial(v), nullptr);
  }
  EXPECT_EQ(g.alarmBackLight(v), v >= 24 ? 1u : 0u);
  EXPECT_EQ(g.gradeCount(v), v >= 25 ? 5 : 3);
  EXPECT_EQ(g.exRtc(v), v >= 25 ? 1u : 0u);
  EXPECT_EQ(g.startFlags(v), v >= 26 ? 3u : 0u);
  EXPECT_EQ(g.forbidColor(v, 16), v >= 26 ? 0x1234u : 0xF800u);
  if (v >= 26) {
    EXPECT_EQ(at(im, g.statusTexts(v), 12), pi::record("sitx", 12));
  } else {
    EXPECT_EQ(g.statusTexts(v), 0u);
  }
  // Below its version a field's bytes are not written at all.
  const unsigned char zero[16] = {};
  // Each line compares "the bytes are zero" with "the version is below the gate", so it fails both
  // when a field is written too early and when it is missing. At +216, version 18 must give zeros
  // and 23 must not. This works only while the project gives every one of these fields a non-zero
  // value.
  EXPECT_EQ(std::memcmp(g.raw + 216, zero, 4) == 0, v < 23);
  EXPECT_EQ(std::memcmp(g.raw + 220, zero, 16) == 0, v < 23);
  EXPECT_EQ(std::memcmp(g.raw + 244, zero, 4) == 0, v < 24);
  EXPECT_EQ(std::memcmp(g.raw + 256, zero, 4) == 0, v < 25);
  EXPECT_EQ(std::memcmp(g.raw + 320, zero, 4) == 0, v < 25);
  EXPECT_EQ(std::memcmp(g.raw + 340, zero, 4) == 0, v < 26);
  EXPECT_EQ(std::memcmp(g.raw + 344, zero, 4) == 0, v < 26);
  EXPECT_EQ(std::memcmp(g.raw + 348, zero, 4) == 0, v < 26);

  // String libraries and macros: the offsets lead to the records.
  ASSERT_EQ(str_lib_count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(at(im, str_lib_offset[i], 8), pi::record("sli" + std::to_string(i), 8)) << i;
  ASSERT_EQ(macro_tab_len, 2);
  EXPECT_EQ(at(im, macro_tab_offset[0], 10), pi::record("mcro", 10));
  // An empty macro slot still counts towards the length of 2 and is stored as offset 0.
  EXPECT_EQ(macro_tab_offset[1], 0u);

  // Maps, each only above its gate.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(glob_map_tab[i], im.u32At(im.offsetOf(P::MapTable) + 4u * i)) << i;
  EXPECT_EQ(glob_map_tab[1], 0u);
  ASSERT_EQ(map_tab_len, 2);
  const unsigned char st0[8] = {1, 0, 0x40, 0x1F, 2, 0, 0, 127}, st1[8] = {2, 9, 0x41, 0x1F, 3, 0, 0, 127};
  EXPECT_EQ(std::memcmp(pIpMapRecords[0].raw, st0, 8), 0);
  EXPECT_EQ(std::memcmp(pIpMapRecords[1].raw, st1, 8), 0);

  // The length is asserted before the entries are touched: at 15 it is 0 and the block below is
  // skipped, from 16 on it is 2. The other gated maps follow the same pattern with their own
  // limits.
  ASSERT_EQ(CodeMapLen[0], v > 15 ? 2 : 0);
  if (v > 15) {
    EXPECT_EQ(pCodeMap[0][0].code, 0xA1A1);
    EXPECT_EQ(pCodeMap[0][0].replacement, 0x3000);
    EXPECT_EQ(pCodeMap[0][1].code, 0xA1A2);
    EXPECT_EQ(pCodeMap[0][1].replacement, 0x3001);
  }
  ASSERT_EQ(EmiMapLen, v > 17 ? 2 : 0);
  if (v > 17) {
    EXPECT_EQ(pEmiMap[0].device(), 1u);
    EXPECT_EQ(pEmiMap[1].device(), 3u);
    EXPECT_EQ(pEmiMap[1].record()[19], 0x5A);
  }
  ASSERT_EQ(AudioMapLen, v > 23 ? 2 : 0);
  if (v > 23) {
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(pAudioMap[1].raw[i], 0x70 + i) << i;
  }
  ASSERT_EQ(CodeMapLen[1], v > 25 ? 1 : 0);
  if (v > 25) {
    EXPECT_EQ(pCodeMap[1][0].code, 0x0041);
    EXPECT_EQ(pCodeMap[1][0].replacement, 0x0061);
  }
}

// The versions come in pairs around the gates: 15 and 16 for the first code map, 17 and 18 for the
// EMI map, 23 and 24 for sounds, 25 and 26 for the second code map. 18 and 23 enclose the print
// settings' gate, 24 and 25 that of the grade count.
INSTANTIATE_TEST_SUITE_P(Versions, BuilderRoundTrip, testing::Values(15, 16, 17, 18, 23, 24, 25, 26),
                         [](const testing::TestParamInfo<int32_t>& p) { return "v" + std::to_string(p.param); });

// The upload-password block as the runtime checks it: the default value's
// digest means no password; a set one does not.
TEST_F(BuilderRoundTrip, UploadPasswordBlock) {
  for (const char* pw : {"", "1234"}) {
    ProjectBuilder b(26);
    // For the empty string the setter is not called, so the first round checks what the builder
    // writes by default.
    if (*pw) b.settings().setUploadPassword(pw);
    int r = 0;
    const std::string err = load(b.build(), &r);
    ASSERT_EQ(r, 1) << err;
    EXPECT_EQ(AppendGlobInfo::isUpLdPasWdEmpty(), *pw == 0) << pw;
    // TearDown runs once per test, not per round, so the first load has to be undone here before
    // the second replaces pfile.
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
}

// Account records and a chosen count at +368; the upload number's block is
// that of its decimal digits.
TEST_F(BuilderRoundTrip, AccountRecordsCountAndUploadNumber) {
  ProjectBuilder b(26);
  const std::string longName(40, 'n');
  ASSERT_TRUE(b.addAccount(ProjectBuilder::accountRecord("op", 0x01020304, 0x80000001u, 5)));
  // The name is longer than its 32-byte field, and the last argument, 0 here and left at its
  // default above, ends up in the record's first word: 0 for this account, 1 for the other.
  ASSERT_TRUE(b.addAccount(ProjectBuilder::accountRecord(longName, 7, 0, 0, 0)));
  // The stored count is set apart from the two records added. The loader reports 40 as written,
  // and the slot after the second account stays 0.
  b.setAccountCount(40);
  b.settings().setUploadNumber(4096);
  int r = 0;
  const ProjectBuilder::Image im = b.build();
  const std::string err = load(im, &r);
  ASSERT_EQ(r, 1) << err;
  const AppendGlobInfo& g = glob_append_info;
  EXPECT_EQ(g.accountCount(), 40u);
  const std::vector<unsigned char> op = at(im, g.accountOffset(0), 48);
  EXPECT_EQ(vbytes::loadU32Le(op.data()), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(op.data() + 4)), "op");
  EXPECT_EQ(op[4 + 2], 0);
  EXPECT_EQ(vbytes::loadU32Le(op.data() + 36), 0x01020304u);
  EXPECT_EQ(vbytes::loadU32Le(op.data() + 40), 0x80000001u);
  EXPECT_EQ(vbytes::loadU32Le(op.data() + 44), 5u);
  const std::vector<unsigned char> cut = at(im, g.accountOffset(1), 48);
  EXPECT_EQ(vbytes::loadU32Le(cut.data()), 0u);
  EXPECT_EQ(std::string(cut.begin() + 4, cut.begin() + 36), std::string(32, 'n'));  // cut, no terminator
  EXPECT_EQ(g.accountOffset(2), 0u);
  ProjectBuilder::Settings digits;
  digits.setUploadPassword("4096");
  ProjectBuilder::Settings other;
  // The counter-check: a neighbouring number must give a different block, or the match with "4096"
  // would prove nothing.
  other.setUploadNumber(4097);
  EXPECT_EQ(std::memcmp(g.upLdPasWd(), digits.raw().data() + 32, 64), 0);
  EXPECT_NE(std::memcmp(g.upLdPasWd(), other.raw().data() + 32, 64), 0);
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
}

// Sound map entries: a raw record as given; a clip's bytes and an external
// record placed in the file, the loader's table holding their length and
// offset, the external record naming its file as the picture reader does.
TEST_F(BuilderRoundTrip, SoundClipsPlacedWithLengthAndOffset) {
  // 24 is the lowest version whose sound map is written.
  ProjectBuilder b(24);
  std::array<unsigned char, ProjectBuilder::kSoundSize> raw{};
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(0xA0 + i);
  const ProjectBuilder::Bytes mp3 = {0xFF, 0xFB, 0x90, 0x64, 1, 2, 3, 4, 5};
  b.addSound(raw);
  b.addSound(ProjectBuilder::SoundClip{mp3});
  b.addSound(ProjectBuilder::SoundExternal{2, "clips/beep.mp3"});
  // An empty clip still gets an entry: its length is 0, but its offset has to pass the same range
  // checks as the others.
  b.addSound(ProjectBuilder::SoundClip{{}});
  int r = 0;
  const ProjectBuilder::Image im = b.build();
  const std::string err = load(im, &r);
  ASSERT_EQ(r, 1) << err;
  ASSERT_EQ(AudioMapLen, 4);
  EXPECT_EQ(std::memcmp(pAudioMap[0].raw, raw.data(), raw.size()), 0);
  // Placed entries start with the length, then the offset. The lambdas read the global table when
  // called, so they are valid only after the load.
  auto len = [](int i) { return vbytes::loadU32Le(pAudioMap[i].raw); };
  auto off = [](int i) { return vbytes::loadU32Le(pAudioMap[i].raw + 4); };
  // Entry 0 is left out because it was given raw: its bytes are a pattern, not a length and an
  // offset.
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::vector<unsigned char>(pAudioMap[i].raw + 8, pAudioMap[i].raw + 16),
              std::vector<unsigned char>(8, 0));
    EXPECT_GT(off(i), im.offsetOf(ProjectBuilder::Part::SoundMap));
    EXPECT_LE(uint64_t{off(i)} + len(i), im.size());
  }
  EXPECT_EQ(len(1), mp3.size());
  EXPECT_EQ(at(im, off(1), mp3.size()), mp3);
  // For an external sound the length is that of the record naming the file, not of the file
  // itself.
  ASSERT_EQ(len(2), VExFileInf::kSize);
  VExFileInf ex;
  const std::vector<unsigned char> rec = at(im, off(2), VExFileInf::kSize);
  // The helper returns an empty vector for a range outside the image; without this check memcpy
  // would read from it.
  ASSERT_EQ(rec.size(), VExFileInf::kSize);
  std::memcpy(ex.raw, rec.data(), VExFileInf::kSize);
  EXPECT_TRUE(ex.isValid());
  char path[VExFileInf::kPathMax];
  ASSERT_EQ(ex.loadFileName(path), 1);
  // The medium number counts from one, so 2 selects kMediaRoots[1], and the loader puts a slash
  // between the root and the stored name.
  EXPECT_EQ(std::string(path), std::string(board::kMediaRoots[1]) + "/clips/beep.mp3");
  EXPECT_EQ(len(3), 0u);
  VUxHmiScr::releaseGlobalData();
  delete pfile;
  pfile = nullptr;
}

// Damage that the builder makes lands where it says: the loader names it and
// keeps what lies before it.
TEST_F(BuilderRoundTrip, DamageFunctions) {
  using P = ProjectBuilder::Part;
  using R = ProjectBuilder::Ref;
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Their ASSERT_TRUE
    // leaves just the lambda, so the load below still runs after a damage call that was refused.
    void (*damage)(ProjectBuilder::Image&);
    const char* named;  // in the loader's line
  };
  const Case cases[] = {
      {"truncate in the settings",
       [](ProjectBuilder::Image& im) { ASSERT_TRUE(im.truncateAt(im.offsetOf(P::Settings) + 100)); },
       "settings record"},
      {"link count", [](ProjectBuilder::Image& im) { ASSERT_TRUE(im.setCount(P::LinkTable, 0x7FFFFFFF)); },
       "link table"},
      {"macro table past the end", [](ProjectBuilder::Image& im) { ASSERT_TRUE(im.pointPastEnd(R::Segment, 3)); },
       "macro table"},
      {"link record past the end", [](ProjectBuilder::Image& im) { ASSERT_TRUE(im.pointPastEnd(R::Link, 1, 100)); },
       "link record 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh image for each case, so that one case's damage does not carry over into the next.
    ProjectBuilder::Image im = pi::build(26).build();
    c.damage(im);
    int r = 0;
    const std::string err = load(im, &r);
    EXPECT_EQ(r, 0);
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_EQ(local_ip_info.station, 3);  // the part before the damage loaded
    VUxHmiScr::releaseGlobalData();
    delete pfile;
    pfile = nullptr;
  }
  // Places that do not lie in the image change nothing.
  ProjectBuilder::Image im = pi::build(15).build();
  const ProjectBuilder::Bytes before = im.bytes();
  EXPECT_FALSE(im.truncateAt(im.size() + 1));
  EXPECT_FALSE(im.setCount(P::SoundMap, 1));  // not written at version 15
  EXPECT_FALSE(im.pointPastEnd(R::Link, 2));
  // Four bytes from size - 3 would end one byte past the image, the smallest overrun there is.
  EXPECT_FALSE(im.setU32(im.size() - 3, 1));
  EXPECT_EQ(im.bytes(), before);
}

// The task-bar record's fields and buttons, the status-text record with its
// texts, as bytes of the image.
TEST(BuilderRecords, TaskBarAndStatusTexts) {
  ProjectBuilder b(26);
  ProjectBuilder::TaskBar t;
  t.flags = ProjectBuilder::kBarOn | ProjectBuilder::kBarCpuLed;
  t.side = 1;
  t.width = -2;
  t.height = 40;
  t.barColor = 0x11223344;
  t.touchColors = {5, 6, 7};
  t.touchOutline = 8;
  t.cpuColor = 9;
  t.alarmColor = 10;
  // Button 0 brings bytes, which the builder places and points to; button 1 brings just an offset,
  // which is stored unchanged even though it leads nowhere in the image.
  t.buttons[0] = ProjectBuilder::TaskBarButton{{0xAA, 0xBB}, {}, {}};
  t.buttons[1] = ProjectBuilder::TaskBarButton{{}, {}, 0x7FFFFFF0};
  b.setTaskBar(t);
  ProjectBuilder::StatusTexts st;
  st.kind = 1;
  const ProjectBuilder::Bytes label = ProjectBuilder::labelText({0, 0, 9, 9}, {}, u"ok");
  // A text is made by a callback that is handed a position, unused here, and a null callback
  // leaves its offset word 0. The label is captured by reference, so it must outlive the build.
  st.texts = {[&label](uint32_t) { return label; }, nullptr};
  b.setStatusTexts(st);
  const ProjectBuilder::Image im = b.build();
  const unsigned char* f = im.bytes().data();

  const unsigned char* r = f + im.offsetOf(ProjectBuilder::Part::TaskBar);
  EXPECT_EQ(r[0], 0x05);
  EXPECT_EQ(r[2], 1);
  EXPECT_EQ(vbytes::loadI16Le(r + 4), -2);
  EXPECT_EQ(vbytes::loadI16Le(r + 6), 40);
  const uint32_t words[7] = {0x11223344, 5, 6, 7, 8, 9, 10};
  // Seven words from +8 end at +36, where the buttons' offset words begin, 4 bytes apart.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(vbytes::loadU32Le(r + 8 + 4 * i), words[i]) << i;
  const uint32_t key = vbytes::loadU32Le(r + 36);
  ASSERT_LE(uint64_t{key} + 2, im.size());
  EXPECT_EQ(f[key], 0xAA);
  EXPECT_EQ(f[key + 1], 0xBB);
  EXPECT_EQ(vbytes::loadU32Le(r + 40), 0x7FFFFFF0u) << "a stored offset is kept as given";

  const uint32_t at = vbytes::loadU32Le(im.settingsBytes() + 340);
  ASSERT_GT(at, 0u);
  // The head is 16 bytes and the two offset words take 8 more, so the first text is expected at
  // +24.
  ASSERT_LE(uint64_t{at} + 24 + label.size(), im.size());
  EXPECT_EQ(std::memcmp(f + at, "sitx", 4), 0);
  EXPECT_EQ(vbytes::loadU32Le(f + at + 4), 1u);
  EXPECT_EQ(vbytes::loadU32Le(f + at + 8), 2u);
  EXPECT_EQ(vbytes::loadU32Le(f + at + 12), 1u);
  const uint32_t text0 = vbytes::loadU32Le(f + at + 16);
  EXPECT_EQ(text0, at + 24) << "the texts follow the table";
  EXPECT_EQ(vbytes::loadU32Le(f + at + 20), 0u);
  EXPECT_EQ(ProjectBuilder::Bytes(f + text0, f + text0 + label.size()), label);

  // Offsets as given.
  st.offsets = std::vector<uint32_t>{7, 0};
  // Given offsets replace the texts: the record is 16 + 2 x 4 = 24 bytes with no label behind it,
  // although st.texts is still set. The count of 300 is stored without regard to the two offsets.
  st.count = 300;
  const ProjectBuilder::Bytes given = ProjectBuilder::statusTextRecord(0, st);
  ASSERT_EQ(given.size(), 24u);
  EXPECT_EQ(vbytes::loadU32Le(given.data() + 8), 300u);
  EXPECT_EQ(vbytes::loadU32Le(given.data() + 16), 7u);

  // Before version 26 the record is not written.
  ProjectBuilder old(25);
  old.setStatusTexts(st);
  // The temporary image lives until the end of this statement, so the settings pointer may be used
  // here but not kept.
  EXPECT_EQ(vbytes::loadU32Le(old.build().settingsBytes() + 340), 0u);
}

}  // namespace
