/*
 * Forwards one server request at a time over a single cached TCP socket and waits for the answer
 * on the caller's thread. tunnel_request takes the target out of the frame, reuses or replaces the
 * connection held in conn, sends the bytes after the head and polls for one received chunk. A
 * failed connect, send or receive becomes a status answer, and a failed send or receive also drops
 * the socket, so that the next request connects anew. conn has no lock, so the functions expect
 * calls that don't overlap.
 */
#include "servo/tunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/VBytes.h"
#include "core/base/VPanelSleep.h"
#include "servo/state.h"

namespace servo {

namespace {

// fd -1 means no connection. The target fields count only while fd >= 0, since a failed connect
// stores them too.
struct Connection {
  int fd = -1;
  unsigned ip = 0;
  int port = 0;
};
Connection conn;

// Up to kTunnelConnectTries tries of a non-blocking connect; the descriptor
// or -1.
int open_connection(unsigned ip, int port) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr) {
    std::printf("Error resolving local host!\n");
    return -1;
  }
  sockaddr_in to{};
  std::memcpy(&to, found->ai_addr, sizeof to);
  freeaddrinfo(found);
  to.sin_port = htons(static_cast<uint16_t>(port));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::printf("Error opening socket!\n");
    return -1;
  }
  for (int i = 0; i < kTunnelConnectTries; ++i) {
    // Repeating connect on the same socket polls its progress: EINPROGRESS and EALREADY mean still
    // under way, EISCONN that an earlier try got through.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 || errno == EISCONN) return fd;
    if (errno != EINPROGRESS && errno != EALREADY && errno != EINTR) break;
    panelSleepMs(1);
  }
  std::printf("Error connecting to socket!\n");
  close(fd);
  return -1;
}

// The 11 head bytes, the status byte unless status < 0, the sum's place.
int head_answer(const unsigned char* frame, unsigned char* answer, int status) {
  std::memcpy(answer, frame, kTunnelHeadBytes);
  int len = kTunnelHeadBytes;
  if (status >= 0) answer[len++] = static_cast<unsigned char>(status);
  answer[len++] = 0;
  // The total length replaces the request's own in bytes 2..3: 11 + 1 + 1 = 13 with a status, 12
  // without.
  vbytes::storeU16Be(answer + 2, static_cast<uint16_t>(len));
  return len;
}

// The whole request, waiting at most kTunnelPolls ms on a full socket.
bool send_all(int fd, const unsigned char* data, int n) {
  int sent = 0;
  for (int waits = 0; sent < n && waits < kTunnelPolls;) {
    // A server that went away must not end servo: no SIGPIPE.
    const ssize_t k = send(fd, data + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
    if (k > 0) {
      sent += static_cast<int>(k);
    } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
      ++waits;
      panelSleepMs(1);
    } else {
      return false;
    }
  }
  return sent == n;
}

}  // namespace

int tunnel_request(const unsigned char* frame, int len, unsigned char* answer, int cap) {
  // Room for the largest answer, 11 + 4210 + 1 = 4222 bytes, is required up front, so recv below
  // can write straight into answer behind the head.
  if (len < kTunnelHeadBytes + 1 || cap < kTunnelHeadBytes + kTunnelDataBytes + 1) return 0;
  if (!plcgate_running) return head_answer(frame, answer, -1);
  const int payload = len - kTunnelHeadBytes - 1;
  if (payload < kTunnelHeadBytes) return head_answer(frame, answer, kTunnelShort);
  const unsigned ip = vbytes::loadU32Be(frame + 5);
  const int port = vbytes::loadU16Be(frame + 9);
  if (conn.fd >= 0 && (conn.ip != ip || conn.port != port)) tunnel_close();
  if (conn.fd < 0) {
    conn.fd = open_connection(ip, port);
    conn.ip = ip;
    conn.port = port;
  }
  if (conn.fd < 0) return head_answer(frame, answer, kTunnelNoConnect);
  ssize_t got = -1;
  if (send_all(conn.fd, frame + kTunnelHeadBytes, payload)) {
    for (int i = 0; i < kTunnelPolls; ++i) {
      got = recv(conn.fd, answer + kTunnelHeadBytes, kTunnelDataBytes, MSG_DONTWAIT);
      // A result of 0 also ends the polling: the server has closed its side, which counts as no
      // data below.
      if (got >= 0 || (errno != EAGAIN && errno != EINTR)) break;
      panelSleepMs(1);
    }
  }
  if (got <= 0) {
    // Dropped even after a mere time-out: a late answer left in the socket would otherwise be read
    // as the answer to the next request.
    tunnel_close();
    return head_answer(frame, answer, kTunnelNoData);
  }
  std::memcpy(answer, frame, kTunnelHeadBytes);
  const int total = kTunnelHeadBytes + static_cast<int>(got) + 1;
  answer[total - 1] = 0;
  vbytes::storeU16Be(answer + 2, static_cast<uint16_t>(total));
  return total;
}

int tunnel_target(unsigned* ip, int* port) {
  if (conn.fd < 0) return 0;
  if (ip) *ip = conn.ip;
  if (port) *port = conn.port;
  return 1;
}

void tunnel_close() {
  if (conn.fd >= 0) close(conn.fd);
  conn = Connection{};
}

}  // namespace servo
