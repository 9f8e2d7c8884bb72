// The host-slave service's look at link chunks: chunks of any bytes on
// fuzzer-chosen channels (UDP, serial, USB) through TestHostSlave, without a
// plcgate (every read gets the error reply, every write 70). The
// accumulation never passes its bound, and every reply is a whole error or
// write reply with its sum.
//
// Input: records [0] selector, [1..2] n (LE, at most 4300), n bytes.
// Selector bits 0-1: channel (0 and 3 UDP, 1 serial, 2 USB); bit 2: the
// service is off (HostSlaveMode 0).
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/ServoFuzzRoot.h"
#include "servo/hostslave.h"
#include "servo/network.h"
#include "servo/pclink.h"
#include "servo/serial.h"
#include "servo/state.h"

namespace {

using namespace servo;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kMaxChunk = 4300;
int udpPeer = -1, serialPeer = -1, usbPeer = -1;

using fuzzservo::nonBlocking;

void streamPair(int* servoSide, int* peer) {
  int sv[2];
  check(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
  *servoSide = sv[0];
  *peer = sv[1];
  nonBlocking(sv[0]);
  nonBlocking(sv[1]);
}

void setUp() {
  fuzzservo::setUpRoot("hostslave_frames");
  streamPair(&pc_com_fd, &serialPeer);
  streamPair(&usb_fd, &usbPeer);
  check(fuzzservo::loopbackUdpPair(&sock_descriptor, &udpPeer, &udp_client));
  udp_client_valid = 1;
  plcgate_running = 0;
}

// Replies back to back: the error reply 87 05 8C or a write reply of 70.
void checkReplies(const std::vector<uint8_t>& b) {
  size_t at = 0;
  while (at < b.size()) {
    check(b.size() - at >= 3 && b[at] == 0x87);
    const size_t n = b[at + 1] == 0x05 ? 3 : 8;
    check(b.size() - at >= n);
    const uint8_t* r = b.data() + at;
    if (n == 3) {
      check(r[1] == 0x05 && r[2] == 0x8C);
    } else {
      check(r[1] == 0x50 && r[2] == 0xB3 && r[3] == kHostSlaveWriteRefused && r[6] == kHostSlaveEnd);
      unsigned s = 0;
      for (size_t i = 0; i < 7; ++i) s += r[i];
      check(static_cast<uint8_t>(s) == r[7]);
    }
    at += n;
  }
}

void drain(int fd, bool datagrams) {
  uint8_t buf[1 << 16];
  std::vector<uint8_t> all;
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    if (datagrams) {
      checkReplies(std::vector<uint8_t>(buf, buf + n));
    } else {
      all.insert(all.end(), buf, buf + n);
    }
  }
  checkReplies(all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setUp(), true);
  (void)ready;
  reset_host_slave();
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t sel = data[at];
    size_t n = static_cast<size_t>(data[at + 1] | data[at + 2] << 8);
    at += 3;
    if (n > kMaxChunk) n = kMaxChunk;
    if (n > size - at) n = size - at;
    const int channel = (sel & 3) == 1 ? kChanSerial : (sel & 3) == 2 ? kChanUsb : kChanUdp;
    HostSlaveMode = (sel & 4) ? 0 : 1;
    const int taken = TestHostSlave(data + at, static_cast<int>(n), channel);
    check(taken == 0 || taken == 1);
    check(!(HostSlaveMode == 0 && taken));
    for (int c : {kChanUdp, kChanSerial, kChanUsb})
      check(host_slave_held(c) >= 0 && host_slave_held(c) <= kHostSlaveBufBytes);
    at += n;
  }
  drain(udpPeer, true);
  drain(serialPeer, false);
  drain(usbPeer, false);
  return 0;
}
