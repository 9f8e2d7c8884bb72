// The PC link's receivers, the host-slave service and the dispatch on all
// four channels: chunks of any bytes on fuzzer-chosen channels (datagrams
// with a sender, serial, USB and FIFO reads) over a temporary panel root,
// each followed by a loop pass of the receivers and analyse_package, with the
// identity (0x03), the tunnel (0x55), the package request (0x66) and the
// file transfers (0x10..0x17, files in the application directory)
// installed. The tunnel reaches an in-process scripted server (stepped by
// servo's sleeps; every TCP connect of the process goes to it, so no byte
// leaves for another program). Every answer is a well-formed frame within
// its channel's buffer (a tunnel answer within its data bound), or a whole
// host-slave reply on UDP, serial and USB; a bad frame gets the failure
// answer or silence, a datagram from a sender outside the peer rule gets
// nothing and leaves the answer address; the receive states stay in their
// range.
//
// Input: records [0] selector, [1..2] n (LE, at most 4300), n bytes.
// Selector bits 0-1: channel (UDP, serial, USB, FIFO); UDP bit 2: the
// sender is outside the rule (a documentation network; the machine's
// interfaces read as none, so only loopback passes). FIFO bit 2: not a
// chunk but the server's script and the run's switches: bit 3 plcgate not
// running, bit 4 host-slave service off, bit 5 protocol 2; the bytes are
// answers [flags][u16 LE k][k bytes], flags bit 0 wraps the bytes as a
// plcgate answer (head with L, payload sum added), bit 1 answers nothing.
// A connect to a port below 1024 is refused.
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

#include "board/PanelPath.h"
#include "core/base/VPanelSleep.h"
#include "core/link/VPeerRule.h"
#include "fuzz/ServoFuzzRoot.h"
#include "servo/ee.h"
#include "servo/hostslave.h"
#include "servo/linkcmds.h"
#include "servo/memfiles.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/process.h"
#include "servo/serial.h"
#include "servo/servo.h"
#include "servo/state.h"
#include "servo/transfer.h"
#include "servo/tunnel.h"

