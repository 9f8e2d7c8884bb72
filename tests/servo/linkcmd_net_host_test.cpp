// The tunnel (0x55) and pclink's hostslave commands with the real plcgate:
// a server request through servo's tunnel gets plcgate's answer behind the
// request's 11 head bytes; a master's writes and reads reach the panel's
// words through the host-slave service.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/regs/VRegAddr.h"
#include "core/regs/VShareMem.h"
#include "servo/ee.h"
#include "servo/hostslave.h"
#include "servo/linkcmds.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/tunnel.h"
#include "testkit/FakeGate.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PcLink.h"
#include "testkit/PlcgateFixture.h"
#include "testkit/ShmSegment.h"
#include "tests/servo/HostSlaveRig.h"

namespace {

using namespace servo;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Bytes = std::vector<uint8_t>;
using testkit::PlcgateFixture;
using testkit::pclink::makeFrame;

uint8_t sum8(const uint8_t* p, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return static_cast<uint8_t>(s);
}

// plcgate's block read of one register range: head (1, L LE at 8..9), then
// command 19, one record, the address, the sum.
Bytes gateRead(const std::string& reg, int count) {
  VRegAddr a{};
  EXPECT_TRUE(testkit::parseGateRegister(reg, &a));
  a.reg_data_width = static_cast<int16_t>(count);
  Bytes p = {19, 1};
  p.resize(2 + sizeof a);
  a.store(p.data() + 2);
  p.push_back(sum8(p.data(), p.size()));
  Bytes f(10, 0);
  f[0] = 1;
  f[8] = static_cast<uint8_t>(p.size());
  f.insert(f.end(), p.begin(), p.end());
  return f;
}

Bytes tunnelFrame(uint32_t ip, int port, const Bytes& req) {
  Bytes d = {static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),  static_cast<uint8_t>(ip >> 8),
             static_cast<uint8_t>(ip),       static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  d.insert(d.end(), req.begin(), req.end());
  return makeFrame(0x55, d);
}

class LinkNetGateTest : public PanelRootFixture {
 protected:
  void SetUp() override {
    PanelRootFixture::SetUp();
    PlcgateFixture::Options o;
    o.program = PLCGATE_BIN;
    o.plugin = PLCSIM_PLAIN_SO;
    o.records = {PlcgateFixture::serialRecord(0, 7)};
    o.config = "port_stagger_ms = 0\n";
    std::string err;
    ASSERT_TRUE(gate.start(o, &err)) << err;
    ASSERT_TRUE(gate.waitListening()) << gate.child().out();
    ASSERT_TRUE(view.open(gate.segment(), static_cast<uint32_t>(testkit::segmentSize(gate.ids().shmid))));
    reset_for_test();
    fill_hostslave_hooks();
    install_net_commands();
    const unsigned char ip[4] = {127, 0, 0, 1};
    std::memcpy(eeprom_shadow + 164, ip, 4);
    eeprom_shadow[176] = static_cast<unsigned char>(gate.port() & 0xFF);
    eeprom_shadow[177] = static_cast<unsigned char>(gate.port() >> 8);
    main_status = kStateRun;
    HostSlaveMode = 1;
    plcgate_running = 1;
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    FifoRd = in[0];
    toServo_ = in[1];
    fromServo_ = out[0];
    FifoWr = out[1];
    for (int fd : {FifoRd, FifoWr, fromServo_}) fcntl(fd, F_SETFL, O_NONBLOCK);
    udp = std::make_unique<hostslave::UdpPair>();
  }
  void TearDown() override {
    for (int fd : {toServo_, fromServo_})
      if (fd >= 0) close(fd);
    udp.reset();
    reset_for_test();
    gate.stop();
    PanelRootFixture::TearDown();
  }
  // The frame over the FIFO; servo's answer. The tunnel's 40 polls are 40 ms
  // of the real clock: a loaded machine may need another try.
  Bytes fifo(const Bytes& f, int tries = 1) {
    for (int i = 0;; ++i) {
      EXPECT_EQ(write(toServo_, f.data(), f.size()), static_cast<ssize_t>(f.size()));
      CaptureStdout();
      receive_from_fifo();
      analyse_package();
      GetCapturedStdout();
      uint8_t buf[8192];
      const ssize_t n = read(fromServo_, buf, sizeof buf);
      Bytes a = n > 0 ? Bytes(buf, buf + n) : Bytes{};
      if (i + 1 >= tries || a.size() != 13 || a[11] != kTunnelNoData) return a;
    }
  }
  // pclink in a thread against servo's UDP socket, the test passing the
  // receivers; its exit code, its output in *out.
  int tool(std::vector<std::string> args, std::string* out) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(sock_descriptor, reinterpret_cast<sockaddr*>(&a), &n);
    args.insert(args.begin(), {"--udp", "127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "--timeout", "5000"});
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    std::atomic<int> code{-1};
    std::thread t([&] { code = testkit::pclink::runCommand(args, o, e); });
    CaptureStdout();
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
         code < 0 && std::chrono::steady_clock::now() < end;) {
      receive_from_udp();
      analyse_package();
      usleep(1000);
    }
    t.join();
    GetCapturedStdout();
    out->clear();
    std::rewind(o);
    for (int ch; (ch = std::fgetc(o)) != EOF;) *out += static_cast<char>(ch);
    std::fclose(o);
    std::fclose(e);
    return code;
  }

  PlcgateFixture gate;
  shm::View view;
  std::unique_ptr<hostslave::UdpPair> udp;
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
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in free{};
  free.sin_family = AF_INET;
  free.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&free), sizeof free), 0);
  socklen_t n = sizeof free;
  getsockname(s, reinterpret_cast<sockaddr*>(&free), &n);
  close(s);
  const Bytes none = fifo(tunnelFrame(0x7F000001, ntohs(free.sin_port), req));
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
