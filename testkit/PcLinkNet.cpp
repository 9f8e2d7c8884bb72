// pclink's tunnel, package, audio-test and host-slave commands.
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/regs/VRegAddr.h"
#include "testkit/FakeGate.h"
#include "testkit/PcLink.h"

namespace testkit::pclink {

namespace {

constexpr uint8_t kCmdTunnel = 0x55, kCmdLoadPkg = 0x66, kCmdAudioTest = 0xA7;
// Bytes in front of a tunnel answer's payload. One closing byte follows the payload, so an answer
// with an empty payload has 12 bytes.
constexpr size_t kTunnelHead = 11;

// The media roots and the device names gui sends with them.
const struct {
  // The mount is matched against the path given by the user; the device goes into the request
  // beside it.
  const char* mount;
  const char* device;
} kMedia[] = {{"/disk/sd", "/dev/mmcblk0p1"}, {"/disk/usb1", "/dev/sda1"}, {"/disk/usb2", "/dev/sdb1"}};

bool number(const std::string& text, long lo, long hi, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject a
  // good number. Base 0 takes 0x as hex and a leading 0 as octal: "010" is 8.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// ------------------------------------------------------------------ tunnel

int tunnel(const std::vector<std::string>& rest, const Options& options, std::FILE* out, std::FILE* err) {
  if (rest.size() != 2) return usage(err);
  const size_t colon = rest[0].rfind(':');
  in_addr ip{};
  long port = 0;
  Bytes payload;
  // The missing colon must be tested first, because the later terms cut the text at it. inet_pton
  // takes dotted addresses, not host names.
  if (colon == std::string::npos || inet_pton(AF_INET, rest[0].substr(0, colon).c_str(), &ip) != 1 ||
      !number(rest[0].substr(colon + 1), 0, 65535, &port) || !parseHex(rest[1], &payload))
    return usage(err);
  const uint32_t host = ntohl(ip.s_addr);
  Bytes data = {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16), static_cast<uint8_t>(host >> 8),
                static_cast<uint8_t>(host),       static_cast<uint8_t>(port >> 8),  static_cast<uint8_t>(port)};
  data.insert(data.end(), payload.begin(), payload.end());
  const Bytes answer = exchange(options, makeFrame(kCmdTunnel, data), out, err);
  if (answer.empty()) return 1;
  // Another command, or a frame too short for the tunnel head, is read as an ordinary status
  // answer.
  if (answer[4] != kCmdTunnel || answer.size() < kTunnelHead + 1) return reportStatus(answer, out);
  if (answer.size() == kTunnelHead + 1) {
    std::fprintf(out, "tunnel: plcgate not running\n");
    return 1;
  }
  // A payload of a single byte is taken as a status, so the length alone decides between status
  // and data.
  if (answer.size() == kTunnelHead + 2) {
    const unsigned s = answer[kTunnelHead];
    std::fprintf(out, "tunnel: status %u (%s)\n", s,
                 s == 1    ? "no answer"
                 : s == 2  ? "no connection"
                 : s == 17 ? "request too short"
                           : "?");
    return 1;
  }
  std::fprintf(out, "tunnel data: %s\n",
               hex(Bytes(answer.begin() + static_cast<long>(kTunnelHead), answer.end() - 1)).c_str());
  return 0;
}

// ------------------------------------------------------------------ package

// The request gui makes for a package path on a medium.
int loadPkg(const std::vector<std::string>& rest, const Options& options, std::FILE* out, std::FILE* err) {
  long no = 0;
  // The number is optional and stays 0 when it is left out.
  if (rest.empty() || rest.size() > 2 || (rest.size() == 2 && !number(rest[1], 0, 65535, &no))) return usage(err);
  const std::string& path = rest[0];
  for (const auto& m : kMedia) {
    const size_t k = std::strlen(m.mount);
    // The slash test keeps "/disk/usb10/x" from matching "/disk/usb1". The size test before it
    // makes path[k] a valid character.
    if (path.compare(0, k, m.mount) != 0 || path.size() <= k || path[k] != '/') continue;
    Bytes data = {static_cast<uint8_t>(no >> 8), static_cast<uint8_t>(no)};
    // Each field is a length, the text and a zero, and the length counts that zero.
    // "/disk/usb1/a.pkg" gives "/dev/sda1" with 10, "/a.pkg" with 7 and "/disk/usb1" with 11.
    for (const std::string& s : {std::string(m.device), path.substr(k), std::string(m.mount)}) {
      // The length must fit one byte, which leaves 254 characters of text.
      if (s.size() + 1 > 255) return usage(err);
      data.push_back(static_cast<uint8_t>(s.size() + 1));
      data.insert(data.end(), s.begin(), s.end());
      data.push_back(0);
    }
    const Bytes answer = exchange(options, makeFrame(kCmdLoadPkg, data), out, err);
    return answer.empty() ? 1 : reportStatus(answer, out);
  }
  std::fprintf(err, "pclink: %s is not on /disk/sd, /disk/usb1 or /disk/usb2\n", path.c_str());
  return usage(err);
}

// The volume is the request's single data byte, hence the range 0 to 255.
int audioTest(const std::vector<std::string>& rest, const Options& options, std::FILE* out, std::FILE* err) {
  long volume = 0;
  if (rest.size() != 1 || !number(rest[0], 0, 255, &volume)) return usage(err);
  const Bytes answer = exchange(options, makeFrame(kCmdAudioTest, {static_cast<uint8_t>(volume)}), out, err);
  return answer.empty() ? 1 : reportStatus(answer, out);
}

// ------------------------------------------------------------------ host-slave

int nowMs() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set, so deadlines built on it hold.
  return static_cast<int>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The sum modulo 256, used for the request's sum byte and to check the reply.
uint8_t sum8(const uint8_t* p, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return static_cast<uint8_t>(s);
}

// Sends the frame and collects the reply: the error reply (3 bytes) or one
// of `want` bytes; empty on silence.
Bytes masterExchange(int fd, const Bytes& frame, size_t want, int timeoutMs) {
  uint8_t buf[8192];
  // Drops what is left of earlier traffic so that it is not taken for this reply. The descriptor
  // must be non-blocking, or this loop would wait for input before anything is sent.
  while (read(fd, buf, sizeof buf) > 0) {
  }
  // A short or failed write gives the same empty result as silence.
  if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return {};
  Bytes got;
  // One deadline covers the whole reply, so a trickle of noise cannot prolong the wait.
  const int deadline = nowMs() + timeoutMs;
  for (;;) {
    // Bytes before the reply's 87 are noise.
    while (!got.empty() && got[0] != 0x87) got.erase(got.begin());
    // Must come before the length test: an error reply stops at three bytes and would otherwise
    // wait for `want` until the deadline.
    if (got.size() >= 3 && got[1] == 0x05) return Bytes(got.begin(), got.begin() + 3);
    if (got.size() >= want) return Bytes(got.begin(), got.begin() + static_cast<long>(want));
    const int left = deadline - nowMs();
    pollfd p{fd, POLLIN, 0};
    // A negative timeout makes poll wait without limit, so an expired deadline has to be caught
    // first.
    if (left <= 0 || poll(&p, 1, left) <= 0) return {};
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.insert(got.end(), buf, buf + n);
  }
}

int hostSlave(const std::vector<std::string>& rest, const Options& options, std::FILE* out, std::FILE* err) {
  if (rest.size() < 3 || (rest[0] != "read" && rest[0] != "write")) return usage(err);
  if (options.channel == Channel::Fifo) {
    std::fprintf(err, "pclink: host-slave frames go over UDP, serial or USB\n");
    return usage(err);
  }
  const bool write = rest[0] == "write";
  VRegAddr a{};
  // The frame's address is a signed 16-bit word.
  if (!parseGateRegister(rest[1], &a) || a.reg_addr_start > 32767) return usage(err);
  // 0 means bits, packed eight to a byte; otherwise it is the factor from register count to data
  // bytes in a read reply.
  const int width = a.reg_type;
  long count = 0;
  Bytes data;
  if (write) {
    count = static_cast<long>(rest.size() - 2);
    // The count travels in one byte of the frame.
    if (count > 255) return usage(err);
    // Ten bits need (10 + 7) / 8 = 2 bytes. They start at zero because the loop ORs the bits in.
    if (width == 0) data.assign(static_cast<size_t>((count + 7) / 8), 0);
    for (long i = 0; i < count; ++i) {
      long v = 0;
      if (!number(rest[static_cast<size_t>(2 + i)], 0, width == 0 ? 1 : 65535, &v)) return usage(err);
      if (width == 0) {
        // Lowest bit first: value 9 goes to byte 1, bit 1.
        data[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(v << (i % 8));
      } else {
        // Words go low byte first, 0x1234 as 34 12, as does the address in the frame head.
        data.push_back(static_cast<uint8_t>(v));
        data.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
  } else if (rest.size() != 3 || !number(rest[2], 1, 255, &count)) {
    return usage(err);
  }
  const size_t b = width == 0 ? static_cast<size_t>((count + 7) / 8) : static_cast<size_t>(count * width);
  const uint16_t addr = static_cast<uint16_t>(a.reg_addr_start);
  Bytes f = {0x60,
             0x71,
             0x17,
             0x06,
             0x14,
             0,
             0,
             static_cast<uint8_t>(width),
             static_cast<uint8_t>(write ? 3 : 2),
             static_cast<uint8_t>(width),
             a.reg_id,
             static_cast<uint8_t>(count),
             static_cast<uint8_t>(addr),
             static_cast<uint8_t>(addr >> 8)};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(0);
  // The sum starts at the ninth byte, the 3 or 2 for write or read, and runs through the zero just
  // added. The eight bytes in front are left out, so lengthening the head means changing both
  // offsets.
  f.push_back(sum8(f.data() + 8, f.size() - 8));
  f.push_back(0x33);

  std::string why;
  const int fd = openDescriptor(options.channel, options.where, &why);
  if (fd < 0) {
    std::fprintf(err, "pclink: %s\n", why.c_str());
    return 1;
  }
  // A read reply has two bytes before the data and four after it: five 2-byte words make 10 + 6 =
  // 16. A write reply is eight bytes whatever the count.
  const Bytes r = masterExchange(fd, f, write ? 8 : b + 6, options.timeoutMs);
  close(fd);
  if (r.empty()) {
    std::fprintf(err, "pclink: no answer within %d ms\n", options.timeoutMs);
    return 1;
  }
  std::fprintf(out, "answer: %s\n", hex(r).c_str());
  // Unlike the request, the reply is summed from its first byte. Error replies are held to this
  // too, since the test comes before their length is looked at.
  if (sum8(r.data(), r.size() - 1) != r.back()) {
    std::fprintf(err, "pclink: bad answer sum\n");
    return 1;
  }
  // A regular reply has at least seven bytes, so three can only be the error reply.
  if (r.size() == 3) {
    std::fprintf(out, "host-slave: error reply\n");
    return 1;
  }
  if (write) {
    std::fprintf(out, "host-slave write: %s\n", r[3] == 0x07 ? "done" : "refused");
    return r[3] == 0x07 ? 0 : 1;
  }
  std::string area;
  // Takes the capital letters of the register as typed; its number is left out because addr + i is
  // printed in its place.
  for (char c : rest[1])
    if (c >= 'A' && c <= 'Z') area += c;
  for (long i = 0; i < count; ++i) {
    // Data starts at r[2]. Bit 9 is bit 1 of r[3]; word 1 has its low byte in r[4] and its high
    // byte in r[5].
    const unsigned v = width == 0 ? (r[2 + static_cast<size_t>(i / 8)] >> (i % 8)) & 1
                                  : static_cast<unsigned>(r[2 + 2 * i] | r[3 + 2 * i] << 8);
    std::fprintf(out, "%s%lu = %u\n", area.c_str(), static_cast<unsigned long>(addr + i), v);
  }
  return 0;
}

}  // namespace

// A result of -1 means the name is none of these four commands, and nothing was sent.
int runNetCommand(const std::string& command, const std::vector<std::string>& rest, const Options& options,
                  std::FILE* out, std::FILE* err) {
  if (command == "tunnel") return tunnel(rest, options, out, err);
  if (command == "load-pkg") return loadPkg(rest, options, out, err);
  if (command == "audio-test") return audioTest(rest, options, out, err);
  if (command == "hostslave") return hostSlave(rest, options, out, err);
  return -1;
}

}  // namespace testkit::pclink
