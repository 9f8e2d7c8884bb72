/*
 * Drives the aging of cached ranges and write requests by calling service_pass directly, so time
 * is counted in passes and no test waits. Requests go to handle_request as byte frames, and the
 * outcome is checked on the answer bytes and on what find_ORG or find_realtime_link still returns.
 * A read restarts a range's idle count, while a finished write ages until it is dropped. The tests
 * take rwlock to store into the cache and mutex to look at write requests.
 */
#include "plcgate/service_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "board/PanelClock.h"
#include "core/base/VMutex.h"
#include "core/link/VLinkFrame.h"
#include "plcgate/address_cache.h"
#include "plcgate/pg_rwlock.h"
#include "plcgate/plcgate_globals.h"
#include "plcgate/request_server.h"

namespace {

VRegAddr plcWords(uint32_t start, int16_t count) {
  VRegAddr a{};
  a.deviceport_id = 0;
  a.plc_id = 0;
  a.addr_unit = 2;
  a.reg_type = 2;
  a.reg_id = 5;
  a.reg_addr_start = start;
  a.reg_data_width = count;
  return a;
}

// Trims the answer to the length handle_request returns, so comparing two answers covers length as
// well as bytes.
std::vector<uint8_t> ask(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> answer(kRequestBufBytes);
  const size_t n = handle_request(frame.data(), frame.size(), answer.data(), answer.size());
  answer.resize(n);
  return answer;
}

std::vector<uint8_t> request(uint8_t cmd, const VRegAddr& a) {
  std::vector<uint8_t> f(VLinkFrame::kBufBytes);
  f.resize(VLinkFrame::buildAddrRequest(cmd, a, f.data(), f.size()));
  return f;
}

std::vector<uint8_t> blockRequest(const VRegAddr& a) {
  std::vector<uint8_t> f(VLinkFrame::kBufBytes);
  f.resize(VLinkFrame::buildAddrList(19, &a, 1, f.data(), f.size()));
  return f;
}

// As a port thread stores a read: every data byte v, valid and read now.
void storeValue(const VRegAddr& a, uint8_t v) {
  // The lookup and the store share one write lock, so the entry cannot go in between and a reader
  // that holds the lock sees no half-filled data. A range that is not cached is left alone.
  Pg_rwlock_wrlock(&rwlock);
  ORG* r = find_ORG(a);
  if (r) {
    std::memset(r->data, v, static_cast<size_t>(r->data_size));
    r->status = kOrgValid;
    r->read_time = board::panelTime();
  }
  Pg_rwlock_unlock(&rwlock);
}

std::vector<uint8_t> codeAnswer(const err_code_answer& c) {
  return {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]};
}

class ServiceThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(links_init()); }
  void TearDown() override { links_init(); }
  static void passes(int n) {
    for (int i = 0; i < n; ++i) service_pass();
  }
};

TEST_F(ServiceThreadTest, UnreadRangeGoesOnTheSeventeenthPass) {
  const VRegAddr a = plcWords(10, 4);
  EXPECT_EQ(ask(request(3, a)), codeAnswer(com_read_err_01));  // registers it
  ASSERT_NE(find_ORG(a), nullptr);
  passes(16);
  ASSERT_NE(find_ORG(a), nullptr);
  passes(1);
  EXPECT_EQ(find_ORG(a), nullptr);
  EXPECT_EQ(FAT_link_head->next->state, kFatEmpty);  // the port thread removes the group
}

TEST_F(ServiceThreadTest, OneReadEveryThirtySecondsKeepsTheRange) {
  const VRegAddr a = plcWords(20, 2);
  ask(request(3, a));
  // Four rounds make 60 passes, well past the 17 that end an unread range, so only a restarted
  // count explains its survival.
  for (int read = 0; read < 4; ++read) {
    passes(15);  // 30 s of 2 s passes
    ASSERT_NE(find_ORG(a), nullptr) << "after read " << read;
    ask(request(3, a));
  }
  passes(16);
  EXPECT_NE(find_ORG(a), nullptr);
  passes(1);
  EXPECT_EQ(find_ORG(a), nullptr);
}

