/*
 * Checks that createThread starts nothing for a null function and that its last argument chooses a
 * joinable (0) or detached (1) thread. The thread body notes its own handle and detach state in a
 * Seen, which the test reads after joining or after seeing the done flag.
 */
#include "core/base/VThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Seen {
  std::atomic<unsigned long> self{0};
  std::atomic<int> detachState{-1};
  std::atomic<bool> done{false};
};

void* body(void* arg) {
  auto* s = static_cast<Seen*>(arg);
  pthread_attr_t a;
  if (pthread_getattr_np(pthread_self(), &a) == 0) {
    int st = -1;
    pthread_attr_getdetachstate(&a, &st);
    s->detachState = st;
    pthread_attr_destroy(&a);
  }
  s->self = pthread_self();
  // Written last, so whoever sees done set can also rely on self and detachState.
  s->done = true;
  return arg;
}

TEST(CreateThread, NullFunctionStartsNothing) {
  unsigned long slot = 12345;
  EXPECT_EQ(createThread(&slot, nullptr, nullptr, 0), 0);
  EXPECT_EQ(slot, 12345u);
}

TEST(CreateThread, JoinableThreadRunsWithItsArgumentAndFillsTheSlot) {
  Seen seen;
  unsigned long& slot = threadGroup[kThreadTimer];
  slot = 0;
  ASSERT_EQ(createThread(&slot, body, &seen, 0), 1);
  ASSERT_NE(slot, 0u);
  void* ret = nullptr;
  ASSERT_EQ(pthread_join(slot, &ret), 0);
  EXPECT_EQ(ret, &seen);
  EXPECT_EQ(seen.self.load(), slot);
  EXPECT_EQ(seen.detachState.load(), PTHREAD_CREATE_JOINABLE);
  // The slot belongs to the shared threadGroup array, and its handle is no longer valid after the
  // join.
  slot = 0;
}

TEST(CreateThread, DetachedThread) {
  Seen seen;
  unsigned long slot = 0;
  ASSERT_EQ(createThread(&slot, body, &seen, 1), 1);
  EXPECT_NE(slot, 0u);
  // It cannot be joined: wait for its flag, bounded.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!seen.done && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_TRUE(seen.done.load());
  EXPECT_EQ(seen.detachState.load(), PTHREAD_CREATE_DETACHED);
}

}  // namespace
