// regtool: reads or writes registers of a running panel (or of a PLC behind
// it) through its communication server, over TCP or a serial line in
// envelopes. See testkit/fakegate.md.
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/PanelPath.h"
#include "board/PanelSerial.h"
#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/link/VIpMapTable.h"
#include "core/link/VLinkFrame.h"
#include "core/link/VSerialObj.h"
#include "core/link/VSocketObj.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiTables.h"
#include "core/regs/VComObj.h"
#include "core/regs/VLwObj.h"
#include "testkit/FakeGate.h"

namespace {

// Returns 2 so that callers can write "return usage()" and a bad command line stays distinct from
// a failed transfer, which exits with 1. The text goes to stderr, leaving stdout to the status
// line.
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

// Takes a number only when the whole string is consumed and it lies in lo..hi, both included; on
// failure *out is left alone. The base is 10 unless the string starts with 0x, so "010" is ten,
// and "-0x10" is refused because the decimal scan stops at the x.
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

// A -1 marks an option that was not given. plc starts at 0 instead, so --plc alone does not select
// the field form.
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
      // Starts at the highest byte because the data is little-endian: with reg_type 2 the bytes 34
      // 12 give 0x12, then 0x1234, printed as 4660.
      for (int k = a.reg_type - 1; k >= 0; --k) v = v << 8 | d[i * a.reg_type + k];
    }
    if (i) s += ' ';
    s += std::to_string(v);
  }
  return s;
}

// The serial line stands for /dev/ttyS0 of a panel root of this run's own, so
// the panel's serial link object drives it. Empty when that cannot be set up.
std::string serialRoot(const std::string& line) {
  char tmpl[] = "/tmp/regtool-XXXXXX";
  // mkdtemp writes the name it made into tmpl, which is why the same array serves as the root and
  // as the result.
  if (!mkdtemp(tmpl)) return {};
  board::setPanelRoot(tmpl);
  if (!board::setSerialLine("/dev/ttyS0", line)) {
    rmdir(tmpl);
    return {};
  }
  return tmpl;
}

// rmdir removes only empty directories, so the dev directory has to go before the root that holds
// it.
void removeSerialRoot(const std::string& root) {
  board::setSerialLine("/dev/ttyS0", "");
  rmdir((root + "/dev").c_str());
  rmdir(root.c_str());
}

// One request straight to the TCP link, polled while pending (as
// finishSendPackData / finishRecvPackData do for the link's addresses).
int linkWrite(const VRegAddr& a, const unsigned char* data) {
  VComObj* link = VSocketObj::Instance();
  // The request is sent once; the loop only asks for its outcome, at most 20 times with 1 ms
  // before each poll. A result other than kDone, including one still pending at the end, becomes
  // 0.
  int r = link->sendCommDat(a, data, VComObj::kCmdWrite, VIpMapTable::kSlotMain);
  for (int i = 0; i < 20 && r == VComObj::kWritePending; ++i) {
    panelSleepMs(1);
    r = link->sendCommDat(a, data, VComObj::kCmdPollWrite, VIpMapTable::kSlotMain);
  }
  return r == VComObj::kDone ? 1 : 0;
}

