#include "servo/hostslave.h"

#include <cstring>

#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "core/regs/VRegAddr.h"
#include "servo/audiotest.h"
#include "servo/ee.h"
#include "servo/pclink.h"
#include "servo/state.h"
#include "servo/tunnel.h"

namespace servo {

namespace {

// The tunnel port: the 16-bit word at EEPROM 176 of the network record.
constexpr int kEeTunnelPort = kEeCom + EE_COMM_INFO::kPlcgatePort;
// plcgate requests: block read, write, write poll.
constexpr unsigned char kGateRead = 19, kGateWrite = 5, kGatePoll = 7;
constexpr int kGateHeadBytes = 10;
// Tunnel frame around a plcgate request: 11 link bytes, its head, its sum.
constexpr int kPackBytes = kTunnelHeadBytes + kGateHeadBytes + 1;
// The shortest tunnel answer an attempt reads.
constexpr int kMinTunnelAnswer = 14;
constexpr int kCmdAudioTest = 0xA7;
constexpr int kChannels = 3;  // UDP, serial, USB
constexpr int kAddrBytes = static_cast<int>(sizeof(VRegAddr));

struct Accumulation {
  unsigned char buf[kHostSlaveBufBytes];
  int n = 0;
};
Accumulation acc[kChannels];

// Requests and answers of one frame: the largest write (a whole accumulation)
// with its plcgate and tunnel bytes.
unsigned char request[kHostSlaveBufBytes + kPackBytes + 32];
unsigned char answer[kTunnelHeadBytes + kTunnelDataBytes + 1];
unsigned char reply[kHostSlaveBufBytes + 8];

uint8_t sum8(const unsigned char* p, int n) {
  unsigned s = 0;
  for (int i = 0; i < n; ++i) s += p[i];
  return static_cast<uint8_t>(s);
}

int data_bytes(const unsigned char* frame) {
  const int width = frame[9], count = frame[11];
  return width == 0 ? (count + 7) / 8 : count * width;
}

int frame_bytes(const unsigned char* frame) {
  return frame[8] == kHostSlaveWrite ? kHostSlaveReadBytes + data_bytes(frame) : kHostSlaveReadBytes;
}

// The panel's own register named by the frame: station 0, data format 0, no
// flags.
void address_of(const unsigned char* frame, unsigned char* out) {
  VRegAddr a{};
  a.station = 0;
  a.deviceport_id = frame[5];
  a.plc_id = frame[6];
  a.addr_unit = frame[7];
  a.reg_type = frame[9];
  a.reg_id = frame[10];
  a.reg_data_width = frame[11];
  a.reg_addr_start = static_cast<uint32_t>(static_cast<int32_t>(vbytes::loadI16Le(frame + 12)));
  a.store(out);
}

// The PC-link sender puts the sum of the bytes before it in the last byte.
void send_reply(unsigned char* bytes, int n, int channel) { send_package(bytes, n, channel); }

void error_reply(int channel) {
  unsigned char r[3] = {0x87, 0x05, 0};
  send_reply(r, sizeof r, channel);
}

enum class Attempt { kAnswer, kRetry, kShort };

// One plcgate request through the tunnel. kAnswer: *payload and *len hold
// the answer's payload (command and sum right); kRetry: a wrong command, sum
// or length; kShort: the tunnel answer is too short.
Attempt attempt(int packed, unsigned char command, const unsigned char** payload, int* len) {
  const int n = tunnel_request(request, packed, answer, sizeof answer);
  if (n < kMinTunnelAnswer) return Attempt::kShort;
  const int head = kTunnelHeadBytes;
  if (n < head + kGateHeadBytes + 1) return Attempt::kRetry;
  const int l = vbytes::loadU16Le(answer + head + 8);
  const unsigned char* p = answer + head + kGateHeadBytes;
  // The payload ends before the tunnel answer's own sum byte.
  if (l < 1 || head + kGateHeadBytes + l > n - 1) return Attempt::kRetry;
  if (p[0] != command || sum8(p, l - 1) != p[l - 1]) return Attempt::kRetry;
  *payload = p;
  *len = l;
  return Attempt::kAnswer;
}

// Packs payload (already in request + kTunnelHeadBytes + kGateHeadBytes)
// with its sum byte; returns the tunnel frame's length.
int pack_request(int n) {
  unsigned char* body = request + kTunnelHeadBytes + kGateHeadBytes;
  body[n - 1] = sum8(body, n - 1);
  return Packaging(body, n, request);
}

enum class WriteResult { kDone, kPending, kRefused };

// Write (or poll) attempts: payload byte 1 = 1 done, byte 2 = 1 pending.
WriteResult write_attempts(int packed, unsigned char command, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (i > 0) panelSleepMs(kHostSlaveRetryMs);
    const unsigned char* p = nullptr;
    int l = 0;
    const Attempt a = attempt(packed, command, &p, &l);
    if (a == Attempt::kShort) return WriteResult::kRefused;
    if (a == Attempt::kRetry) continue;
    if (l > 1 && p[1] == 1) return WriteResult::kDone;
    if (l > 2 && p[2] == 1) continue;
    return WriteResult::kRefused;
  }
  return WriteResult::kPending;
}

}  // namespace

