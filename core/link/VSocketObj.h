// The TCP transport of the communication-server link: one connection per
// station entry and slot, connected without blocking for longer than 1 s,
// and one whole answer frame read per request within 80 waits of 20 ms.
#pragma once
#include <sys/socket.h>
#include <sys/types.h>

#include "core/link/VExComObj.h"

class VIpMapTable;

class VSocketObj : public VExComObj {
 public:
  static constexpr int kTries = 80;
  static constexpr int kTryMs = 20;
  static constexpr int kConnectMs = 1000;

  static VSocketObj* Instance();

  int getComMethod() const override { return 0; }
  // The slot's socket for the address's station: -1 without an entry, for a
  // masked station (its failure count is zeroed) or while the countdown of a
  // closed slot runs; an idle open slot gets its probe first.
  int getDescriptor(const VRegAddr& addr, int slot) override;
  // The same for an entry; socket buffer sizes are set when positive.
  int getDescriptor(VIpMapTable* entry, int slot, int sndBuf, int rcvBuf);
  int restartDescriptor(int fd) override;
  // Status code 8 is raised when the request could not be sent whole and
  // cleared when it was.
  int dataCom(int fd, const unsigned char* req, int len, unsigned char* ans, int station) override;

  // Non-blocking connect: 1 connected, 0 not (refused, error or no answer
  // within 1 s). The socket stays non-blocking.
  int connecting(int fd, const sockaddr* sa, socklen_t len);
  ssize_t recving(int fd, void* buf, size_t n);
  ssize_t sending(int fd, const void* buf, size_t n);
  // One whole frame into buf[0..size): its length; kComNothing when nothing
  // or only part of a frame came within the waits or the peer closed;
  // kComBadStream for a bad head, a length outside 2..8182 or beyond size, or
  // bytes beyond the frame.
  int recvBy(int fd, unsigned char* buf, int size);
  // The whole of data, through partial sends and full buffers within the
  // waits: 1 sent, 0 failed.
  int sendBy(int fd, const unsigned char* data, int len);

 private:
  int connectSlot(VIpMapTable* entry, int slot, int sndBuf, int rcvBuf);
};
