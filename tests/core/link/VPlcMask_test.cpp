/*
 * Checks that three copies of the mask data agree: the static PlcMask record, its stored register
 * words and its operator register words. load carries the stored words into the record and the
 * operator words; check carries changed operator words into the record and the stored words; init
 * zeroes all three. Tests write registers, call these methods and compare the copies as flat byte
 * vectors in record order: PLC mask from byte 0, panel mask from 64, PLC ids from 96. Since the
 * record outlives a test, the fixture clears it before and after.
 */
#include "core/link/VPlcMask.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "core/link/VExComObj.h"
#include "core/regs/VLwObj.h"
#include "core/regs/VSysRegs.h"
#include "testkit/SramFixture.h"

namespace {

using namespace sysreg;

class PlcMaskRegs : public LocalRegsFixture {
 protected:
  void SetUp() override {
    LocalRegsFixture::SetUp();
    ASSERT_TRUE(testkit::createSram(524288, 10));
    mapSegment(false);
    mask().clear();
  }
  void TearDown() override {
    mask().clear();
    LocalRegsFixture::TearDown();
  }
  static VPlcMask& mask() { return VExComObj::PlcMask; }
  static VLwObj* lw() { return VLwObj::Instance(); }
  static std::vector<unsigned char> record() {
    std::vector<unsigned char> b(VPlcMask::kBytes);
    mask().getBytes(b.data());
    return b;
  }
  // The words first.. as bytes.
  static std::vector<unsigned char> regs(int first, int words) {
    std::vector<unsigned char> b(2 * static_cast<size_t>(words));
    // An EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(lw()->readLwRegion(static_cast<uint32_t>(first), words, b.data()), 1);
    return b;
  }
  // The three operator groups / the three stored groups in record order.
  static std::vector<unsigned char> oper() { return cat(kLwPlcMaskOper, kLwHmiMaskOper, kLwPlcIdOper); }
  static std::vector<unsigned char> stored() { return cat(kLwPlcMaskStore, kLwHmiMaskStore, kLwPlcIdStore); }
  static std::vector<unsigned char> cat(int a, int b, int c) {
    std::vector<unsigned char> r = regs(a, 32), m = regs(b, 16), i = regs(c, 16);
    r.insert(r.end(), m.begin(), m.end());
    r.insert(r.end(), i.begin(), i.end());
    return r;
  }
  static std::vector<unsigned char> pattern(unsigned char seed) {
    std::vector<unsigned char> b(VPlcMask::kBytes);
    // The step 7 is odd, so no two of the 128 bytes are equal and a group copied to the wrong
    // place shows up.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(seed + 7 * i);
    return b;
  }
};

TEST_F(PlcMaskRegs, InitClearsRecordStoredAndOperatorCopies) {
  const std::vector<unsigned char> junk = pattern(0x31);
  ASSERT_EQ(lw()->writeLwRegion(kLwPlcMaskStore, 32, junk.data()), 1);
  ASSERT_EQ(lw()->writeLwRegion(kLwHmiMaskOper, 16, junk.data() + 64), 1);
  mask().setBytes(junk.data());
  ASSERT_EQ(mask().init(), 1);
  const std::vector<unsigned char> zero(VPlcMask::kBytes, 0);
  EXPECT_EQ(record(), zero);
  EXPECT_EQ(stored(), zero);
  EXPECT_EQ(oper(), zero);
}

TEST_F(PlcMaskRegs, LoadTakesTheStoredCopyIntoRecordAndOperatorWords) {
  const std::vector<unsigned char> p = pattern(0x52);
  ASSERT_EQ(lw()->writeLwRegion(kLwPlcMaskStore, 32, p.data()), 1);
  ASSERT_EQ(lw()->writeLwRegion(kLwHmiMaskStore, 16, p.data() + 64), 1);
  ASSERT_EQ(lw()->writeLwRegion(kLwPlcIdStore, 16, p.data() + 96), 1);
  ASSERT_EQ(mask().load(), 1);
  EXPECT_EQ(record(), p);
  EXPECT_EQ(oper(), p);
  // The record works: bit s of the panel mask is byte 64 + s / 8, bit s % 8.
  for (int s : {0, 9, 200, 255}) EXPECT_EQ(mask().isMasked(s), ((p[64 + s / 8] >> (s % 8)) & 1) != 0) << s;
  // Ids take one word each, so id 3 starts 6 bytes into its group. Only the low byte is expected:
  // p[102] is 0x1C, while the whole word would be 0x231C.
  EXPECT_EQ(mask().plcId(3), p[96 + 6]);
}

// A change in any one operator group makes all three the record and the
// stored copy.
TEST_F(PlcMaskRegs, CheckStoresWhenAnyGroupChanged) {
  struct Row {
    int word;     // operator word changed
    size_t byte;  // record byte it is
  };
  // First, middle and last words of the groups. Word w of a group is 2 * w bytes past the group's
  // start, so the last id word gives 96 + 30 = 126.
  const Row rows[] = {
      {kLwPlcMaskOper, 0},  {kLwPlcMaskOper + 16, 32}, {kLwPlcMaskOper + 31, 62},
      {kLwHmiMaskOper, 64}, {kLwHmiMaskOper + 15, 94}, {kLwPlcIdOper + 15, 126},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    // Zeroes what the previous row left, so that want holds just this row's word, low byte first.
    ASSERT_EQ(mask().init(), 1);
    ASSERT_EQ(lw()->writeLwDat(r.word, 0x1234), 1);
    ASSERT_EQ(mask().check(), 1);
    std::vector<unsigned char> want(VPlcMask::kBytes, 0);
    want[r.byte] = 0x34;
    want[r.byte + 1] = 0x12;
    EXPECT_EQ(record(), want);
    EXPECT_EQ(stored(), want);
  }
}

TEST_F(PlcMaskRegs, SameValuesLeaveTheSramFileAlone) {
  const std::vector<unsigned char> p = pattern(0x17);
  ASSERT_EQ(lw()->writeLwRegion(kLwPlcMaskOper, 32, p.data()), 1);
  ASSERT_EQ(lw()->writeLwRegion(kLwHmiMaskOper, 16, p.data() + 64), 1);
  ASSERT_EQ(lw()->writeLwRegion(kLwPlcIdOper, 16, p.data() + 96), 1);
  ASSERT_EQ(mask().check(), 1);
  ASSERT_EQ(stored(), p);

  // Back-date the file, then write the same values again.
  const std::string file = testkit::sramPath();
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  // Taken after the back-dating; reading the file leaves its modification time alone.
  const std::vector<unsigned char> before = testkit::readSram(0, 524288);
  ASSERT_EQ(lw()->writeLwRegion(kLwHmiMaskOper, 16, p.data() + 64), 1);
  ASSERT_EQ(lw()->writeLwRegion(kLwPlcIdOper, 16, p.data() + 96), 1);
  // check returns 1 without a change too, so the result cannot tell whether it stored; the file's
  // time and contents can.
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(mask().check(), 1);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
  EXPECT_TRUE(testkit::readSram(0, 524288) == before);
}

}  // namespace