int linkRead(const VRegAddr& a, unsigned char* data) {
  VComObj* link = VSocketObj::Instance();
  int r = link->recvCommDat(a, data, VComObj::kCmdRead, VIpMapTable::kSlotMain);
  // Reads get 40 polls, twice as many as writes, and a transport failure does not end the wait:
  // polling goes on until another result arrives or the polls run out.
  for (int i = 0; i < 40 && (r == VComObj::kReadPending || r == VComObj::kTransportFailure); ++i) {
    panelSleepMs(1);
    r = link->recvCommDat(a, data, VComObj::kCmdPollRead, VIpMapTable::kSlotMain);
  }
  return r == VComObj::kDone ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int i = 1;
  // Options come in pairs and end at the first argument without "--", so they must stand before
  // the operation. A value such as -5 after REG is never taken for an option.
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
  // One of these four options is enough to select the field form, which then needs area, start and
  // width; a missing link counts as 0. --count does not select it, since it also goes with a named
  // register.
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
    // The operation is tested first, so a read with a further argument ends in the usage text
    // whether or not that argument is a number.
    if (o.op != "write" || !toNum(argv[i], INT64_MIN, INT64_MAX, &v)) return usage();
    o.values.push_back(v);
  }
  if (o.op == "write" && o.values.empty()) return usage();
  // An explicit count wins over the number of values. Without one, the values are counted up to
  // 4096, which keeps the cast to 16 bits in range; 5000 values give a width of 4096 and are then
  // refused by the comparison below.
  if (o.count > 0) {
    a.reg_data_width = static_cast<int16_t>(o.count);
  } else if (o.op == "write") {
    a.reg_data_width = static_cast<int16_t>(o.values.size() < 4096 ? o.values.size() : 4096);
  }
  if (o.op == "write" && o.values.size() > static_cast<size_t>(a.reg_data_width)) return usage();
  const int bytes = a.getBytes();
  // The write limit is applied to reads as well, so one buffer size rule covers both directions.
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

  // Starts zeroed because fewer values than --count are allowed: --count 4 with the single value 7
  // writes 7 0 0 0.
  std::vector<unsigned char> data(static_cast<size_t>(bytes), 0);
  if (o.op == "write") {
    for (size_t k = 0; k < o.values.size(); ++k) {
      if (a.isBit()) {
        // Any nonzero value sets the bit, lowest bit first: value 9 of the list, counted from 0,
        // lands in bit 1 of byte 1.
        if (o.values[k]) data[k / 8] |= static_cast<unsigned char>(1u << (k % 8));
      } else {
        // Going through unsigned keeps the two's complement bytes, so -2 at width 2 is stored as
        // FE FF. Higher bytes are dropped: 70000 (0x11170) becomes 70 11, which is 4464. The b < 8
        // test keeps the shift below 64 bits.
        const auto u = static_cast<unsigned long long>(o.values[k]);
        for (int b = 0; b < a.reg_type; ++b)
          data[k * a.reg_type + static_cast<size_t>(b)] = static_cast<unsigned char>(b < 8 ? u >> (8 * b) : 0);
      }
    }
  }

  // This tool is a panel of its own whose station table holds the one
  // station asked for; its own station number differs, so that the panel's
  // local areas of that station go over the link too.
  local_ip_info.station = static_cast<int16_t>(o.station == 0 ? 1 : 0);
  VLwObj::mode = 0;
  std::string root;
  if (!o.serial.empty()) {
    root = serialRoot(o.serial);
    if (root.empty()) {
      std::fprintf(stderr, "regtool: cannot use %s as the serial line\n", o.serial.c_str());
      return 1;
    }
    // Start mode 50: every link address goes over the serial line.
    VLwObj::mode = 50;
  }
  initComObjs();
  static VIpMapRecord rec;
  rec.raw[0] = static_cast<unsigned char>(o.station);
  rec.raw[1] = 0;
  vbytes::storeU16Le(rec.raw + 2, static_cast<uint16_t>(o.port));
  vbytes::storeU32Le(rec.raw + 4, hostIp);
  pIpMapRecords = &rec;
  map_tab_len = 1;
  int ok = 0;
  if (!VIpMapTable::initIpMapTab()) {
    std::fputs("regtool: no station table\n", stderr);
  } else {
    if (root.empty() && !a.useSocked()) {
      // A panel keeps its system registers (LB and LW from 9000) to itself;
      // the tool sends them to the server all the same.
      ok = o.op == "write" ? linkWrite(a, data.data()) : linkRead(a, data.data());
    } else {
      ok = o.op == "write" ? VComObj::finishSendPackData(a, data.data(), VIpMapTable::kSlotMain)
                           : VComObj::finishRecvPackData(a, data.data(), VIpMapTable::kSlotMain);
    }
    VIpMapTable::releaseIpMapTab();
  }
  if (!root.empty()) {
    // The descriptor has to be checked before closeDev. If the line did open, the failure came
    // later and only status=failed is printed.
    if (!ok && VSerialObj::Instance()->deviceFd() < 0)
      std::fprintf(stderr, "regtool: %s: cannot open\n", o.serial.c_str());
    VSerialObj::Instance()->closeDev();
    removeSerialRoot(root);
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
