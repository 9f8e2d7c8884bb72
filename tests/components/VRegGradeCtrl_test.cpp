// Condition evaluation: the bit test against flag 0x04, word tests by read
// status, the grade and right requirements, and the read of a bound slot in
// place from its group's data block.
#include <gtest/gtest.h>

#include <cstring>

#include "components/VCmpCtrlBlocks.h"
#include "core/services/VAuthUserInf.h"
#include "screen/VWinCommBuf.h"

namespace {

VRegAddr lw(uint32_t n, uint8_t flags = 0) {
  VRegAddr a{};
  a.reg_id = VRegAddr::kLW;
  a.reg_type = 2;
  a.addr_unit = 2;
  a.reg_addr_start = n;
  a.reg_data_width = 1;
  a.flags = flags;
  return a;
}
VRegAddr lb(uint32_t n) {
  VRegAddr a{};
  a.reg_id = VRegAddr::kLB;
  a.reg_addr_start = n;
  a.reg_data_width = 1;
  return a;
}

class Condition : public ::testing::Test {
 protected:
  void SetUp() override {
    VAuthUserInf::Instance()->resetForTest();
    globSafeGrade = 0;
  }
  void TearDown() override {
    VAuthUserInf::Instance()->resetForTest();
    globSafeGrade = 0;
  }
  static void logIn(uint32_t rights) {
    VUserItem u;
    u.flags = VUserItem::kInUse;
    u.rights = rights;
    std::memcpy(u.name, "op", 2);
    VAuthUserInf::Instance()->setItemForTest(0, u);
    VAuthUserInf::Instance()->setCurrentForTest(0);
  }
};

TEST_F(Condition, BitTestComparesWithTheFlagBit) {
  const VRegAddr b = lb(3);
  struct Case {
    uint8_t flags;
    unsigned char data;
    int status;
    int want;
  };
  const Case cases[] = {
      {0x01, 0, 1, 1}, {0x01, 1, 1, 0}, {0x05, 1, 1, 1}, {0x05, 0, 1, 0}, {0x05, 0xFE, 1, 0}, {0x05, 0x03, 1, 1},
      {0x05, 1, 2, 0}, {0x05, 1, 0, 0}, {0x01, 0, 2, 0}, {0x04, 0, 1, 1}, {0x15, 1, 1, 0},    {0x10, 0, 1, 0},
  };
  for (const Case& c : cases) {
    VRegGradeCtrl g;
    g.flags = c.flags;
    EXPECT_EQ(g.evaluate(&b, c.status, &c.data), c.want)
        << std::hex << int{c.flags} << " " << int{c.data} << " " << c.status;
  }
  // Flag 0x01 without a register slot: the test counts as passed.
  VRegGradeCtrl g;
  g.flags = 0x05;
  EXPECT_EQ(g.evaluate(nullptr, 0, nullptr), 1);
}

TEST_F(Condition, WordTestByStatusAndSign) {
  const VRegAddr w = lw(100);
  for (int status : {1, 2, 0, 4}) {
    for (int32_t v : {9, 10, 20, 21}) {
      unsigned char d[2] = {static_cast<unsigned char>(v), 0};
      VRegGradeCtrl in, out;
      in.flags = out.flags = 0x03;
      in.op = 2;
      out.op = 3;
      in.low = out.low = 10;
      in.high = out.high = 20;
      const bool inside = v == 10 || v == 20;
      EXPECT_EQ(in.evaluate(&w, status, d), status == 1 && inside) << status << " " << v;
      EXPECT_EQ(out.evaluate(&w, status, d), status == 1 && !inside) << status << " " << v;
    }
  }
  // 16-bit values are signed unless the address says unsigned.
  unsigned char d[2] = {0xFF, 0xFF};
  VRegGradeCtrl g;
  g.flags = 0x03;
  g.op = 0;  // v < 0
  const VRegAddr s = lw(1), u = lw(1, VRegAddr::kFlagUnsigned16);
  EXPECT_EQ(g.evaluate(&s, 1, d), 1);
  EXPECT_EQ(g.evaluate(&u, 1, d), 0);
  g.op = 9;
  EXPECT_EQ(g.evaluate(&s, 1, d), 0);
}

TEST_F(Condition, GradeAndRight) {
  VRegGradeCtrl g;
  g.flags = 0x08;
  g.grade = 3;
  for (unsigned grade : {0u, 2u, 3u, 4u}) {
    globSafeGrade = grade;
    EXPECT_EQ(g.isValid(nullptr, 0), grade >= 3 ? 1 : 0) << grade;
  }
  VRegGradeCtrl r;
  r.flags = 0x20;
  for (uint32_t right : {31u, 32u}) {
    r.right = right;
    VAuthUserInf::Instance()->resetForTest();
    EXPECT_EQ(r.isValid(nullptr, 0), 0) << "nobody logged in, right " << right;
    logIn(0x80000001u);
    EXPECT_EQ(r.isValid(nullptr, 0), right == 31 ? 1 : 0) << right;
  }
  // A failed register test stays failed whatever grade and right say.
  globSafeGrade = 9;
  VRegGradeCtrl both;
  both.flags = 0x01 | 0x08 | 0x20;
  both.right = 0;
  const VRegAddr b = lb(1);
  const unsigned char one = 1;
  EXPECT_EQ(both.evaluate(&b, 1, &one), 0);
  const unsigned char zero = 0;
  EXPECT_EQ(both.evaluate(&b, 1, &zero), 1);
}

TEST_F(Condition, ReadsABoundSlotInPlace) {
  // A group whose data block holds the slot's status and value; no address
  // is filled, so the refresh reads nothing and the block stays as set.
  unsigned char data[3] = {1, 15, 0};
  VWinCommBuf group;
  group.commServerId = VWinCommBuf::kLocalId;
  group.data = data;
  group.dataSize = sizeof data;
  VCommParts slot(lw(100), 1);
  slot.group = &group;
  slot.dataOffset = 0;
  VRegGradeCtrl g;
  g.flags = 0x03;
  g.op = 2;
  g.low = 10;
  g.high = 20;
  EXPECT_EQ(g.isValid(&slot, 1), 1);
  data[1] = 21;
  EXPECT_EQ(g.isValid(&slot, 1), 0);
  data[1] = 15;
  data[0] = 2;  // pending
  EXPECT_EQ(g.isValid(&slot, 1), 0);
  // A slot that is not bound reads as not valid.
  slot.dataOffset = VCommParts::kUnbound;
  EXPECT_EQ(g.isValid(&slot, 1), 0);
  // Flag 0x10 is never true, even for a valid read.
  data[0] = 1;
  slot.dataOffset = 0;
  g.flags |= 0x10;
  EXPECT_EQ(g.isValid(&slot, 1), 0);
  group.data = nullptr;  // not ours to free
}

}  // namespace