namespace {

using namespace servo;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kMaxChunk = 4300;
constexpr size_t kMaxTunnelAnswer = kTunnelHeadBytes + kTunnelDataBytes + 1;
int serialPeer = -1, usbPeer = -1, fifoIn = -1, fifoOut = -1, udpPeer = -1;
sockaddr_in udpPeerAddr{};

using fuzzservo::nonBlocking;

uint8_t sum8(const uint8_t* p, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return static_cast<uint8_t>(s);
}

// ------------------------------------------------------------------ server

// The scripted server: a loopback listener served in servo's sleeps; each
// read from a connection is a request and takes the next scripted answer.
struct Answer {
  std::vector<uint8_t> bytes;
  bool silent = false;
};
int serverListen = -1;
sockaddr_in serverAddr{};
std::vector<int> serverConns;
std::deque<Answer> script;

void serverStep(uint32_t) {
  for (int c; (c = accept4(serverListen, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) serverConns.push_back(c);
  for (int fd : serverConns) {
    uint8_t buf[8192];
    if (recv(fd, buf, sizeof buf, 0) <= 0 || script.empty()) continue;
    const Answer a = script.front();
    script.pop_front();
    if (!a.silent) send(fd, a.bytes.data(), a.bytes.size(), MSG_NOSIGNAL);
  }
}

void serverReset() {
  for (int fd : serverConns) close(fd);
  serverConns.clear();
  script.clear();
}

void setScript(const uint8_t* p, size_t n) {
  script.clear();
  for (size_t at = 0; at + 3 <= n;) {
    const uint8_t flags = p[at];
    size_t k = static_cast<size_t>(p[at + 1] | p[at + 2] << 8) % (kMaxChunk + 1);
    at += 3;
    if (k > n - at) k = n - at;
    Answer a;
    a.silent = flags & 2;
    if (flags & 1) {
      // plcgate's form: head (1, zeros, L LE at 8..9), payload, its sum.
      a.bytes.assign(10, 0);
      a.bytes[0] = 1;
      a.bytes[8] = static_cast<uint8_t>((k + 1) & 0xFF);
      a.bytes[9] = static_cast<uint8_t>((k + 1) >> 8);
      a.bytes.insert(a.bytes.end(), p + at, p + at + k);
      a.bytes.push_back(sum8(p + at, k));
    } else {
      a.bytes.assign(p + at, p + at + k);
    }
    at += k;
    script.push_back(std::move(a));
  }
}

// ------------------------------------------------------------------ checks

// A link answer: the identity, a failure answer, a package answer, a
// transfer answer or a tunnel answer; well formed, within the channel's
// buffer (a tunnel answer within its data bound).
void checkFrame(const uint8_t* p, size_t n, int channel) {
  check(n >= 6 && p[0] == 0x5A && p[1] == 0xA5 && static_cast<size_t>(p[2] << 8 | p[3]) == n);
  check(sum8(p, n - 1) == p[n - 1]);
  const bool info = n == 30 && p[4] == 0x03 && p[5] == 1 && std::memcmp(p + 7, eeprom_shadow, 12) == 0;
  const bool failure = n == 7 && p[5] == 0;
  const bool package = n == 7 && p[4] == 0x66 && p[5] <= 1;
  const bool tunnel = p[4] == 0x55 && n >= kTunnelHeadBytes + 1 && n <= kMaxTunnelAnswer;
  const bool transfer = (n == 9 && p[4] >= 0x10 && p[4] <= 0x13) || (n == 10 && p[4] == 0x1F) ||
                        (n == 7 && p[4] == 0x17) || (n == 14 && p[4] == 0x14) || (n == 12 && p[4] == 0x16) ||
                        (n >= 8 && p[4] == 0x15);
  check(info || failure || package || tunnel || transfer);
  if (!tunnel) check(n <= static_cast<size_t>(link_buffer_size(channel)));
}

// A host-slave reply: error, write, or read with its data.
bool replyWellFormed(const uint8_t* p, size_t n) {
  if (n < 3 || p[0] != 0x87 || sum8(p, n - 1) != p[n - 1]) return false;
  if (n == 3) return p[1] == 0x05;
  return p[1] == 0x50 && n >= 6 && n <= kHostSlaveBufBytes + 6 && p[n - 2] == kHostSlaveEnd && p[n - 4] == 0 &&
         p[n - 3] == sum8(p + 2, n - 5);
}

// On USB a 64-byte reply leaves as 65 bytes ending in 0, as frames do.
void checkReply(const uint8_t* p, size_t n, int channel) {
  check(replyWellFormed(p, n) || (channel == kChanUsb && n == 65 && p[64] == 0 && replyWellFormed(p, 64)));
}

// Answers of one channel as they arrive: each of servo's writes is a packet
// (a datagram, a serial or USB packet); a host-slave reply is one write, a
// frame one write or 128-byte slices (protocol 2 on USB); a 64-byte frame on
// USB leaves as 65 bytes ending in 0.
struct Stream {
  std::vector<uint8_t> frame;  // a frame being joined from slices
};

void takePacket(Stream& s, const uint8_t* p, size_t n, int channel) {
  if (s.frame.empty() && n >= 1 && p[0] == 0x87) {
    checkReply(p, n, channel);
    return;
  }
  if (s.frame.empty() && channel == kChanUsb && n == 65 && p[2] == 0 && p[3] == 64) {
    check(p[64] == 0);
    checkFrame(p, 64, channel);
    return;
  }
  s.frame.insert(s.frame.end(), p, p + n);
  check(s.frame.size() < 4 || static_cast<size_t>(s.frame[2] << 8 | s.frame[3]) >= s.frame.size());
  if (s.frame.size() >= 4 && static_cast<size_t>(s.frame[2] << 8 | s.frame[3]) == s.frame.size()) {
    checkFrame(s.frame.data(), s.frame.size(), channel);
    s.frame.clear();
  }
}

Stream udpStream, serialStream, usbStream;

void drainPackets(int fd, Stream& s, int channel) {
  static uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    takePacket(s, buf, static_cast<size_t>(n), channel);
  }
  // servo has written whole answers by now.
  check(s.frame.empty());
}

// The FIFO: frames back to back.
void drainFifo(std::vector<uint8_t>& stream) {
  uint8_t buf[8192];
  for (;;) {
    const ssize_t n = read(fifoOut, buf, sizeof buf);
    if (n <= 0) break;
    stream.insert(stream.end(), buf, buf + n);
  }
  while (stream.size() >= 4) {
    const size_t len = static_cast<size_t>(stream[2] << 8 | stream[3]);
    check(len >= 6 && len <= stream.size());
    checkFrame(stream.data(), len, kChanFifo);
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(len));
  }
  check(stream.empty());
}

// ------------------------------------------------------------------ world

// Packets both ways: each of servo's writes is seen whole.
void packetPair(int* servoSide, int* peer) {
  int sv[2];
  check(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) == 0);
  *servoSide = sv[0];
  *peer = sv[1];
  nonBlocking(sv[0]);
  nonBlocking(sv[1]);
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
  // The host-slave service's tunnel: this panel, some port (the connect
  // goes to the server whatever it names).
  const unsigned char self[4] = {127, 0, 0, 1};
  std::memcpy(eeprom_shadow + 164, self, 4);
  eeprom_shadow[176] = 0x88;
  eeprom_shadow[177] = 0x13;
  packetPair(&pc_com_fd, &serialPeer);
  packetPair(&usb_fd, &usbPeer);
  int in[2], out[2];
  check(pipe(in) == 0 && pipe(out) == 0);
  FifoRd = in[0];
  fifoIn = in[1];
  fifoOut = out[0];
  FifoWr = out[1];
  for (int fd : {FifoRd, fifoIn, fifoOut, FifoWr}) nonBlocking(fd);
  check(fuzzservo::loopbackUdpPair(&sock_descriptor, &udpPeer, &udpPeerAddr));

