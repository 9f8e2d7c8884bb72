#include "core/regs/VSignal.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "testkit/ShmSegment.h"

namespace {

int semVal(int semid) { return semctl(semid, 0, GETVAL); }

// Polls cond for at most 10 s.
bool waitFor(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
bool waiters(int semid, int n) {
  return waitFor([&] { return semctl(semid, 0, GETNCNT) == n; });
}

TEST(VSignal, TakesAndGivesBackTheOneSemaphore) {
  testkit::ScopedSegment seg;
  ASSERT_TRUE(seg.ok()) << seg.error();
  VSignal s(seg.semid());
  EXPECT_EQ(semVal(seg.semid()), 1);
  EXPECT_EQ(s.wait(), 0);
  EXPECT_EQ(semVal(seg.semid()), 0);
  EXPECT_EQ(s.release(), 0);
  EXPECT_EQ(semVal(seg.semid()), 1);
}

TEST(VSignal, FailsOnAMissingSet) {
  VSignal s(-1);
  EXPECT_EQ(s.wait(), -1);
  EXPECT_EQ(s.release(), -1);
}

// qemu-arm's child of a dynamically linked program dies at once.
bool forkWorks() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = -1;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process waits while this one holds the semaphore, gets it on
// release and ends holding it: without SEM_UNDO the value stays 0.
TEST(VSignal, CrossProcessWaitAndNoUndo) {
  if (!forkWorks()) GTEST_SKIP() << "no working fork here (emulator)";
  testkit::ScopedSegment seg;
  ASSERT_TRUE(seg.ok()) << seg.error();
  VSignal s(seg.semid());
  ASSERT_EQ(s.wait(), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    VSignal c(seg.semid());
    _exit(c.wait() == 0 ? 0 : 1);
  }
  ASSERT_TRUE(waiters(seg.semid(), 1));
  ASSERT_EQ(s.release(), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(semVal(seg.semid()), 0);
}

std::atomic<int> g_handled{0};
void onUsr1(int) { g_handled.fetch_add(1); }

// A signal that interrupts the wait does not end it: the thread waits again
// and returns only once it holds the semaphore.
TEST(VSignal, WaitRepeatsAfterASignal) {
  testkit::ScopedSegment seg;
  ASSERT_TRUE(seg.ok()) << seg.error();
  struct sigaction sa {
  }, old{};
  sa.sa_handler = onUsr1;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  g_handled = 0;

  VSignal s(seg.semid());
  ASSERT_EQ(s.wait(), 0);
  std::atomic<bool> done{false};
  std::atomic<int> result{99};
  std::thread t([&] {
    result = s.wait();
    done = true;
  });
  ASSERT_TRUE(waiters(seg.semid(), 1));
  pthread_kill(t.native_handle(), SIGUSR1);
  ASSERT_TRUE(waitFor([] { return g_handled.load() == 1; }));
  ASSERT_TRUE(waiters(seg.semid(), 1));
  EXPECT_FALSE(done.load());
  ASSERT_EQ(s.release(), 0);
  t.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(semVal(seg.semid()), 0);
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
