/*
 * Collects frames from four channels, checks them, hands them to a command table and sends the
 * answers. A receiver fills its channel's link_rx until the status is complete or bad;
 * analyse_package then serves that frame and sets the channel back to idle, which lets the
 * receiver go on. A frame is two start bytes, a length L that counts the entire frame, a command
 * byte, data and a final sum byte. Next to this parsing, raw bytes can pass between the PC side
 * and plc_com_fd, depending on DirectComInfs[0].work_mode.
 */
#include "servo/pclink.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "board/FdWrite.h"
#include "board/PanelClock.h"
#include "core/base/VPanelSleep.h"
#include "core/link/VPeerRule.h"
#include "servo/ee.h"
#include "servo/network.h"
#include "servo/process.h"
#include "servo/serial.h"
#include "servo/servo.h"
#include "servo/state.h"

namespace servo {

int protocol_version_id = 1;
sockaddr_in udp_client{};
int udp_client_valid = 0;
VComInfo DirectComInfs[2] = {};
int plc_com_fd = -1;
int comtest_fd = -1;
// While this is set, analyse_package keeps repeating the download-end answer; the next complete
// frame on any channel clears it.
int resend_flag = 0;
int resend_counter = 0;
int resend_packet = 0;
int resend_channel = 0;
// When set, it sees the received UDP, serial and USB bytes first; a true result means it took
// them, and they reach neither the frame parser nor the pass-through port.
host_slave_filter_fn host_slave_filter = nullptr;

namespace {

constexpr int kResendPeriod = 50;
constexpr int kDownloadEnd = 0x12;
constexpr int kModeUsb = 14;  // pass-through PC side on the USB line
constexpr int kModeUdp = 15;  // pass-through PC side on UDP
constexpr int kModeSerialBelow = 4;
constexpr unsigned char kServedFill = 0xCD;

// Receive state of one channel.
struct link_rx {
  unsigned char buf[kLinkBufBytes];
  int size = 0;    // usable bytes of buf
  int index = 0;   // bytes held
  int sum = 0;     // running sum (serial)
  int state = 0;   // serial state machine
  int length = 0;  // L of the frame being collected (USB)
  int status = kLinkIdle;
};

link_rx rx[4];
// Time of the last refusal seen; -1 lets the first one print.
time_t refused_line_time = -1;

// Channels outside the range give null, which the public queries turn into 0, idle or null. serve
// dereferences the result directly, so it must be given a valid channel.
link_rx* chan(int channel) {
  if (channel < kChanUdp || channel > kChanFifo) return nullptr;
  return &rx[channel - 1];
}

void init_sizes() {
  rx[kChanUdp - 1].size = kLinkBufBytes;
  rx[kChanSerial - 1].size = kSerialBufBytes;
  rx[kChanUsb - 1].size = kLinkBufBytes;
  rx[kChanFifo - 1].size = kLinkBufBytes;
}

// size stays untouched: init_sizes sets it once at start-up, and with a size of 0 no length would
// fit.
void clear_rx(link_rx& r) {
  r.index = 0;
  r.sum = 0;
  r.state = 0;
  r.length = 0;
  r.status = kLinkIdle;
}

bool length_fits(int len, int size) { return len >= kLinkMinLen && len <= size; }

// Reads frame[len - 1], so callers test the length with length_fits first.
bool sum_right(const unsigned char* frame, int len) { return GetCheckSum(frame, len - 1) == frame[len - 1]; }

void hex_dump(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i) std::printf("%02X ", p[i]);
  std::printf("\n");
}

void write_plc_port(const unsigned char* p, int n) {
  if (plc_com_fd >= 0) board::writeAll(plc_com_fd, p, static_cast<size_t>(n));
}

link_handler commands[kLinkCommandCount] = {};

// One handler is built in; the others are registered through set_link_command. A null entry marks
// a command that is not known.
void init_commands() {
  for (link_handler& h : commands) h = nullptr;
  commands[0x03 - kFirstLinkCommand] = cmd_get_info;
}

// Fills both tables during static initialisation. The object is defined after rx and commands, so
// these are initialised before its constructor writes to them.
struct table_init {
  table_init() {
    init_sizes();
    init_commands();
  }
} table_init_once;

// The USB receiver once L bytes are there, or the length is known wrong.
void usb_finish(link_rx& r) {
  // L can be read once four bytes are held. An L that does not fit is reported at once, since
  // waiting for that many bytes would block the channel or overrun buf.
  if (r.index >= 4) r.length = link_length(r.buf);
  if (r.index >= 4 && !length_fits(r.length, r.size)) {
    r.status = kLinkBad;
    r.index = 0;
    return;
  }
  if (r.index < 4 || r.index < r.length) {
    r.status = kLinkMore;
    return;
  }
  if (sum_right(r.buf, r.length)) {
    r.status = kLinkComplete;
  } else {
    std::printf("Usb CHECKSUM ERROR FLAG_A=%X\n", GetCheckSum(r.buf, r.length - 1));
    hex_dump(r.buf, r.length);
    r.status = kLinkBad;
  }
  // Only the count is reset. The bytes stay in buf, where serve reads the command, for a good
  // frame and a bad one alike.
  r.index = 0;
}

// Serves a waiting frame of a channel; true when there was one.
bool serve(int channel) {
  link_rx& r = *chan(channel);
  if (r.status != kLinkComplete && r.status != kLinkBad) return false;
  // The status is saved and the channel released before the handler runs. The handler gets a
  // pointer into r.buf that holds only for the call: the serial buffer is overwritten right after
  // it.
  const int status = r.status;
  r.status = kLinkIdle;
  r.state = 0;
  r.index = 0;
  if (status == kLinkComplete) {
    // Cleared before the handler runs, so that a handler can arm the resend again with
    // set_download_resend.
    resend_flag = 0;
    resend_counter = 0;
    process_command(r.buf, channel);
  } else {
    // The failure answer repeats the frame's command byte. When that byte did not arrive, the UDP
    // and USB receivers have zeroed it, so no command of an earlier frame is echoed.
    RetFailPack(r.buf[4], channel);
  }
  if (channel == kChanSerial) std::memset(r.buf, kServedFill, static_cast<size_t>(r.size));
  return true;
}

bool peer_taken(const sockaddr_in& from) {
  if (from.sin_family == AF_INET && peer_allowed_now(ntohl(from.sin_addr.s_addr))) return true;
  const time_t now = board::panelTime();
  // The line is printed only when the clock value has changed since the last refusal, so a stream
  // of refused datagrams cannot flood the output.
  if (now != refused_line_time) {
    refused_line_time = now;
    char dotted[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
    std::printf("servo: refused peer %s\r\n", dotted);
  }
  return false;
}

}  // namespace

int link_buffer_size(int channel) {
  const link_rx* r = chan(channel);
  return r ? r->size : 0;
}

int link_status(int channel) {
  const link_rx* r = chan(channel);
  return r ? r->status : kLinkIdle;
}

bool link_receiver_collecting(int channel) {
  const link_rx* r = chan(channel);
  // A frame that waits to be served is finished and no longer counts as being collected.
  if (!r || (r->status != kLinkIdle && r->status != kLinkMore)) return false;
  switch (channel) {
    case kChanSerial: return r->state != 0;
    case kChanUsb: return r->status == kLinkMore;
    case kChanFifo: return r->index > 0;
    // UDP ends up here: a datagram is judged whole, so it has no collecting phase.
    default: return false;
  }
}

const unsigned char* link_frame(int channel) {
  const link_rx* r = chan(channel);
  return r ? r->buf : nullptr;
}

// The sum is taken modulo 256: 0xF0 + 0x20 = 0x110 gives 0x10.
uint8_t GetCheckSum(const unsigned char* bytes, int n) {
  unsigned sum = 0;
  for (int i = 0; i < n; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

void put_u16_be(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
// The high half goes first: 0x12345678 is stored as 12 34 56 78, while put_u32_le stores 78 56 34
// 12.
void put_u32_be(unsigned char* p, uint32_t v) {
  put_u16_be(p, static_cast<uint16_t>(v >> 16));
  put_u16_be(p + 2, static_cast<uint16_t>(v));
}
void put_u16_le(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put_u32_le(unsigned char* p, uint32_t v) {
  put_u16_le(p, static_cast<uint16_t>(v));
  put_u16_le(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t get_u16_be(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The widening to uint32_t comes before the shift; a uint16_t would be promoted to int, and a high
// half of 0x8000 or more would run into its sign bit.
uint32_t get_u32_be(const unsigned char* p) { return uint32_t{get_u16_be(p)} << 16 | get_u16_be(p + 2); }
// The cast brings back the sign: the bytes FF FE give -2.
int16_t get_s16_be(const unsigned char* p) { return static_cast<int16_t>(get_u16_be(p)); }
uint16_t get_u16_le(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get_u32_le(const unsigned char* p) { return get_u16_le(p) | uint32_t{get_u16_le(p + 2)} << 16; }
int16_t get_s16_le(const unsigned char* p) { return static_cast<int16_t>(get_u16_le(p)); }

void set_download_resend(int packet, int channel) {
  resend_flag = 1;
  resend_counter = 0;
  resend_packet = packet;
  resend_channel = channel;
}

// ------------------------------------------------------------------ receivers

void udp_datagram(const unsigned char* bytes, int n, const sockaddr_in& from) {
  // The caller must make sure that the channel is idle, as receive_from_udp does, because buf is
  // overwritten without a test of status.
  if (n <= 0 || !peer_taken(from)) return;
  // Answers go to the last accepted sender, even if its datagram then turns out to be damaged.
  udp_client = from;
  udp_client_valid = 1;
  std::printf("udp recv= %d\n", n);
  if (host_slave_filter && host_slave_filter(bytes, n, kChanUdp)) return;
  // The PLC port gets the datagram before it is cut to the buffer size or checked as a frame.
  if (plc_com_fd >= 0 && DirectComInfs[0].work_mode == kModeUdp) write_plc_port(bytes, n);
  link_rx& r = rx[kChanUdp - 1];
  if (n > r.size) n = r.size;
  // Missing start bytes make the frame bad, which earns a failure answer. A wrong length or sum
  // further down leaves the channel idle and gets no answer.
  if (n < 2 || bytes[0] != kLinkStart0 || bytes[1] != kLinkStart1) {
    std::memcpy(r.buf, bytes, static_cast<size_t>(n));
    if (n < kLinkHeadBytes) std::memset(r.buf + n, 0, static_cast<size_t>(kLinkHeadBytes - n));
    r.status = kLinkBad;
    std::printf("UDP PACKAGE ERROR\n");
    return;
  }
  // A length that does not fit the datagram or the buffer is dropped like a
  // bad sum.
  const int len = n >= 4 ? link_length(bytes) : 0;
  if (!length_fits(len, n)) {
    std::printf("UDP LENGTH ERROR=%d\n", len);
    return;
  }
  if (!sum_right(bytes, len)) {
    std::printf("UDP CHECKSUM ERROR=%X\n", GetCheckSum(bytes, len - 1));
    return;
  }
  // Bytes after the frame are ignored: a datagram of 12 bytes with L = 10 is taken as its first
  // 10.
  std::memcpy(r.buf, bytes, static_cast<size_t>(len));
  r.status = kLinkComplete;
}

void receive_from_udp() {
  // A waiting frame is served first; the next datagram stays in the socket.
  if (sock_descriptor <= 0 || rx[kChanUdp - 1].status != kLinkIdle) return;
  unsigned char bytes[kUdpReadBytes];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = recvfrom(sock_descriptor, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                             &len);
  if (n <= 0) return;
  // A sender address that came back incomplete is marked as unspecified, so that peer_taken
  // refuses it.
  if (len < static_cast<socklen_t>(sizeof from)) from.sin_family = AF_UNSPEC;
  udp_datagram(bytes, static_cast<int>(n), from);
}

void recv_serial_package(unsigned char byte) {
  link_rx& r = rx[kChanSerial - 1];
  // Bytes that arrive while a finished frame waits for serve are dropped, which protects the
  // buffer until then.
  if (r.status != kLinkIdle) return;
  switch (r.state) {
    case 0:
      // Noise before a frame is skipped here without an answer.
      if (byte != kLinkStart0) return;
      r.buf[0] = byte;
      r.sum = byte;
      r.index = 1;
      r.state = 1;
      return;
    case 1:
      if (byte != kLinkStart1) {
        r.index = 0;
        r.sum = 0;
        r.state = 0;
        return;
      }
      break;
    case 2: break;
    case 3:
      r.buf[r.index++] = byte;
      r.sum += byte;
      // State 5 takes the command and data bytes; 4 is not used.
      r.state = 5;
      return;
    case 5: {
      r.buf[r.index++] = byte;
      r.sum += byte;
      const int len = link_length(r.buf);
      // The test runs once, as soon as the head is complete, and before a wrong L could lead the
      // writes past buf.
      if (r.index == kLinkHeadBytes && !length_fits(len, r.size)) {
        // The command byte is there for the failure answer.
        r.status = kLinkBad;
        r.index = 0;
        r.state = 0;
        return;
      }
      // With L = 7 this state stores the bytes at index 4 and 5; index is then 6 = L - 1, and the
      // next byte is the sum.
      if (r.index >= len - 1) r.state = 6;
      return;
    }
    case 6:
      r.buf[r.index] = byte;
      // The sum was kept up byte by byte, so the last byte is compared without going over the
      // buffer again.
      r.status = (r.sum & 0xFF) == byte ? kLinkComplete : kLinkBad;
      r.index = 0;
      r.state = 0;
      return;
    default: return;
  }
  // States 1 (0xA5) and 2 (high byte of L).
  r.buf[r.index++] = byte;
  r.sum += byte;
  r.state += 1;
}

void receive_from_serial() {
  if (pc_com_fd < 0) return;
  unsigned char bytes[kSerialReadBytes];
  for (;;) {
    const ssize_t n = read(pc_com_fd, bytes, sizeof bytes);
    // The loop runs until nothing more can be read, so it relies on the port returning instead of
    // waiting.
    if (n <= 0) return;
    const int k = static_cast<int>(n);
    if (!(host_slave_filter && host_slave_filter(bytes, k, kChanSerial))) {
      for (int i = 0; i < k; ++i) recv_serial_package(bytes[i]);
      if (plc_com_fd >= 0 && DirectComInfs[0].work_mode < kModeSerialBelow) write_plc_port(bytes, k);
    }
    panelSleepMs(1);
  }
}

int receive_from_usb() {
  link_rx& r = rx[kChanUsb - 1];
  // A waiting frame is served first; the next bytes stay in the line.
  if (usb_fd < 0 || (r.status != kLinkIdle && r.status != kLinkMore)) return 0;
  unsigned char bytes[kUsbReadBytes];
  const ssize_t got = read(usb_fd, bytes, sizeof bytes);
  // Returns what read gave, including 0 or an error. A line that is not open and a frame still
  // waiting also give 0.
  if (got <= 0) return static_cast<int>(got);
  const int n = static_cast<int>(got);
  std::printf("#########usb recv= %d, idx = %d, usb_status=%d\n", n, r.index, r.status);
  if (host_slave_filter && host_slave_filter(bytes, n, kChanUsb)) return n;
  if (plc_com_fd >= 0 && DirectComInfs[0].work_mode == kModeUsb) write_plc_port(bytes, n);
  // Start bytes are demanded only at the beginning of a frame; in the collecting state the bytes
  // are its continuation and may hold anything.
  if (r.status == kLinkIdle) {
    r.index = 0;
    r.length = 0;
    if (n < 2 || bytes[0] != kLinkStart0 || bytes[1] != kLinkStart1) {
      const int keep = n < r.size ? n : r.size;
      std::memcpy(r.buf, bytes, static_cast<size_t>(keep));
      if (keep < kLinkHeadBytes) std::memset(r.buf + keep, 0, static_cast<size_t>(kLinkHeadBytes - keep));
      r.status = kLinkBad;
      std::printf("Usb PACKAGE ERROR\n");
      return n;
    }
  } else {
    std::printf("continue...\n");
  }
  // Only the frame's own bytes are kept; a length not yet known is bounded
  // by the buffer.
  const int want = (r.index >= 4 ? r.length : r.size) - r.index;
  const int take = n < want ? n : want;
  std::memcpy(r.buf + r.index, bytes, static_cast<size_t>(take));
  r.index += take;
  if (r.index >= 4 && r.index - take < 4) {
    // L just arrived: bytes beyond it were not the frame's.
    const int len = link_length(r.buf);
    // Three bytes held, then 20 more with L = 10: index has gone to 23 and is cut to 10, so
    // usb_finish sees exactly one frame.
    if (length_fits(len, r.size) && r.index > len) r.index = len;
  }
  const int before = r.index;
  usb_finish(r);
  // A bad length can show with four bytes held, before the command byte; the rest of the head is
  // zeroed for the failure answer.
  if (r.status == kLinkBad && before < kLinkHeadBytes)
    std::memset(r.buf + before, 0, static_cast<size_t>(kLinkHeadBytes - before));
  return n;
}

void receive_from_usb_pass() { receive_from_usb(); }

void receive_from_fifo() {
  link_rx& r = rx[kChanFifo - 1];
  if (FifoRd < 0 || r.status != kLinkIdle) return;
  unsigned char bytes[kFifoReadBytes];
  const ssize_t got = read(FifoRd, bytes, sizeof bytes);
  if (got <= 0) return;
  const int n = static_cast<int>(got);
  // No frame has been started, so the start pair is looked for at any place in the block and the
  // bytes before it are discarded.
  if (r.index < 2) {
    r.index = 0;
    for (int i = 0; i + 1 < n; ++i) {
      if (bytes[i] == kLinkStart0 && bytes[i + 1] == kLinkStart1) {
        r.buf[0] = kLinkStart0;
        const int take = n - (i + 1) < r.size - 1 ? n - (i + 1) : r.size - 1;
        std::memcpy(r.buf + 1, bytes + i + 1, static_cast<size_t>(take));
        r.index = 1 + take;
        break;
      }
    }
    if (r.index == 0) return;
  } else {
    const int take = n < r.size - r.index ? n : r.size - r.index;
    std::memcpy(r.buf + r.index, bytes, static_cast<size_t>(take));
    r.index += take;
  }
  // Fewer than four bytes give a length of 0, which fits no frame, so such a piece is discarded
  // and not continued.
  const int len = r.index >= 4 ? link_length(r.buf) : 0;
  if (len > r.index && len <= r.size) return;  // more to come
  // A wrong length or sum is dropped here without an answer: this channel becomes complete but
  // never bad.
  if (length_fits(len, r.size) && sum_right(r.buf, len)) r.status = kLinkComplete;
  r.index = 0;
}

void receive_from_straight() {
  if (plc_com_fd < 0) return;
  const int mode = DirectComInfs[0].work_mode;
  const int channel = mode == kModeUsb ? kChanUsb : mode == kModeUdp ? kChanUdp : kChanSerial;
  unsigned char bytes[kSerialReadBytes];
  for (;;) {
    const ssize_t n = read(plc_com_fd, bytes, sizeof bytes);
    if (n <= 0) return;
    // Raw port data goes out through sending and not send_package, which would overwrite its last
    // byte with a sum.
    sending(bytes, static_cast<int>(n), channel);
    hex_dump(bytes, static_cast<int>(n));
    panelSleepMs(1);
  }
}

void receive_from_comtst() {
  if (comtest_fd < 0) return;
  unsigned char bytes[kSerialReadBytes];
  for (;;) {
    const ssize_t n = read(comtest_fd, bytes, sizeof bytes);
    if (n <= 0) return;
    // Whatever the port receives is sent straight back on it.
    board::writeAll(comtest_fd, bytes, static_cast<size_t>(n));
    hex_dump(bytes, static_cast<int>(n));
    panelSleepMs(1);
  }
}

void analyse_package() {
  // At most one of these three channels is served per call, in this order; the FIFO gets its turn
  // in each call besides.
  for (int channel : {kChanUdp, kChanSerial, kChanUsb})
    if (serve(channel)) break;
  serve(kChanFifo);
  if (!resend_flag) return;
  ++resend_counter;
  // The counter has just been raised, so the answer is repeated when it reaches 49, 99, 149 and so
  // on.
  if (resend_counter % kResendPeriod == kResendPeriod - 1) {
    std::printf("SERVO: file write ok, send again\n");
    cmd_file_up_download_answer(kDownloadEnd, 1, resend_packet, resend_channel);
  }
}

void clear_links() {
  for (link_rx& r : rx) clear_rx(r);
  resend_flag = 0;
  resend_counter = 0;
}

void link_receivers() {
  receive_from_comtst();
  receive_from_straight();
  receive_from_serial();
  receive_from_udp();
  receive_from_fifo();
}

// ------------------------------------------------------------------ sender

int sending(const unsigned char* frame, int len, int channel) {
  if (len <= 0) return -1;
  const size_t n = static_cast<size_t>(len);
  switch (channel) {
    case kChanUdp: {
      if (sock_descriptor <= 0 || !udp_client_valid) return -1;
      const ssize_t k = sendto(sock_descriptor, frame, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&udp_client),
                               sizeof udp_client);
      return static_cast<int>(k);
    }
    case kChanSerial:
      if (pc_com_fd < 0) return -1;
      return board::writeAll(pc_com_fd, frame, n) ? len : -1;
    case kChanUsb: {
      if (usb_fd < 0) return -1;
      if (len != 64) return board::writeAll(usb_fd, frame, n) ? len : -1;
      // A whole 64-byte packet would leave the host waiting for more: one
      // byte more, a 0.
      unsigned char padded[65];
      std::memcpy(padded, frame, 64);
      padded[64] = 0;
      return board::writeAll(usb_fd, padded, sizeof padded) ? 65 : -1;
    }
    case kChanFifo:
      if (FifoWr < 0) return -1;
      return board::writeAll(FifoWr, frame, n) ? len : -1;
    default: return -1;
  }
}

int send_package(unsigned char* frame, int len, int channel) {
  // Host-slave replies (3 bytes and more) go this way too.
  if (len < 2) return -1;
  std::printf("send_package=%x\n", len > 4 ? frame[4] : 0);
  // The last byte is overwritten with the sum, so callers leave it free and count it in len.
  frame[len - 1] = GetCheckSum(frame, len - 1);
  return sending(frame, len, channel);
}

int send_sliced(unsigned char* frame, int len, int channel, int pause_us) {
  if (len < kLinkMinLen) return -1;
  // Slicing applies only to USB under protocol version 2; all else goes out in one piece through
  // send_package.
  if (protocol_version_id != 2 || channel != kChanUsb) return send_package(frame, len, channel);
  frame[len - 1] = GetCheckSum(frame, len - 1);
  if (usb_fd < 0) return -1;
  for (int at = 0; at < len; at += kUsbSliceBytes) {
    const int k = len - at < kUsbSliceBytes ? len - at : kUsbSliceBytes;
    if (!board::writeAll(usb_fd, frame + at, static_cast<size_t>(k))) return -1;
    // The pause follows each slice, the last one too.
    servo_sleep_us(pause_us);
  }
  return len;
}

void cmd_standard_answer(int command, int status, int channel) {
  unsigned char a[kStdAnswerBytes] = {kLinkStart0, kLinkStart1, 0, kStdAnswerBytes};
  a[4] = static_cast<unsigned char>(command);
  a[5] = static_cast<unsigned char>(status);
  send_package(a, sizeof a, channel);
}

void cmd_file_up_download_answer(int command, int status, int packet, int channel) {
  unsigned char a[9] = {kLinkStart0, kLinkStart1, 0, 9};
  a[4] = static_cast<unsigned char>(command);
  // The packet number goes high byte first: 300 becomes 01 2C. Byte 8 is left for the sum.
  put_u16_be(a + 5, static_cast<uint16_t>(packet));
  a[7] = static_cast<unsigned char>(status);
  send_package(a, sizeof a, channel);
}

void cmd_write_flash_answer(int command, int total, int index, int channel) {
  unsigned char a[10] = {kLinkStart0, kLinkStart1, 0, 10};
  a[4] = static_cast<unsigned char>(command);
  put_u16_be(a + 5, static_cast<uint16_t>(total));
  put_u16_be(a + 7, static_cast<uint16_t>(index));
  send_package(a, sizeof a, channel);
}

void RetFailPack(int command, int channel) { cmd_standard_answer(command, 0, channel); }

// ------------------------------------------------------------------ dispatch

int process_command(const unsigned char* frame, int channel) {
  const int command = frame[4];
  std::printf("command=%x, status=%d\n", command, channel);
  const link_handler h = link_command(command);
  // An unknown command is ignored without an answer; only a bad frame gets RetFailPack.
  if (!h) return 0;
  h(frame, link_length(frame), channel);
  return 1;
}

link_handler link_command(int command) {
  if (command < kFirstLinkCommand || command > kLastLinkCommand) return nullptr;
  return commands[command - kFirstLinkCommand];
}

// Numbers outside the table are ignored, and a null handler removes the command.
void set_link_command(int command, link_handler handler) {
  if (command < kFirstLinkCommand || command > kLastLinkCommand) return;
  commands[command - kFirstLinkCommand] = handler;
}

void cmd_get_info(const unsigned char*, int, int channel) {
  unsigned char a[30] = {kLinkStart0, kLinkStart1, 0, 30, 0x03, 1, 2};
  // The copies fill bytes 7 to 18 and 19 to 26, two ones follow, and byte 29 stays free for the
  // sum.
  std::memcpy(a + 7, eeprom_shadow, 12);
  std::memcpy(a + 19, eeprom_shadow + 200, 8);
  a[27] = 1;
  a[28] = 1;
  send_package(a, sizeof a, channel);
}

void fill_pclink_hooks(ServoHooks& h) {
  h.clear_links = clear_links;
  h.link_receivers = link_receivers;
  h.receive_from_usb = receive_from_usb_pass;
  h.analyse_package = analyse_package;
}

void reset_pclink() {
  clear_links();
  protocol_version_id = 1;
  udp_client = sockaddr_in{};
  udp_client_valid = 0;
  std::memset(DirectComInfs, 0, sizeof DirectComInfs);
  // Only the two descriptors defined in this module are closed.
  if (plc_com_fd >= 0) ::close(plc_com_fd);
  if (comtest_fd >= 0) ::close(comtest_fd);
  plc_com_fd = comtest_fd = -1;
  resend_packet = 0;
  resend_channel = 0;
  host_slave_filter = nullptr;
  refused_line_time = -1;
  // Handlers added through set_link_command are dropped; they have to be registered again after a
  // reset.
  init_commands();
}

}  // namespace servo