  serverListen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  serverAddr.sin_family = AF_INET;
  serverAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof serverAddr;
  check(serverListen >= 0 && bind(serverListen, reinterpret_cast<sockaddr*>(&serverAddr), sizeof serverAddr) == 0 &&
        getsockname(serverListen, reinterpret_cast<sockaddr*>(&serverAddr), &len) == 0 && listen(serverListen, 8) == 0);
  setPanelSleepHook(serverStep);

  // A package on a medium for 0x66.
  std::filesystem::create_directories(board::sysPath("/disk/usb1/prj"));
  fuzzservo::writeFile(board::sysPath("/disk/usb1/prj/a.pkg"), "pkg", 3);
  install_net_commands();
  install_file_commands();
  host_slave_filter = TestHostSlave;
}

}  // namespace

// Every TCP connect of the process reaches the scripted server (ports below
// 1024 are refused), so the tunnel never talks to another program.
extern "C" int connect(int fd, const sockaddr* to, socklen_t len) {
  using connect_fn = int (*)(int, const sockaddr*, socklen_t);
  static const connect_fn real = reinterpret_cast<connect_fn>(dlsym(RTLD_NEXT, "connect"));
  int type = 0;
  socklen_t tl = sizeof type;
  if (to != nullptr && to->sa_family == AF_INET && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl) == 0 &&
      type == SOCK_STREAM) {
    sockaddr_in a{};
    std::memcpy(&a, to, len < sizeof a ? len : sizeof a);
    if (ntohs(a.sin_port) < 1024) {
      errno = ECONNREFUSED;
      return -1;
    }
    return real(fd, reinterpret_cast<const sockaddr*>(&serverAddr), sizeof serverAddr);
  }
  return real(fd, to, len);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setUp(), true);
  (void)ready;
  clear_links();
  reset_transfer();
  password_error_counter = 0;
  reset_host_slave();  // also closes the tunnel
  serverReset();
  protocol_version_id = 1;
  plcgate_running = 1;
  HostSlaveMode = 1;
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
        // A line's reads: at most what servo reads at once.
        for (size_t k = 0; k < n; k += kSerialReadBytes) {
          const size_t m = n - k < static_cast<size_t>(kSerialReadBytes) ? n - k : kSerialReadBytes;
          check(send(serialPeer, chunk + k, m, 0) == static_cast<ssize_t>(m));
        }
        break;
      case kChanUsb:
        if (n > 0) check(send(usbPeer, chunk, n, 0) == static_cast<ssize_t>(n));
        break;
      default:
        if (selector & 4) {
          setScript(chunk, n);
          plcgate_running = !(selector & 8);
          HostSlaveMode = !(selector & 16);
          protocol_version_id = selector & 32 ? 2 : 1;
        } else if (n > 0) {
          check(write(fifoIn, chunk, n) == static_cast<ssize_t>(n));
        }
        break;
    }
    link_receivers();
    receive_from_usb();
    analyse_package();
    for (int c : {kChanUdp, kChanSerial, kChanFifo}) check(link_status(c) == kLinkIdle);
    check(link_status(kChanUsb) == kLinkIdle || link_status(kChanUsb) == kLinkMore);
    for (int c : {kChanUdp, kChanSerial, kChanUsb}) check(host_slave_held(c) <= kHostSlaveBufBytes);
    drainPackets(udpPeer, udpStream, kChanUdp);
    drainPackets(serialPeer, serialStream, kChanSerial);
    drainPackets(usbPeer, usbStream, kChanUsb);
    static std::vector<uint8_t> fifoStream;
    drainFifo(fifoStream);
  }
  // What the receivers hold goes with the next input; a package opened
  // closes.
  uint8_t sink[8192];
  while (read(FifoRd, sink, sizeof sink) > 0) {
  }
  while (recv(pc_com_fd, sink, sizeof sink, 0) > 0) {
  }
  while (recv(usb_fd, sink, sizeof sink, 0) > 0) {
  }
  if (PkgFd >= 0) VClose(PkgFd);  // 0: a downloaded package in memory
  PkgFd = -1;
  main_status = kStateRun;
  return 0;
}
