// Rig of the mode, session and port command tests: a panel root, the link's
// UDP socket on loopback with the editor's end, pty pairs standing for the
// serial ports (the test holds the masters), and the state commands
// installed. Sleeps are counted, not taken; board commands are recorded.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board/PanelCommand.h"
#include "board/PanelSerial.h"
#include "core/base/VPanelSleep.h"
#include "core/base/VSettings.h"
#include "servo/linkcmd_state.h"
#include "servo/linkcmds.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "testkit/PanelRootFixture.h"
#include "testkit/PcLink.h"
#include "tests/servo/LinkRig.h"

class LinkStateRig : public PanelRootFixture {
 protected:
  using Bytes = testkit::pclink::Bytes;
  static inline LinkStateRig* self = nullptr;
  std::vector<std::vector<std::string>> commands;  // board commands run

  void SetUp() override {
    PanelRootFixture::SetUp();
    self = this;
    servo::reset_for_test();
    setPanelSleepHook([](uint32_t) {});
    board::setCommandHook([](const std::vector<std::string>& w) { self->commands.push_back(w); });
    servo::install_state_commands();
    openUdp();
  }
  void TearDown() override {
    for (auto& [dev, fd] : masters_) close(fd);
    masters_.clear();
    if (udpClient_ >= 0) close(udpClient_);
    udpClient_ = -1;
    if (servo::sock_descriptor > 0) close(servo::sock_descriptor);
    servo::sock_descriptor = 0;
    servo::reset_for_test();
    board::setCommandHook(nullptr);
    setPanelSleepHook(nullptr);
    self = nullptr;
    PanelRootFixture::TearDown();
  }

  static Bytes tagged(uint8_t version, const char* tag = settings::kLinkTag) {
    // Built in place (g++ 12 -O2 warns falsely on a range insert after a
    // braced head).
    Bytes d(1 + settings::kLinkTagLen);
    d[0] = version;
    std::copy(tag, tag + settings::kLinkTagLen, d.begin() + 1);
    return d;
  }

  // The state 1 receivers and the dispatch, once.
  static void pass() {
    servo::link_receivers();
    servo::analyse_package();
  }
  // A request over UDP, served by one pass; its answer (empty: silence).
  Bytes ask(uint8_t command, const Bytes& data = {}) {
    const Bytes f = testkit::pclink::makeFrame(command, data);
    EXPECT_EQ(send(udpClient_, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    pass();
    return readFrom(udpClient_, 500);
  }
  // The status of a standard answer (-1 when it is none).
  int status(uint8_t command, const Bytes& data = {}) {
    const Bytes a = ask(command, data);
    if (a.size() != 7 || a[4] != command || !testkit::pclink::frameWellFormed(a)) return -1;
    return a[5];
  }

  // A pty whose slave stands for dev; the test keeps the master (raw).
  std::string line(const char* dev) {
    int master = -1, slave = -1;
    char name[64];
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    fcntl(master, F_SETFL, O_NONBLOCK);
    close(slave);
    EXPECT_TRUE(board::setSerialLine(dev, name));
    masters_[dev] = master;
    return name;
  }
  int master(const char* dev) const { return masters_.at(dev); }
  void put(const char* dev, const Bytes& b) {
    ASSERT_EQ(write(master(dev), b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  // What arrived on a master until it stays quiet (bounded).
  Bytes got(const char* dev, int firstWaitMs = 500) { return readFrom(master(dev), firstWaitMs); }

  // Bytes on dev's master, served by one pass once servo's end servoFd has
  // them (servo's console captured).
  void feed(const char* dev, const Bytes& b, int servoFd) {
    put(dev, b);
    pollfd p{servoFd, POLLIN, 0};
    poll(&p, 1, 2000);
    testing::internal::CaptureStdout();
    pass();
    testing::internal::GetCapturedStdout();
  }
  int udpSocket() const { return udpClient_; }
  // "127.0.0.1:PORT" of servo's socket.
  static std::string udpTarget() { return linkrig::target(linkrig::portOf(servo::sock_descriptor)); }

  // The line settings of a pty slave, opened by name.
  static termios settingsOf(const std::string& slave) {
    termios t{};
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << slave;
    if (fd >= 0) {
      tcgetattr(fd, &t);
      close(fd);
    }
    return t;
  }

  static Bytes readFrom(int fd, int firstWaitMs) { return linkrig::drain(fd, firstWaitMs); }

 private:
  void openUdp() {
    udpClient_ = linkrig::openServoUdp();
    ASSERT_GE(udpClient_, 0);
  }

  int udpClient_ = -1;
  std::map<std::string, int> masters_;
};
