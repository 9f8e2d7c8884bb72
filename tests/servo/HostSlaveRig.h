// Pieces of the host-slave tests: request frames of a master, the plcgate
// answers they lead to, and servo's PC-link UDP socket with the master's
// end, so replies are read as the master gets them.
#pragma once
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "servo/network.h"
#include "servo/pclink.h"
#include "tests/servo/LinkRig.h"

namespace hostslave {

using Bytes = std::vector<uint8_t>;

inline uint8_t sum8(const uint8_t* p, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return static_cast<uint8_t>(s);
}

// A master's request: mark, link 0, station 0, unit (the width, as the
// runtime addresses), type, width, area, count, address (s16 LE), data,
// spare 0, sum of bytes 8..c-3, 0x33.
inline Bytes request(uint8_t type, uint8_t width, uint8_t area, uint8_t count, int16_t address,
                     const Bytes& data = {}) {
  Bytes f = {0x60, 0x71, 0x17, 0x06, 0x14, 0, 0, width, type, width, area, count};
  f.push_back(static_cast<uint8_t>(address & 0xFF));
  f.push_back(static_cast<uint8_t>((address >> 8) & 0xFF));
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(0);  // spare
  f.push_back(sum8(f.data() + 8, f.size() - 8));
  f.push_back(0x33);
  return f;
}

inline Bytes withSum(Bytes b) {
  b.push_back(sum8(b.data(), b.size()));
  return b;
}
// The replies.
inline Bytes readReply(const Bytes& data) {
  Bytes r = {0x87, 0x50};
  r.insert(r.end(), data.begin(), data.end());
  r.push_back(0);
  r.push_back(sum8(data.data(), data.size()));
  r.push_back(0x33);
  return withSum(r);
}
inline Bytes writeReply(uint8_t status) {
  return withSum({0x87, 0x50, 0xB3, status, 0, static_cast<uint8_t>(0xB3 + status), 0x33});
}
inline const Bytes kErrorReply = {0x87, 0x05, 0x8C};

// servo's UDP socket on a loopback port and the master's socket talking to
// it; servo answers the master (its last client).
class UdpPair {
 public:
  UdpPair() {
    servo_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    master_ = socket(AF_INET, SOCK_DGRAM, 0);
    const int port = linkrig::bindLoopback(servo_);
    EXPECT_GT(port, 0);
    EXPECT_GT(linkrig::bindLoopback(master_), 0);
    const sockaddr_in a = linkrig::loopback(port);
    EXPECT_EQ(connect(master_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof servo::udp_client;
    getsockname(master_, reinterpret_cast<sockaddr*>(&servo::udp_client), &n);
    servo::udp_client_valid = 1;
    servo::sock_descriptor = servo_;
  }
  ~UdpPair() {
    if (servo::sock_descriptor == servo_) servo::sock_descriptor = 0;
    close(servo_);
    close(master_);
  }
  void send(const Bytes& b) const { ::send(master_, b.data(), b.size(), 0); }
  // The next datagram for the master within ms; empty on silence.
  Bytes next(int ms = 2000) const {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return {};
    uint8_t buf[8192];
    const ssize_t n = recv(master_, buf, sizeof buf, 0);
    return n > 0 ? Bytes(buf, buf + n) : Bytes{};
  }

 private:
  int servo_ = -1;
  int master_ = -1;
};

}  // namespace hostslave
