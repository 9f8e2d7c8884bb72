// The PC link's receivers and dispatch on all four channels: chunks of any
// bytes on fuzzer-chosen channels (datagrams with a sender, serial, USB and
// FIFO reads) over a temporary panel root, each followed by a loop pass of
// the receivers and analyse_package. Every answer is a well-formed frame
// within its channel's buffer, and only the identity (0x03) or the failure
// answer of a bad frame ever comes; a datagram from a sender outside the
// peer rule gets nothing and leaves the answer address; the receive states
// stay in their range.
//
// Input: records [0] selector, [1..2] n (LE, at most 4300), n bytes.
// Selector bits 0-1: channel (UDP, serial, USB, FIFO); UDP bit 2: the
// sender is outside the rule (a documentation network; the machine's
// interfaces read as none, so only loopback passes).
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/link/VPeerRule.h"
#include "fuzz/ServoFuzzRoot.h"
#include "servo/ee.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/serial.h"
#include "servo/servo.h"
#include "servo/state.h"

namespace {

using namespace servo;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kMaxChunk = 4300;
int serialPeer = -1, usbPeer = -1, fifoIn = -1, fifoOut = -1, udpPeer = -1;
sockaddr_in udpPeerAddr{};

using fuzzservo::nonBlocking;

// Serial: a byte stream as a line is. USB: packets, so that each of servo's
// writes (a 65-byte one among them) is seen whole.
void socketPair(int type, int* servoSide, int* peer) {
  int sv[2];
  check(socketpair(AF_UNIX, type, 0, sv) == 0);
  *servoSide = sv[0];
  *peer = sv[1];
  nonBlocking(sv[0]);
  nonBlocking(sv[1]);
  // Room for a whole frame of either direction in one packet.
  const int size = 1 << 16;
  for (int fd : sv) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
}

void setUp() {
  fuzzservo::setUpRoot("pclink_frames");
  set_interface_nets_hook([] { return std::vector<peer_net>{}; });
  for (int i = 0; i < 12; ++i) eeprom_shadow[i] = static_cast<unsigned char>(i * 17);
  for (int i = 200; i < 208; ++i) eeprom_shadow[i] = static_cast<unsigned char>(i);
  socketPair(SOCK_STREAM, &pc_com_fd, &serialPeer);
  socketPair(SOCK_SEQPACKET, &usb_fd, &usbPeer);
  int in[2], out[2];
  check(pipe(in) == 0 && pipe(out) == 0);
  FifoRd = in[0];
  fifoIn = in[1];
  fifoOut = out[0];
  FifoWr = out[1];
  for (int fd : {FifoRd, fifoIn, fifoOut, FifoWr}) nonBlocking(fd);
  check(fuzzservo::loopbackUdpPair(&sock_descriptor, &udpPeer, &udpPeerAddr));
}

// An answer: the identity or a failure answer, well formed, within the
// channel's buffer.
void checkAnswer(const uint8_t* p, size_t n, int channel) {
  if (channel == kChanUsb && n == 65) {
    check(p[64] == 0);
    n = 64;
  }
  check(n >= 6 && n <= static_cast<size_t>(link_buffer_size(channel)));
  check(p[0] == 0x5A && p[1] == 0xA5 && static_cast<size_t>(p[2] << 8 | p[3]) == n);
  check(GetCheckSum(p, static_cast<int>(n) - 1) == p[n - 1]);
  const bool info = n == 30 && p[4] == 0x03 && p[5] == 1 && std::memcmp(p + 7, eeprom_shadow, 12) == 0;
  const bool failure = n == 7 && p[5] == 0;
  check(info || failure);
}

void drainPackets(int fd, int channel) {
  static uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    checkAnswer(buf, static_cast<size_t>(n), channel);
  }
}

void drainStream(int fd, std::vector<uint8_t>& stream, int channel) {
  uint8_t buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    stream.insert(stream.end(), buf, buf + n);
  }
  // servo writes whole frames: the stream is frames back to back.
  while (stream.size() >= 4) {
    const size_t len = static_cast<size_t>(stream[2] << 8 | stream[3]);
    check(len >= 6 && len <= stream.size());
    checkAnswer(stream.data(), len, channel);
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(len));
  }
  check(stream.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setUp(), true);
  (void)ready;
  clear_links();
  protocol_version_id = 1;
  udp_client = udpPeerAddr;
  udp_client_valid = 1;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t selector = data[at];
    size_t n = static_cast<size_t>(data[at + 1] | data[at + 2] << 8) % (kMaxChunk + 1);
    at += 3;
    if (n > size - at) n = size - at;
    const uint8_t* chunk = data + at;
    at += n;
    const int channel = (selector & 3) + 1;
    switch (channel) {
      case kChanUdp: {
        const bool foreign = selector & 4;
        sockaddr_in from = udpPeerAddr;
        if (foreign) from.sin_addr.s_addr = htonl(0xCB007100u | (selector >> 3));  // 203.0.113.x
        const sockaddr_in before = udp_client;
        udp_datagram(chunk, static_cast<int>(n), from);
        if (foreign) {
          check(std::memcmp(&before, &udp_client, sizeof before) == 0);
          check(link_status(kChanUdp) == kLinkIdle);
        }
        break;
      }
      case kChanSerial:
        if (n > 0) check(write(serialPeer, chunk, n) == static_cast<ssize_t>(n));
        break;
      case kChanUsb:
        if (n > 0) check(send(usbPeer, chunk, n, 0) == static_cast<ssize_t>(n));
        break;
      default:
        if (n > 0) check(write(fifoIn, chunk, n) == static_cast<ssize_t>(n));
        break;
    }
    link_receivers();
    receive_from_usb();
    analyse_package();
    for (int c : {kChanUdp, kChanSerial, kChanFifo}) check(link_status(c) == kLinkIdle);
    check(link_status(kChanUsb) == kLinkIdle || link_status(kChanUsb) == kLinkMore);
    drainPackets(udpPeer, kChanUdp);
    static std::vector<uint8_t> serialStream, fifoStream;
    drainStream(serialPeer, serialStream, kChanSerial);
    drainPackets(usbPeer, kChanUsb);
    drainStream(fifoOut, fifoStream, kChanFifo);
  }
  // What the receivers hold goes with the next input.
  uint8_t sink[8192];
  while (read(FifoRd, sink, sizeof sink) > 0) {
  }
  while (read(pc_com_fd, sink, sizeof sink) > 0) {
  }
  while (recv(usb_fd, sink, sizeof sink, 0) > 0) {
  }
  return 0;
}
