// Register-backed services of the local-register object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/VMd5.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VSettings.h"
#include "core/base/VSystemInfo.h"
#include "core/dev/VHwInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "core/services/VAuthUserInf.h"
#include "testkit/ProjectBuilder.h"
#include "testkit/SramFixture.h"

namespace {

using namespace sysreg;

// Tests drive the local-register object through its public calls and then read the result back
// from registers and static grades. SetUp starts from zeroed project settings, format version 26
// and grade 0. The settings, version, system information, grades and hardware model are
// process-wide, so TearDown resets them for whatever test runs next.
class LwServices : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    savedSettings_ = glob_append_info;
    savedVersion_ = glob_start_area.version_code;
    savedInfo_ = system_info;
    std::memset(glob_append_info.raw, 0, sizeof glob_append_info.raw);
    glob_start_area.version_code = 26;
    VLwObj::globSafeGrade = VLwObj::maxSafeGrade = 0;
  }
  void TearDown() override {
    glob_append_info = savedSettings_;
    glob_start_area.version_code = savedVersion_;
    system_info = savedInfo_;
    VLwObj::globSafeGrade = VLwObj::maxSafeGrade = 0;
    setHwModelForTest(0);
    LocalRegsFixture::TearDown();
  }
  static VLwObj* lw() { return VLwObj::Instance(); }
  static int lb(int n) { return lw()->readLBDat(n, 1); }
  // Grade passwords 0.. of a project of `grades` grades.
  static void setGrades(int grades, std::initializer_list<uint32_t> pw) {
    // The count and the passwords are stored independently. A list longer than the count puts a
    // password beyond the last valid grade, which the table below uses. Passwords from an earlier
    // call stay unless they are overwritten.
    glob_append_info.setU32(AppendGlobInfo::kGradeCount, static_cast<uint32_t>(grades));
    int g = 0;
    for (uint32_t p : pw) glob_append_info.setGradePassword(g++, p);
  }
  // The project's upload password: the digest of these 10 bytes.
  static void setUpload(const unsigned char pw[10]) {
    // The settings hold the digest in the form encrypt_hash gives it, not the password text, so a
    // test has to go through both steps.
    unsigned char d[16];
    get_md5_hash(pw, 10, d);
    encrypt_hash(glob_append_info.upLdPasWd(), d);
  }
  // After a single accepted password the current, highest and requested grades agree, but they
  // live in separate places: two static members, a global of the same name and three register
  // words.
  static void grades(int cur, int high, int req) {
    EXPECT_EQ(VLwObj::globSafeGrade, cur);
    EXPECT_EQ(::globSafeGrade, static_cast<unsigned>(cur));  // the rights tests see it
    EXPECT_EQ(VLwObj::maxSafeGrade, high);
    EXPECT_EQ(lw()->readLwDat(kLwCurGrade), cur);
    EXPECT_EQ(lw()->readLwDat(kLwHighGrade), high);
    EXPECT_EQ(lw()->readLwDat(kLwReqGrade), req);
  }

 private:
  AppendGlobInfo savedSettings_{};
  int32_t savedVersion_ = 0;
  VSystemInfo savedInfo_{};
};