int Packaging(const unsigned char* payload, int n, unsigned char* out) {
  const int total = n + kPackBytes;
  out[0] = 0x5A;
  out[1] = 0x5A;
  vbytes::storeU16Be(out + 2, static_cast<uint16_t>(total));
  out[4] = 0x55;
  std::memcpy(out + 5, eeprom_shadow + kEeSystemIp, 4);
  vbytes::storeU16Be(out + 9, vbytes::loadU16Le(eeprom_shadow + kEeTunnelPort));
  unsigned char* head = out + kTunnelHeadBytes;
  std::memset(head, 0, kGateHeadBytes);
  head[0] = 1;
  vbytes::storeU16Le(head + 8, static_cast<uint16_t>(n));
  std::memmove(head + kGateHeadBytes, payload, static_cast<size_t>(n));
  out[total - 1] = sum8(out, total - 1);
  return total;
}

int ReadHostSlave(const unsigned char* frame, int channel) {
  unsigned char* body = request + kTunnelHeadBytes + kGateHeadBytes;
  body[0] = kGateRead;
  body[1] = 1;
  address_of(frame, body + 2);
  const int packed = pack_request(2 + kAddrBytes + 1);
  const int want = data_bytes(frame);
  for (int i = 0; i < kHostSlaveAttempts; ++i) {
    if (i > 0) panelSleepMs(kHostSlaveRetryMs);
    const unsigned char* p = nullptr;
    int l = 0;
    const Attempt a = attempt(packed, kGateRead, &p, &l);
    if (a == Attempt::kShort) return 0;
    if (a == Attempt::kRetry) continue;
    if (l > 4 && p[4] == 1) {
      // One data record: its length must be the frame's and lie inside the
      // payload, before its sum byte.
      if (l < 7) return 0;
      const int got = vbytes::loadI16Le(p + 5);
      if (got != want || 7 + got > l - 1) return 0;
      reply[0] = 0x87;
      reply[1] = 0x50;
      std::memcpy(reply + 2, p + 7, static_cast<size_t>(got));
      reply[2 + got] = 0;
      reply[3 + got] = sum8(reply + 2, got + 1);
      reply[4 + got] = kHostSlaveEnd;
      send_reply(reply, got + 6, channel);
      return 1;
    }
    if (l > 5 && p[5] == 1) continue;
    return 0;
  }
  return 0;
}

int WriteHostSlave(const unsigned char* frame, int channel) {
  const int b = data_bytes(frame);
  unsigned char* body = request + kTunnelHeadBytes + kGateHeadBytes;
  body[0] = kGateWrite;
  address_of(frame, body + 1);
  std::memcpy(body + 1 + kAddrBytes, frame + 14, static_cast<size_t>(b));
  int packed = pack_request(1 + kAddrBytes + b + 1);
  WriteResult r = write_attempts(packed, kGateWrite, 1);
  if (r == WriteResult::kPending) {
    body[0] = kGatePoll;
    address_of(frame, body + 1);
    packed = pack_request(1 + kAddrBytes + 1);
    r = write_attempts(packed, kGatePoll, kHostSlaveAttempts);
  }
  // Only a write plcgate reports done is done; a refused one and one still
  // pending after every poll both answer 70.
  unsigned char w[8] = {0x87, 0x50, 0xB3, kHostSlaveWriteRefused, 0, 0, kHostSlaveEnd, 0};
  if (r == WriteResult::kDone) w[3] = kHostSlaveWriteDone;
  w[5] = sum8(w + 2, 3);
  send_reply(w, sizeof w, channel);
  return 1;
}

int TestHostSlave(const unsigned char* bytes, int n, int channel) {
  if (channel < kChanUdp || channel > kChannels || n <= 0) return 0;
  Accumulation& a = acc[channel - 1];
  // Off (a mode screen): nothing held from before may join later bytes.
  if (!HostSlaveMode) {
    a.n = 0;
    return 0;
  }
  // A frame the link receiver has begun, or a link frame's start, is the
  // link's.
  if (link_receiver_collecting(channel)) return 0;
  if (a.n == 0 && n >= 2 && bytes[0] == kLinkStart0 && bytes[1] == kLinkStart1) return 0;
  if (a.n + n > kHostSlaveBufBytes) a.n = 0;
  if (n > kHostSlaveBufBytes) return 0;
  std::memcpy(a.buf + a.n, bytes, static_cast<size_t>(n));
  a.n += n;

  const unsigned char* mark = nullptr;
  for (int i = 0; i + 5 <= a.n && !mark; ++i)
    if (std::memcmp(a.buf + i, kHostSlaveMark, 5) == 0) mark = a.buf + i;
  if (!mark) {
    if (a.n < 5 && std::memcmp(a.buf, kHostSlaveMark, static_cast<size_t>(a.n)) == 0) return 1;
    a.n = 0;
    return 0;
  }
  const int have = static_cast<int>(a.buf + a.n - mark);
  if (have <= 14) return 1;
  const int c = frame_bytes(mark);
  if (have < c) return 1;
  const bool sound = mark[c - 1] == kHostSlaveEnd && sum8(mark + 8, c - 10) == mark[c - 2];
  int served = 0;
  if (sound && mark[8] == kHostSlaveRead) {
    served = ReadHostSlave(mark, channel);
  } else if (sound && mark[8] == kHostSlaveWrite) {
    served = WriteHostSlave(mark, channel);
  }
  if (!served) error_reply(channel);
  a.n = 0;
  loop_usleep_time = kBusyUsleep;
  return 1;
}

int host_slave_held(int channel) {
  if (channel < kChanUdp || channel > kChannels) return 0;
  return acc[channel - 1].n;
}

void fill_hostslave_hooks() {
  host_slave_filter = TestHostSlave;
#if !PANEL_SECOND_BUILD
  // The older build has no audio test.
  set_link_command(kCmdAudioTest, cmd_audio_test);
#endif
}

void reset_host_slave() {
  for (Accumulation& a : acc) a.n = 0;
  tunnel_close();
}

}  // namespace servo
