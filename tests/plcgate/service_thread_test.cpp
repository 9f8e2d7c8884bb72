#include "plcgate/service_thread.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/VMutex.h"
#include "core/link/VLinkFrame.h"
#include "plcgate/address_cache.h"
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
