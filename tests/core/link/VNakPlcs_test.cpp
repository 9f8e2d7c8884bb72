#include "core/link/VNakPlcs.h"

#include <gtest/gtest.h>

namespace {

TEST(VNakPlcs, AddTakesFirstFreeSlotAfterCursorAndCursorFollows) {
  VNakPlcs l;
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.curItem(), 0u);
  EXPECT_EQ(l.add(0x010203), 1);  // cursor 0: search starts at slot 1
  EXPECT_EQ(l.cursor(), 1);
  EXPECT_EQ(l.add(0x010204), 2);
  EXPECT_EQ(l.cursor(), 2);  // moved to the next used slot after 1
  EXPECT_EQ(l.curItem(), 0x010204u);
  EXPECT_EQ(l.add(0x010203), -1);  // listed already
  l.go2Next();
  EXPECT_EQ(l.curItem(), 0x010203u);  // wraps round
  l.go2Next();
  EXPECT_EQ(l.curItem(), 0x010204u);
}

TEST(VNakPlcs, KeysCompareOnLow24Bits) {
  VNakPlcs l;
  l.add(0x00ABCDEF);
  EXPECT_GE(l.lookup(0xFFABCDEF), 0);
  EXPECT_EQ(l.lookup(0x00ABCDEE), -1);
  EXPECT_GE(l.del(0x7FABCDEF), 0);
  EXPECT_TRUE(l.empty());
}

TEST(VNakPlcs, DelFreesSlotAndMovesCursor) {
  VNakPlcs l;
  l.add(10);  // slot 1
  l.add(11);  // slot 2, cursor 2
  l.add(12);  // slot 3, cursor 3
  EXPECT_EQ(l.del(12), 3);
  EXPECT_EQ(l.curItem(), 10u);  // next used slot after 3 wraps to 1
  EXPECT_EQ(l.del(99), -1);
  EXPECT_EQ(l.del(10), 1);
  EXPECT_EQ(l.curItem(), 11u);
  EXPECT_EQ(l.del(11), 2);
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.curItem(), 0u);
}

TEST(VNakPlcs, FullListLeavesNewKeyUnlisted) {
  VNakPlcs l;
  for (uint32_t k = 1; k <= VNakPlcs::kSlots; ++k) EXPECT_GE(l.add(k), 0) << k;
  EXPECT_EQ(l.usedBits(), 0xFFFFFFFFu);
  EXPECT_EQ(l.add(100), -1);
  EXPECT_EQ(l.lookup(100), -1);
  l.del(7);
  EXPECT_GE(l.add(100), 0);  // a freed slot is taken again
}

}  // namespace
