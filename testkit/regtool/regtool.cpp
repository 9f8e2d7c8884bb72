// regtool: reads or writes registers of a running panel (or of a PLC behind
// it) through its communication server, over TCP or a serial line in
// envelopes. See testkit/fakegate.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/VBytes.h"
#include "core/VComObj.h"
#include "core/VGlobInfo.h"
#include "core/VHmiTables.h"
#include "core/VIpMapTable.h"
#include "core/VLinkFrame.h"
#include "core/VLwObj.h"
#include "testkit/FakeGate.h"

namespace {

int usage() {
  std::fputs(
      "usage: regtool --host A.B.C.D --port N [--station N] [--serial <device>] read REG\n"
      "       regtool ... write REG value [value ...]\n"
      "  REG: LW100, LB7, RW20, RB3, RWI4, RBI1, or the field form\n"
      "       --link L --plc P --area A --start S --width W(bytes, 0 = bits) [--count C]\n"
      "       in place of REG.\n"
      "Prints status=ok [value=...] and exits 0, or status=failed and exits 1.\n",
      stderr);
  return 2;
}

bool toNum(const char* s, long long lo, long long hi, long long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  const bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const long long v = std::strtoll(s, &end, hex ? 16 : 10);
  if (errno != 0 || *end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

struct Options {
  std::string host = "127.0.0.1";
  long long port = 4660;
  long long station = 1;
  std::string serial;
  long long link = -1, plc = 0, area = -1, start = -1, width = -1, count = -1;
  std::string op, reg;
  std::vector<long long> values;
};

// Elements of the data as unsigned numbers of the element width.
std::string showValues(const VRegAddr& a, const unsigned char* d) {
  std::string s;
  const int n = a.reg_data_width;
  for (int i = 0; i < n; ++i) {
    unsigned long long v = 0;
    if (a.isBit()) {
      v = (d[i / 8] >> (i % 8)) & 1u;
    } else {
      for (int k = a.reg_type - 1; k >= 0; --k) v = v << 8 | d[i * a.reg_type + k];
    }
    if (i) s += ' ';
    s += std::to_string(v);
  }
  return s;
}

// ------------------------------------------------------------ serial line
// One exchange: the request in an envelope, the answer out of one.
class SerialLink {
 public:
  SerialLink(int fd, uint32_t ip, uint16_t port) : fd_(fd), ip_(ip), port_(port) {}

  // The answer frame, or empty when none came whole within the waits.
  testkit::Bytes exchange(const unsigned char* req, size_t len) {
    drain();
    const testkit::Bytes env = testkit::gate_envelope::wrap(testkit::Bytes(req, req + len), ip_, port_);
    size_t done = 0;
    while (done < env.size()) {
      const ssize_t w = write(fd_, env.data() + done, env.size() - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
      } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return {};
      } else {
        return {};
      }
    }
    testkit::gate_envelope::Reader reader;
    unsigned char buf[4096];
    // 40 quiet reads 10 ms apart end the wait, as the panel's link does.
    for (int quiet = 0; quiet < 40;) {
      pollfd p{fd_, POLLIN, 0};
      const int r = poll(&p, 1, 10);
      ssize_t n = 0;
      if (r > 0 && (p.revents & POLLIN)) n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        ++quiet;
        if (r > 0 && !(p.revents & POLLIN)) usleep(10000);  // far end closed for now
        continue;
      }
      for (auto k = reader.push(buf, static_cast<size_t>(n)); k != testkit::gate_envelope::Reader::kNeedMore;
           k = reader.next()) {
        if (k == testkit::gate_envelope::Reader::kFrame) return reader.frame();
        std::fprintf(stderr, "regtool: bad envelope (%s)\n", reader.why().c_str());
        return {};
      }
    }
    return {};
  }

 private:
  void drain() {
    unsigned char buf[4096];
    for (int i = 0; i < 2; ++i)
      if (read(fd_, buf, sizeof buf) <= 0) break;
  }
  int fd_;
  uint32_t ip_;
  uint16_t port_;
};

// A read or write over the serial line, polled while pending as the TCP
// path's finishRecvPackData / finishSendPackData poll.
int serialRun(SerialLink& link, const VRegAddr& a, bool write, unsigned char* data) {
  const int bytes = a.getBytes();
  if (bytes <= 0 || bytes > VLinkFrame::kMaxWriteBytes) return 0;
  unsigned char frame[VLinkFrame::kBufBytes];
  int cmd = write ? VLinkFrame::kWrite : VLinkFrame::kRead;
  const int polls = write ? 20 : 40;
  for (int i = 0; i <= polls; ++i) {
    size_t len;
    if (cmd == VLinkFrame::kWrite) {
      len = VLinkFrame::buildWrite(a, data, static_cast<size_t>(bytes), frame, sizeof frame);
    } else {
      len = VLinkFrame::buildAddrRequest(static_cast<uint8_t>(cmd), a, frame, sizeof frame);
    }
    const testkit::Bytes ans = link.exchange(frame, len);
    if (ans.empty()) {
      std::fputs("regtool: no answer on the serial line\n", stderr);
      return 0;
    }
    const VLinkFrame::Reply r = VLinkFrame::parseReply(static_cast<uint8_t>(cmd), ans.data(), ans.size(), write ? -1 : bytes);
    if (r.outcome == VLinkFrame::Reply::kOk) {
      if (!write) std::memcpy(data, r.data, static_cast<size_t>(bytes));
      return 1;
    }
    if (r.outcome != VLinkFrame::Reply::kPending) {
      std::fprintf(stderr, "regtool: %s (code %d)\n", r.outcome == VLinkFrame::Reply::kBad ? "bad answer" : "refused", r.code);
      return 0;
    }
    cmd = write ? VLinkFrame::kPollWrite : VLinkFrame::kPollRead;
    usleep(1000);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    const std::string k = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) return usage();
    bool ok = true;
    if (k == "--host") {
      o.host = v;
    } else if (k == "--serial") {
      o.serial = v;
    } else if (k == "--port") {
      ok = toNum(v, 1, 65535, &o.port);
    } else if (k == "--station") {
      ok = toNum(v, 0, 255, &o.station);
    } else if (k == "--link") {
      ok = toNum(v, 0, 255, &o.link);
    } else if (k == "--plc") {
      ok = toNum(v, 0, 255, &o.plc);
    } else if (k == "--area") {
      ok = toNum(v, 0, 255, &o.area);
    } else if (k == "--start") {
      ok = toNum(v, 0, UINT32_MAX, &o.start);
    } else if (k == "--width") {
      ok = toNum(v, 0, 8, &o.width);
    } else if (k == "--count") {
      ok = toNum(v, 1, 4096, &o.count);
    } else {
      ok = false;
    }
    if (!ok) return usage();
  }
  if (i >= argc) return usage();
  o.op = argv[i++];
  if (o.op != "read" && o.op != "write") return usage();

