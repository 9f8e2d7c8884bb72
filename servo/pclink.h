// The PC link: the link_package frame, the receivers of the four channels,
// the dispatch of complete frames, the answer frames and the sender.
//
// Frame: 5A A5, u16 L (big-endian, the whole frame with its sum byte), the
// command, L - 6 data bytes, the 8-bit sum of bytes 0 .. L - 2. Answers go
// back on the channel of their request.
#pragma once
#include <netinet/in.h>

#include <cstdint>

#include "core/project/VGlobInfo.h"

namespace servo {

struct ServoHooks;

// Channels.
inline constexpr int kChanUdp = 1;
inline constexpr int kChanSerial = 2;
inline constexpr int kChanUsb = 3;
inline constexpr int kChanFifo = 4;

// Frame layout.
inline constexpr unsigned char kLinkStart0 = 0x5A;
inline constexpr unsigned char kLinkStart1 = 0xA5;
inline constexpr int kLinkHeadBytes = 5;  // start, L, command
inline constexpr int kLinkMinLen = 6;     // head and sum
// Receive buffers: serial 4096 bytes, the other channels 4210.
inline constexpr int kSerialBufBytes = 4096;
inline constexpr int kLinkBufBytes = 4210;
// Largest single reads of the receivers.
inline constexpr int kUdpReadBytes = 4200;
inline constexpr int kSerialReadBytes = 1044;
inline constexpr int kUsbReadBytes = 4116;
inline constexpr int kFifoReadBytes = 4096;
// Protocol 2 writes long USB answers in slices of this size.
inline constexpr int kUsbSliceBytes = 128;
// Standard answer: 5A A5 00 07, command, status, sum.
inline constexpr int kStdAnswerBytes = 7;

// Receive status of a channel.
inline constexpr int kLinkIdle = 0;         // idle or collecting
inline constexpr int kLinkMore = 5;         // USB: a frame's first chunk stored
inline constexpr int kLinkComplete = 0xF0;  // a whole frame waits
inline constexpr int kLinkBad = 0xFF;       // a bad frame waits (failure answer)

// The buffer size of a channel (0 for a number outside 1..4).
int link_buffer_size(int channel);
// Receive status of a channel (kLinkIdle for a number outside 1..4).
int link_status(int channel);
// The link receiver of the channel holds the beginning of a frame whose end
// has not arrived yet: the serial state machine past its first state, USB
// status kLinkMore, FIFO bytes held. UDP datagrams are whole: never.
bool link_receiver_collecting(int channel);
// The receive buffer of a channel (its frame while kLinkComplete), nullptr
// outside 1..4.
const unsigned char* link_frame(int channel);

// L of a frame head (bytes 2..3), without checks.
inline int link_length(const unsigned char* frame) { return frame[2] << 8 | frame[3]; }
// The 8-bit sum of n bytes.
uint8_t GetCheckSum(const unsigned char* bytes, int n);

// Byte-order conversions: big-endian (Be) and little-endian (Le) strings.
void put_u16_be(unsigned char* p, uint16_t v);
void put_u32_be(unsigned char* p, uint32_t v);
void put_u16_le(unsigned char* p, uint16_t v);
void put_u32_le(unsigned char* p, uint32_t v);
uint16_t get_u16_be(const unsigned char* p);
uint32_t get_u32_be(const unsigned char* p);
int16_t get_s16_be(const unsigned char* p);
uint16_t get_u16_le(const unsigned char* p);
uint32_t get_u32_le(const unsigned char* p);
int16_t get_s16_le(const unsigned char* p);

// protocol_version_id: 1 or 2 (the commands that enter a mode set it).
extern int protocol_version_id;
// Last UDP sender (answers of channel 1 go there); valid once a datagram
// from an allowed peer was taken.
extern sockaddr_in udp_client;
extern int udp_client_valid;

// Pass-through (state 8): [0] the PC side, [1] the PLC side, and the open
// PLC port (-1 closed). COM test (state 9): its open port (-1 closed).
extern VComInfo DirectComInfs[2];
extern int plc_com_fd;
extern int comtest_fd;

// The final download answer repeated by analyse_package (set after a file
// is written, cleared by the next frame).
extern int resend_flag;
extern int resend_counter;
extern int resend_packet;
extern int resend_channel;
// Arms the repetition of 0x12's answer (status 1, packet) on the channel.
void set_download_resend(int packet, int channel);

// The host-slave service's look at every chunk read on UDP, serial and USB,
// before the link receiver: 1 taken by it, 0 the chunk belongs to the link.
// Null: every chunk is the link's.
using host_slave_filter_fn = int (*)(const unsigned char* bytes, int n, int channel);
extern host_slave_filter_fn host_slave_filter;

// Receivers (state 1, through the hooks).
void receive_from_udp();
// One datagram of receive_from_udp with its sender (tests and the fuzzer
// call it directly): a sender outside the peer rule (core/link/VPeerRule.h)
// is dropped unread and unanswered, the answer address kept, with
// "servo: refused peer %s" at most once a second.
void udp_datagram(const unsigned char* bytes, int n, const sockaddr_in& from);
void receive_from_serial();
// One read of the gadget line; the byte count (0 nothing, -1 error).
int receive_from_usb();
void receive_from_fifo();
// Pass-through (state 8) and COM-test echo (state 9).
void receive_from_straight();
void receive_from_comtst();
// The serial receiver's state machine, one byte at a time.
void recv_serial_package(unsigned char byte);
// Serves the first complete or bad frame of UDP, serial, USB, then the FIFO's;
// then the download resend.
void analyse_package();
// Forgets the receive state of all four channels.
void clear_links();
// State 1's receivers before USB: COM-test echo, pass-through, serial, UDP,
// FIFO.
void link_receivers();
// The hook form of receive_from_usb.
void receive_from_usb_pass();

// Sender. send_package writes the sum of bytes 0 .. len - 2 into byte
// len - 1 (frame must hold len bytes, len >= 2: host-slave replies are
// shorter than a link frame) and hands the frame to sending.
// sending: 1 a datagram to the last client, 2 the PC serial line, 3 the
// USB gadget (a 64-byte frame leaves as 65 bytes: a 0 follows it), 4
// "fifo.1"; other channels nothing. Returns the bytes written (-1 failed).
int send_package(unsigned char* frame, int len, int channel);
int sending(const unsigned char* frame, int len, int channel);
// A long answer: sum computed here; with protocol 2 on USB written in
// 128-byte slices with pause_us after each, else whole through sending.
int send_sliced(unsigned char* frame, int len, int channel, int pause_us);

// Answer frames.
void cmd_standard_answer(int command, int status, int channel);
void cmd_file_up_download_answer(int command, int status, int packet, int channel);
void cmd_write_flash_answer(int command, int total, int index, int channel);
void RetFailPack(int command, int channel);

// Dispatch. A handler gets a whole frame (6 <= len = L <= the channel's
// buffer) and checks its own fields against len first.
inline constexpr int kFirstLinkCommand = 0x01;
inline constexpr int kLastLinkCommand = 0xA7;
inline constexpr int kLinkCommandCount = kLastLinkCommand - kFirstLinkCommand + 1;  // 167
using link_handler = void (*)(const unsigned char* frame, int len, int channel);
// Prints "command=%x, status=%d\n" and runs the command's handler; a command
// without one gets no answer. 1 handled, 0 not.
int process_command(const unsigned char* frame, int channel);
// The handler of a command (nullptr when unhandled or outside the table).
link_handler link_command(int command);
// Installs (or with nullptr removes) the handler of a command of the table.
void set_link_command(int command, link_handler handler);

// 0x03: the identity (EEPROM bytes 0..11 and 200..207).
void cmd_get_info(const unsigned char* frame, int len, int channel);

// Fills the link members of the hooks (clear_links, link_receivers,
// receive_from_usb, analyse_package).
void fill_pclink_hooks(ServoHooks& hooks);
// Every global of the link back to its start value; closes the pass-through
// and COM-test ports (tests).
void reset_pclink();

}  // namespace servo
