// The request server: one thread per accepted connection reads requests
// framed by their length, answers each before the next and closes after 600 s
// without a whole request (panel clock). PLC areas are answered from the address cache or
// queued for the port threads; the panel's own areas are read and written at
// once (local_access.h).
//
// Layers, so tests and the fuzzer can drive each one without a socket:
// - handle_request: one whole request frame -> its answer bytes (or none);
// - request_connection: a connection's receive buffer; bytes in any pieces,
//   answers out through a callback, in request order;
// - serve_connection: the socket loop around it;
// - peer_allowed / accept_peer / start_request_thread: the accept path.
#pragma once
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/link/VPeerRule.h"
#include "plcgate/console_limit.h"

// Receive and answer buffer of one connection; no request or answer is longer.
inline constexpr size_t kRequestBufBytes = 4096;
// Value buffer of a local read-modify-write.
inline constexpr int kLocalRmwBytes = 128;

// Code answers: command, 0 (1 for a success), code, 8-bit sum of the three.
struct err_code_answer {
  uint8_t bytes[4];
};
extern const err_code_answer com_read_err_01, com_read_err_02, com_read_err_03, com_read_err_04;
extern const err_code_answer realtime_read_err_01, realtime_read_err_02, realtime_read_err_03;
extern const err_code_answer com_realtime_read_err_01;
extern const err_code_answer write_err_01, write_err_02, write_success;
extern const err_code_answer realtime_readcheck_err_01, realtime_readcheck_err_02, realtime_readcheck_err_03;
extern const err_code_answer writecheck_err_01, writecheck_err_02, writecheck_err_03, writecheck_success;
extern const err_code_answer realtime_rw_err_01, realtime_rw_err_02, realtime_rw_err_03;
extern const err_code_answer realtime_rw_check_err_01, realtime_rw_check_err_02, realtime_rw_check_err_03;
// Registration answers (three bytes after the head).
extern const uint8_t register_ok[3], unregister_ok[3];
// Refusals of commands 1 and 2 (byte 11 != 1).
extern const uint8_t register_refused[3], unregister_refused[3];

// 8-bit sum of n bytes; 0 for n <= 0.
uint8_t check_sum(const uint8_t* bytes, int n);

// Address scaling (struct VRegAddr from core/regs/VRegAddr.h, as 16 wire bytes).
struct VRegAddr;
void reg_addr_change(VRegAddr& record);
void write_reg_addr_change(VRegAddr& record);
// Commands 1, 2 and 19 on a driver-50 port: bit areas 5 and 6 read as words.
// True when it applied.
bool change_REG_ADDR_temp_to_Modbus_Extend(VRegAddr& record);
// b0 b1 b2 b3 -> b2 b3 b0 b1 for each of n 4-byte items.
void simens_change(uint8_t* items, int n);

// Handles one whole request of size = 10 + L bytes (the caller framed it and
// size <= kRequestBufBytes). Writes the answer to answer[0..cap), cap at
// least kRequestBufBytes (answers never pass it), and returns
// its length; 0 when the request gets no answer. Driver numbers come from
// com_info, the freshness limit from plcgate_times (plcgate_globals.h).
size_t handle_request(const uint8_t* frame, size_t size, uint8_t* answer, size_t cap);

// One connection's framing. Bytes gather until a request's 10 + L bytes are
// there; each request is handled and answered (through send) before the next.
// A frame whose head (lead bytes 01 00 00 00 00 00 00 00, then a length that
// fits) or check byte is wrong is dropped, and the bytes held are searched for
// the next head from its second byte on; the connection stays. Its console
// lines pass its own limiter (console_limit.h).
class request_connection {
 public:
  // Returns false when the answer could not be sent (the connection ends).
  using send_fn = bool (*)(void* ctx, const uint8_t* bytes, size_t n);
  request_connection(send_fn send, void* ctx) : send_(send), ctx_(ctx) {}
  // Tells the console lines still held back.
  ~request_connection();
  request_connection(const request_connection&) = delete;
  request_connection& operator=(const request_connection&) = delete;