  VRegAddr a{};
  const bool fields = o.area >= 0 || o.start >= 0 || o.width >= 0 || o.link >= 0;
  if (fields) {
    if (o.area < 0 || o.start < 0 || o.width < 0) return usage();
    a.deviceport_id = static_cast<uint8_t>(o.link < 0 ? 0 : o.link);
    a.plc_id = static_cast<uint8_t>(o.plc);
    a.addr_unit = static_cast<uint8_t>(o.width);
    a.reg_type = static_cast<uint8_t>(o.width);
    a.reg_id = static_cast<uint8_t>(o.area);
    a.reg_addr_start = static_cast<uint32_t>(o.start);
    a.reg_data_width = 1;
  } else {
    if (i >= argc || !testkit::parseGateRegister(argv[i], &a)) return usage();
    ++i;
  }
  a.station = static_cast<uint8_t>(o.station);
  for (; i < argc; ++i) {
    long long v;
    if (o.op != "write" || !toNum(argv[i], INT64_MIN, INT64_MAX, &v)) return usage();
    o.values.push_back(v);
  }
  if (o.op == "write" && o.values.empty()) return usage();
  if (o.count > 0) {
    a.reg_data_width = static_cast<int16_t>(o.count);
  } else if (o.op == "write") {
    a.reg_data_width = static_cast<int16_t>(o.values.size() < 4096 ? o.values.size() : 4096);
  }
  if (o.op == "write" && o.values.size() > static_cast<size_t>(a.reg_data_width)) return usage();
  const int bytes = a.getBytes();
  if (bytes <= 0 || bytes > VLinkFrame::kMaxWriteBytes) {
    std::fputs("regtool: the register's data does not fit one request\n", stderr);
    return 2;
  }

  in_addr ip{};
  if (inet_pton(AF_INET, o.host.c_str(), &ip) != 1) {
    std::fprintf(stderr, "regtool: --host %s is no dotted IPv4 address\n", o.host.c_str());
    return 2;
  }
  const uint32_t hostIp = ntohl(ip.s_addr);

  std::vector<unsigned char> data(static_cast<size_t>(bytes), 0);
  if (o.op == "write") {
    for (size_t k = 0; k < o.values.size(); ++k) {
      if (a.isBit()) {
        if (o.values[k]) data[k / 8] |= static_cast<unsigned char>(1u << (k % 8));
      } else {
        const auto u = static_cast<unsigned long long>(o.values[k]);
        for (int b = 0; b < a.reg_type; ++b) data[k * a.reg_type + static_cast<size_t>(b)] = static_cast<unsigned char>(b < 8 ? u >> (8 * b) : 0);
      }
    }
  }

  int ok;
  if (!o.serial.empty()) {
    const int fd = open(o.serial.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    std::string err;
    if (fd < 0 || !testkit::setGateSerialMode(fd, &err)) {
      std::fprintf(stderr, "regtool: %s: %s\n", o.serial.c_str(), fd < 0 ? std::strerror(errno) : err.c_str());
      if (fd >= 0) close(fd);
      return 1;
    }
    SerialLink link(fd, hostIp, static_cast<uint16_t>(o.port));
    ok = serialRun(link, a, o.op == "write", data.data());
    close(fd);
  } else {
    // This tool is a panel of its own whose station table holds the one
    // station asked for; its own station number differs, so that the
    // panel's local areas of that station go over the link too.
    local_ip_info.station = static_cast<int16_t>(o.station == 0 ? 1 : 0);
    VLwObj::mode = 0;
    initComObjs();
    static VIpMapRecord rec;
    rec.raw[0] = static_cast<unsigned char>(o.station);
    rec.raw[1] = 0;
    vbytes::storeU16Le(rec.raw + 2, static_cast<uint16_t>(o.port));
    vbytes::storeU32Le(rec.raw + 4, hostIp);
    pIpMapRecords = &rec;
    map_tab_len = 1;
    if (!VIpMapTable::initIpMapTab()) {
      std::fputs("regtool: no station table\n", stderr);
      return 1;
    }
    ok = o.op == "write" ? VComObj::finishSendPackData(a, data.data(), VIpMapTable::kSlotMain)
                         : VComObj::finishRecvPackData(a, data.data(), VIpMapTable::kSlotMain);
    VIpMapTable::releaseIpMapTab();
  }
  if (!ok) {
    std::puts("status=failed");
    return 1;
  }
  if (o.op == "read") {
    std::printf("status=ok value=%s\n", showValues(a, data.data()).c_str());
  } else {
    std::puts("status=ok");
  }
  return 0;
}
