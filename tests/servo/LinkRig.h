// Pieces the PC link tests share: loopback sockets on ports the system
// picks, servo's plcgate address, the FIFO pair, what arrives on a
// descriptor, tunnel requests, and the pclink tool run in a thread while the
// test serves servo's receivers.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "servo/ee.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "testkit/PcLink.h"

namespace linkrig {

using Bytes = std::vector<uint8_t>;

inline sockaddr_in loopback(int port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// The port fd is bound to; -1 when it has none.
inline int portOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
  return ntohs(a.sin_port);
}

// Binds fd to a free loopback port: the port, or -1.
inline int bindLoopback(int fd) {
  const sockaddr_in a = loopback();
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return -1;
  return portOf(fd);
}

inline std::string target(int port) { return "127.0.0.1:" + std::to_string(port); }

// A free loopback port nothing listens on.
inline int closedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const int port = bindLoopback(s);
  if (s >= 0) close(s);
  EXPECT_GT(port, 0);
  return port;
}

// servo's UDP socket (sock_descriptor) on a loopback port and the test's
// socket connected to it: the test's, or -1.
inline int openServoUdp(int flags = 0) {
  const int s = socket(AF_INET, SOCK_DGRAM | flags, 0);
  const int port = bindLoopback(s);
  if (port < 0) {
    if (s >= 0) close(s);
    return -1;
  }
  servo::sock_descriptor = s;
  const int c = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in a = loopback(port);
  if (c >= 0 && connect(c, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return c;
  if (c >= 0) close(c);
  return -1;
}

// servo's plcgate address in the EEPROM: 127.0.0.1 and port (LE).
inline void pointServoAt(int port) {
  const unsigned char ip[4] = {127, 0, 0, 1};
  std::memcpy(servo::eeprom_shadow + 164, ip, 4);
  servo::eeprom_shadow[176] = static_cast<unsigned char>(port & 0xFF);
  servo::eeprom_shadow[177] = static_cast<unsigned char>(port >> 8);
}

// The FIFO pair: servo reads FifoRd and writes FifoWr, the test writes
// *toServo and reads *fromServo; all but *toServo non-blocking. False when a
// pipe does not open.
inline bool openFifos(int* toServo, int* fromServo) {
  int in[2], out[2];
  if (pipe(in) != 0) return false;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  servo::FifoRd = in[0];
  *toServo = in[1];
  *fromServo = out[0];
  servo::FifoWr = out[1];
  for (int fd : {servo::FifoRd, servo::FifoWr, *fromServo}) fcntl(fd, F_SETFL, O_NONBLOCK);
  return true;
}

// A frame over the FIFO, served by one pass of its receiver and the
// dispatch; servo's answer (empty on silence).
inline Bytes fifoExchange(int toServo, int fromServo, const Bytes& f) {
  EXPECT_EQ(write(toServo, f.data(), f.size()), static_cast<ssize_t>(f.size()));
  servo::receive_from_fifo();
  servo::analyse_package();
  uint8_t buf[8192];
  const ssize_t n = read(fromServo, buf, sizeof buf);
  return n > 0 ? Bytes(buf, buf + n) : Bytes{};
}

// What arrives on fd until it stays quiet for 50 ms (the first wait
// firstWaitMs).
inline Bytes drain(int fd, int firstWaitMs) {
  Bytes b;
  int wait = firstWaitMs;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait) <= 0) break;
    uint8_t buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    b.insert(b.end(), buf, buf + n);
    wait = 50;
  }
  return b;
}

// A tunnel request (0x55): IP, port, the server request.
inline Bytes tunnelFrame(uint32_t ip, int port, const Bytes& req) {
  // Built in place (g++ 12 -O2 warns falsely on a range insert after a
  // braced head).
  Bytes d(6 + req.size());
  const uint8_t head[6] = {static_cast<uint8_t>(ip >> 24),  static_cast<uint8_t>(ip >> 16),
                           static_cast<uint8_t>(ip >> 8),   static_cast<uint8_t>(ip),
                           static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  std::copy(head, head + 6, d.begin());
  std::copy(req.begin(), req.end(), d.begin() + 6);
  return testkit::pclink::makeFrame(0x55, d);
}

// pclink in a thread while the test's thread runs serve() every millisecond
// (servo's stdout captured) until the tool ends or limit passes; the tool's
// exit code, its output in *out.
inline int runWhileServing(const std::vector<std::string>& args, std::string* out, const std::function<void()>& serve,
                           std::chrono::milliseconds limit) {
  std::atomic<bool> done{false};
  int code = -1;
  std::thread tool([&] {
    code = testkit::pclink::runCaptured(args, out, nullptr);
    done = true;
  });
  testing::internal::CaptureStdout();
  for (auto end = std::chrono::steady_clock::now() + limit; !done && std::chrono::steady_clock::now() < end;) {
    serve();
    usleep(1000);
  }
  tool.join();
  testing::internal::GetCapturedStdout();
  return code;
}

// serve() for runWhileServing: servo's UDP receiver and the dispatch.
inline void serveUdp() {
  servo::receive_from_udp();
  servo::analyse_package();
}

}  // namespace linkrig
