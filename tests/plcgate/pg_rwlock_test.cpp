/*
 * Checks the read-write lock from three sides: who gets it next when threads queue, what the calls
 * return over the lock's life, and whether it keeps writers apart under load. The queueing test
 * reads the lock's own wait counters and goes on only once a thread is seen to wait, so its order
 * does not rest on guessed delays. The lower-case calls report errors as results, while the death
 * tests show Pg_ wrappers ending the program with a message, in a child process.
 */
#include "plcgate/pg_rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Polls pred until it holds or the bound passes.
bool waitFor(const std::function<bool()>& pred, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Counters read under the lock's own mutex, as the lock changes them.
struct Waiting {
  int readers, writers, ref;
};
// rw_refcount is the number of readers holding the lock, -1 while a writer holds it and 0 when it
// is free. Holding the mutex across all three reads makes them one consistent picture.
Waiting waiting(pg_rwlock_t& l) {
  pthread_mutex_lock(&l.rw_mutex);
  const Waiting w{l.rw_nwaitreaders, l.rw_nwaitwriters, l.rw_refcount};
  pthread_mutex_unlock(&l.rw_mutex);
  return w;
}

TEST(PgRwlock, WaitingWriterHoldsBackNewReaders) {
  pg_rwlock_t l = PG_RWLOCK_INITIALIZER;
  ASSERT_EQ(pg_rwlock_rdlock(&l), 0);

  std::atomic<int> order{0}, writerAt{0}, readerAt{0};
  std::thread writer([&] {
    ASSERT_EQ(pg_rwlock_wrlock(&l), 0);
    // The number is drawn while the lock is held, so it records the order in which the threads got
    // in.
    writerAt = ++order;
    ASSERT_EQ(pg_rwlock_unlock(&l), 0);
  });
  // Without this wait the try calls could run before the writer has queued, and tryrdlock would
  // then succeed.
  ASSERT_TRUE(waitFor([&] { return waiting(l).writers == 1; }));
  EXPECT_EQ(pg_rwlock_tryrdlock(&l), kPgRwlockBusy);
  EXPECT_EQ(pg_rwlock_trywrlock(&l), kPgRwlockBusy);

  std::thread reader([&] {
    ASSERT_EQ(pg_rwlock_rdlock(&l), 0);
    readerAt = ++order;
    ASSERT_EQ(pg_rwlock_unlock(&l), 0);
  });
  ASSERT_TRUE(waitFor([&] { return waiting(l).readers == 1; }));
  EXPECT_EQ(readerAt.load(), 0);  // a reader already holds it, yet the second waits

  // This release lets the waiting writer in first; the reader follows once the writer unlocks,
  // hence 1 and 2 below.
  ASSERT_EQ(pg_rwlock_unlock(&l), 0);
  writer.join();
  reader.join();
  EXPECT_EQ(writerAt.load(), 1);
  EXPECT_EQ(readerAt.load(), 2);
  const Waiting end = waiting(l);
  EXPECT_EQ(end.readers + end.writers + end.ref, 0);
  EXPECT_EQ(pg_rwlock_destroy(&l), 0);
}

TEST(PgRwlock, TryFormsAndLifecycleResults) {
  pg_rwlock_t l{};
  EXPECT_EQ(pg_rwlock_init(&l, &l), kPgRwlockInvalid);  // attributes are refused
  ASSERT_EQ(pg_rwlock_init(&l, nullptr), 0);
  EXPECT_EQ(l.rw_magic, kPgRwlockMagic);

  EXPECT_EQ(pg_rwlock_tryrdlock(&l), 0);
  EXPECT_EQ(pg_rwlock_tryrdlock(&l), 0);  // readers share
  EXPECT_EQ(waiting(l).ref, 2);
  EXPECT_EQ(pg_rwlock_trywrlock(&l), kPgRwlockBusy);
  EXPECT_EQ(pg_rwlock_destroy(&l), kPgRwlockBusy);
  EXPECT_EQ(pg_rwlock_unlock(&l), 0);
  EXPECT_EQ(pg_rwlock_unlock(&l), 0);

  EXPECT_EQ(pg_rwlock_trywrlock(&l), 0);
  EXPECT_EQ(waiting(l).ref, -1);
  EXPECT_EQ(pg_rwlock_tryrdlock(&l), kPgRwlockBusy);
  EXPECT_EQ(pg_rwlock_trywrlock(&l), kPgRwlockBusy);
  EXPECT_EQ(Pg_rwlock_tryrdlock(&l), kPgRwlockBusy);  // busy is no fatal error
  EXPECT_EQ(pg_rwlock_unlock(&l), 0);

  EXPECT_EQ(pg_rwlock_destroy(&l), 0);
  // The first destroy leaves the lock invalid, so the calls from here on are refused instead of
  // blocking.
  EXPECT_EQ(pg_rwlock_destroy(&l), kPgRwlockInvalid);
  EXPECT_EQ(pg_rwlock_rdlock(&l), kPgRwlockInvalid);
  EXPECT_EQ(pg_rwlock_wrlock(&l), kPgRwlockInvalid);
  EXPECT_EQ(pg_rwlock_tryrdlock(&l), kPgRwlockInvalid);
  EXPECT_EQ(pg_rwlock_unlock(&l), kPgRwlockInvalid);
}

TEST(PgRwlockDeathTest, UnlockingAFreeLockAborts) {
  pg_rwlock_t l = PG_RWLOCK_INITIALIZER;
  EXPECT_DEATH(pg_rwlock_unlock(&l), "rw_refcount = 0");
}

TEST(PgRwlockDeathTest, WrapperEndsTheProgramWithItsMessage) {
  pg_rwlock_t l = PG_RWLOCK_INITIALIZER;
  ASSERT_EQ(pg_rwlock_destroy(&l), 0);
  EXPECT_EXIT(Pg_rwlock_wrlock(&l), testing::ExitedWithCode(1), "pthread_rwlock_wrlock error: Invalid argument");
  EXPECT_EXIT(Pg_rwlock_init(&l, &l), testing::ExitedWithCode(1), "pthread_rwlock_init error");
}

// Writers see the data alone, readers never see a half-made update.
TEST(PgRwlock, MixedLoadKeepsExclusion) {
  pg_rwlock_t l = PG_RWLOCK_INITIALIZER;
  // Counts writers only. fetch_add returns the count before it, so anything but 0 means a second
  // writer is inside.
  std::atomic<int> inside{0};
  std::atomic<bool> broken{false};
  // Plain variables that only the lock guards: a reader overlapping a writer could see a raised
  // and b not yet.
  long a = 0, b = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Threads 0 and 3 write and the other four read, so 2 x 2000 rounds give the 4000 expected
        // in a.
        if (t % 3 == 0) {
          Pg_rwlock_wrlock(&l);
          if (inside.fetch_add(1) != 0) broken = true;
          ++a;
          ++b;
          inside.fetch_sub(1);
          Pg_rwlock_unlock(&l);
        } else {
          Pg_rwlock_rdlock(&l);
          if (a != b) broken = true;
          Pg_rwlock_unlock(&l);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(broken.load());
  EXPECT_EQ(a, 4000);
  EXPECT_EQ(pg_rwlock_destroy(&l), 0);
}

}  // namespace
