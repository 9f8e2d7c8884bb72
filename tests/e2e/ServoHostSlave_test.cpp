// A master on UDP against the booted demo panel: its host-slave frames reach
// servo's PC-link port, go through the root's plcgate (the tunnel port at
// EEPROM byte 176) and change and read the panel's own words.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServoE2e.h"
#include "tests/servo/HostSlaveRig.h"

namespace {

using e2e::ServoPanel;
using hostslave::Bytes;

constexpr uint8_t kLw = 255;

// The master: a UDP socket talking to the panel's PC-link port.
class Master {
 public:
  explicit Master(int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Master() { close(fd_); }
  // Sends and waits (bounded) for the reply; empty on silence.
  Bytes ask(const Bytes& b) const {
    EXPECT_EQ(send(fd_, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) return {};
    uint8_t buf[8192];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? Bytes(buf, buf + n) : Bytes{};
  }

 private:
  int fd_ = -1;
};

TEST(ServoHostSlaveE2e, AMasterWritesAndReadsPanelWordsOverUdp) {
  ServoPanel panel;
  std::string err;
  ASSERT_TRUE(panel.start(&err) && panel.attach()) << err << panel.console();
  ASSERT_TRUE(panel.waitGuiTicking()) << panel.console();
  Master master(panel.root().udpPort());
  EXPECT_EQ(master.ask(hostslave::request(3, 2, kLw, 2, 300, {0x34, 0x12, 0x78, 0x56})), hostslave::writeReply(0x07))
      << panel.console();
  EXPECT_EQ(panel.view().lwWord(300), 0x1234);
  EXPECT_EQ(panel.view().lwWord(301), 0x5678);
  EXPECT_EQ(master.ask(hostslave::request(2, 2, kLw, 2, 300)), hostslave::readReply({0x34, 0x12, 0x78, 0x56}));
  panel.stop();
  EXPECT_FALSE(e2e::sanitizerReport(panel.console())) << panel.console();
  if (HasFailure()) panel.keep();
}

}  // namespace