TEST_F(LwServices, PasswordSelectsTheHighestMatchingGrade) {
  struct Row {
    const char* what;
    int32_t version;
    int grades;
    std::initializer_list<uint32_t> pw;
    unsigned entry;
    int result, grade;  // grade -1: unchanged (stays 0 and unwritten)
  };
  // With version 24 the stored count has no effect: 9 still rejects the password of grade 3, and 0
  // still accepts that of grade 2. With version 26 the count is the limit, so 2 grades reject 22
  // although it is stored at index 2.
  const Row rows[] = {
      {"grade 1 and 2 equal", 26, 3, {10, 22, 22}, 22, 1, 2},
      {"two grades ignore grade 2", 26, 2, {10, 21, 22}, 22, 0, -1},
      {"two grades take grade 1", 26, 2, {10, 21, 22}, 21, 1, 1},
      {"grade 0", 26, 4, {10, 21, 22, 23}, 10, 1, 0},
      {"grade 15 of 16", 26, 16, {10, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 99}, 99, 1, 15},
      {"grade above the count", 26, 4, {10, 21, 22, 23, 24}, 24, 0, -1},
      {"old format has 3 grades", 24, 9, {10, 21, 22, 23}, 23, 0, -1},
      {"old format grade 2", 24, 0, {10, 21, 22}, 22, 1, 2},
      {"all equal: highest", 26, 3, {5, 5, 5}, 5, 1, 2},
      {"no match", 26, 3, {10, 21, 22}, 7, 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::memset(glob_append_info.raw, 0, sizeof glob_append_info.raw);
    glob_start_area.version_code = r.version;
    setGrades(r.grades, r.pw);
    VLwObj::globSafeGrade = VLwObj::maxSafeGrade = 0;
    // The pattern 0x5555 in all three grade words tells a written 0 from an untouched word.
    // Without it the grade 0 row would pass even if nothing had been stored.
    ASSERT_EQ(lw()->writeLwRegion(kLwCurGrade, 3, "\x55\x55\x55\x55\x55\x55"), 1);
    EXPECT_EQ(lw()->verifyPassWord(r.entry), r.result);
    if (r.grade >= 0) {
      grades(r.grade, r.grade, r.grade);
    } else {
      EXPECT_EQ(VLwObj::globSafeGrade, 0);
      EXPECT_EQ(lw()->readLwDat(kLwCurGrade), 0x5555);
    }
  }
}

TEST_F(LwServices, UploadPasswordIsTheNumberOverTheDefault) {
  unsigned char pw[10];
  std::memcpy(pw, settings::kDefaultUpLdPasWd, 10);
  // Four characters are copied without a terminator, so bytes 4 to 9 keep the default. The entry
  // 12340 would replace a fifth byte and 123 would leave the fourth one alone, so both give
  // another digest.
  std::memcpy(pw, "1234", 4);
  setUpload(pw);
  // These differ from the entries tried below, so a result of 1 comes from the upload password,
  // and the grade has to stay 0.
  setGrades(3, {111, 222, 333});
  struct Row {
    unsigned entry;
    int result;
  };
  for (const Row& r : {Row{1234, 1}, Row{12340, 0}, Row{123, 0}, Row{4321, 0}}) {
    SCOPED_TRACE(r.entry);
    // The request flag is raised again for each row because an accepted entry clears it, while a
    // rejected one leaves it at 1.
    ASSERT_EQ(lw()->writeLBDat(kLbUploadPswd, 1, 1), 1);
    EXPECT_EQ(lw()->verifyPassWord(r.entry), r.result);
    EXPECT_EQ(lb(kLbUploadPswd), r.result ? 0 : 1);
    EXPECT_EQ(VLwObj::globSafeGrade, 0);
  }

  // The project writer's field for a number is the one the check takes.
  testkit::ProjectBuilder::Settings written;
  written.setUploadNumber(98765);
  std::memcpy(glob_append_info.raw, written.raw().data(), AppendGlobInfo::kSize);
  // The copy above replaced the whole settings block, including the grade count and passwords, so
  // they are set again.
  setGrades(3, {111, 222, 333});
  EXPECT_EQ(lw()->verifyPassWord(98764), 0);
  EXPECT_EQ(lw()->verifyPassWord(98765), 1);

  // Ten characters cover the default; "%d" of a word above 2^31 is negative.
  struct Text {
    const char* text;
    unsigned entry;
  };
  // As a signed 32-bit number 4000000000 is 4000000000 - 4294967296 = -294967296, which fills the
  // ten bytes exactly. 0x80000000 prints as -2147483648, eleven characters, and its last digit is
  // cut off.
  for (const Text& t :
       {Text{"4000000000", 4000000000u}, Text{"-294967296", 4000000000u}, Text{"-214748364", 0x80000000u}}) {
    SCOPED_TRACE(t.text);
    std::memcpy(pw, t.text, 10);
    setUpload(pw);
    ASSERT_EQ(lw()->writeLBDat(kLbUploadPswd, 1, 1), 1);
    const bool positive = t.text[0] != '-';
    // Only the form "%d" gives is taken.
    EXPECT_EQ(lw()->verifyPassWord(t.entry), positive ? 0 : 1);
  }
}

TEST_F(LwServices, CheckSafeGradeRaisesPasswordErrorAndClearsTheEntry) {
  struct Row {
    uint8_t model;
    unsigned entry;
    bool error;
    int grade;
  };
  // An entry of 0 matches no grade here. Models 128 and 129 report it as a password error, while
  // 10 and 130 let it pass silently. A nonzero mismatch on model 10 is an error, and a match
  // raises none on 10 or 128.
  const Row rows[] = {
      {10, 77, true, 0},  {10, 0, false, 0},   {128, 0, true, 0},    {129, 0, true, 0},
      {130, 0, false, 0}, {10, 222, false, 1}, {128, 333, false, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.model) << " " << r.entry);
    // An error set by the previous row would otherwise still be there for a row that expects none.
    VPLCErrInfo::resetAll();
    setHwModelForTest(r.model);
    setGrades(3, {111, 222, 333});
    VLwObj::globSafeGrade = VLwObj::maxSafeGrade = 0;
    EXPECT_EQ(lw()->checkSafeGrade(), 0);  // nothing written yet
    ASSERT_EQ(lw()->write2LwDat(kLwPassword, static_cast<int>(r.entry)), 1);
    // Writing the password word raises bit 0 of the status, and checkSafeGrade acts on that bit.
    // This is why it returned 0 before the write and returns 0 again once the entry has been
    // consumed.
    ASSERT_NE(VLwObj::GlobLwStatus.load() & 1u, 0u);
    EXPECT_EQ(lw()->checkSafeGrade(), 1);
    EXPECT_EQ(VPLCErrInfo::isErrorSet(24), r.error);
    EXPECT_EQ(lw()->read2LwDat(kLwPassword), 0);
    EXPECT_EQ(VLwObj::GlobLwStatus.load() & 1u, 0u);
    EXPECT_EQ(VLwObj::globSafeGrade, r.grade);
    EXPECT_EQ(lw()->checkSafeGrade(), 0);
  }
}

