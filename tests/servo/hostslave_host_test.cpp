// The host-slave service over UDP with the real plcgate and the simulated
// PLC: a master's datagrams reach servo's PC-link socket, servo's state loop
// serves them through plcgate, and the master reads the replies.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/regs/VRegAddr.h"
#include "servo/hostslave.h"
#include "servo/pclink.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "testkit/plcsim/plcsim_mem.h"
#include "tests/servo/GateRig.h"
#include "tests/servo/HostSlaveRig.h"

namespace {

using namespace servo;
using namespace hostslave;

constexpr uint8_t kPlcWords = 5;  // a word area of the simulated PLC

class HostSlaveGateTest : public GateRig {
 protected:
  static inline HostSlaveGateTest* self = nullptr;

  void SetUp() override {
    GateRig::SetUp();
    if (HasFatalFailure()) return;
    self = this;
    ServoHooks hooks;
    fill_pclink_hooks(hooks);
    set_servo_hooks(hooks);
    fill_hostslave_hooks();
    set_link_command(0x26, [](const unsigned char* f, int len, int) { self->linkFrames.emplace_back(f, f + len); });
    loop_usleep_time = kBusyUsleep;
  }
  void TearDown() override {
    GateRig::TearDown();
    self = nullptr;
  }
  // The master sends; servo's loop passes until the master has a reply or
  // the passes run out (each pass serves one datagram).
  Bytes ask(const Bytes& datagram, int passes = 3) {
    udp->send(datagram);
    for (int i = 0; i < passes; ++i) {
      servo_loop_pass();
      Bytes r = udp->next(0);
      if (!r.empty()) return r;
    }
    return udp->next(100);
  }
  void plcControl(const std::string& text) { std::ofstream(gate.appDir() + "/plcsim_p0.ctl") << text; }
  unsigned char* plcWord(int n) { return gate.plcMemory(0) + plcsim_space_offset(0, kPlcWords) + 2 * n; }

  std::vector<Bytes> linkFrames;
};

TEST_F(HostSlaveGateTest, ReadsTheRegistersOfThePanel) {
  ASSERT_TRUE(view.setLwWord(100, 0x1234));
  ASSERT_TRUE(view.setLwWord(101, 0x5678));
  EXPECT_EQ(ask(request(kHostSlaveRead, 2, VRegAddr::kLW, 2, 100)), readReply({0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(loop_usleep_time, kBusyUsleep);

  // LB3, LB5 and LB12 of ten bits from LB3: a 17-byte frame, 2 data bytes.
  for (int n : {3, 5, 12}) ASSERT_TRUE(view.setLbBit(static_cast<uint32_t>(n), true));
  EXPECT_EQ(ask(request(kHostSlaveRead, 0, VRegAddr::kLB, 10, 3)), readReply({0x05, 0x02}));

  // The mark split over two datagrams.
  const Bytes req = request(kHostSlaveRead, 2, VRegAddr::kLW, 1, 101);
  EXPECT_TRUE(ask(Bytes(req.begin(), req.begin() + 3)).empty());
  EXPECT_EQ(ask(Bytes(req.begin() + 3, req.end())), readReply({0x78, 0x56}));

  Bytes noEnd = req;
  noEnd.back() = 0x00;
  EXPECT_EQ(ask(noEnd), kErrorReply);
}

TEST_F(HostSlaveGateTest, WritesReplyDoneRefusedOrPending) {
  EXPECT_EQ(ask(request(kHostSlaveWrite, 2, VRegAddr::kLW, 1, 200, {0x21, 0x43})), writeReply(kHostSlaveWriteDone));
  EXPECT_EQ(view.lwWord(200), 0x4321);

  // A PLC word: queued by plcgate, written by its port thread.
  EXPECT_EQ(ask(request(kHostSlaveWrite, 2, kPlcWords, 1, 10, {0xCD, 0xAB})), writeReply(kHostSlaveWriteDone));
  EXPECT_EQ(plcWord(10)[0], 0xCD);
  EXPECT_EQ(plcWord(10)[1], 0xAB);

  plcControl("result write 3\n");
  EXPECT_EQ(ask(request(kHostSlaveWrite, 2, kPlcWords, 1, 11, {1, 2})), writeReply(kHostSlaveWriteRefused));

  // Longer than the 16 polls: still pending, not reported as done.
  plcControl("delay_ms 3000\n");
  EXPECT_EQ(ask(request(kHostSlaveWrite, 2, kPlcWords, 1, 12, {3, 4})), writeReply(kHostSlaveWriteRefused));
  plcControl("");
}

TEST_F(HostSlaveGateTest, LinkFramesStayTheLinks) {
  // A recipe write whose data carries the mark is a link frame.
  Bytes recipe = {0x5A, 0xA5, 0, 0, 0x26, 0, 0, 0, 0};
  const Bytes req = request(kHostSlaveRead, 2, VRegAddr::kLW, 1, 100);
  recipe.insert(recipe.end(), req.begin(), req.end());
  recipe[3] = static_cast<uint8_t>(recipe.size() + 1);
  recipe = withSum(recipe);
  EXPECT_TRUE(ask(recipe).empty());
  ASSERT_EQ(linkFrames.size(), 1u);
  EXPECT_EQ(linkFrames[0], recipe);

  // On the download screen a master's frame reaches the link receiver and
  // gets the failure answer of a frame without 5A A5.
  HostSlaveMode = 0;
  EXPECT_EQ(ask(req), withSum({0x5A, 0xA5, 0x00, 0x07, req[4], 0x00}));
}

}  // namespace
