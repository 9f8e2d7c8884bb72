/*
 * Gives each station entry and slot a TCP connection and runs one request and answer over it.
 * getDescriptor reuses the socket stored in the station's entry or goes through connectSlot and
 * connecting to make one. dataCom then sends the request with sendBy and collects one whole frame
 * with recvBy. The sockets live in the VIpMapTable entries, not in this object, so
 * restartDescriptor finds a socket's owner through that table before closing it.
 */
#include "core/link/VSocketObj.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "board/PanelHost.h"
#include "core/base/VPLCErrInfo.h"
#include "core/base/VUtils.h"
#include "core/link/VIpMapTable.h"
#include "core/regs/VLwObj.h"

namespace {
constexpr int kSendErrorCode = 8;
constexpr int kModeOwnHost = 32;  // every station's server sought on this host

// Waits up to ms for events on fd (interrupted waits are not resumed: the
// caller counts its tries).
void waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  // The result is ignored because the caller repeats its read or write anyway and learns the
  // outcome from that.
  poll(&p, 1, ms);
}
}  // namespace

VSocketObj* VSocketObj::Instance() { return comObjInstance<VSocketObj>(); }

int VSocketObj::getDescriptor(const VRegAddr& addr, int slot) {
  if (!VIpMapTable::validSlot(slot)) return -1;
  VIpMapTable* e = VIpMapTable::FindObj(addr.station);
  // Checked before the slot is used, so a masked station is neither probed nor connected; a socket
  // it already holds stays open here.
  if (PlcMask.isMasked(addr.station)) {
    if (e) e->clrConnectFails();
    return -1;
  }
  return e ? getDescriptor(e, slot, 0, 0) : -1;
}

int VSocketObj::getDescriptor(VIpMapTable* e, int slot, int sndBuf, int rcvBuf) {
  if (!e || !VIpMapTable::validSlot(slot)) return -1;
  const int fd = e->socketOf(slot);
  // A failed probe closes the slot, and its countdown lets it reconnect now.
  if (fd >= 0 && (!e->checkConnect(slot) || sendIdleProbe(*e, slot))) return fd;
  if (!e->connectTurn(slot)) return -1;
  return connectSlot(e, slot, sndBuf, rcvBuf);
}

int VSocketObj::connectSlot(VIpMapTable* e, int slot, int sndBuf, int rcvBuf) {
  std::string host;
  const bool ownHost = VLwObj::mode == kModeOwnHost;
  if (ownHost) {
    host = board::hostName();
  } else {
    char dotted[16] = {};
    tranToStrIP(e->ip, dotted);
    host = dotted;
  }
  char port[8];
  std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(e->port));
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // A dotted address is taken as a number, which spares a name lookup; the panel's own host name
  // does need resolving, so the flag is dropped for it.
  hints.ai_flags = AI_NUMERICSERV | (ownHost ? 0 : AI_NUMERICHOST);
  addrinfo* res = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), port, &hints, &res) != 0 || !res) {
    e->incConnectFails();
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int ok = fd >= 0;
  // Both sizes are set before connecting, because TCP settles its window scaling during the
  // handshake.
  if (ok && sndBuf > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndBuf, sizeof sndBuf);
  if (ok && rcvBuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
  if (ok) ok = connecting(fd, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  if (!ok) {
    if (fd >= 0) close(fd);
    e->incConnectFails();
    return -1;
  }
  e->clrConnectFails();
  e->setSocket(slot, fd, this);
  e->touch(slot);
  return fd;
}

int VSocketObj::restartDescriptor(int fd) {
  int slot = -1;
  VIpMapTable* e = VIpMapTable::FindBySocket(fd, &slot);
  // The entry lets go of the descriptor before close, since the system may hand the same number
  // out again at once. When the release fails, nothing is closed or counted.
  if (!e || !e->releaseSocket(slot, fd)) return 0;
  close(fd);
  e->incCommErrors();
  return 1;
}

int VSocketObj::connecting(int fd, const sockaddr* sa, socklen_t len) {
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) return 0;
  if (connect(fd, sa, len) == 0) return 1;
  if (errno != EINPROGRESS) return 0;
  pollfd p{fd, POLLIN | POLLOUT, 0};
  int r;
  do {
    r = poll(&p, 1, kConnectMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) {
    errno = ETIMEDOUT;
    return 0;
  }
  // A refused connection also ends the poll, so only SO_ERROR tells success from failure.
  int err = 0;
  socklen_t l = sizeof err;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) == 0 && err == 0 ? 1 : 0;
}

ssize_t VSocketObj::recving(int fd, void* buf, size_t n) { return recv(fd, buf, n, MSG_DONTWAIT); }

ssize_t VSocketObj::sending(int fd, const void* buf, size_t n) {
  // A peer that went away must not end the process with SIGPIPE.
  return send(fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
}

int VSocketObj::sendBy(int fd, const unsigned char* data, int len) {
  if (!data || len <= 0) return 0;
  int sent = 0;
  int waits = 0;
  while (sent < len) {
    const ssize_t n = sending(fd, data + sent, static_cast<size_t>(len - sent));
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Waits add up over the whole request and progress does not reset them: at most 80 of 20 ms,
    // about 1.6 s.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits < kTries) {
      ++waits;
      waitFor(fd, POLLOUT, kTryMs);
      continue;
    }
    return 0;
  }
  return 1;
}

int VSocketObj::recvBy(int fd, unsigned char* buf, int size) {
  if (!buf || size < static_cast<int>(VLinkFrame::kHeadBytes)) return kComBadStream;
  size_t got = 0;
  int need = 0;  // whole frame size once the head is in
  for (int tries = 0; tries < kTries;) {
    const ssize_t n = recving(fd, buf + got, static_cast<size_t>(size) - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      // Stays 0 until enough of the head is in, so the size is worked out again after each read.
      if (need == 0) {
        need = VLinkFrame::frameSize(buf, got);
        if (need < 0 || need > size) return kComBadStream;
      }
      if (need > 0 && got > static_cast<size_t>(need)) return kComBadStream;
      if (need > 0 && got == static_cast<size_t>(need)) {
        // Reads ask for all the room left, so surplus bytes normally show up above. A frame that
        // exactly fills the buffer, or bytes arriving just afterwards, need this look, which
        // leaves them in the queue.
        unsigned char extra;
        if (recv(fd, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return kComBadStream;
        return need;
      }
      continue;
    }
    if (n == 0) return kComNothing;  // the peer closed
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return kComNothing;
    // Only empty reads use up a try, so an answer arriving in pieces is not cut short by their
    // number.
    ++tries;
    waitFor(fd, POLLIN, kTryMs);
  }
  return kComNothing;
}

int VSocketObj::dataCom(int fd, const unsigned char* req, int len, unsigned char* ans, int) {
  if (!req || !ans || len <= 0) return kComSendFailed;
  if (!sendBy(fd, req, len)) {
    VPLCErrInfo::trigErrorInfo(kSendErrorCode);
    return kComSendFailed;
  }
  // Cleared before the answer is awaited: the code reports sending only, and a missing answer
  // shows just in the return value.
  VPLCErrInfo::clearErrorInfo(kSendErrorCode);
  return recvBy(fd, ans, static_cast<int>(VLinkFrame::kBufBytes));
}
