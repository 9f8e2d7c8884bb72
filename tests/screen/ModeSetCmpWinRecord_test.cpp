// The window-event table: a full table refuses, freeing by window and by
// component, the dispatch by event, window and kind (203 in every window),
// and the table reached through a window's own open and destroy.
#include "screen/ModeSetCmpWinRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/components/CmpWorld.h"

namespace {

using namespace cmptest;
using Rec_ = ModeSetCmpWinRecord;

struct Call {
  int kind;
  void* cmp;
  int msg;
  bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

int bitAction(void* c, int msg) {
  calls.push_back({1, c, msg});
  return 1;
}
int wordAction(void* c, int msg) {
  calls.push_back({2, c, msg});
  return 1;
}

class WinRecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rec_::clear();
    calls.clear();
    Rec_::setAction(Rec_::kKindBitSet, bitAction);
    Rec_::setAction(Rec_::kKindWordSet, wordAction);
  }
  void TearDown() override { Rec_::clear(); }
  // Stand-ins: the table compares pointers only.
  const VManageWindow* winA = reinterpret_cast<const VManageWindow*>(&slotsA);
  const VManageWindow* winB = reinterpret_cast<const VManageWindow*>(&slotsB);
  int slotsA = 0, slotsB = 0;
  int cmps[80] = {};
};

TEST_F(WinRecTest, FullTableRefusesAndFreedEntriesAreReused) {
  for (int i = 0; i < Rec_::kEntries; ++i)
    ASSERT_EQ(Rec_::appendItemToRec(i % 2 == 0 ? winA : winB, &cmps[i], Rec_::kKindBitSet, Rec_::kMsgOpened), 1) << i;
  EXPECT_EQ(Rec_::count(), 64);
  EXPECT_EQ(Rec_::appendItemToRec(winA, &cmps[64], Rec_::kKindBitSet, Rec_::kMsgOpened), 0);
  EXPECT_EQ(Rec_::count(), 64);
  // The refused component never acts.
  Rec_::dealMsgFromWin(winA, Rec_::kMsgOpened);
  EXPECT_EQ(calls.size(), 32u);
  for (const Call& c : calls) EXPECT_NE(c.cmp, &cmps[64]);

  Rec_::removeItemFromRec(winA);
  EXPECT_EQ(Rec_::count(), 32);
  calls.clear();
  EXPECT_EQ(Rec_::dealMsgFromWin(winA, Rec_::kMsgOpened), 0);
  EXPECT_EQ(Rec_::dealMsgFromWin(winB, Rec_::kMsgOpened), 32);

  Rec_::removeCmpFromRec(&cmps[1]);
  EXPECT_EQ(Rec_::count(), 31);
  EXPECT_EQ(Rec_::appendItemToRec(winA, &cmps[64], Rec_::kKindBitSet, Rec_::kMsgOpened), 1);
  EXPECT_EQ(Rec_::CmpWinRec[0].component, &cmps[64]);  // the first free entry
  EXPECT_EQ(Rec_::appendItemToRec(winA, &cmps[65], 0, Rec_::kMsgOpened), 0);
  EXPECT_EQ(Rec_::appendItemToRec(winA, &cmps[65], 3, Rec_::kMsgOpened), 0);
}

TEST_F(WinRecTest, DispatchByEventWindowAndKind) {
  Rec_::appendItemToRec(winA, &cmps[0], Rec_::kKindBitSet, Rec_::kMsgOpened);
  Rec_::appendItemToRec(winA, &cmps[1], Rec_::kKindWordSet, Rec_::kMsgOpened);
  Rec_::appendItemToRec(winB, &cmps[2], Rec_::kKindBitSet, Rec_::kMsgOpened);
  Rec_::appendItemToRec(winA, &cmps[3], Rec_::kKindBitSet, Rec_::kMsgClose);
  Rec_::appendItemToRec(winA, &cmps[4], Rec_::kKindBitSet, Rec_::kMsgBacklightOff);
  Rec_::appendItemToRec(winB, &cmps[5], Rec_::kKindWordSet, Rec_::kMsgBacklightOff);
  Rec_::appendItemToRec(winB, &cmps[6], Rec_::kKindBitSet, Rec_::kMsgEntryOk);
  struct Case {
    const VManageWindow* win;
    int msg;
    std::vector<Call> want;
  } cases[] = {
      {winA, 258, {{1, &cmps[0], 258}, {2, &cmps[1], 258}}},
      {winB, 258, {{1, &cmps[2], 258}}},
      {winA, 259, {{1, &cmps[3], 259}}},
      {winB, 259, {}},
      {winA, 261, {}},
      {winB, 201, {{1, &cmps[6], 201}}},
      {winA, 201, {}},
      {winA, 203, {{1, &cmps[4], 203}, {2, &cmps[5], 203}}},  // any window
      {nullptr, 203, {{1, &cmps[4], 203}, {2, &cmps[5], 203}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.msg);
    calls.clear();
    EXPECT_EQ(Rec_::dealMsgFromWin(k.win, k.msg), static_cast<int>(k.want.size()));
    EXPECT_EQ(calls, k.want);
  }
  // A kind without its action is skipped.
  Rec_::setAction(Rec_::kKindWordSet, nullptr);
  calls.clear();
  EXPECT_EQ(Rec_::dealMsgFromWin(winA, 258), 1);
  EXPECT_EQ(calls, (std::vector<Call>{{1, &cmps[0], 258}}));
}

// Through the windows' own calls: the default services forward to the
// table; destroy deals 259 before it frees the window's entries.
class WinRecWindowTest : public CmpWorld {
 protected:
  void SetUp() override {
    CmpWorld::SetUp();
    Rec_::clear();
    calls.clear();
    Rec_::setAction(Rec_::kKindBitSet, bitAction);
  }
  void TearDown() override {
    CmpWorld::TearDown();
    Rec_::clear();
  }
};

TEST_F(WinRecWindowTest, WindowOpenAndDestroyReachTheTable) {
  open(26, {});
  int a = 0, b = 0, other = 0;
  VManageWindow second;
  Rec_::appendItemToRec(win, &a, Rec_::kKindBitSet, Rec_::kMsgOpened);
  Rec_::appendItemToRec(win, &b, Rec_::kKindBitSet, Rec_::kMsgClose);
  Rec_::appendItemToRec(&second, &other, Rec_::kKindBitSet, Rec_::kMsgClose);
  win->close();
  EXPECT_EQ(calls, (std::vector<Call>{{1, &b, 259}}));
  EXPECT_EQ(Rec_::count(), 1);  // the other window's entry stays
  calls.clear();
  ASSERT_EQ(win->open(0), 1);
  EXPECT_TRUE(calls.empty());  // freed with the window
  win->close();
  // Entered as the window's components are made, before it is opened.
  Rec_::appendItemToRec(win, &a, Rec_::kKindBitSet, Rec_::kMsgOpened);
  ASSERT_EQ(win->open(0), 1);
  EXPECT_EQ(calls, (std::vector<Call>{{1, &a, 258}}));
  Rec_::removeItemFromRec(&second);
}

}  // namespace
