/*
 * Drives the rights check, the user slots, the operation log and the password check through their
 * singletons, resetting shared state around each fixture test. For the log, recOper builds a line
 * on the system heap and pushes it into operCsvList; whoever pops an entry owns its text and must
 * free it. A consumer thread exists only in the test that registers a body before logging.
 * TearDown compares the heap total with the one taken in SetUp, so a text that is not given back
 * fails the test that lost it.
 */
#include "core/services/VAuthUserInf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/base/VThread.h"
#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"
#include "core/project/VGlobInfo.h"

namespace {

std::u16string text(const VOperLogEntry& e) { return std::u16string(e.text, e.text + e.len); }

VUserItem user(const char* name, uint32_t rights) {
  VUserItem u;
  u.flags = VUserItem::kInUse;
  // Pads a short name with zeros, but a name that fills the field gets no terminator.
  std::strncpy(u.name, name, sizeof u.name);
  u.rights = rights;
  return u;
}

class AuthUserInf : public ::testing::Test {
 protected:
  void SetUp() override {
    VAuthUserInf::Instance()->resetForTest();
    VAuthUserInf::setLogThread(nullptr);
    operCsvList.clearForTest();
    // Taken after the resets, so memory they release does not distort the balance checked in
    // TearDown.
    heapBefore_ = VSysHeapRecord::sysHeapUsedSize;
  }
  void TearDown() override {
    // The thread goes first: it pops from the same ring that is emptied below.
    VAuthUserInf::stopLogThreadForTest();
    VAuthUserInf::setLogThread(nullptr);
    operCsvList.clearForTest();
    VAuthUserInf::Instance()->resetForTest();
    PswdOper::Instance()->resetForTest();
    PswdOper::setSubWinOpener(nullptr);
    glob_append_info = AppendGlobInfo{};
    EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, heapBefore_);
  }
  int64_t heapBefore_ = 0;
};

TEST_F(AuthUserInf, RightsNeedALoggedInUserAndARightUpTo31) {
  VAuthUserInf* a = VAuthUserInf::Instance();
  for (unsigned r : {0u, 1u, 31u, 32u, 0xFFFFFFFFu}) EXPECT_EQ(a->isValid(r), 0) << "nobody, right " << r;

  // 0x80000001 has bits 0 and 31 set, so rights 0 and 31 are granted and right 1 is not. Rights 32
  // and 33 must be rejected before any shift, since shifting a 32-bit value that far is undefined.
  a->setItemForTest(3, user("op", 0x80000001u));
  a->setItemForTest(5, VUserItem{});  // an empty slot
  struct Case {
    int current;
    unsigned right;
    int want;
  } cases[] = {
      {3, 0, 1}, {3, 31, 1}, {3, 1, 0}, {3, 32, 0}, {3, 33, 0}, {5, 0, 0}, {-1, 0, 0}, {64, 0, 0}, {-7, 31, 0},
  };
  for (const Case& c : cases) {
    a->setCurrentForTest(c.current);
    EXPECT_EQ(a->isValid(c.right), c.want) << "current " << c.current << " right " << c.right;
  }
}

// getItemNo turns an ordinal among the used slots into a slot number: with slots 2 and 40 filled,
// 0 gives 2, 1 gives 40 and 2 gives -1. theItem takes the slot number itself and gives null for an
// empty slot or one out of range.
TEST_F(AuthUserInf, ItemsInUseAreCountedInSlotOrder) {
  VAuthUserInf* a = VAuthUserInf::Instance();
  EXPECT_EQ(a->theItem(0), nullptr);  // nothing loaded
  a->setItemForTest(2, user("a", 0));
  a->setItemForTest(40, user("b", 0));
  EXPECT_EQ(a->getItemNo(0), 2);
  EXPECT_EQ(a->getItemNo(1), 40);
  EXPECT_EQ(a->getItemNo(2), -1);
  EXPECT_EQ(a->getItemNo(-1), -1);
  EXPECT_EQ(a->theItem(40)->name, std::string("b"));
  EXPECT_EQ(a->theItem(41), nullptr);
  EXPECT_EQ(a->theItem(64), nullptr);
}

TEST_F(AuthUserInf, LineIsUserNameWithTabsThenTabThenText) {
  VAuthUserInf* a = VAuthUserInf::Instance();
  const std::u16string t = u"Log in";
  // A 32-character name has no terminator.
  const std::string full(32, 'n');
  VUserItem u32name = user("", 0);
  std::memcpy(u32name.name, full.data(), 32);
  // Each comma becomes a tab, and the separator adds one more: "a,b," gives a, tab, b, tab, tab,
  // then the text.
  a->setItemForTest(0, user("a,b,", 0));
  a->setItemForTest(1, u32name);
  struct Case {
    int current;
    std::u16string want;
  } cases[] = {
      {-1, u"\tLog in"},
      {0, u"a\tb\t\tLog in"},
      {1, std::u16string(32, u'n') + u"\tLog in"},
  };
  for (const Case& c : cases) {
    a->setCurrentForTest(c.current);
    ASSERT_EQ(a->recOper(reinterpret_cast<const uint16_t*>(t.data()), static_cast<int>(t.size())), 1);
    VOperLogEntry e;
    ASSERT_TRUE(operCsvList.pop(&e));
    EXPECT_EQ(text(e), c.want) << "current " << c.current;
    EXPECT_NE(e.sec, 0u);
    EXPECT_LT(e.usec, 1000000u);
    VFreeSysHeap2(e.text);
  }
  // Nothing started: no thread body was registered.
  EXPECT_EQ(threadGroup[kThreadOperLog], 0u);
}