TEST_F(LwServices, InputPositionBitsByQuadrant) {
  system_info.width = 800;
  system_info.height = 480;  // centre (399, 239)
  // LB9060..9069 as bits 0..9, LB9080..9081 as bits 10..11.
  struct Row {
    int x, y;
    unsigned bits;
  };
  // The centre comes from 800 / 2 - 1 and 480 / 2 - 1. An x below 399 is left and a y below 239 is
  // upper; equality goes to right and lower. The upper and lower bits are separate for each side,
  // 0x4 and 0x8 on the left, 0x40 and 0x80 on the right, while 0x400 and 0x800 follow y alone.
  const Row rows[] = {
      {0, 0, 0x3 | 0x4 | 0x300 | 0x400},        // left, upper
      {398, 479, 0x3 | 0x8 | 0x300 | 0x800},    // left, lower
      {799, 0, 0x30 | 0x40 | 0x300 | 0x400},    // right, upper
      {399, 239, 0x30 | 0x80 | 0x300 | 0x800},  // the centre: right and lower
      {399, 238, 0x30 | 0x40 | 0x300 | 0x400}, {398, 239, 0x3 | 0x8 | 0x300 | 0x800},
  };
  auto read = [] {
    return static_cast<unsigned>(lw()->readLBDat(kLbInputPosFirst, 10)) |
           static_cast<unsigned>(lw()->readLBDat(kLbInputPos2First, 2)) << 10;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
    // All twelve bits start at 1, so the call must also clear the bits of the other quadrants, not
    // just set its own.
    ASSERT_EQ(lw()->writeLBDat(kLbInputPosFirst, 0x3FF, 10), 1);
    ASSERT_EQ(lw()->writeLBDat(kLbInputPos2First, 3, 2), 1);
    lw()->setInputLocalBit(r.x, r.y);
    EXPECT_EQ(read(), r.bits);
    // Reset clears what was set and leaves a bit set since by someone else.
    const int other = (r.bits & 0x3) ? kLbInputPosFirst + 4 : kLbInputPosFirst;
    // The bit is taken from the side that was not touched. For (0, 0) the bits are 0x707, so bit 4
    // is set, and after the reset 0x10 is all that remains.
    ASSERT_EQ(lw()->writeLBDat(other, 1, 1), 1);
    lw()->resetInputLocalBit();
    EXPECT_EQ(read(), 1u << (other - kLbInputPosFirst));
  }
}

