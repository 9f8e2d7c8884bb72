// The tunnel (0x55) and pclink's hostslave commands with the real plcgate:
// a server request through servo's tunnel gets plcgate's answer behind the
// request's 11 head bytes; a master's writes and reads reach the panel's
// words through the host-slave service.
#include <gtest/gtest.h>
#include <algorithm>

#include <chrono>
#include <string>
#include <vector>

#include "core/regs/VRegAddr.h"
#include "servo/hostslave.h"
#include "servo/linkcmds.h"
#include "servo/pclink.h"
#include "servo/state.h"
#include "servo/tunnel.h"
#include "testkit/FakeGate.h"
#include "testkit/PcLink.h"
#include "tests/servo/GateRig.h"
#include "tests/servo/LinkRig.h"

namespace {

using namespace servo;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Bytes = std::vector<uint8_t>;
using linkrig::tunnelFrame;

// plcgate's block read of one register range: head (1, L LE at 8..9), then
// command 19, one record, the address, the sum.
Bytes gateRead(const std::string& reg, int count) {
  VRegAddr a{};
  EXPECT_TRUE(testkit::parseGateRegister(reg, &a));
  a.reg_data_width = static_cast<int16_t>(count);
  Bytes p = {19, 1};
  p.resize(2 + sizeof a);
  a.store(p.data() + 2);
  p.push_back(hostslave::sum8(p.data(), p.size()));
  // Built in place (g++ 12 -O2 warns falsely on a range insert here).
  Bytes f(10 + p.size(), 0);
  f[0] = 1;
  f[8] = static_cast<uint8_t>(p.size());
  std::copy(p.begin(), p.end(), f.begin() + 10);
  return f;
}

class LinkNetGateTest : public GateRig {
 protected:
  void SetUp() override {
    GateRig::SetUp();
    if (HasFatalFailure()) return;
    fill_hostslave_hooks();
    install_net_commands();
    ASSERT_TRUE(linkrig::openFifos(&toServo_, &fromServo_));
  }
  void TearDown() override {
    for (int fd : {toServo_, fromServo_})
      if (fd >= 0) close(fd);
    GateRig::TearDown();
  }
  // The frame over the FIFO; servo's answer. The tunnel's 40 polls are 40 ms
  // of the real clock: a loaded machine may need another try.
  Bytes fifo(const Bytes& f, int tries = 1) {
    for (int i = 0;; ++i) {
      CaptureStdout();
      const Bytes a = linkrig::fifoExchange(toServo_, fromServo_, f);
      GetCapturedStdout();
      if (i + 1 >= tries || a.size() != 13 || a[11] != kTunnelNoData) return a;
    }
  }
  // pclink against servo's UDP socket; its exit code, its output in *out.
  static int tool(std::vector<std::string> args, std::string* out) {
    args.insert(args.begin(), {"--udp", linkrig::target(linkrig::portOf(sock_descriptor)), "--timeout", "5000"});
    return linkrig::runWhileServing(args, out, linkrig::serveUdp, std::chrono::seconds(8));
  }

  int toServo_ = -1, fromServo_ = -1;
};

TEST_F(LinkNetGateTest, TunnelToPlcgate) {
  ASSERT_TRUE(view.setLwWord(100, 0x1234));
  ASSERT_TRUE(view.setLwWord(101, 0x5678));
  const Bytes req = gateRead("LW100", 2);
  const Bytes f = tunnelFrame(0x7F000001, gate.port(), req);
  const Bytes a = fifo(f, 5);
  ASSERT_TRUE(testkit::pclink::frameWellFormed(a)) << testkit::pclink::hex(a);
  ASSERT_GT(a.size(), 12u + 10) << testkit::pclink::hex(a);
  EXPECT_EQ(Bytes(a.begin() + 4, a.begin() + 11), Bytes(f.begin() + 4, f.begin() + 11));
  // plcgate's answer: head, then 19, ..., one data record {1, u16 4, data}.
  const uint8_t* p = a.data() + 11 + 10;
  EXPECT_EQ(p[0], 19);
  EXPECT_EQ(p[4], 1);
  EXPECT_EQ(p[5] | p[6] << 8, 4);
  EXPECT_EQ(Bytes(p + 7, p + 11), (Bytes{0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(tunnel_target(nullptr, nullptr), 1);

  // servo thinks plcgate is down: 12 bytes; a target off the rule: status 2.
  plcgate_running = 0;
  EXPECT_EQ(fifo(f).size(), 12u);
  plcgate_running = 1;
  const Bytes off = tunnelFrame(0xCB007107, gate.port(), req);
  const Bytes refused = fifo(off);
  ASSERT_EQ(refused.size(), 13u);
  EXPECT_EQ(refused[11], kTunnelNoConnect);
  // Another port replaces the connection; back to plcgate, a new one.
  const int closed = linkrig::closedPort();
  ASSERT_GT(closed, 0);
  const Bytes none = fifo(tunnelFrame(0x7F000001, closed, req));
  ASSERT_EQ(none.size(), 13u);
  EXPECT_EQ(none[11], kTunnelNoConnect);
  EXPECT_EQ(tunnel_target(nullptr, nullptr), 0);
  EXPECT_GT(fifo(f, 5).size(), 22u);

  // plcgate ends: the requests fail, servo goes on (no SIGPIPE).
  gate.stop();
  for (int i = 0; i < 3; ++i) {
    const Bytes b = fifo(f);
    ASSERT_EQ(b.size(), 13u);
    EXPECT_TRUE(b[11] == kTunnelNoData || b[11] == kTunnelNoConnect) << int{b[11]};
  }
}

TEST_F(LinkNetGateTest, PclinkHostSlaveWritesAndReadsPanelWords) {
  std::string out;
  EXPECT_EQ(tool({"hostslave", "write", "LW300", "4660", "22136"}, &out), 0) << out;
  EXPECT_NE(out.find("host-slave write: done"), std::string::npos) << out;
  EXPECT_EQ(view.lwWord(300), 0x1234);
  EXPECT_EQ(view.lwWord(301), 0x5678);
  EXPECT_EQ(tool({"hostslave", "read", "LW300", "2"}, &out), 0) << out;
  EXPECT_NE(out.find("LW300 = 4660\nLW301 = 22136\n"), std::string::npos) << out;
  ASSERT_TRUE(view.setLbBit(5, true));
  EXPECT_EQ(tool({"hostslave", "read", "LB3", "10"}, &out), 0) << out;
  EXPECT_NE(out.find("LB5 = 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("LB6 = 0\n"), std::string::npos) << out;
}

}  // namespace