TEST_F(AuthUserInf, FullRingDropsTheLineAndFreesItsText) {
  VAuthUserInf* a = VAuthUserInf::Instance();
  const uint16_t t[] = {'x'};
  // One entry stays unused so that a full ring differs from an empty one, which leaves room for 63
  // lines.
  for (uint32_t i = 0; i < VOperCsvList::kEntries - 1; ++i) ASSERT_EQ(a->recOper(t, 1), 1) << i;
  const int64_t full = VSysHeapRecord::sysHeapUsedSize;
  EXPECT_EQ(a->recOper(t, 1), 0);
  EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, full);  // the dropped text went back
  int n = 0;
  VOperLogEntry e;
  while (operCsvList.pop(&e)) {
    VFreeSysHeap2(e.text);
    ++n;
  }
  EXPECT_EQ(n, 63);
}

std::atomic<int> bodyStarts{0};
std::atomic<int> bodyTaken{0};

void* drainBody(void*) {
  bodyStarts.fetch_add(1);
  for (;;) {
    VOperLogEntry e;
    // The stop request is looked at only after a pop found nothing, so lines queued before the
    // stop are still taken.
    if (operCsvList.pop(&e)) {
      VFreeSysHeap2(e.text);
      bodyTaken.fetch_add(1);
    } else if (VAuthUserInf::logStopRequested() && operCsvList.empty()) {
      return nullptr;
    } else {
      std::this_thread::yield();
    }
  }
}

TEST_F(AuthUserInf, FirstLineStartsTheLogThreadOnceAndStopDrains) {
  bodyStarts = 0;
  bodyTaken = 0;
  VAuthUserInf::setLogThread(drainBody);
  const uint16_t t[] = {'y'};
  // 40 lines fit the ring even if the thread has not run yet, so each call must return 1.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(VAuthUserInf::Instance()->recOper(t, 1), 1);
  EXPECT_NE(threadGroup[kThreadOperLog], 0u);
  VAuthUserInf::stopLogThreadForTest();
  EXPECT_EQ(threadGroup[kThreadOperLog], 0u);
  EXPECT_EQ(bodyStarts.load(), 1);
  EXPECT_EQ(bodyTaken.load(), 40);
  EXPECT_TRUE(operCsvList.empty());
}

// The ring's producer against its consumer (built with ThreadSanitizer by
// scripts/test --tsan): every entry arrives once, in order, intact.
TEST(OperLogRingThread, ProducerAgainstConsumerKeepsOrder) {
  static VOperCsvList ring;
  constexpr uint32_t kCount = 20000;
  std::vector<uint16_t> payload(kCount);
  std::atomic<bool> bad{false};
  std::thread consumer([&] {
    uint32_t next = 0;
    while (next < kCount) {
      VOperLogEntry e;
      if (!ring.pop(&e)) {
        std::this_thread::yield();
        continue;
      }
      // sec carries the sequence number, and 20000 entries fit 16 bits, so each payload value is
      // unique too. A lost, repeated or reordered entry breaks the comparison.
      if (e.sec != next || e.len != 1 || e.text == nullptr || *e.text != static_cast<uint16_t>(next)) bad = true;
      ++next;
    }
  });
  for (uint32_t i = 0; i < kCount; ++i) {
    // Written before the push without any lock of its own; the ring's push and pop must order this
    // write before the consumer's read.
    payload[i] = static_cast<uint16_t>(i);
    VOperLogEntry e;
    e.sec = i;
    e.len = 1;
    e.text = &payload[i];
    while (!ring.push(e)) std::this_thread::yield();
  }
  consumer.join();
  EXPECT_FALSE(bad.load());
  EXPECT_TRUE(ring.empty());
}

VManageWindow* openedOn = nullptr;
int openedWin = -1;
int openResult = 1;

int fakeOpener(VManageWindow* w, int n) {
  openedOn = w;
  openedWin = n;
  return openResult;
}

TEST_F(AuthUserInf, PasswordCheckArmsAndOpensTheSettingsWindow) {
  // Gives init the window number 7, which the opener must receive.
  glob_append_info.setU32(AppendGlobInfo::kPasswordWin, 7);
  PswdOper::setSubWinOpener(fakeOpener);
  VManageWindow* win = reinterpret_cast<VManageWindow*>(&openedOn);  // only passed through
  struct Case {
    unsigned cond;
    int keep;
    int opens;
    VManageWindow* w;
    uint32_t want;
  } cases[] = {
      {0x08, 0, 1, win, PswdOper::kGradeCheck | PswdOper::kPending},
      {0x20, 1, 1, win, PswdOper::kRightCheck | PswdOper::kKeepGrade | PswdOper::kPending},
      {0x28, 0, 0, win, PswdOper::kGradeCheck | PswdOper::kRightCheck},  // the window did not open
      {0x08, 0, 1, nullptr, PswdOper::kGradeCheck},
  };
  for (const Case& c : cases) {
    // Reset to values the opener would overwrite, so a null window can be shown not to reach it.
    openedOn = nullptr;
    openedWin = -1;
    openResult = c.opens;
    PswdOper* p = PswdOper::Instance();
    p->init(nullptr, c.w, 12, 34, c.cond, 2, 5, c.keep);
    // kPending is set only when the opener reports success: 0x28 with result 0 keeps both check
    // flags but leaves isOn false.
    EXPECT_EQ(p->flags, c.want) << "cond " << c.cond;
    EXPECT_EQ(p->isOn(), (c.want & PswdOper::kPending) != 0);
    EXPECT_EQ(p->x, 12);
    EXPECT_EQ(p->y, 34);
    EXPECT_EQ(p->grade, 2u);
    EXPECT_EQ(p->right, 5u);
    EXPECT_EQ(p->window, c.w);
    EXPECT_EQ(openedWin, c.w != nullptr ? 7 : -1);
  }
}

}  // namespace
