// A raw client of the communication server's request link, for tests: frames
// built with the link's codec (core/link/VLinkFrame.h) and sent as the test says,
// whole, split at chosen byte positions, merged with others, with a wrong sum,
// an impossible length or an unknown command; answers read back by their
// length, each wait bounded.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/regs/VRegAddr.h"
#include "core/regs/VRwOperation.h"

namespace testkit {

using Bytes = std::vector<uint8_t>;

class RawFrameClient {
 public:
  RawFrameClient() = default;
  // Takes over a connected socket (one end of a socketpair, say).
  explicit RawFrameClient(int fd) : fd_(fd) {}
  ~RawFrameClient();
  RawFrameClient(const RawFrameClient&) = delete;
  RawFrameClient& operator=(const RawFrameClient&) = delete;

  // TCP connection to host:port (dotted IPv4); false on failure or time-out.
  bool connect(const std::string& host, uint16_t port, int timeoutMs = 5000);
  void close();
  int fd() const { return fd_; }

  // Sends all bytes in one send(); false on error.
  bool send(const Bytes& bytes);
  // Sends bytes in pieces cut at the given ascending positions (each piece
  // its own send()). A cut of 0 or past the end is ignored.
  bool sendSplit(const Bytes& bytes, const std::vector<size_t>& cuts);

  // One whole answer frame (10 + L bytes, by its length field); empty when
  // none arrives within timeoutMs, the peer closes, or the head is not 01 and
  // seven zeros.
  Bytes recvFrame(int timeoutMs = 5000);
  // True when the peer closes within timeoutMs; bytes that arrive first are
  // collected into *before (when given).
  bool waitClosed(int timeoutMs = 5000, Bytes* before = nullptr);
  // Bytes already received but not yet returned as a frame.
  size_t pending() const { return rx_.size(); }

  // --- frames (all built with the codec) ----------------------------------
  static Bytes frame(uint8_t cmd, const Bytes& body);
  static Bytes addrList(uint8_t cmd, const std::vector<VRegAddr>& addrs);    // 1, 2, 19
  static Bytes addrRequest(uint8_t cmd, const VRegAddr& a);                  // 3, 4, 6, 7, 8
  static Bytes write(const VRegAddr& a, const Bytes& data);                  // 5
  static Bytes rmw(uint8_t cmd, const VRegAddr& a, const rw_operation& op);  // 9, 10
  static Bytes merged(std::initializer_list<Bytes> frames);
  // The frame with its check byte changed.
  static Bytes wrongSum(Bytes frame);
  // The frame with its length field set to L (nothing else changed).
  static Bytes withLength(Bytes frame, uint16_t L);
  // A frame of an unassigned command with a short body.
  static Bytes unknownCommand(uint8_t cmd = 0x55);

 private:
  int fd_ = -1;
  Bytes rx_;
};

}  // namespace testkit