  // Free space for the next recv(), and its commit.
  uint8_t* space() { return rx_ + held_; }
  size_t room() const { return kRequestBufBytes - held_; }
  // Handles every whole request now held; false when an answer could not be
  // sent (the connection must close).
  bool received(size_t n);
  // Copies bytes in (in pieces of at most room()) and handles them.
  bool feed(const uint8_t* bytes, size_t n);
  size_t held() const { return held_; }
  // Requests taken whole with a right check byte: they renew the idle clock.
  uint64_t whole_frames() const { return frames_; }
  // Where the panel time of each whole request goes, before it is answered
  // (a peer that has its answer finds the connection in use); null: nowhere.
  void set_frame_stamp(std::atomic<int64_t>* stamp) { stamp_ = stamp; }

 private:
  // Drops the bytes before the first place from `from` on that may begin a
  // frame; returns how many were dropped.
  size_t resync(size_t from);
  send_fn send_;
  void* ctx_;
  size_t held_ = 0;
  uint64_t frames_ = 0;
  std::atomic<int64_t>* stamp_ = nullptr;
  console_limiter console_;
  alignas(8) uint8_t rx_[kRequestBufBytes] = {};
  alignas(8) uint8_t tx_[kRequestBufBytes] = {};
};

// Serves the socket until the peer closes, a receive or send error, or
// plcgate_times.idle_seconds of the panel clock without a whole request (bytes
// of a frame, or frames with a wrong check byte, do not count); closes fd.
void serve_connection(int fd);

// The heap record handed to request_thread: {s32 socket, s32 semaphore id,
// 16-byte peer address}. The thread frees it and detaches itself.
struct request_thread_arg {
  int32_t socket;
  int32_t semid;
  sockaddr_in peer;
};
static_assert(sizeof(request_thread_arg) == 24);
void* request_thread(void* arg);

// The peer rule and the peer list: core/link/VPeerRule.h.
// Accept path: fd is the accepted socket, peer/len accept()'s peer address.
// Reads the interfaces (getifaddrs) now. A refused peer (or one that is not
// IPv4) is closed at once, unread, with one console line; returns whether the
// connection stays.
bool accept_peer(int fd, const sockaddr* peer, socklen_t len);

// Places for connections. A panel's runtime keeps up to 9 to each server,
// and the supervisor and other panels add theirs; beyond the limits a new
// connection is closed at once, so a flood cannot exhaust threads or memory:
// - kMaxConnections places in all;
// - one peer address holds at most kPeerPlaces (a quarter) of them;
// - peers that are not local hold at most kMaxConnections - kLocalPlaces
//   together: the rest is kept for the panel's own programs;
// - local peers share one address (127.0.0.1, or the panel's own), so a
//   local program that floods would take the places of `gui` and `servo`: a
//   new connection that finds its address (or, when local, every place) taken
//   takes over the place of the one of that address (of the local peers) that
//   has carried no whole request for longest, once that is at least
//   kReclaimSilentSeconds; one that never carried a request goes first.
//   Connections in use keep their places; with none silent, the new one is
//   closed.
inline constexpr int kMaxConnections = 128;
inline constexpr int kPeerPlaces = kMaxConnections / 4;
inline constexpr int kLocalPlaces = 32;
inline constexpr int kReclaimSilentSeconds = 10;
// A request thread holds its connection's two 4 KB buffers and one answer
// being built; 256 KB leaves ample room (sanitizer builds included) while
// 128 of them stay small on the 32-bit target.
inline constexpr size_t kRequestStackBytes = 256 * 1024;

// The accept path for accept()'s socket and peer address: accept_peer, the
// place limits, then the connection's record and its request_thread (stack
// kRequestStackBytes). A connection of a refused peer, beyond the limits, or
// that cannot get its record or thread is closed with a console line (the
// accept path's own limiter; nothing else ends). True when a thread serves it.
bool start_request_thread(int fd, const sockaddr* peer, socklen_t len, int semid);
// Connections whose request thread has not ended yet (one taken over counts
// until its thread ends).
int request_connections();
// Tests: replaces pthread_create for request threads; null restores it.
using thread_create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
void set_request_thread_create(thread_create_fn fn);
// Tests: the accept path's console limiter starts afresh.
void reset_accept_console();