// Clients read the cache together while a port thread stores and the service
// thread counts: each answer carries one whole stored value, and the reads
// keep their ranges.
TEST_F(ServiceThreadTest, ConcurrentReadsSeeWholeValuesAndKeepTheirRanges) {
  // storeValue writes the panel time too; with the clock frozen, two stores of one value leave the
  // same entry and their answers can be compared byte for byte.
  board::freezePanelTime(1700000000);
  const VRegAddr a = plcWords(40, 8), b = plcWords(100, 32);
  const std::vector<uint8_t> readA = request(3, a), blockB = blockRequest(b);
  ask(readA);
  ask(blockB);
  ASSERT_NE(find_ORG(a), nullptr);
  ASSERT_NE(find_ORG(b), nullptr);
  constexpr int kValues = 4;
  std::set<std::vector<uint8_t>> answers;  // every answer a read may give
  for (int v = 1; v <= kValues; ++v) {
    storeValue(a, static_cast<uint8_t>(v));
    storeValue(b, static_cast<uint8_t>(v));
    answers.insert(ask(readA));
    answers.insert(ask(blockB));
  }
  // Two ranges with four values give eight different answers; fewer would mean that some values
  // cannot be told apart.
  ASSERT_EQ(answers.size(), 2u * kValues);

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    // c is copied because the loop changes it; its parity makes clients start on different frames,
    // so single and block reads overlap.
    clients.emplace_back([&, c] {
      for (int i = 0; i < 300; ++i)
        if (!answers.count(ask((i + c) % 2 ? readA : blockB))) ++torn;
    });
  }
  std::thread port([&] {
    for (int i = 0; !stop; ++i) {
      storeValue(a, static_cast<uint8_t>(i % kValues + 1));
      storeValue(b, static_cast<uint8_t>(i % kValues + 1));
    }
  });
  // A range survives kRangeIdleLimit + 1 passes without a read and one fewer runs here, so thread
  // timing alone cannot end a range.
  std::thread service([] { passes(kRangeIdleLimit); });
  for (std::thread& t : clients) t.join();
  service.join();
  // Stores go on until the clients and the service thread are done; the clock is released only
  // after the last store.
  stop = true;
  port.join();
  board::unfreezePanelTime();

  EXPECT_EQ(torn.load(), 0);
  // Both kinds of read start the count afresh: 16 passes keep the ranges.
  ask(readA);
  ask(blockB);
  passes(kRangeIdleLimit + 1);
  EXPECT_NE(find_ORG(a), nullptr);
  EXPECT_NE(find_ORG(b), nullptr);
}

TEST_F(ServiceThreadTest, UncollectedFinishedWriteGoesAfterFourPasses) {
  const VRegAddr a = plcWords(30, 1);
  const uint8_t value[2] = {7, 0};
  std::vector<uint8_t> write(VLinkFrame::kBufBytes);
  write.resize(VLinkFrame::buildWrite(a, value, sizeof value, write.data(), write.size()));
  EXPECT_EQ(ask(write), codeAnswer(write_err_01));

  passes(10);  // pending requests never age
  {
    VMutexLock lock(mutex);
    realtime_req* q = find_realtime_link(a, nullptr, kRealWrite);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->age, 0);
    q->status = kOrgValid;  // as the port thread finishes it
  }
  // Aging starts with the finished status: three passes keep the request, the fourth drops it.
  passes(3);
  {
    VMutexLock lock(mutex);
    EXPECT_NE(find_realtime_link(a, nullptr, kRealWrite), nullptr);
  }
  passes(1);
  {
    VMutexLock lock(mutex);
    EXPECT_EQ(find_realtime_link(a, nullptr, kRealWrite), nullptr);
  }
  EXPECT_EQ(ask(request(7, a)), codeAnswer(writecheck_err_03));
}

}  // namespace