TEST_F(LwServices, SettersWriteTheirWords) {
  // The mode number goes to the word as it is, but the three bits use another coding: mode 4 sets
  // the middle one.
  lw()->setMsgMode(4);
  EXPECT_EQ(lw()->readLBDat(kLbMsgBoardModeFirst, 3), 0x2);
  EXPECT_EQ(lw()->readLwDat(kLwMsgBoardMode), 4);
  // Width 8 sets bit 7. Width 9 has no bit of its own, yet the call still clears the one left by
  // width 8.
  lw()->setMsgPenWidth(8);
  EXPECT_EQ(lw()->readLBDat(kLbPenWidthFirst, 8), 0x80);
  EXPECT_EQ(lw()->readLwDat(kLwPenWidth), 8);
  lw()->setMsgPenWidth(9);  // no width bit
  EXPECT_EQ(lw()->readLBDat(kLbPenWidthFirst, 8), 0);
  lw()->setRpOperMarks("\xA5");
  EXPECT_EQ(lw()->readLBDat(kLbRpOperMarksFirst, 4), 0x5);
  // The first bit reports that the command is done and the second is set for a nonzero argument,
  // so 7 gives 3 and 0 gives 1.
  lw()->notifyUserOper(7);
  EXPECT_EQ(lw()->readLBDat(kLbUserCmdDone, 2), 3);
  lw()->notifyUserOper(0);
  EXPECT_EQ(lw()->readLBDat(kLbUserCmdDone, 2), 1);
  lw()->initPlcChgReg();
  // The mask makes the comparison hold whether the word is returned as 0xFFFF or as -1.
  EXPECT_EQ(lw()->readLwDat(kLwPlcAddrChgWin) & 0xFFFF, 0xFFFF);
  EXPECT_EQ(lw()->readLwDat(kLwPlcAddrChgOfs), 0);

  // Degrees of the stored brightness and contrast between their limits.
  ASSERT_TRUE(testkit::writeSram(60, {10, 0, 110, 0, 60, 0, 7, 0, 7, 0, 7, 0}));
  // The bytes above are little-endian words. 60 lies halfway between 10 and 110, (60 - 10) / (110
  // - 10) = 1/2, which gives degree 16. The contrast has 7 for both limits, a range of zero that
  // must give 0 and not a division.
  lw()->setCurBkLightDegree();
  lw()->setCurContrastDegree();
  EXPECT_EQ(lw()->readLwDat(kLwBkLightDegree), 16);
  EXPECT_EQ(lw()->readLwDat(kLwContrastDegree), 0);  // lo = hi

  // Texts stop at their NUL and are zero-filled; the 16 bytes are all used.
  lw()->setNumInputMaxTxt("0123456789ABCDEFXYZ");
  lw()->setNumInputMinTxt("-5");
  // Eight words fill this buffer with no room for a terminator, so the strings below are built
  // with an explicit length.
  char b[16];
  ASSERT_EQ(lw()->readLwRegion(kLwInputMaxText, 8, b), 1);
  EXPECT_EQ(std::string(b, 16), "0123456789ABCDEF");
  ASSERT_EQ(lw()->readLwRegion(kLwInputMinText, 8, b), 1);
  EXPECT_EQ(std::string(b, 16), std::string("-5") + std::string(14, '\0'));
  // -70000 does not fit in 16 bits, so both words of the value have to be written.
  lw()->setNumInputMaxVal(-70000);
  EXPECT_EQ(lw()->read2LwDat(kLwInputMax), -70000);
  // The reset must clear the number and the text, which are stored in separate registers.
  lw()->resetNumInputVal();
  EXPECT_EQ(lw()->read2LwDat(kLwInputMax), 0);
  ASSERT_EQ(lw()->readLwRegion(kLwInputMaxText, 8, b), 1);
  EXPECT_EQ(std::string(b, 16), std::string(16, '\0'));
}

}  // namespace
